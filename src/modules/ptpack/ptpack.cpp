// The table of packed-ProTracker converters and what they share: the module record, the
// period table and the ProTracker writer.
#include "modules/ptpack/ptpack_kit.h"

#include <cstdlib>
#include <cstring>

namespace {

// A converter returns false for input that is not its format, possibly after filling part of m, so
// ptpack_convert resets the record before each try.
struct Packer {
    const char* name;
    bool (*convert)(const uint8_t* in, uint32_t len, PtModule* m);
};

// Tried in this order; the first that takes the input wins. NoisePacker 2 goes before 1
// (they differ only in the unit of the repeat offset, which 2 constrains more tightly);
// ProPacker 3.0 before 2.1 (3.0 multiplies its note references by four, which 2.1 would
// take as references far beyond its table); The Player 6.0A before 5.0A (the same form
// but for 5.0A's order list of even numbers, which a 6.0A file may have too).
const Packer kPackers[] = {
    {"NoisePacker 2", ptpack_noisepacker2},
    {"NoisePacker 1", ptpack_noisepacker1},
    {"NoisePacker 3", ptpack_noisepacker3},
    {"The Player 6.1A", ptpack_theplayer61},
    {"The Player 6.0A", ptpack_theplayer60},
    {"The Player 5.0A", ptpack_theplayer50},
    {"The Player 4.0A", ptpack_theplayer40a},
    {"The Player 4.0B", ptpack_theplayer40b},
    {"The Player 4.1A", ptpack_theplayer41a},
    {"ProPacker 1.0", ptpack_propacker10},
    {"ProPacker 3.0", ptpack_propacker30},
    {"ProPacker 2.1", ptpack_propacker21},
    {"Module Protector", ptpack_module_protector},
    {"ProRunner 1", ptpack_prorunner1},
    {"Hornet Packer", ptpack_hornet},
    {"Wanton Packer", ptpack_wanton},
    {"Startrekker Pack", ptpack_startrekker},
    {"UNIC Tracker", ptpack_unic1},
    {"UNIC Tracker 2", ptpack_unic2},
    {"Fuzzac Packer", ptpack_fuzzac},
    {"Zen Packer", ptpack_zen},
    {"Eureka Packer", ptpack_eureka},
    {"Heatseeker", ptpack_heatseeker},
    {"NoiseRunner", ptpack_noiserunner},
    {"ProRunner 2", ptpack_prorunner2},
    {"Tracker Packer 1", ptpack_trackerpacker1},
    {"Game Music Creator", ptpack_gmc},
    {"AC1D Packer", ptpack_ac1d},
    {"Channel Player 1", ptpack_channelplayer1},
    {"Channel Player 2", ptpack_channelplayer2},
    {"Channel Player 3", ptpack_channelplayer3},
    {"Kefrens Sound Machine", ptpack_ksm},
    {"Promizer 0.1", ptpack_promizer01},
    {"Promizer 1.0c", ptpack_promizer10c},
    {"Promizer 1.8a", ptpack_promizer18a},
    {"Promizer 2.0", ptpack_promizer20},
    {"Promizer 4.0", ptpack_promizer40},
    {"Tracker Packer 2", ptpack_trackerpacker2},
    {"Tracker Packer 3", ptpack_trackerpacker3},
    {"Pha Packer", ptpack_pha},
    {"ModPlug ADPCM samples", ptpack_adpcm},
    {"SoundTracker 2.6", ptpack_soundtracker26},
    {"IceTracker 1.0", ptpack_icetracker},
    {"Slamtilt", ptpack_slamtilt},
    {"SKYT Packer", ptpack_skyt},
    {"Titanics Player", ptpack_titanics},
};

// ProTracker's periods of finetune 0, C-1 .. B-3.
const uint16_t kPeriods[ptpack_notes] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// 20 + 31 * 30 + 2 + 128 + 4: the 2 are the song length and the restart byte.
constexpr uint32_t kHeaderSize = 1084;  // title, 31 sample headers, order list, tag
constexpr uint32_t kPatternSize = ptpack_rows * ptpack_channels * 4;

// ProTracker stores its words high byte first.
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

}  // namespace

