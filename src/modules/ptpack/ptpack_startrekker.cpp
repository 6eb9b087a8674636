// Startrekker Pack (Mr. Spiv / Cave): the title, ProTracker's sample headers without
// names (8 bytes each), the song length times 4, the offsets of the positions' patterns,
// the offset of the samples, the patterns and the samples. A pattern cell is one byte
// (0x80, empty) or four as ProTracker stores them with the sample number times 4.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kTitle = 20;
constexpr uint32_t kSongLength = kTitle + 31 * 8;  // 268
constexpr uint32_t kPositions = kSongLength + 4;   // 272
constexpr uint32_t kSamplesAt = kPositions + 512;  // 784
constexpr uint32_t kPatterns = kSamplesAt + 4;     // 788
constexpr uint8_t kEmpty = 0x80;

// One cell: 0x80 alone, or four bytes with the sample number times 4.
uint32_t read_cell(const uint8_t* c, uint32_t left, const PtModule*, int, int, int, PtNote* n) {
    if (c[0] == kEmpty) return 1;
    if (c[0] & 0x80 || left < 4) return 0;
    uint16_t period = uint16_t((c[0] & 0x0F) << 8 | c[1]);
    uint8_t stored = uint8_t((c[0] & 0xF0) | c[2] >> 4);
    if ((period && !ptpack_note_of(period)) || stored % 4 || stored / 4 > ptpack_max_samples) return 0;
    *n = PtNote{period, uint8_t(stored / 4), uint8_t(c[2] & 0x0F), c[3]};
    return 4;
}

}  // namespace

bool ptpack_startrekker(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns) return false;
    std::memcpy(m->title, in, kTitle);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample8(in + kTitle + 8 * uint32_t(i), &m->samples[i])) return false;
    uint16_t songlen = ptpack_be16(in + kSongLength);
    if (songlen % 4 || songlen < 4 || songlen > 4 * 128 || ptpack_be16(in + kSongLength + 2) != 0) return false;
    m->song_length = uint8_t(songlen / 4);
    uint32_t samples_at = ptpack_be32(in + kSamplesAt);
    if (samples_at == 0 || !ptpack_inside(len, kPatterns, samples_at)) return false;
    PtPositionKey keys[128];
    for (int i = 0; i < m->song_length; i++) {
        uint32_t off = ptpack_be32(in + kPositions + 4 * uint32_t(i));
        if (off >= samples_at) return false;
        keys[i] = PtPositionKey{{off, 0, 0, 0}};
        int pat;
        if (!ptpack_position_pattern(m, keys, i, &pat)) return false;
        if (pat >= 0 && !ptpack_read_rows(in + kPatterns, off, samples_at, m, pat, read_cell)) return false;
    }
    return ptpack_take_samples(in, len, kPatterns + samples_at, m);
}
