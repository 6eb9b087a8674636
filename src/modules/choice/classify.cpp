// Content checks for the tracker families that share the "mod." / ".mod" names, and for
// the TFMX header forms. Pure functions of the bytes; nothing is read past len.
#include <cstring>

#include "byteorder.h"
#include "vorlo/epconf.h"

namespace {

constexpr uint32_t kMod31Min = 1084;     // 31-instrument header with its tag
constexpr uint32_t kMod31Patterns = 1084;
constexpr uint32_t kMod15Patterns = 600;
constexpr uint32_t kPatternSize = 1024;
constexpr uint32_t kTfmxMin = 520;


bool tag_is(const uint8_t* tag, const char* s) { return std::memcmp(tag, s, 4) == 0; }

// One sample header of 30 bytes: name, length (words), finetune, volume, repeat offset,
// repeat length (words).
struct SampleHeader {
    const uint8_t* name;
    uint32_t length;
    uint8_t finetune;
    uint8_t volume;
    uint32_t repeat;
    uint32_t replen;
};

SampleHeader sample_at(const uint8_t* data, int i) {
    const uint8_t* h = data + 20 + 30 * i;
    return {h, bytes_be16(h + 22), h[24], h[25], bytes_be16(h + 26), bytes_be16(h + 28)};
}

uint8_t highest_order(const uint8_t* order) {
    uint8_t m = 0;
    for (int i = 0; i < 128; i++)
        if (order[i] > m) m = order[i];
    return m;
}

// Effect commands used by the patterns: 32 counters and 16 maxima of the parameter.
struct EffectTally {
    uint32_t count[32];
    uint8_t max[16];
};

void tally_pattern(EffectTally& t, const uint8_t* pat) {
    for (int n = 0; n < 256; n++) {
        unsigned c = pat[4 * n + 2] & 0x0F;
        uint8_t p = pat[4 * n + 3];
        unsigned slot;
        int max_slot = -1;
        if (c == 0) {
            if (p == 0) continue;
            slot = 0;
            max_slot = 0;
        } else if (c <= 13) {
            slot = c;
            max_slot = int(c);
        } else if (c == 14) {
            slot = 16 + (p >> 4);
        } else {
            slot = p > 31 ? 14 : 15;
            max_slot = 15;
        }
        t.count[slot]++;
        if (max_slot >= 0 && p > t.max[max_slot]) t.max[max_slot] = p;
    }
}

bool any_counter(const EffectTally& t, unsigned lo, unsigned hi) {
    for (unsigned i = lo; i <= hi; i++)
        if (t.count[i]) return true;
    return false;
}

// The pattern and sample rules of a module tagged "M.K.".
int mk_rules(const uint8_t* data, uint32_t len, EffectTally& t) {
    uint32_t T = 0, V = 0, U = 0, W = 0, F = 0;
    for (int i = 0; i < 31; i++) {
        SampleHeader s = sample_at(data, i);
        if (s.volume > 64 || s.finetune > 15) return 0;
        if (s.length != 0 && s.repeat + s.replen > s.length) return 1;
        if (s.repeat == 0) {
            if (s.length != 0 && s.replen == 1) T++;
            if (s.length != 0 && s.replen == 0) V++;
            if (s.length == 0 && s.replen != 0) U++;
            if (s.length == 0 && s.replen == 0) W++;
        }
        if (s.finetune != 0) F++;
    }
    uint32_t m = highest_order(data + 952);
    if (m > 100) return 0;

    for (uint32_t w = 0; w < m && kMod31Patterns + kPatternSize * (w + 1) <= len; w++)
        tally_pattern(t, data + kMod31Patterns + kPatternSize * w);

    uint8_t R = data[951];
    uint8_t L = data[950];
    if (F > 0 || any_counter(t, 17, 31)) return (R == 127 || R == 120) ? 0 : 7;
    if (R == 127 && T >= V && U >= W) return 0;
    if (R > 127) return 7;
    if (R == 0 && T < V && U < W) return 7;
    if (t.count[5] || t.count[6] || t.count[7] || t.count[9]) return 7;
    if (R != 0 && L >= R && W == 1 && T >= V && U != 0) return 6;
    if (U >= W && T >= V) return 5;
    if (t.count[14]) return 7;
    if (U < W && T >= V) return 6;
    return 7;
}

// NoiseTracker has no tempo command (Fxx is a speed, whatever xx): a module that sets a
// tempo of 32 or more in any of its patterns was not made for it, whatever its samples look
// like (the rules above leave the highest pattern out of their tally).
int mk_analysis(const uint8_t* data, uint32_t len) {
    EffectTally t{};
    int code = mk_rules(data, len, t);
    if (code != 5 && code != 6) return code;
    EffectTally all{};
    uint32_t m = highest_order(data + 952);
    for (uint32_t w = 0; w <= m && kMod31Patterns + kPatternSize * (w + 1) <= len; w++)
        tally_pattern(all, data + kMod31Patterns + kPatternSize * w);
    return all.count[14] ? 0 : code;
}

bool multichannel_tag(const uint8_t* tag) {
    return std::memcmp(tag + 1, "CHN", 3) == 0 || std::memcmp(tag + 2, "CH", 2) == 0;
}

}  // namespace

