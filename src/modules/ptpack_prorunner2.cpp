// ProRunner 2 (Cosmos / Sanity): the tag "SNT!", the offset of the samples, ProTracker's
// sample headers without names (8 bytes each), the song length, the restart byte, the
// order list, a table of 256 bytes the replay fills, the offsets of the patterns (from the
// first) and the patterns: row by row, channel by channel, each cell one byte (0x80, empty;
// 0xC0, the cell above in the same channel again) or three: the note number times 2 and
// the sample's lowest bit, the sample's other bits and the effect, the parameter.
#include <cstring>

#include "vorlo/ptpack.h"

namespace {

constexpr uint32_t kSamplesAt = 4;
constexpr uint32_t kHeaders = 8;
constexpr uint32_t kSongLength = kHeaders + 31 * 8;  // 0x100
constexpr uint32_t kOrders = kSongLength + 2;
constexpr uint32_t kPointers = kOrders + 128 + 256;  // 0x282
constexpr uint32_t kPatterns = kPointers + 128;      // 0x302
constexpr uint8_t kEmpty = 0x80;
constexpr uint8_t kSameAsAbove = 0xC0;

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
        for (int row = 0; row < ptpack_rows; row++)
            for (int ch = 0; ch < ptpack_channels; ch++) {
                if (off >= samples_at) return false;
                const uint8_t* c = in + off;
                PtNote* n = ptpack_note(m, p, row, ch);
                if (c[0] == kEmpty) {
                    off++;
                } else if (c[0] == kSameAsAbove) {
                    if (row == 0) return false;
                    *n = *ptpack_note(m, p, row - 1, ch);
                    off++;
                } else {
                    if (c[0] & 0x80 || !ptpack_inside(samples_at, off, 3)) return false;
                    int note = c[0] >> 1;
                    if (note > ptpack_notes) return false;
                    *n = PtNote{ptpack_period(note), uint8_t((c[1] >> 4) << 1 | (c[0] & 1)), uint8_t(c[1] & 0xF), c[2]};
                    off += 3;
                }
            }
    }
    return ptpack_take_samples(in, len, samples_at, m);
}
