// Titanics Player: 15 sample headers of 12 bytes (the sample's offset in the file as a long
// word, its length, volume, repeat and repeat length as words), from 180 the offsets of the
// patterns in the file, one per song position, ending with 0xFFFF, then the patterns and the
// samples where their offsets say.
//
// A pattern is a list of 4-byte cells: the rows from the cell before (bit 7 set on the last
// cell of the pattern), the channel in the top two bits of the second byte and the note
// (1..36, 63 for none) in the rest, the sample and the effect, the parameter. The first
// cell lies on row 0 whatever its first byte says: the real file of the collection has one
// pattern whose first cell says 1, and its drums fall on the beat (rows 0, 3, 16, 19, ...)
// only when that 1 is not counted, which is how xmp plays it too. The effects are
// ProTracker's. The real file has no repeats; their offset is taken in words, as in a
// ProTracker header.
#include <algorithm>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr int kSamples = 15;
constexpr uint32_t kHeader = 12;
constexpr uint32_t kOrders = kSamples * kHeader;
constexpr uint8_t kNoNote = 63;
constexpr uint8_t kLastCell = 0x80;

// The pattern at off into pattern pat of m; false for anything that is not one.
bool read_pattern(const uint8_t* in, uint32_t len, uint32_t off, PtModule* m, int pat) {
    int row = 0;
    for (int cell = 0; cell < ptpack_rows * ptpack_channels; cell++) {
        uint32_t at = off + 4u * uint32_t(cell);
        if (!ptpack_inside(len, at, 4)) return false;
        const uint8_t* c = in + at;
        if (cell > 0) row += c[0] & 0x7F;
        int note = c[1] & 0x3F;
        if (row >= ptpack_rows || (note != kNoNote && (note < 1 || note > ptpack_notes))) return false;
        PtNote* n = ptpack_note(m, pat, row, c[1] >> 6);
        n->period = note == kNoNote ? 0 : ptpack_period(note);
        n->sample = c[2] >> 4;
        n->effect = c[2] & 0x0F;
        n->param = c[3];
        if (c[0] & kLastCell) return true;
    }
    return false;
}

}  // namespace

bool ptpack_titanics(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kOrders + 2) return false;
    uint32_t list_end = kOrders;
    while (ptpack_inside(len, list_end, 2) && ptpack_be16(in + list_end) != 0xFFFF) list_end += 2;
    int positions = int((list_end - kOrders) / 2);
    if (positions < 1 || positions > 128 || !ptpack_inside(len, list_end, 2)) return false;
    const uint32_t data_at = list_end + 2;

    uint64_t samples_end = 0;
    for (int i = 0; i < kSamples; i++) {
        const uint8_t* h = in + kHeader * uint32_t(i);
        uint32_t at = ptpack_be32(h);
        uint16_t volume = ptpack_be16(h + 6);
        PtSample& s = m->samples[i];
        s = PtSample{ptpack_be16(h + 4), 0, uint8_t(volume), ptpack_be16(h + 8), ptpack_be16(h + 10)};
        if (volume > 64 || !ptpack_valid_sample(s)) return false;
        if (s.length == 0) continue;
        if (at < data_at || !ptpack_inside(len, at, 2u * uint64_t(s.length))) return false;
        samples_end = std::max<uint64_t>(samples_end, at + 2u * uint64_t(s.length));
    }
    if (samples_end == 0 || len - samples_end > ptpack_max_trailing) return false;
    for (int i = 0; i < kSamples; i++) {
        const uint8_t* from = in + ptpack_be32(in + kHeader * uint32_t(i));
        if (m->samples[i].length) m->sample_data.insert(m->sample_data.end(), from, from + 2u * m->samples[i].length);
    }

    // a pattern for each offset, in the order of first play
    PtPositionKey keys[128];
    m->song_length = uint8_t(positions);
    for (int i = 0; i < positions; i++) {
        uint32_t off = ptpack_be16(in + kOrders + 2 * uint32_t(i));
        if (off < data_at || off % 2) return false;
        keys[i] = PtPositionKey{{off, 0, 0, 0}};
        int fresh;
        if (!ptpack_position_pattern(m, keys, i, &fresh)) return false;
        if (fresh >= 0 && !read_pattern(in, len, off, m, fresh)) return false;
    }
    return true;
}
