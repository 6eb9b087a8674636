// Test-only packer: bytes into a Pack-Ice file of either version and bit-buffer width, with
// greedy matches of every length and offset class the form has, and optionally the last
// 32000 bytes stored as bit planes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace icenc {

using Bytes = std::vector<uint8_t>;

struct Options {
    const char* tag = "ICE!";
    int width = 8;       // bits per load of the bit buffer: 8 or 32
    bool later = true;   // the later versions' offsets (one less, with runs)
    bool picture = false;
};

// The decode-order stream: bits and the literal bytes between them.
struct Event {
    bool is_bit;
    uint8_t value;
};

struct Writer {
    std::vector<Event> events;
    void bit(int b) { events.push_back({true, uint8_t(b)}); }
    void bits(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) bit(int(v >> i & 1));
    }
    void byte(uint8_t b) { events.push_back({false, b}); }
};

// The last 32000 bytes as the unpacker's plane step expects to find them: for each group
// of four words, the bits that step gathers into word p come from bit 15 - 4 (j % 4) - p of
// stored word 3 - j / 4.
inline void to_planes(Bytes& d) {
    for (size_t g = d.size() - 32000; g < d.size(); g += 8) {
        uint16_t t[4], w[4] = {0, 0, 0, 0};
        for (int p = 0; p < 4; p++) t[p] = uint16_t(d[g + 2 * p] << 8 | d[g + 2 * p + 1]);
        for (int p = 0; p < 4; p++)
            for (int j = 0; j < 16; j++)
                if (t[p] >> (15 - j) & 1) w[3 - j / 4] |= uint16_t(1u << (15 - 4 * (j % 4) - p));
        for (int k = 0; k < 4; k++) {
            d[g + 2 * k] = uint8_t(w[k] >> 8);
            d[g + 2 * k + 1] = uint8_t(w[k]);
        }
    }
}

inline void literal_step(Writer& w, const Bytes& d, size_t dst, size_t n) {
    if (n == 0) {
        w.bit(0);
        return;
    }
    w.bit(1);
    if (n == 1) {
        w.bit(0);
    } else {
        w.bit(1);
        static const struct {
            int bits;
            uint32_t all_ones, base;
        } kClasses[] = {{2, 3, 2}, {2, 3, 5}, {3, 7, 8}, {8, 255, 15}, {15, 0x7FFF, 270}};
        for (const auto& k : kClasses) {
            if (n - k.base < k.all_ones || &k == &kClasses[4]) {
                w.bits(uint32_t(n - k.base), k.bits);
                break;
            }
            w.bits(k.all_ones, k.bits);
        }
    }
    for (size_t i = 0; i < n; i++) w.byte(d[dst - 1 - i]);
}

// The offset of a match in the first version's terms (the later ones store one more), or
// -1 for a run; false when the length and offset have no code.
inline bool match(Writer& w, size_t length, long offset, bool later) {
    long stored = later ? offset + 1 : offset;
    if (later && offset == 1 - long(length)) stored = 0;  // the run: -1 in the later terms
    if (stored < 0 || (later && offset == -1 && length > 2)) return false;
    static const int kLengthBits[5] = {0, 0, 1, 2, 10};
    static const size_t kLengthBase[5] = {2, 3, 4, 6, 10};
    int ones = length >= 10 ? 4 : length >= 6 ? 3 : length >= 4 ? 2 : length == 3 ? 1 : 0;
    if (length > 1033) return false;
    if (length == 2) {
        if (stored > 575) return false;
    } else if (stored > 4383) {
        return false;
    }
    for (int i = 0; i < ones; i++) w.bit(1);
    if (ones < 4) w.bit(0);
    w.bits(uint32_t(length - kLengthBase[ones]), kLengthBits[ones]);
    if (length == 2) {
        if (stored < 64) w.bit(0), w.bits(uint32_t(stored), 6);
        else w.bit(1), w.bits(uint32_t(stored - 64), 9);
    } else if (stored < 32) {
        w.bits(2, 2), w.bits(uint32_t(stored), 5);
    } else if (stored < 288) {
        w.bit(0), w.bits(uint32_t(stored - 32), 8);
    } else {
        w.bits(3, 2), w.bits(uint32_t(stored - 288), 12);
    }
    return true;
}

inline Bytes pack(Bytes plain, const Options& o) {
    if (o.picture) to_planes(plain);
    const Bytes& d = plain;
    Writer w;
    size_t dst = d.size(), pending = 0;
    while (dst > pending) {
        size_t at = dst - pending;  // the match would end here
        size_t best = 0;
        long best_offset = 0;
        // the source ends from = at + offset + length, at most at the output's end
        for (size_t from = at + 1; from <= d.size() && from <= at + 4400; from++) {
            size_t n = 0;
            while (n < 1033 && n < at && from - 1 - n < d.size() && d[from - 1 - n] == d[at - 1 - n] &&
                   from - 1 - n >= at - n)
                n++;
            long offset = long(from) - long(at) - long(n);
            if (n >= 2 && n > best) {
                Writer probe;
                if (match(probe, n, offset, o.later)) best = n, best_offset = offset;
            }
        }
        if (best < 2) {
            pending++;
            continue;
        }
        literal_step(w, d, dst, pending);
        dst -= pending;
        match(w, best, best_offset, o.later);
        dst -= best;
        pending = 0;
    }
    literal_step(w, d, dst, pending);
    w.bit(o.picture ? 1 : 0);

    // lay the stream out: the first load holds up to width - 1 bits and the end marker,
    // each later one width bits, loaded where the first of its bits is needed
    const size_t unit = size_t(o.width / 8);
    std::vector<Bytes> chunks;  // in decode order
    size_t nbits = 0;
    for (const Event& e : w.events) nbits += e.is_bit;
    size_t first = std::min(nbits, size_t(o.width - 1));
    std::vector<uint64_t> units(1, 0);
    std::vector<size_t> unit_chunk(1, 0);
    chunks.push_back(Bytes(unit, 0));
    size_t bit_index = 0, in_unit = 0, cap = first;
    for (const Event& e : w.events) {
        if (!e.is_bit) {
            chunks.push_back({e.value});
            continue;
        }
        if (in_unit == cap) {
            units.push_back(0);
            unit_chunk.push_back(chunks.size());
            chunks.push_back(Bytes(unit, 0));
            in_unit = 0;
            cap = size_t(o.width);
        }
        units.back() |= uint64_t(e.value) << (o.width - 1 - in_unit);
        in_unit++;
        bit_index++;
    }
    units[0] |= uint64_t(1) << (o.width - 1 - first);  // the end marker
    for (size_t u = 0; u < units.size(); u++)
        for (size_t b = 0; b < unit; b++) chunks[unit_chunk[u]][b] = uint8_t(units[u] >> (8 * (unit - 1 - b)));
    Bytes body;
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) body.insert(body.end(), it->begin(), it->end());
    Bytes out(o.tag, o.tag + 4);
    uint32_t packed = uint32_t(12 + body.size()), size = uint32_t(plain.size());
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(packed >> s));
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(size >> s));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace icenc
