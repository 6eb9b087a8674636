// Slamtilt ("STIM"), as the real file of the collection (STIM.intro_1) shows it: the tag,
// the offset of the sample block and the offset the pattern offsets count from (long
// words), a zero long word, the counts of samples, song positions and patterns (words), the
// order list (128 bytes), then 64 pattern offsets (long words). A pattern holds the offsets
// of its four tracks from its own start (words); a track is 64 rows of bytes with the top
// bit set for that many empty rows less one (0xBF: all 64) and 3-byte cells otherwise. The
// sample block starts with the offset of each sample from the block's start (long words);
// each sample is ProTracker's 8-byte header (length, finetune, volume, repeat, repeat length)
// and its bytes.
//
// A cell's first byte holds the low two bits of the effect over the sample (five bits), its
// second the effect's high two bits over the note (1..36, 0 for none), its third the
// parameter. Worked out from the file: the samples so read are the ones xmp lists as used,
// the notes stay within 1..36, and the effects come out as a ProTracker tune would have
// them (F05 on the first row, D00 closing a pattern, C, A, 9 and E9 where the music wants
// them); xmp plays the converted file as it plays the Slamtilt file (0.998 on the left,
// 0.95 on the right).
#include <algorithm>
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kCounts = 0x10, kOrders = 0x16, kPatterns = 0x96, kMaxPatterns = 64;

// The track at off into channel ch of pattern pat; false unless it is 64 rows of cells.
bool read_track(const uint8_t* in, uint32_t len, uint32_t off, PtModule* m, int pat, int ch) {
    int row = 0;
    while (row < ptpack_rows) {
        if (off >= len) return false;
        uint8_t b = in[off];
        if (b & 0x80) {
            row += (b & 0x7F) + 1;
            off++;
            continue;
        }
        if (!ptpack_inside(len, off, 3)) return false;
        const uint8_t* c = in + off;
        int note = c[1] & 0x3F;
        if (note > ptpack_notes) return false;
        PtNote* n = ptpack_note(m, pat, row, ch);
        n->period = ptpack_period(note);
        n->sample = c[0] & 0x1F;
        n->effect = uint8_t((c[1] >> 6) << 2 | (c[0] >> 5 & 3));
        n->param = c[2];
        off += 3;
        row++;
    }
    return row == ptpack_rows;
}

}  // namespace

bool ptpack_slamtilt(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns + 4 * kMaxPatterns || std::memcmp(in, "STIM", 4) != 0) return false;
    uint32_t samples_at = ptpack_be32(in + 4), base = ptpack_be32(in + 8);
    int count = ptpack_be16(in + kCounts), positions = ptpack_be16(in + kCounts + 2),
        patterns = ptpack_be16(in + kCounts + 4);
    if (ptpack_be32(in + 12) != 0 || count < 1 || count > ptpack_max_samples || positions < 1 || positions > 128 ||
        patterns < 1 || patterns > int(kMaxPatterns))
        return false;
    if (samples_at < kPatterns + 4 * kMaxPatterns || !ptpack_inside(len, samples_at, 4u * uint32_t(count)))
        return false;

    // the samples: offsets from the block's start, each to a header and its bytes
    uint64_t end = samples_at + 4u * uint32_t(count);
    for (int i = 0; i < count; i++) {
        uint64_t at = uint64_t(samples_at) + ptpack_be32(in + samples_at + 4 * uint32_t(i));
        if (!ptpack_inside(len, at, 8) || !ptpack_sample8(in + at, &m->samples[i])) return false;
        if (!ptpack_inside(len, at + 8, 2u * uint64_t(m->samples[i].length))) return false;
        end = std::max<uint64_t>(end, at + 8 + 2u * uint64_t(m->samples[i].length));
    }
    if (len - end > ptpack_max_trailing) return false;
    for (int i = 0; i < count; i++) {
        const uint8_t* from = in + samples_at + ptpack_be32(in + samples_at + 4 * uint32_t(i)) + 8;
        m->sample_data.insert(m->sample_data.end(), from, from + 2u * m->samples[i].length);
    }

    m->song_length = uint8_t(positions);
    for (int i = 0; i < positions; i++) {
        if (in[kOrders + i] >= patterns) return false;
        m->orders[i] = in[kOrders + i];
    }
    ptpack_add_patterns(m, patterns);
    for (int p = 0; p < patterns; p++) {
        uint64_t at = uint64_t(base) + ptpack_be32(in + kPatterns + 4 * uint32_t(p));
        if (!ptpack_inside(samples_at, at, 8)) return false;
        for (int ch = 0; ch < ptpack_channels; ch++)
            if (!read_track(in, samples_at, uint32_t(at) + ptpack_be16(in + at + 2 * uint32_t(ch)), m, p, ch))
                return false;
    }
    return true;
}