// Lengths and offsets count words. A repeat length of 1 at repeat 0 means no loop and passes even
// for an empty sample; anything else must end inside the sample. With length 100, repeat 60 and
// repeat length 40 pass, 41 fails.
bool ptpack_valid_sample(const PtSample& s) {
    if (s.finetune > 15 || s.volume > 64 || s.replen == 0) return false;
    if (s.replen > 1 || s.repeat > 0) return uint32_t(s.repeat) + s.replen <= s.length;
    return true;
}

bool ptpack_sample8(const uint8_t* h, PtSample* s) {
    *s = PtSample{ptpack_be16(h), h[2], h[3], ptpack_be16(h + 4), ptpack_be16(h + 6)};
    // Only a wholly empty header is mended. A sample with data and a repeat length of 0 is still
    // refused, so a format that writes loopless samples that way must patch the value first, as
    // ptpack_fuzzac does.
    if (s->replen == 0 && s->length == 0 && s->repeat == 0) s->replen = 1;
    return ptpack_valid_sample(*s);
}

bool ptpack_sample30(const uint8_t* h, PtModule* m, int i) {
    std::memcpy(m->names[i], h, sizeof m->names[i]);
    return ptpack_sample8(h + 22, &m->samples[i]);
}

// Returns the highest pattern number plus one, so 0 is free to mean failure. All 128 entries
// count, also those past the song length, because ptpack_write requires every entry to name an
// existing pattern.
int ptpack_orders(const uint8_t* orders, PtModule* m) {
    int patterns = 0;
    for (int i = 0; i < 128; i++) {
        m->orders[i] = orders[i];
        if (m->orders[i] >= ptpack_max_patterns) return 0;
        if (m->orders[i] + 1 > patterns) patterns = m->orders[i] + 1;
    }
    return patterns;
}

// Leaves the four bytes of the tag unchecked, which lets ptpack_eureka use it although its format
// keeps an offset there. It returns the pattern count but adds no patterns; the caller does that.
int ptpack_pt_header(const uint8_t* in, uint32_t len, PtModule* m) {
    constexpr uint32_t kTitle = 20, kSongLength = 950, kOrders = 952;
    if (len < ptpack_pt_patterns) return 0;
    std::memcpy(m->title, in, kTitle);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample30(in + kTitle + 30 * uint32_t(i), m, i)) return 0;
    m->song_length = in[kSongLength];
    m->restart = in[ptpack_pt_restart];
    if (m->song_length < 1 || m->song_length > 128 || m->restart > 127) return 0;
    return ptpack_orders(in + kOrders, m);
}

// Needs m->samples filled in beforehand, since their lengths decide how much is copied. A few
// bytes may be left over, up to ptpack_max_trailing.
bool ptpack_take_samples(const uint8_t* in, uint32_t len, uint32_t at, PtModule* m) {
    // 64 bits, so that an offset near the top of 32 bits plus the lengths cannot wrap and slip
    // past the check against len.
    uint64_t end = at;
    for (const PtSample& s : m->samples) end += 2u * uint64_t(s.length);
    if (at > len || end > len || len - end > ptpack_max_trailing) return false;
    m->sample_data.assign(in + at, in + end);
    return true;
}

// The sample number is split over the high nibbles of bytes 0 and 2. Bytes 11 AC 2C 20 (hex) give
// period 0x1AC = 428, sample 0x12 = 18, effect C, parameter 0x20. A period outside the table is
// refused, but n has been overwritten by then.
bool ptpack_cell4(const uint8_t* p, PtNote* n) {
    n->period = uint16_t((p[0] & 0x0F) << 8 | p[1]);
    n->sample = uint8_t((p[0] & 0xF0) | p[2] >> 4);
    n->effect = p[2] & 0x0F;
    n->param = p[3];
    return n->sample <= ptpack_max_samples && (n->period == 0 || ptpack_note_of(n->period) != 0);
}

