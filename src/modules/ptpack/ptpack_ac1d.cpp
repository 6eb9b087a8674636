// AC1D Packer (Slammer / Anarchy): the song length, the restart byte, the tag 0xAC1D, the
// offset of the samples, 31 sample headers of 8 bytes, the offsets of 128 patterns, the
// order list, the patterns and the samples. A pattern starts with the offsets of its
// voices 1 to 3 (counted from the end of these 12 bytes, where voice 0 starts) and stores
// each voice's 64 rows in turn: a byte 0x80 + n for n empty rows, or a note in two bytes
// (the top bit clear, the sample's high bit, the note; the sample's low bits, effect 7 for
// no effect) or three (an effect other than 7 and its parameter). Notes count from 0x0C
// for C-1; 0x00 is C-1 as well and 0x3F is no note.
#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kTag = 2;
constexpr uint32_t kSamplesAt = 4;
constexpr uint32_t kHeaders = 8;
constexpr uint32_t kPatternTable = 256;
constexpr uint32_t kOrders = 768;
constexpr uint32_t kPatterns = 896;
constexpr uint32_t kVoiceTable = 12;
constexpr uint8_t kSkip = 0x80;
constexpr uint8_t kNoNote = 0x3F;
constexpr uint8_t kFirstNote = 0x0C;  // C-1
constexpr uint8_t kNoEffect = 7;

// One voice's 64 rows from in[off..end) into channel ch of pattern pat.
bool ac1d_voice(const uint8_t* in, uint32_t off, uint32_t end, PtModule* m, int pat, int ch) {
    for (int row = 0; row < ptpack_rows;) {
        if (off >= end) return false;
        uint8_t b = in[off];
        if (b & kSkip) {
            int empty = b - kSkip;
            if (empty == 0 || row + empty > ptpack_rows) return false;
            row += empty;
            off++;
            continue;
        }
        if (end - off < 2) return false;
        uint8_t note = b & 0x3F, e = in[off + 1] & 0x0F;
        PtNote n{0, uint8_t((b & 0x40) >> 2 | in[off + 1] >> 4), 0, 0};
        if (note == 0) note = kFirstNote;
        if (note != kNoNote) {
            n.period = ptpack_period(note - kFirstNote + 1);
            if (!n.period) return false;
        }
        off += 2;
        if (e != kNoEffect) {
            if (off >= end) return false;
            n.effect = e;
            n.param = in[off++];
        }
        *ptpack_note(m, pat, row++, ch) = n;
    }
    return true;
}

}  // namespace

bool ptpack_ac1d(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns || in[kTag] != 0xAC || in[kTag + 1] != 0x1D) return false;
    m->song_length = in[0];
    m->restart = in[1];
    if (m->song_length < 1 || m->song_length > 128 || m->restart > 127) return false;
    uint32_t samples_at = ptpack_be32(in + kSamplesAt);
    if (samples_at < kPatterns || samples_at > len) return false;
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample8(in + kHeaders + 8 * uint32_t(i), &m->samples[i])) return false;
    int patterns = ptpack_orders(in + kOrders, m);
    if (patterns == 0) return false;
    ptpack_add_patterns(m, patterns);
    for (int p = 0; p < patterns; p++) {
        uint32_t at = ptpack_be32(in + kPatternTable + 4 * uint32_t(p));
        if (at < kPatterns || !ptpack_inside(samples_at, at, kVoiceTable)) return false;
        uint32_t base = at + kVoiceTable;
        uint32_t starts[ptpack_channels + 1] = {base, 0, 0, 0, samples_at};
        for (int v = 1; v < ptpack_channels; v++) {
            uint32_t off = ptpack_be32(in + at + 4 * uint32_t(v - 1));
            if (!ptpack_inside(samples_at, base, off)) return false;
            starts[v] = base + off;
            if (starts[v] < starts[v - 1]) return false;
        }
        for (int v = 0; v < ptpack_channels; v++)
            if (!ac1d_voice(in, starts[v], v < 3 ? starts[v + 1] : samples_at, m, p, v)) return false;
    }
    return ptpack_take_samples(in, len, samples_at, m);
}
