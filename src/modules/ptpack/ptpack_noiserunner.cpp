// NoiseRunner (Chaos / Sanity): written over a ProTracker module in place, so the file keeps
// ProTracker's song length, order list, "M.K." and 1024-byte patterns. The first 496 bytes
// hold 16 per sample (volume, the addresses of the sample and of its repeat in memory,
// length, repeat length, finetune); the rest of the sample names is what was there before.
// Cells hold the effect times 4 in NoiseRunner's own numbering, the parameter, the note
// times 2 and the sample times 8.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kHeader = 16;
constexpr uint32_t kFinetuneStep = 0x48;
constexpr uint32_t kSongLength = 950;
constexpr uint32_t kOrders = 952;

// ProTracker's effect for each of NoiseRunner's (its number divided by 4).
constexpr uint8_t kEffects[16] = {0x3, 0x1, 0x2, 0x0, 0x4, 0x5, 0x6, 0x7,
                                  0x8, 0x9, 0xA, 0xB, 0xC, 0xD, 0xE, 0xF};

bool read_cell(const uint8_t* c, PtNote* n) {
    // NoiseRunner marks a cell without effect with effect 0x0C, so four zero bytes (a
    // tone portamento on nothing) are what a ProTracker module's empty cell looks like
    if (c[0] == 0 && c[1] == 0 && c[2] == 0 && c[3] == 0) return false;
    if (c[0] % 4 || c[0] / 4 > 15 || c[2] % 2 || c[2] / 2 > ptpack_notes || c[3] % 8) return false;
    uint8_t effect = kEffects[c[0] / 4];
    *n = PtNote{ptpack_period(c[2] / 2), uint8_t(c[3] / 8), effect, c[1]};
    return true;
}

}  // namespace

bool ptpack_noiserunner(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < ptpack_pt_patterns || std::memcmp(in + ptpack_pt_tag, "M.K.", 4) != 0) return false;
    for (int i = 0; i < ptpack_max_samples; i++) {
        const uint8_t* h = in + kHeader * uint32_t(i);
        uint32_t at = ptpack_be32(h + 2), loop = ptpack_be32(h + 8);
        uint16_t fine = ptpack_be16(h + 14);
        if (h[0] != 0 || loop < at || (loop - at) % 2) return false;
        PtSample& s = m->samples[i];
        // finetunes 1..15 as 0x10000 less 0x48 times the finetune; else what was there
        uint8_t ft = 0;
        if (fine >= 0xF000 && (0x10000 - fine) % kFinetuneStep == 0) ft = uint8_t((0x10000 - fine) / kFinetuneStep);
        s = PtSample{ptpack_be16(h + 6), ft, h[1], uint16_t((loop - at) / 2), ptpack_be16(h + 12)};
        if (s.replen == 0 && s.length == 0) s.replen = 1;
        if (!ptpack_valid_sample(s)) return false;
    }
    m->song_length = in[kSongLength];
    if (m->song_length < 1 || m->song_length > 128 || in[kSongLength + 1] != 0x7F) return false;
    int patterns = ptpack_orders(in + kOrders, m);
    if (patterns == 0) return false;
    uint32_t pattern_bytes = ptpack_rows * ptpack_channels * 4;
    if (!ptpack_inside(len, ptpack_pt_patterns, uint64_t(patterns) * pattern_bytes)) return false;
    ptpack_add_patterns(m, patterns);
    const uint8_t* c = in + ptpack_pt_patterns;
    for (PtNote& n : m->notes) {
        if (!read_cell(c, &n)) return false;
        c += 4;
    }
    return ptpack_take_samples(in, len, ptpack_pt_patterns + uint32_t(patterns) * pattern_bytes, m);
}