void ptpack_init(PtModule* m) {
    std::memset(m->title, 0, sizeof m->title);
    std::memset(m->names, 0, sizeof m->names);
    // A repeat length of 1 keeps samples that a converter never sets valid for ptpack_write.
    for (PtSample& s : m->samples) s = PtSample{0, 0, 0, 0, 1};
    m->song_length = 0;
    m->restart = 127;
    std::memset(m->orders, 0, sizeof m->orders);
    m->patterns = 0;
    m->notes.clear();
    m->sample_data.clear();
}

// Returns the index of the first new pattern: with 3 present, adding 2 returns 3. Old notes stay,
// but the vector may move, so pointers from ptpack_note must not be kept across this call.
int ptpack_add_patterns(PtModule* m, int n) {
    int first = m->patterns;
    m->patterns += n;
    m->notes.resize(size_t(m->patterns) * ptpack_rows * ptpack_channels, PtNote{0, 0, 0, 0});
    return first;
}

// Nothing is range-checked. Pattern 1, row 2, channel 3 is note (64 + 2) * 4 + 3 = 267.
PtNote* ptpack_note(PtModule* m, int pattern, int row, int channel) {
    return &m->notes[(size_t(pattern) * ptpack_rows + size_t(row)) * ptpack_channels + size_t(channel)];
}

// Positions with equal keys share one pattern. The caller fills keys[0..i] and goes through i in
// rising order, as orders[k] is reused. When *fresh is not -1, the caller must fill in that new,
// empty pattern.
bool ptpack_position_pattern(PtModule* m, const PtPositionKey* keys, int i, int* fresh) {
    *fresh = -1;
    for (int k = 0; k < i; k++)
        if (std::memcmp(keys[k].part, keys[i].part, sizeof keys[i].part) == 0) {
            m->orders[i] = m->orders[k];
            return true;
        }
    if (m->patterns == ptpack_max_patterns) return false;
    *fresh = ptpack_add_patterns(m, 1);
    m->orders[i] = uint8_t(*fresh);
    return true;
}

// Cells lie row by row, four channels to a row. The reader returns the bytes it used, or 0 to
// refuse; it also gets m and the place, and the cells before it are already stored there.
bool ptpack_read_rows(const uint8_t* in, uint32_t off, uint32_t end, PtModule* m, int pat, PtCellReader cell) {
    for (int row = 0; row < ptpack_rows; row++)
        for (int ch = 0; ch < ptpack_channels; ch++) {
            if (off >= end) return false;
            PtNote n{0, 0, 0, 0};
            uint32_t size = cell(in + off, end - off, m, pat, row, ch, &n);
            if (size == 0) return false;
            *ptpack_note(m, pat, row, ch) = n;
            off += size;
        }
    return true;
}

// Notes count from 1, so 0 serves both as no note and as out of range: 1 gives 856, 36 gives 113.
uint16_t ptpack_period(int note) { return note >= 1 && note <= ptpack_notes ? kPeriods[note - 1] : 0; }

// Only exact matches count; 427 yields 0 although 428 is note 13.
int ptpack_note_of(uint16_t period) {
    for (int i = 0; i < ptpack_notes; i++)
        if (kPeriods[i] == period) return i + 1;
    return 0;
}

// ProTracker slides up by the high nibble and down by the low one. With up_positive, step 3
// becomes 0x30 and 0xFD (-3) becomes 0x03; without it the two swap. Steps beyond 15 do not fit a
// nibble and give -1.
int ptpack_signed_slide(uint8_t step, bool up_positive) {
    int v = step < 0x80 ? step : int(step) - 256;
    if (!up_positive) v = -v;
    if (v > 15 || v < -15) return -1;
    return v >= 0 ? v << 4 : -v;
}

