// The table of packed-ProTracker converters and what they share: the module record, the
// period table and the ProTracker writer.
#include "vorlo/ptpack.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns a packed module into a ProTracker file by way of one common record. Each converter gets a
// freshly reset record to fill, and the writer then checks it as a whole before laying out the
// file. A record that fails those checks counts as no match, and the next converter is tried. The
// helpers in between manage the note grid and translate periods and slides.
struct Packer {
    const char* name;
    bool (*convert)(const uint8_t* in, uint32_t len, PtModule* m);
};

// Tried in this order; the first that takes the input wins. NoisePacker 2 goes before 1
// (they differ only in the unit of the repeat offset, which 2 constrains more tightly).
const Packer kPackers[] = {
    {"NoisePacker 2", ptpack_noisepacker2},
    {"NoisePacker 1", ptpack_noisepacker1},
    {"NoisePacker 3", ptpack_noisepacker3},
    {"The Player 6.1A", ptpack_theplayer61},
};

// ProTracker's periods of finetune 0, C-1 .. B-3.
const uint16_t kPeriods[ptpack_notes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// 20 + 31 * 30 + 2 + 128 + 4 = 1084.
constexpr uint32_t kHeaderSize = 1084;  // title, 31 sample headers, order list, tag
constexpr uint32_t kPatternSize = ptpack_rows * ptpack_channels * 4;

void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Lengths count 16-bit words. Repeat 0 with replen 1 means no loop and passes even for an empty
// sample; otherwise repeat 10 with replen 5 needs a length of at least 15.
bool valid_sample(const PtSample& s) {
    if (s.finetune > 15 || s.volume > 64 || s.replen == 0) return false;
    if (s.replen > 1 || s.repeat > 0) return uint32_t(s.repeat) + s.replen <= s.length;
    return true;
}

}  // namespace

// A freshly reset record has no patterns and no song length, so ptpack_write refuses it until both
// are set.
void ptpack_init(PtModule* m) {
    for (PtSample& s : m->samples) s = PtSample{0, 0, 0, 0, 1};
    m->song_length = 0;
    m->restart = 127;
    std::memset(m->orders, 0, sizeof m->orders);
    m->patterns = 0;
    m->notes.clear();
    m->sample_data.clear();
}

// Returns the index of the first new pattern. The resize may move the notes, so pointers from
// ptpack_note must not be kept across this call.
int ptpack_add_patterns(PtModule* m, int n) {
    int first = m->patterns;
    m->patterns += n;
    m->notes.resize(size_t(m->patterns) * ptpack_rows * ptpack_channels, PtNote{0, 0, 0, 0});
    return first;
}

// Does no range check; pattern, row and channel must lie inside the grid.
PtNote* ptpack_note(PtModule* m, int pattern, int row, int channel) {
    return &m->notes[(size_t(pattern) * ptpack_rows + size_t(row)) * ptpack_channels + size_t(channel)];
}

uint16_t ptpack_period(int note) { return note >= 1 && note <= ptpack_notes ? kPeriods[note - 1] : 0; }

// Only exact periods match: 428 gives note 13, anything outside the table gives 0, meaning no
// note.
int ptpack_note_of(uint16_t period) {
    for (int i = 0; i < ptpack_notes; i++)
        if (kPeriods[i] == period) return i + 1;
    return 0;
}

// Up goes in the high nibble, down in the low one. With up_positive, 3 gives 0x30 and 0xFD (-3)
// gives 0x03; beyond 15 either way the result is -1.
int ptpack_signed_slide(uint8_t step, bool up_positive) {
    int v = step < 0x80 ? step : int(step) - 256;
    if (!up_positive) v = -v;
    if (v > 15 || v < -15) return -1;
    return v >= 0 ? v << 4 : -v;
}

uint8_t* ptpack_write(const PtModule* m, uint32_t* out_len) {
    if (m->patterns < 1 || m->patterns > ptpack_max_patterns) return nullptr;
    if (m->notes.size() != size_t(m->patterns) * ptpack_rows * ptpack_channels) return nullptr;
    if (m->song_length < 1 || m->song_length > 128) return nullptr;
    // All 128 entries are checked, even past song_length, because all of them are written.
    for (int i = 0; i < 128; i++)
        if (m->orders[i] >= m->patterns) return nullptr;
    uint64_t sample_bytes = 0;
    for (const PtSample& s : m->samples) {
        if (!valid_sample(s)) return nullptr;
        sample_bytes += 2u * uint64_t(s.length);
    }
    // An exact match keeps the final copy within both buffers.
    if (sample_bytes != m->sample_data.size()) return nullptr;
    for (const PtNote& n : m->notes)
        if (n.sample > ptpack_max_samples || n.effect > 15 || n.period > 0xFFF) return nullptr;

    uint64_t total = kHeaderSize + uint64_t(m->patterns) * kPatternSize + sample_bytes;
    // The zeroed buffer leaves the title and sample names blank.
    uint8_t* out = static_cast<uint8_t*>(std::calloc(1, size_t(total)));
    if (!out) return nullptr;
    for (int i = 0; i < ptpack_max_samples; i++) {
        const PtSample& s = m->samples[i];
        uint8_t* h = out + 20 + 30 * i;
        put16(h + 22, s.length);
        h[24] = s.finetune;
        h[25] = s.volume;
        put16(h + 26, s.repeat);
        put16(h + 28, s.replen);
    }
    out[950] = m->song_length;
    out[951] = m->restart;
    std::memcpy(out + 952, m->orders, 128);
    std::memcpy(out + 1080, m->patterns > 64 ? "M!K!" : "M.K.", 4);
    uint8_t* p = out + kHeaderSize;
    for (const PtNote& n : m->notes) {
        // The sample number is split around the period: sample 0x1A, period 0x1AC, effect 0xC,
        // param 0x40 become 11 AC AC 40.
        p[0] = uint8_t((n.sample & 0xF0) | (n.period >> 8));
        p[1] = uint8_t(n.period);
        p[2] = uint8_t((n.sample & 0x0F) << 4 | n.effect);
        p[3] = n.param;
        p += 4;
    }
    if (sample_bytes) std::memcpy(p, m->sample_data.data(), size_t(sample_bytes));
    *out_len = uint32_t(total);
    return out;
}

const char* ptpack_convert(const uint8_t* in, uint32_t len, uint8_t** out, uint32_t* out_len) {
    if (!in || len == 0) return nullptr;
    PtModule m;
    for (const Packer& p : kPackers) {
        // A converter that gave up may have left the record half filled.
        ptpack_init(&m);
        if (!p.convert(in, len, &m)) continue;
        uint32_t n = 0;
        uint8_t* mod = ptpack_write(&m, &n);
        if (!mod) continue;
        *out = mod;
        *out_len = n;
        return p.name;
    }
    return nullptr;
}

// On success the old buffer is freed and replaced, so *data must come from malloc; on null it
// stays untouched with the caller.
const char* ptpack_take(uint8_t** data, uint32_t* len) {
    uint8_t* mod = nullptr;
    uint32_t n = 0;
    const char* name = ptpack_convert(*data, *len, &mod, &n);
    if (!name) return nullptr;
    std::free(*data);
    *data = mod;
    *len = n;
    return name;
}
