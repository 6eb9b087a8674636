// Tracker Packer 1 (Crazy Crack / MEXX): the tag "MEXX", the module's size, the title, the
// offset of the samples, 8 bytes per sample (finetune, volume, length, repeat, repeat
// length), the song length, the offsets of the positions' patterns (from the first) and
// the patterns: row by row, channel by channel, each cell one byte (0xC0, empty), two (an
// effect alone) or three (note number times 2 with the sample's high bit, the sample's low
// nibble and the effect, the parameter).
#include <cstring>

#include "vorlo/ptpack.h"

namespace {

constexpr uint32_t kSize = 4;
constexpr uint32_t kTitle = 8;
constexpr uint32_t kSamplesAt = 28;
constexpr uint32_t kHeaders = 32;
constexpr uint32_t kSongLength = kHeaders + 31 * 8 + 1;  // 281
constexpr uint32_t kPositions = kSongLength + 1;         // 282
constexpr uint32_t kPatterns = kPositions + 512;         // 794
constexpr uint8_t kEmpty = 0xC0;

uint32_t read_cell(const uint8_t* c, uint32_t left, const PtModule*, int, int, int, PtNote* n) {
    if (c[0] == kEmpty) return 1;
    if (c[0] & 0x80) {  // an effect alone
        if (c[0] & 0x43 || left < 2) return 0;
        *n = PtNote{0, 0, uint8_t(c[0] >> 2 & 0xF), c[1]};
        return 2;
    }
    if (left < 3 || (c[0] >> 1) > ptpack_notes) return 0;
    *n = PtNote{ptpack_period(c[0] >> 1), uint8_t((c[0] & 1) << 4 | c[1] >> 4), uint8_t(c[1] & 0xF), c[2]};
    return 3;
}

}  // namespace

bool ptpack_trackerpacker1(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns || std::memcmp(in, "MEXX", 4) != 0) return false;
    std::memcpy(m->title, in + kTitle, 20);
    for (int i = 0; i < ptpack_max_samples; i++) {
        const uint8_t* h = in + kHeaders + 8 * uint32_t(i);
        uint8_t pt[8] = {h[2], h[3], h[0], h[1], h[4], h[5], h[6], h[7]};
        if (!ptpack_sample8(pt, &m->samples[i])) return false;
    }
    m->song_length = in[kSongLength];
    uint32_t samples_at = ptpack_be32(in + kSamplesAt);
    if (m->song_length < 1 || m->song_length > 128 || samples_at < kPatterns || samples_at > len) return false;
    uint32_t size = ptpack_be32(in + kSize);
    if (size > len || len - size > ptpack_max_trailing) return false;
    PtPositionKey keys[128];
    for (int i = 0; i < m->song_length; i++) {
        uint32_t off = ptpack_be32(in + kPositions + 4 * uint32_t(i));
        if (off >= samples_at - kPatterns) return false;
        off += kPatterns;
        keys[i] = PtPositionKey{{off, 0, 0, 0}};
        int pat;
        if (!ptpack_position_pattern(m, keys, i, &pat)) return false;
        if (pat >= 0 && !ptpack_read_rows(in, off, samples_at, m, pat, read_cell)) return false;
    }
    return ptpack_take_samples(in, len, samples_at, m);
}
