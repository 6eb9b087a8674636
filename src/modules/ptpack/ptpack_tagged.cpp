// Packers that keep ProTracker's layout (title, 31 named sample headers, song length,
// restart byte, order list, 1024-byte patterns, samples) but put their own tag in place of
// "M.K." and rearrange the four bytes of each cell: ProRunner 1 (Cosmos / Sanity), Hornet
// Packer (Hornet / Alcatraz) and Wanton Packer (Wanton / Bloodsuckers).
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kTag = ptpack_pt_tag;
constexpr uint32_t kPatterns = ptpack_pt_patterns;
constexpr uint32_t kPatternBytes = ptpack_rows * ptpack_channels * 4;

enum class Kind { prorunner1, hornet, wanton };

// One cell of the packer's form; false when it is not one.
bool read_cell(Kind k, const uint8_t* c, PtNote* n) {
    int note, sample;
    switch (k) {
    case Kind::prorunner1:  // sample, note 1..36
        sample = c[0];
        note = c[1];
        break;
    case Kind::hornet:  // sample times 2, note times 2
        if (c[0] % 2 || c[1] % 2) return false;
        sample = c[0] / 2;
        note = c[1] / 2;
        break;
    case Kind::wanton:  // note times 2, sample
        if (c[0] % 2) return false;
        note = c[0] / 2;
        sample = c[1];
        break;
    }
    if (sample > ptpack_max_samples || note > ptpack_notes || c[2] > 0x0F) return false;
    *n = PtNote{ptpack_period(note), uint8_t(sample), c[2], c[3]};
    return true;
}

bool convert(const uint8_t* in, uint32_t len, Kind k, PtModule* m) {
    static const char* const kTags[] = {"SNT.", "HRT!", "WN"};
    const char* tag = kTags[int(k)];
    // Wanton's tag is "WN" and a zero byte; the fourth byte is the count of patterns
    uint32_t tag_len = k == Kind::wanton ? 3 : 4;
    if (len < kPatterns) return false;
    // Hornet's tag is also found written "HNT!"
    bool tagged =
        std::memcmp(in + kTag, tag, tag_len) == 0 || (k == Kind::hornet && std::memcmp(in + kTag, "HNT!", 4) == 0);
    if (!tagged) return false;
    int patterns = ptpack_pt_header(in, len, m);
    if (patterns == 0) return false;
    // Hornet keeps an address in the names' last four bytes
    if (k == Kind::hornet)
        for (auto& name : m->names) std::memset(name + 18, 0, 4);
    if (k == Kind::wanton) {
        if (in[kTag + 3] < patterns || in[kTag + 3] > ptpack_max_patterns) return false;
        patterns = in[kTag + 3];
    }
    if (!ptpack_inside(len, kPatterns, uint64_t(patterns) * kPatternBytes)) return false;
    ptpack_add_patterns(m, patterns);
    const uint8_t* c = in + kPatterns;
    for (PtNote& n : m->notes) {
        if (!read_cell(k, c, &n)) return false;
        c += 4;
    }
    return ptpack_take_samples(in, len, kPatterns + uint32_t(patterns) * kPatternBytes, m);
}

}  // namespace

bool ptpack_prorunner1(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Kind::prorunner1, m); }
bool ptpack_hornet(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Kind::hornet, m); }
bool ptpack_wanton(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Kind::wanton, m); }