bool mod_tag_is_31(const uint8_t* data, uint32_t len) {
    if (!data || len < kMod31Min) return false;
    static const char* const kTags[] = {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "EXO4",
                                        "EXO8", "FA04", "FA08", "CD81", "OCTA", "OKTA"};
    const uint8_t* tag = data + 1080;
    for (const char* t : kTags)
        if (tag_is(tag, t)) return true;
    return multichannel_tag(tag);
}

int mod31_classify(const uint8_t* data, uint32_t len) {
    if (!data || len < kMod31Min) return 0;
    const uint8_t* tag = data + 1080;
    if (tag_is(tag, "M&K!")) return 4;
    if (tag_is(tag, "N.T.")) return 5;
    if (tag_is(tag, "FLT4") || tag_is(tag, "EXO4")) {
        for (int i = 0; i < 30; i++) {
            SampleHeader s = sample_at(data, i);
            if (s.length == 0 && s.volume != 0) return 3;
        }
        return 2;
    }
    if (multichannel_tag(tag)) return 7;
    if (tag_is(tag, "M.K.")) return mk_analysis(data, len);
    return 0;
}

const char* st15_classify(const uint8_t* data, uint32_t len) {
    if (!data || len < kMod31Min) return nullptr;
    // Every rule that finds no 15-instrument module falls back to this.
    auto fallback = [&]() -> const char* {
        return mod31_classify(data, len) == 3 ? "AudioSculpture" : nullptr;
    };
    if (len <= 2651) return fallback();
    if (mod_tag_is_31(data, len)) return fallback();
    if (data[470] < 1 || data[470] > 128) return fallback();
    if (data[499] == 1) return fallback();

    uint32_t f = highest_order(data + 472);
    if (f < 1) f = 1;
    if (f > 63) return fallback();

    uint64_t s = 0;
    for (int i = 0; i < 15; i++) s += uint64_t(sample_at(data, i).length) * 2;
    if (uint64_t(len) != s + kPatternSize * f + kMod15Patterns + kPatternSize) return fallback();

    uint32_t overrun = 0, big_loop = 0, disk_name = 0;
    for (int i = 0; i < 15; i++) {
        SampleHeader h = sample_at(data, i);
        if (h.finetune != 0 && h.volume > 64) return fallback();
        uint32_t loop_end = h.repeat + 2 * h.replen;  // repeat offset counted in bytes here
        if (h.length != 0 && 2 * h.length < loop_end) overrun++;
        if (h.length <= 9999 && loop_end >= 65536) big_loop++;
        const uint8_t* n = h.name;
        if ((n[0] == 'S' || n[0] == 's') && (n[1] == 'T' || n[1] == 't') && n[2] == '-' && n[5] == ':')
            disk_name++;
    }

    // The length test above makes patterns 0 to f lie inside the file.
    EffectTally t{};
    for (uint32_t w = 0; w < f; w++) tally_pattern(t, data + kMod15Patterns + kPatternSize * w);

    if (any_counter(t, 5, 9)) return "Soundtracker-IV";
    if (any_counter(t, 12, 16)) return (t.count[13] && t.max[13]) ? "Soundtracker-IV" : nullptr;
    if ((t.max[1] >= 1 && t.max[1] <= 30) || (t.max[2] >= 1 && t.max[2] <= 30) || t.count[0] > 2)
        return nullptr;
    if (t.count[1] || t.count[2]) return "UltimateSoundtracker";
    if (overrun || big_loop) return nullptr;
    if (disk_name && data[471] == 120) return nullptr;
    return "UltimateSoundtracker";
}

