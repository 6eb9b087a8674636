// UNIC Tracker 1 and 2 (Laxity / Kefrens): ProTracker's layout (version 2 without the
// title and the tag) with 3-byte cells: the sample's high bit and the note number (1..36),
// the sample's low nibble and the effect, the parameter. The finetune is a signed word,
// negated, in the sample name's last two bytes, the repeat offset is in longwords, and the pattern
// break gives its row in binary where ProTracker uses decimal digits.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kPatternBytes = ptpack_rows * ptpack_channels * 3;

struct Layout {
    uint32_t title;     // bytes of title before the sample headers
    uint32_t patterns;  // offset of the patterns
};

bool read_sample(const uint8_t* h, PtModule* m, int i) {
    std::memcpy(m->names[i], h, 20);
    // the finetune negated: -1 for +1, 8 for -8
    int fine = -int16_t(ptpack_be16(h + 20));
    if (fine < -8 || fine > 7) return false;
    PtSample& s = m->samples[i];
    s = PtSample{ptpack_be16(h + 22), uint8_t(fine & 0xF), h[25], uint16_t(ptpack_be16(h + 26) * 2),
                 ptpack_be16(h + 28)};
    if (s.replen == 0 && s.length == 0 && s.repeat == 0) s.replen = 1;
    return ptpack_valid_sample(s);
}

bool read_cell(const uint8_t* c, PtNote* n) {
    if (c[0] & 0x80 || (c[0] & 0x3F) > ptpack_notes) return false;
    n->period = ptpack_period(c[0] & 0x3F);
    n->sample = uint8_t((c[0] & 0x40) >> 2 | c[1] >> 4);
    n->effect = c[1] & 0xF;
    n->param = c[2];
    if (n->effect == 0xD) {  // the row to break to, as decimal digits
        if (c[2] >= ptpack_rows) return false;
        n->param = uint8_t((c[2] / 10) << 4 | c[2] % 10);
    }
    return true;
}

bool convert(const uint8_t* in, uint32_t len, const Layout& L, PtModule* m) {
    uint32_t headers = L.title, song = headers + 31 * 30, orders = song + 2;
    if (len < L.patterns) return false;
    std::memcpy(m->title, in, L.title);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!read_sample(in + headers + 30 * uint32_t(i), m, i)) return false;
    m->song_length = in[song];
    if (m->song_length < 1 || m->song_length > 128 || in[song + 1] != 0) return false;
    int patterns = ptpack_orders(in + orders, m);
    if (patterns == 0) return false;
    if (!ptpack_inside(len, L.patterns, uint64_t(patterns) * kPatternBytes)) return false;
    // a file long enough for ProTracker's 4-byte cells is a ProTracker module
    uint64_t samples = 0;
    for (const PtSample& s : m->samples) samples += 2u * uint64_t(s.length);
    if (L.patterns + uint64_t(patterns) * ptpack_rows * ptpack_channels * 4 + samples <= len) return false;
    ptpack_add_patterns(m, patterns);
    const uint8_t* c = in + L.patterns;
    for (PtNote& n : m->notes) {
        if (!read_cell(c, &n)) return false;
        c += 3;
    }
    return ptpack_take_samples(in, len, L.patterns + uint32_t(patterns) * kPatternBytes, m);
}

}  // namespace

bool ptpack_unic1(const uint8_t* in, uint32_t len, PtModule* m) {
    // the tag is "M.K.", "UNIC" or four zero bytes; without one the patterns start there
    static const uint8_t kZero[4] = {0, 0, 0, 0};
    bool tag = len >= 1084 && (std::memcmp(in + 1080, "M.K.", 4) == 0 || std::memcmp(in + 1080, "UNIC", 4) == 0 ||
                               std::memcmp(in + 1080, kZero, 4) == 0);
    if (convert(in, len, Layout{20, tag ? 1084u : 1080u}, m)) return true;
    ptpack_init(m);
    return tag && convert(in, len, Layout{20, 1080}, m);
}

bool ptpack_unic2(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Layout{0, 1060}, m); }
