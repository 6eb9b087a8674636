// ProRunner 1 (Cosmos / Sanity): ProTracker's layout with "SNT." for "M.K." and each cell
// rearranged: the sample number, the note number (1..36), the effect, its parameter.
#include <cstring>

#include "vorlo/ptpack.h"

namespace {

constexpr uint32_t kTitle = 20;
// The 31 sample headers of 30 bytes follow the title: 20 + 31 * 30 = 950.
constexpr uint32_t kSongLength = 950;
constexpr uint32_t kOrders = 952;
constexpr uint32_t kTag = 1080;
constexpr uint32_t kPatterns = 1084;
constexpr uint32_t kPatternBytes = ptpack_rows * ptpack_channels * 4;

}  // namespace

bool ptpack_prorunner1(const uint8_t* in, uint32_t len, PtModule* m) {
    // The length check comes first because the tag, header and order list are then read at fixed
    // offsets below 1084.
    if (len < kPatterns || std::memcmp(in + kTag, "SNT.", 4) != 0) return false;
    std::memcpy(m->title, in, kTitle);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample30(in + kTitle + 30 * uint32_t(i), m, i)) return false;
    m->song_length = in[kSongLength];
    m->restart = in[kSongLength + 1];
    if (m->song_length < 1 || m->song_length > 128 || m->restart > 127) return false;
    int patterns = 0;
    // Entries past the song length count too, since the highest one fixes where the samples start:
    // 5 means 6 patterns and samples at 1084 + 6 * 1024 = 7228.
    for (uint32_t i = 0; i < 128; i++) {
        m->orders[i] = in[kOrders + i];
        if (m->orders[i] >= ptpack_max_patterns) return false;
        if (m->orders[i] + 1 > patterns) patterns = m->orders[i] + 1;
    }
    // The cell loop moves c forward with no bounds check of its own, so all the patterns must lie
    // inside the input before it runs.
    if (!ptpack_inside(len, kPatterns, uint64_t(patterns) * kPatternBytes)) return false;
    ptpack_add_patterns(m, patterns);
    const uint8_t* c = in + kPatterns;
    for (PtNote& n : m->notes) {
        if (c[0] > ptpack_max_samples || c[1] > ptpack_notes || c[2] > 0x0F) return false;
        n = PtNote{ptpack_period(c[1]), c[0], c[2], c[3]};
        c += 4;
    }
    return ptpack_take_samples(in, len, kPatterns + uint32_t(patterns) * kPatternBytes, m);
}
