// A test-only PowerPacker PP20 packer: the greedy LZ parser of the XPK packers run over the
// data from its end, and the bit stream the unpacker reads backwards. It counts which code
// paths it used, so tests can show they were all hit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "xpk_encoders.h"

namespace pp20enc {

using Bytes = std::vector<uint8_t>;

struct PpStats {
    uint32_t match[4] = {};       // matches by length code (lengths 2, 3, 4, 5 and more)
    uint32_t near7 = 0;           // long matches with the 7-bit offset
    uint32_t far = 0;             // long matches with the table's fourth width
    uint32_t long_ext = 0;        // long matches needing more than one 3-bit count
    uint32_t run_ext = 0;         // literal runs needing more than one 2-bit count
    uint32_t match_no_run = 0;    // matches not preceded by literals
};

// The efficiency tables PowerPacker offers, from "fast" to "best".
inline const std::vector<std::vector<uint8_t>>& pp20_tables() {
    static const std::vector<std::vector<uint8_t>> t = {
        {9, 9, 9, 9}, {9, 10, 10, 10}, {9, 10, 11, 11}, {9, 10, 12, 12}, {9, 10, 12, 13}};
    return t;
}

// Bits in the order the unpacker takes them; values go in highest bit first.
struct BitList {
    std::vector<uint8_t> bits;
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) bits.push_back(uint8_t((v >> i) & 1));
    }
};

// The PP20 file of data (1 to 2^24 - 1 bytes) with the efficiency table widths.
inline Bytes pp20_pack(const Bytes& data, const std::vector<uint8_t>& widths, PpStats* st = nullptr) {
    PpStats local;
    if (!st) st = &local;
    const uint32_t n = uint32_t(data.size());
    // Unpacking starts at the end: in the reversed data a match copies from earlier on,
    // as in any LZ77 stream.
    Bytes rev(data.rbegin(), data.rend());
    uint32_t reach[4];
    for (int i = 0; i < 4; i++) reach[i] = 1u << widths[size_t(i)];
    const uint32_t long_reach = std::max(128u, reach[3]);
    auto min_len = [&](uint32_t dist) -> uint32_t {
        for (uint32_t c = 0; c < 3; c++)
            if (dist <= reach[c]) return c + 2;
        return dist <= long_reach ? 5 : 0xFFFFFFFFu;
    };
    // The stream ends with literals (ancient refuses one that ends with a match): the first
    // byte of the data is never part of a match.
    std::vector<xpkenc::Token> toks = xpkenc::lz_parse(rev.data(), n - 1, 600, long_reach, min_len);
    toks.push_back(xpkenc::Token{1, 0, data[0]});

    BitList b;
    std::vector<uint8_t> lits;
    auto flush_run = [&] {
        b.put(0, 1);
        uint32_t r = uint32_t(lits.size()) - 1;
        if (r >= 3) st->run_ext++;
        for (; r >= 3; r -= 3) b.put(3, 2);
        b.put(r, 2);
        for (uint8_t c : lits) b.put(c, 8);
        lits.clear();
    };
    for (const xpkenc::Token& t : toks) {
        if (t.dist == 0) {
            lits.push_back(t.lit);
            continue;
        }
        if (lits.empty()) {
            b.put(1, 1);
            st->match_no_run++;
        } else {
            flush_run();
        }
        uint32_t offset = t.dist - 1;
        if (t.len <= 4) {
            uint32_t code = t.len - 2;
            st->match[code]++;
            b.put(code, 2);
            b.put(offset, widths[code]);
            continue;
        }
        st->match[3]++;
        b.put(3, 2);
        if (t.dist <= 128) {
            st->near7++;
            b.put(0, 1);
            b.put(offset, 7);
        } else {
            st->far++;
            b.put(1, 1);
            b.put(offset, widths[3]);
        }
        uint32_t r = t.len - 5;
        if (r >= 7) st->long_ext++;
        for (; r >= 7; r -= 7) b.put(7, 3);
        b.put(r, 3);
    }
    flush_run();

    // Whole longwords; the unused bits are the ones skipped before the first.
    const size_t total = b.bits.size();
    const size_t padded = std::max<size_t>(32, (total + 31) / 32 * 32);
    const uint32_t skip = uint32_t(padded - total);
    Bytes packed(padded / 8, 0);
    for (size_t i = 0; i < total; i++) {
        size_t k = skip + i;  // position in the order the unpacker takes bits
        if (b.bits[i]) packed[packed.size() - 1 - k / 8] |= uint8_t(1u << (k % 8));
    }
    Bytes f(8 + packed.size() + 4);
    std::memcpy(f.data(), "PP20", 4);
    std::copy(widths.begin(), widths.begin() + 4, f.begin() + 4);
    std::copy(packed.begin(), packed.end(), f.begin() + 8);
    uint8_t* tail = f.data() + 8 + packed.size();
    tail[0] = uint8_t(n >> 16), tail[1] = uint8_t(n >> 8), tail[2] = uint8_t(n), tail[3] = uint8_t(skip);
    return f;
}

}  // namespace pp20enc
