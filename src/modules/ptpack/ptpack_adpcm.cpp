// ProTracker modules whose samples ModPlug Tracker saved compressed: the module as it is but
// for each sample's bytes, which are "ADPCM", a table of 16 signed steps, then one byte for
// every two sample bytes, the low nibble first, each nibble the index of the step added to
// the previous value (which starts at 0). A sample without the mark is stored as it is.
// (protracker/fairli.mod holds its eight samples so: read as plain bytes they ran 43 % past
// the end of the file, and both references play them decoded.)
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr char kMark[] = "ADPCM";
constexpr uint32_t kMarkSize = 5, kTableSize = 16;
constexpr uint32_t kPatternBytes = ptpack_rows * ptpack_channels * 4;

bool marked(const uint8_t* in, uint32_t len, uint32_t at) {
    return ptpack_inside(len, at, kMarkSize) && std::memcmp(in + at, kMark, kMarkSize) == 0;
}

// One sample of bytes bytes at *at, decoded or copied onto out; false when it is not there.
bool take_sample(const uint8_t* in, uint32_t len, uint32_t* at, uint32_t bytes, std::vector<uint8_t>* out) {
    if (!marked(in, len, *at)) {
        if (!ptpack_inside(len, *at, bytes)) return false;
        out->insert(out->end(), in + *at, in + *at + bytes);
        *at += bytes;
        return true;
    }
    const uint8_t* table = in + *at + kMarkSize;
    uint32_t packed = (bytes + 1) / 2, from = *at + kMarkSize + kTableSize;
    if (!ptpack_inside(len, from, packed)) return false;
    uint8_t v = 0;
    for (uint32_t i = 0; i < bytes; i++) {
        uint8_t b = in[from + i / 2];
        v = uint8_t(v + table[i % 2 ? b >> 4 : b & 15]);
        out->push_back(v);
    }
    *at = from + packed;
    return true;
}

// ProTracker's header as ModPlug writes it, with a repeat length of 0 for no loop; the count
// of patterns, 0 when it is not one.
int read_header(const uint8_t* in, PtModule* m) {
    constexpr uint32_t kTitle = 20, kSongLength = 950, kOrders = 952;
    std::memcpy(m->title, in, kTitle);
    for (int i = 0; i < ptpack_max_samples; i++) {
        const uint8_t* h = in + kTitle + 30 * uint32_t(i);
        std::memcpy(m->names[i], h, sizeof m->names[i]);
        PtSample& s = m->samples[i];
        s = PtSample{ptpack_be16(h + 22), uint8_t(h[24] & 15), h[25], ptpack_be16(h + 26), ptpack_be16(h + 28)};
        if (s.replen == 0) s.replen = 1;
        if (!ptpack_valid_sample(s)) return 0;
    }
    m->song_length = in[kSongLength];
    m->restart = in[ptpack_pt_restart];
    if (m->song_length < 1 || m->song_length > 128 || m->restart > 127) return 0;
    return ptpack_orders(in + kOrders, m);
}

}  // namespace

bool ptpack_adpcm(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < ptpack_pt_patterns) return false;
    const uint8_t* tag = in + ptpack_pt_tag;
    if (std::memcmp(tag, "M.K.", 4) != 0 && std::memcmp(tag, "M!K!", 4) != 0 && std::memcmp(tag, "4CHN", 4) != 0)
        return false;
    int patterns = read_header(in, m);
    uint32_t at = ptpack_pt_patterns + uint32_t(patterns) * kPatternBytes;
    if (patterns == 0 || !marked(in, len, at)) return false;
    ptpack_add_patterns(m, patterns);
    const uint8_t* c = in + ptpack_pt_patterns;
    for (PtNote& n : m->notes) {
        n = PtNote{uint16_t((c[0] & 0x0F) << 8 | c[1]), uint8_t((c[0] & 0xF0) | c[2] >> 4), uint8_t(c[2] & 0x0F), c[3]};
        if (n.sample > ptpack_max_samples) return false;
        c += 4;
    }
    for (const PtSample& s : m->samples)
        if (s.length && !take_sample(in, len, &at, 2u * s.length, &m->sample_data)) return false;
    // padding after the samples; longer runs of zeros too (the collection's Pack-Ice copies
    // of fairli.mod are padded with zeros to 32000 bytes, an Atari screen)
    if (len - at <= ptpack_max_trailing) return true;
    for (uint32_t i = at; i < len; i++)
        if (in[i] != 0) return false;
    return true;
}
