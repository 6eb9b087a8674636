// Small synthetic tracker modules and TFMX headers for the classifier and selection tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

inline constexpr uint32_t kMod31Patterns = 1084;
inline constexpr uint32_t kMod15Patterns = 600;

inline void put16(Bytes& d, size_t off, uint16_t v) {
    d[off] = uint8_t(v >> 8);
    d[off + 1] = uint8_t(v);
}
inline void put32(Bytes& d, size_t off, uint32_t v) {
    put16(d, off, uint16_t(v >> 16));
    put16(d, off + 2, uint16_t(v));
}
inline void put_text(Bytes& d, size_t off, const char* s) {
    for (size_t i = 0; s[i]; i++) d.at(off + i) = uint8_t(s[i]);
}

// Sample header i (same place in the 15- and 31-instrument layouts).
struct Sample {
    uint16_t length = 0;  // words
    uint8_t finetune = 0;
    uint8_t volume = 0;
    uint16_t repeat = 0;
    uint16_t replen = 0;  // words
    const char* name = nullptr;
};
inline void set_sample(Bytes& d, int i, const Sample& s) {
    size_t h = 20 + 30 * size_t(i);
    if (s.name) put_text(d, h, s.name);
    put16(d, h + 22, s.length);
    d[h + 24] = s.finetune;
    d[h + 25] = s.volume;
    put16(d, h + 26, s.repeat);
    put16(d, h + 28, s.replen);
}

// Effect byte 2 (sample bits high, command low) and parameter of one note.
inline void set_note(Bytes& d, uint32_t patterns_at, int pattern, int note, uint8_t byte2, uint8_t param) {
    size_t at = patterns_at + 1024 * size_t(pattern) + 4 * size_t(note);
    d[at + 2] = byte2;
    d[at + 3] = param;
}

// A zero-filled 31-instrument module of len bytes with the given tag.
inline Bytes mod31(const char* tag, uint32_t len = 1084) {
    Bytes d(len, 0);
    std::memcpy(d.data() + 1080, tag, 4);
    return d;
}

// An M.K. module laid out as ProTracker saves one: one sample without a loop (repeat
// length 1), 30 empty ones with repeat length 1, restart 127, song length 1, no patterns
// referenced beyond the first.
inline Bytes mk_protracker(uint32_t len = 1084) {
    Bytes d = mod31("M.K.", len);
    set_sample(d, 0, {.length = 100, .volume = 64, .replen = 1});
    for (int i = 1; i < 31; i++) set_sample(d, i, {.replen = 1});
    d[950] = 1;
    d[951] = 127;
    return d;
}

// A 15-instrument module whose highest order is f_order, with the given sample lengths
// (words) and the exact length the layout implies: header, patterns 0 to f, samples.
inline Bytes mod15(uint8_t f_order, const std::vector<uint16_t>& lengths) {
    uint32_t f = f_order ? f_order : 1;
    uint32_t s = 0;
    for (uint16_t l : lengths) s += 2u * l;
    Bytes d(kMod15Patterns + 1024 * (f + 1) + s, 0);
    for (size_t i = 0; i < lengths.size(); i++)
        set_sample(d, int(i), {.length = lengths[i], .volume = 64, .replen = 1});
    d[470] = 1;
    d[472] = f_order;
    return d;
}

// A TFMX header: text at 0 (magic and form), zero table offsets, len bytes.
inline Bytes tfmx(const char* head, uint32_t len = 520) {
    Bytes d(len, 0);
    put_text(d, 0, head);
    return d;
}

}  // namespace fixtures