uint32_t tfmx_be32(const uint8_t* data, uint32_t off) { return bytes_be32(data + off); }

namespace {

uint32_t swap32(uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

bool ieq(uint8_t c, char lower) { return c == uint8_t(lower) || c == uint8_t(lower - 'a' + 'A'); }

// The four "tfmx" letters in any case, then one of the four header forms at byte 4.
bool tfmx_magic(const uint8_t* d) {
    if (!(ieq(d[0], 't') && ieq(d[1], 'f') && ieq(d[2], 'm') && ieq(d[3], 'x'))) return false;
    switch (d[4]) {
    case '-': return std::memcmp(d + 5, "SONG", 4) == 0;
    case '_': return std::memcmp(d + 5, "SONG ", 5) == 0;
    case 's':
    case 'S': return ieq(d[5], 'o') && ieq(d[6], 'n') && ieq(d[7], 'g');
    case ' ': return true;
    default: return false;
    }
}

// A 7-voice song holds the pattern command EF FE 00 03 on a 16-byte step of its tables.
bool tfmx_7v_marker(const uint8_t* data, uint32_t len) {
    uint32_t a = tfmx_be32(data, 464), b = tfmx_be32(data, 468), c = tfmx_be32(data, 472);
    if (a == 0 && b == 0 && c == 0) {
        if (len <= 2048) return false;
        a = 2048;
        b = 1024;
        c = 1536;
    } else {
        uint32_t hi = a > b ? a : b;
        if (c > hi) hi = c;
        if (hi >= len) {
            a = swap32(a);
            b = swap32(b);
            c = swap32(c);
        }
    }
    if (a >= len) return false;
    uint32_t end = (a >= b || b >= len) ? len : b;
    if (a < c && c < end) end = c;
    for (uint64_t off = a; off + 4 <= end; off += 16)
        if (std::memcmp(data + off, "\xEF\xFE\x00\x03", 4) == 0) return true;
    return false;
}

}  // namespace

const char* tfmx_classify(const uint8_t* data, uint32_t len) {
    if (!data || len < kTfmxMin) return nullptr;
    if (std::memcmp(data, "TFHD", 4) == 0) {
        switch (data[8]) {
        case 1: return "TFMX-TFHD";
        case 2: return "TFMX-Pro-TFHD";
        case 3: return "TFMX-7V-TFHD";
        default: return nullptr;
        }
    }
    if (!tfmx_magic(data)) return nullptr;
    if (tfmx_7v_marker(data, len)) return "TFMX-7V";

    bool plain = (data[10] == 'b' && data[11] == 'y') || (data[16] == ' ' && data[17] == ' ') ||
                 std::memcmp(data + 16, "(Empty)", 7) == 0 || (data[16] == '0' && data[17] == '=') ||
                 data[4] == ' ';
    if (!plain) return "TFMX-Pro";

    if (tfmx_be32(data, 464) != 0) return "TFMX-Pro";
    switch (bytes_be16(data + 14)) {
    case 0x0E60: return "TFMX-Pro";
    case 0x0860:
        if (len > 4645 && data[4644] == 0x09 && data[4645] == 0x0C) return "TFMX-Pro";
        break;
    case 0x0B20:
        if (len > 5121 && data[5120] == 0x8C && data[5121] == 0x26) return "TFMX-Pro";
        break;
    case 0x0920:
        // The marker sits at 3876, although the length test reaches to 3977.
        if (len > 3977 && data[3876] == 0x93 && data[3877] == 0x05) return "TFMX-Pro";
        break;
    default: break;
    }
    return "TFMX";
}