// slide is the number the packed format uses for the volume slide, which becomes A here. Effect 0
// loses its parameter, and 8 becomes effect 0 with its parameter kept, which is ProTracker's
// arpeggio.
bool ptpack_packed_effect(uint8_t effect, uint8_t param, uint8_t slide, bool up_positive, PtNote* n) {
    n->effect = effect;
    n->param = param;
    if (effect == 0x0) {
        n->param = 0;
    } else if (effect == 0x8) {
        n->effect = 0x0;
    } else if (effect == 0x5 || effect == 0x6 || effect == slide) {
        int p = ptpack_signed_slide(param, up_positive);
        if (p < 0) return false;
        n->effect = effect == slide ? 0xA : effect;
        n->param = uint8_t(p);
    }
    return true;
}

// Checks the whole record before allocating, since converters fill it directly. The result comes
// from calloc and belongs to the caller; on nullptr *out_len is untouched.
uint8_t* ptpack_write(const PtModule* m, uint32_t* out_len) {
    if (m->patterns < 1 || m->patterns > ptpack_max_patterns) return nullptr;
    if (m->notes.size() != size_t(m->patterns) * ptpack_rows * ptpack_channels) return nullptr;
    if (m->song_length < 1 || m->song_length > 128) return nullptr;
    for (int i = 0; i < 128; i++)
        if (m->orders[i] >= m->patterns) return nullptr;
    uint64_t sample_bytes = 0;
    for (const PtSample& s : m->samples) {
        if (!ptpack_valid_sample(s)) return nullptr;
        sample_bytes += 2u * uint64_t(s.length);
    }
    if (sample_bytes != m->sample_data.size()) return nullptr;
    // These limits keep each field within its bits of the four-byte cell, so packing below cannot
    // spill into a neighbour.
    for (const PtNote& n : m->notes)
        if (n.sample > ptpack_max_samples || n.effect > 15 || n.period > 0xFFF) return nullptr;

    uint64_t total = kHeaderSize + uint64_t(m->patterns) * kPatternSize + sample_bytes;
    uint8_t* out = static_cast<uint8_t*>(std::calloc(1, size_t(total)));
    if (!out) return nullptr;
    std::memcpy(out, m->title, sizeof m->title);
    for (int i = 0; i < ptpack_max_samples; i++) {
        const PtSample& s = m->samples[i];
        uint8_t* h = out + 20 + 30 * i;
        std::memcpy(h, m->names[i], sizeof m->names[i]);
        put16(h + 22, s.length);
        h[24] = s.finetune;
        h[25] = s.volume;
        put16(h + 26, s.repeat);
        put16(h + 28, s.replen);
    }
    out[950] = m->song_length;
    out[951] = m->restart;
    std::memcpy(out + 952, m->orders, 128);
    // ProTracker marks modules of more than 64 patterns with M!K!.
    std::memcpy(out + 1080, m->patterns > 64 ? "M!K!" : "M.K.", 4);
    uint8_t* p = out + kHeaderSize;
    for (const PtNote& n : m->notes) {
        // The reverse of ptpack_cell4: sample 18 = 0x12 puts 0x10 here and its 2 in the top of
        // byte 2.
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

// On success *out is a new buffer to be released with free, and the name is a constant from the
// table. Otherwise both outputs stay as they were.
const char* ptpack_convert(const uint8_t* in, uint32_t len, uint8_t** out, uint32_t* out_len) {
    if (!in || len == 0) return nullptr;
    PtModule m;
    for (const Packer& p : kPackers) {
        ptpack_init(&m);
        if (!p.convert(in, len, &m)) continue;
        uint32_t n = 0;
        uint8_t* mod = ptpack_write(&m, &n);
        // A record the writer refuses counts as no match, and the next converter gets its turn.
        if (!mod) continue;
        *out = mod;
        *out_len = n;
        return p.name;
    }
    return nullptr;
}

// Swaps the caller's buffer for the converted module. *data must come from malloc or its kin, as
// it is freed here; without a match buffer and length are unchanged.
const char* ptpack_take(uint8_t** data, uint32_t* len) {
    uint8_t* mod = nullptr;
    uint32_t n = 0;
    const char* name = ptpack_convert(*data, *len, &mod, &n);
    if (!name) return nullptr;
    // Only now, because the conversion reads from this buffer.
    std::free(*data);
    *data = mod;
    *len = n;
    return name;
}
