// ProRunner 2 (Cosmos / Sanity): the tag "SNT!", the offset of the samples, ProTracker's
// sample headers without names (8 bytes each), the song length, the restart byte, the
// order list, a table of 256 bytes the replay fills, the offsets of the patterns (from the
// first) and the patterns: row by row, channel by channel, each cell one byte (0x80, empty;
// 0xC0, the cell above in the same channel again) or three: the note number times 2 and
// the sample's lowest bit, the sample's other bits and the effect, the parameter.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kSamplesAt = 4;
constexpr uint32_t kHeaders = 8;
constexpr uint32_t kSongLength = kHeaders + 31 * 8;  // 0x100
constexpr uint32_t kOrders = kSongLength + 2;
constexpr uint32_t kPointers = kOrders + 128 + 256;  // 0x282
constexpr uint32_t kPatterns = kPointers + 128;      // 0x302
constexpr uint8_t kEmpty = 0x80;
constexpr uint8_t kSameAsAbove = 0xC0;

uint32_t read_cell(const uint8_t* c, uint32_t left, const PtModule* m, int pat, int row, int ch, PtNote* n) {
    if (c[0] == kEmpty) return 1;
    if (c[0] == kSameAsAbove) {
        if (row == 0) return 0;
        *n = m->notes[(size_t(pat) * ptpack_rows + size_t(row - 1)) * ptpack_channels + size_t(ch)];
        return 1;
    }
    if (c[0] & 0x80 || left < 3 || (c[0] >> 1) > ptpack_notes) return 0;
    *n = PtNote{ptpack_period(c[0] >> 1), uint8_t((c[1] >> 4) << 1 | (c[0] & 1)), uint8_t(c[1] & 0xF), c[2]};
    return 3;
}

}  // namespace

bool ptpack_prorunner2(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns || std::memcmp(in, "SNT!", 4) != 0) return false;
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample8(in + kHeaders + 8 * uint32_t(i), &m->samples[i])) return false;
    m->song_length = in[kSongLength];
    m->restart = in[kSongLength + 1];
    if (m->song_length < 1 || m->song_length > 128 || m->restart > 127) return false;
    int patterns = ptpack_orders(in + kOrders, m);
    if (patterns == 0 || patterns > 64) return false;
    uint32_t samples_at = ptpack_be32(in + kSamplesAt);
    if (samples_at < kPatterns || samples_at > len) return false;
    ptpack_add_patterns(m, patterns);
    for (int p = 0; p < patterns; p++) {
        uint32_t off = kPatterns + ptpack_be16(in + kPointers + 2 * uint32_t(p));
        if (!ptpack_read_rows(in, off, samples_at, m, p, read_cell)) return false;
    }
    return ptpack_take_samples(in, len, samples_at, m);
}
