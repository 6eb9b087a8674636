// Heatseeker mc1.0 (Heatseeker / Cryptoburners): ProTracker's sample headers without
// names (8 bytes each), the song length, the NoiseTracker restart byte, the order list,
// then each pattern's four tracks one after another and the samples. A track holds cells
// as ProTracker stores them, four bytes with 0x80 in front for a run of empty rows (the
// count less one in the last byte), or only the four bytes 0xC0 0 and the number times 4
// of an earlier track whose rows it repeats.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kSongLength = 31 * 8;  // 248
constexpr uint32_t kOrders = kSongLength + 2;
constexpr uint32_t kTracks = kOrders + 128;  // 378
constexpr uint8_t kRun = 0x80;
constexpr uint8_t kRepeat = 0xC0;

}  // namespace

bool ptpack_heatseeker(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kTracks) return false;
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample8(in + 8 * uint32_t(i), &m->samples[i])) return false;
    m->song_length = in[kSongLength];
    if (m->song_length < 1 || m->song_length > 128 || in[kSongLength + 1] != 0x7F) return false;
    int patterns = ptpack_orders(in + kOrders, m);
    if (patterns == 0) return false;
    ptpack_add_patterns(m, patterns);
    uint32_t off = kTracks;
    for (int t = 0; t < patterns * ptpack_channels; t++) {
        int pat = t / ptpack_channels, ch = t % ptpack_channels;
        if (!ptpack_inside(len, off, 4)) return false;
        const uint8_t* c = in + off;
        if (c[0] == kRepeat) {  // the rows of an earlier track
            uint16_t ref = ptpack_be16(c + 2);
            if (c[1] != 0 || ref % 4 || ref / 4 >= t) return false;
            int from = ref / 4;
            for (int row = 0; row < ptpack_rows; row++)
                *ptpack_note(m, pat, row, ch) = *ptpack_note(m, from / ptpack_channels, row, from % ptpack_channels);
            off += 4;
            continue;
        }
        for (int row = 0; row < ptpack_rows;) {
            if (!ptpack_inside(len, off, 4)) return false;
            c = in + off;
            off += 4;
            if (c[0] == kRun) {
                if (c[1] != 0 || c[2] != 0 || c[3] + 1 > ptpack_rows - row) return false;
                row += c[3] + 1;
                continue;
            }
            if (c[0] & 0xC0 || !ptpack_cell4(c, ptpack_note(m, pat, row, ch))) return false;
            row++;
        }
    }
    return ptpack_take_samples(in, len, off, m);
}
