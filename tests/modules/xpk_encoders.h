// Test-only XPK packers: a greedy LZ parser and encoders for NUKE/DUKE, SQSH, FAST and
// RLEN that write the streams our decoders read, plus the XPKF container around them.
// Each encoder can count which code paths it used, so tests can show they were all hit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace xpkenc {

using Bytes = std::vector<uint8_t>;

// A literal (dist == 0, byte lit) or a match of len bytes from dist bytes back.
struct Token {
    // 1 for a literal and at least 2 for a match that find returns. find uses 0 to say that no
    // match exists, so a token with len 0 never enters a token list.
    uint32_t len;
    uint32_t dist;
    uint8_t lit;
};

// --- match finding -----------------------------------------------------------------------

struct MatchFinder {
    // Borrowed, so the caller's buffer must outlive the finder.
    const uint8_t* d;
    uint32_t n;
    // head holds the newest position for each three-byte hash and prev links every position to the
    // one before it with the same hash, with -1 as the end. last2 is indexed by the exact two-byte
    // pair and keeps just its newest position.
    std::vector<int32_t> head, prev, last2;
    MatchFinder(const uint8_t* data, uint32_t len)
        : d(data), n(len), head(1 << 16, -1), prev(len, -1), last2(1 << 16, -1) {}
    // Needs p + 3 <= n. The product wraps at 32 bits and its top 16 bits index head, which has
    // 65536 entries. Different triples may share a slot, which does no harm because match_len
    // compares the bytes themselves.
    uint32_t hash3(uint32_t p) const {
        uint32_t v = uint32_t(d[p]) << 16 | uint32_t(d[p + 1]) << 8 | d[p + 2];
        return (v * 2654435761u) >> 16;
    }
    // Call once per position, in rising order: the chains then run from the nearest position to
    // the farthest, which find relies on when it stops at the first distance that is too long.
    // Inserting a position twice would link it to itself. The last two positions have no full
    // triple and stay out of the hash chains.
    void insert(uint32_t p) {
        if (p + 3 <= n) {
            uint32_t h = hash3(p);
            prev[p] = head[h];
            head[h] = int32_t(p);
        }
        if (p + 2 <= n) last2[uint32_t(d[p]) << 8 | d[p + 1]] = int32_t(p);
    }
    // q must lie before p. The compared ranges may overlap, so a run of equal bytes matches at
    // distance 1 for its whole length, just as a byte-by-byte copy would rebuild it.
    uint32_t match_len(uint32_t p, uint32_t q, uint32_t max_len) const {
        uint32_t l = 0;
        while (l < max_len && p + l < n && d[p + l] == d[q + l]) l++;
        return l;
    }
    // Longest match at p with len >= min_len(dist); {0, 0} when there is none.
    Token find(uint32_t p, uint32_t max_len, uint32_t max_dist,
               const std::function<uint32_t(uint32_t)>& min_len, int depth = 48) const {
        Token best{0, 0, 0};
        if (p + 3 <= n) {
            int32_t q = head[hash3(p)];
            for (int i = 0; i < depth && q >= 0; i++, q = prev[q]) {
                uint32_t dist = p - uint32_t(q);
                // The chain goes on to older positions, so every later distance would be too long
                // as well.
                if (dist > max_dist) break;
                uint32_t l = match_len(p, uint32_t(q), max_len);
                // The strict comparison keeps the nearer of two equally long matches. min_len can
                // forbid a distance altogether by returning a huge value.
                if (l > best.len && l >= min_len(dist)) best = Token{l, dist, 0};
                if (l == max_len) break;
            }
        }
        // The hash chains link positions that share three bytes, so a match of two bytes normally
        // has to come from last2. This also covers the last two bytes of the data, where no triple
        // can be hashed.
        if (best.len < 2 && p + 2 <= n && max_len >= 2) {
            int32_t q = last2[uint32_t(d[p]) << 8 | d[p + 1]];
            if (q >= 0 && p - uint32_t(q) <= max_dist && min_len(p - uint32_t(q)) <= 2)
                best = Token{2, p - uint32_t(q), 0};
        }
        return best;
    }
};

// Greedy parse of data[0..n) into tokens.
inline std::vector<Token> lz_parse(const uint8_t* data, uint32_t n, uint32_t max_len,
                                   uint32_t max_dist,
                                   const std::function<uint32_t(uint32_t)>& min_len) {
    MatchFinder mf(data, n);
    std::vector<Token> out;
    uint32_t p = 0;
    while (p < n) {
        // Position 0 has nothing behind it. Elsewhere the search comes before the insert of p,
        // otherwise p would find itself at distance 0, which means a literal.
        Token t = p > 0 ? mf.find(p, max_len, max_dist, min_len) : Token{0, 0, 0};
        if (t.len == 0) {
            out.push_back(Token{1, 0, data[p]});
            mf.insert(p++);
        } else {
            out.push_back(t);
            // Positions inside the match are inserted too, so later matches can start within it.
            for (uint32_t i = 0; i < t.len; i++) mf.insert(p++);
        }
    }
    return out;
}

// Data built from random literals and matches of the requested (len, dist) pairs, with
// the tokens that produce it. Enough literals come first for every distance to be valid.
struct Planted {
    // The bytes that tokens expand to. An encoder that takes raw data may parse them into other
    // tokens than the ones planted.
    Bytes data;
    std::vector<Token> tokens;
};
// The standard fixes the output of mt19937 for a seed, so the same arguments give the same bytes
// on every platform.
inline Planted planted(uint32_t seed, const std::vector<std::pair<uint32_t, uint32_t>>& matches,
                       uint32_t max_lits_between = 3) {
    std::mt19937 rng(seed);
    Planted r;
    auto lit = [&] {
        uint8_t b = uint8_t(rng());
        r.data.push_back(b);
        r.tokens.push_back(Token{1, 0, b});
    };
    for (auto [len, dist] : matches) {
        uint32_t nl = 1 + rng() % max_lits_between;
        // Writes nl literals, or more when fewer than dist bytes exist yet, so that the copy below
        // can't reach before the start of the data.
        for (uint32_t i = 0; i < nl || r.data.size() < dist; i++) lit();
        // Copies one byte at a time from the growing vector, so a match longer than its distance
        // repeats its own output: length 5 at distance 2 after "ab" adds "ababa".
        for (uint32_t i = 0; i < len; i++) r.data.push_back(r.data[r.data.size() - dist]);
        r.tokens.push_back(Token{len, dist, 0});
    }
    lit();
    return r;
}

// --- bit writers -------------------------------------------------------------------------

// Writes bit fields into words reserved in a shared byte stream at the moment the first bit
// of each word is written: the order in which a reader drawing from the same stream would
// fetch them.
struct SlotBits {
    Bytes* out;
    int word_size;
    bool lsb_first;
    // An offset into out rather than a pointer, because other writers append to the same vector
    // and may make it reallocate.
    size_t slot = 0;
    int used = 0;
    bool have = false;
    SlotBits(Bytes* o, int ws, bool lsb) : out(o), word_size(ws), lsb_first(lsb) {}
    void bit(uint32_t b) {
        int bits = word_size * 8;
        // The word is reserved on its first bit, not when the previous word fills up. Reserving
        // early would put it ahead of words that a reader fetches sooner.
        if (!have || used == bits) {
            slot = out->size();
            out->resize(out->size() + size_t(word_size), 0);
            used = 0;
            have = true;
        }
        int pos = lsb_first ? used : bits - 1 - used;  // bit index within the word
        // Words are big-endian whichever way the bits run. With 2-byte words and the top bit
        // first, the first bit is pos 15, the 0x80 bit of byte 0; with 4-byte words and the low
        // bit first it is pos 0, the 0x01 bit of byte 3.
        if (b) (*out)[slot + size_t(word_size - 1 - pos / 8)] |= uint8_t(1u << (pos % 8));
        used++;
    }
    // A field goes out in the order of the word's bits, so a reader that takes n bits at once gets
    // v back unchanged. Bits of v above n are dropped.
    void put(uint32_t v, int n) {
        if (lsb_first)
            for (int i = 0; i < n; i++) bit((v >> i) & 1);
        else
            for (int i = n - 1; i >= 0; i--) bit((v >> i) & 1);
    }
};

// --- NUKE / DUKE -------------------------------------------------------------------------

struct NukeStats {
    int code[16] = {};
    int long_short = 0;  // long form lengths 4-6
    int long_ext = 0;    // long form with at least one extension nibble
    int lit_one = 0;
    int lit_run = 0;
    int lit_run_ext = 0;  // runs needing extra 2-bit groups
};

// The limits are the farthest distances that the code tables in nuke_tokens reach for each length:
// 336 + 511 = 847 for length 2, 10896 + 16383 = 27279 for length 3 and 10912 + 16383 = 27295 from
// length 4 on. Beyond that the huge result rules out every match.
inline uint32_t nuke_min_len(uint32_t dist) {
    return dist <= 847 ? 2 : dist <= 27279 ? 3 : dist <= 27295 ? 4 : 0xFFFFFFFFu;
}

// Packs tokens as alternating literal runs and matches. The bit fields fill words from the front
// of the chunk, while the literals are stored backwards at its end. Each match must satisfy
// nuke_min_len, or its distance overflows the bits of its code.
inline Bytes nuke_tokens(const std::vector<Token>& toks, NukeStats* st = nullptr) {
    // Indexed by code: 0 to 3 serve length 2, 4 to 9 length 3 and 10 to 15 length 4 and up. A code
    // covers the distances from off up to off + 2^nbits - 1, so code 5 covers 16 to 143.
    static const uint8_t nbits[16] = {4, 6, 8, 9, 4, 7, 9, 11, 13, 14, 5, 7, 9, 11, 13, 14};
    static const uint32_t off[16] = {0, 16, 80, 336, 0, 16, 144, 656, 2704, 10896,
                                     0, 32, 160, 672, 2720, 10912};
    NukeStats dummy;
    if (!st) st = &dummy;
    Bytes fwd, lits;
    // Four bit streams share fwd: a holds the literal flags, b the 2-bit length groups, c the
    // 4-bit codes and length nibbles, d the distances. Each reserves its word at its first bit, so
    // the order of the calls below decides the layout of the chunk and has to follow the order in
    // which the decoder reads.
    SlotBits a(&fwd, 2, false), b(&fwd, 2, false), c(&fwd, 4, true), d(&fwd, 2, false);
    size_t i = 0;
    while (true) {
        size_t j = i;
        while (j < toks.size() && toks[j].dist == 0) lits.push_back(toks[j++].lit);
        uint32_t n = uint32_t(j - i);
        if (n == 0) {
            a.bit(1);
        } else if (n == 1) {
            a.bit(0), a.bit(1);
            st->lit_one++;
        } else {
            a.bit(0), a.bit(0);
            // Each zero group stands for three more literals and the last group, 1 to 3, ends the
            // run. For n = 6, k is 3: one zero group, then 3 + 5 - 6 = 2, which reads back as 3 +
            // (3 - 2) + 2 = 6.
            uint32_t k = 3 * ((n - 2) / 3);
            for (uint32_t z = 0; z < k / 3; z++) b.put(0, 2);
            b.put(k + 5 - n, 2);
            st->lit_run++;
            if (k) st->lit_run_ext++;
        }
        i = j;
        if (i == toks.size()) break;
        const Token& t = toks[i++];
        int code;
        if (t.len == 2) {
            code = t.dist <= 15 ? 0 : t.dist <= 79 ? 1 : t.dist <= 335 ? 2 : 3;
        } else if (t.len == 3) {
            code = t.dist <= 15 ? 4 : t.dist <= 143 ? 5 : t.dist <= 655 ? 6 : t.dist <= 2703 ? 7
                 : t.dist <= 10895 ? 8 : 9;
        } else {
            code = t.dist <= 31 ? 10 : t.dist <= 159 ? 11 : t.dist <= 671 ? 12 : t.dist <= 2719 ? 13
                 : t.dist <= 10911 ? 14 : 15;
        }
        st->code[code]++;
        c.put(uint32_t(code), 4);
        d.put(t.dist - off[code], nbits[code]);
        if (code >= 10) {
            if (t.len <= 6) {
                // Lengths 4, 5 and 6 become 3, 2 and 1, which leaves 0 to announce the nibbles of
                // the longer form.
                b.put(7 - t.len, 2);
                st->long_short++;
            } else {
                b.put(0, 2);
                uint32_t acc = 6;
                // A zero nibble adds 15 and goes on; a nibble from 1 to 15 ends the length. Length
                // 21 needs the single nibble 1, length 22 a zero and then 15, and length 300
                // nineteen zeros (acc = 291) and then 7.
                while (t.len > acc + 15) {
                    c.put(0, 4);
                    acc += 15;
                    st->long_ext++;
                }
                c.put(acc + 16 - t.len, 4);
            }
        }
        if (i == toks.size()) {
            a.bit(1);  // the decoder reads one more control bit before it sees the end
            break;
        }
    }
    Bytes out = fwd;
    // Reversed, so that a reader that walks back from the end of the chunk meets the literals in
    // output order.
    out.insert(out.end(), lits.rbegin(), lits.rend());
    return out;
}

inline Bytes nuke_encode(const uint8_t* data, uint32_t n, NukeStats* st = nullptr) {
    // 27295 is the farthest distance of code 15, and nuke_min_len keeps the parser from choosing a
    // length and distance that no code can hold.
    return nuke_tokens(lz_parse(data, n, 2000, 27295, nuke_min_len), st);
}

// DUKE packs the byte differences with NUKE; the decoder sums them back.
inline Bytes duke_deltas(const uint8_t* data, uint32_t n) {
    Bytes d(n);
    uint8_t prev = 0;
    for (uint32_t i = 0; i < n; i++) {
        // Differences wrap modulo 256 and the first is taken from 0, so 1, 2, 3 becomes 1, 1, 1.
        d[i] = uint8_t(data[i] - prev);
        prev = data[i];
    }
    return d;
}
inline Bytes duke_encode(const uint8_t* data, uint32_t n, NukeStats* st = nullptr) {
    Bytes d = duke_deltas(data, n);
    return nuke_encode(d.data(), n, st);
}

// --- SQSH ----------------------------------------------------------------------------------

struct SqshStats {
    int width[9] = {};      // delta runs per width
    int ncode[9] = {};      // width changes per step code
    int len_class[5] = {};
    int dist_class[3] = {};
    // Low mode is mode below 8 in sqsh_encode, where a delta is a single 8-bit byte; high mode is
    // 8 and above, where the width varies.
    int low_mode_deltas = 0;
    int low_mode_matches = 0;
    int high_mode_matches = 0;
    int count2 = 0;          // width-8 runs of two bytes under pressure
};

struct MsbBits {
    Bytes* out;
    // Starts at 8, as if a byte were full, so the first bit appends a new byte behind whatever out
    // already holds. Nothing else may append to out while bits are being written, because bit
    // writes to its last byte.
    int used = 8;
    void bit(uint32_t b) {
        if (used == 8) {
            out->push_back(0);
            used = 0;
        }
        if (b) out->back() |= uint8_t(0x80 >> used);
        used++;
    }
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) bit((v >> i) & 1);
    }
};

// One SQSH chunk (n from 1 to 65535 bytes).
inline Bytes sqsh_encode(const uint8_t* data, uint32_t n, SqshStats* st = nullptr) {
    // The row is the current width minus 2 and the column the step code minus 1. Column 0 is the
    // width itself, and the first seven entries of each row hold all widths from 2 to 8, so one
    // step reaches any width.
    static const uint8_t bit_len_table[7][8] = {
        {2, 3, 4, 5, 6, 7, 8, 0}, {3, 2, 4, 5, 6, 7, 8, 0}, {4, 3, 5, 2, 6, 7, 8, 0},
        {5, 4, 6, 2, 3, 7, 8, 0}, {6, 5, 7, 2, 3, 4, 8, 0}, {7, 6, 8, 2, 3, 4, 5, 0},
        {8, 7, 6, 2, 3, 4, 5, 0},
    };
    // Per length class, the offset taken from length - 2 and the extra bits after it: lengths 2-3,
    // 4-5, 6-7, 8-15 and 16-47. The last, 2 + 14 + 31 = 47, is the limit passed to find.
    static const uint32_t len_off[5] = {0, 2, 4, 6, 14};
    static const int len_bits[5] = {1, 1, 1, 3, 5};
    SqshStats dummy;
    if (!st) st = &dummy;
    // A big-endian length and the first byte as it is, which gives the first delta and the first
    // match something to refer to. An empty input is not allowed, since data[0] is read.
    Bytes out = {uint8_t(n >> 8), uint8_t(n), data[0]};
    MsbBits bw{&out};
    MatchFinder mf(data, n);
    mf.insert(0);
    uint8_t prev = data[0];
    // These variables steer the format, so a reader has to update them in step with this loop.
    // mode rises with each delta run and falls with matches. It can't reach 8 without low-mode
    // deltas, which set width to 8, so width is valid before it indexes bit_len_table.
    uint32_t p = 1, width = 0, mode = 0, pressure = 0;
    // Tells whether the next count deltas fit in w signed bits, without moving p or prev. Two bits
    // hold -2 to 1; width 8 takes any delta because the subtraction wraps.
    auto fits = [&](uint32_t w, uint32_t count) {
        uint8_t pv = prev;
        for (uint32_t k = 0; k < count; k++) {
            int v = int8_t(uint8_t(pv - data[p + k]));
            if (w < 8 && (v < -(1 << (w - 1)) || v >= (1 << (w - 1)))) return false;
            pv = data[p + k];
        }
        return true;
    };
    auto run_count = [&](uint32_t w) { return w == 8 ? (pressure < 20 ? 1u : 2u) : 5u; };
    while (p < n) {
        Token m = mf.find(p, 47, 20736, [](uint32_t) { return 2u; });
        // In high mode a two-byte match costs at least 14 bits: 2 of control, 2 of length and 10
        // of distance. It is passed over while the deltas are narrower than 5 bits.
        bool use_match = m.len >= 3 || (m.len == 2 && (mode < 8 || width >= 5));
        if (use_match) {
            // In low mode one bit tells a match (1) from a delta (0). In high mode 1 keeps the
            // width, 01 changes it and 00 is a match.
            if (mode < 8) {
                bw.bit(1);
                st->low_mode_matches++;
            } else {
                bw.bit(0), bw.bit(0);
                st->high_mode_matches++;
            }
            uint32_t i = m.len <= 3 ? 0 : m.len <= 5 ? 1 : m.len <= 7 ? 2 : m.len <= 15 ? 3 : 4;
            static const uint32_t icode[5] = {0, 2, 6, 14, 15};
            static const int ibits[5] = {1, 2, 3, 4, 4};
            bw.put(icode[i], ibits[i]);
            bw.put(m.len - 2 - len_off[i], len_bits[i]);
            st->len_class[i]++;
            // Length 2 leaves mode alone, length 3 lowers it by one and longer matches by two,
            // stopping at 0.
            if (m.len > 2 && mode > 0) mode--;
            if (m.len > 3 && mode > 0) mode--;
            // Prefix 00 brings 8 bits, 1 brings 12 and 01 brings 14. The ranges follow each other
            // without overlap and end at 4352 + 16383 = 20735, that is distance 20736.
            uint32_t dv = m.dist - 1;
            if (dv < 256) {
                bw.put(0, 2), bw.put(dv, 8);
                st->dist_class[0]++;
            } else if (dv < 4352) {
                bw.put(1, 1), bw.put(dv - 256, 12);
                st->dist_class[1]++;
            } else {
                bw.put(1, 2), bw.put(dv - 4352, 14);
                st->dist_class[2]++;
            }
            for (uint32_t k = 0; k < m.len; k++) mf.insert(p++);
            // The next delta is taken from the last byte of the match.
            prev = data[p - 1];
        } else {
            uint32_t count;
            if (mode < 8) {
                bw.bit(0);
                width = 8;
                count = 1;
                st->low_mode_deltas++;
            } else {
                // Keep the width (1 bit) or change it (step code n, 3 to 6 bits): take the
                // cheapest choice per byte whose whole run fits.
                static const int ncost[8] = {0, 3, 4, 6, 6, 6, 6, 0};
                // Width 8 fits any data and can be kept or reached from every width, so the loop
                // below always finds a code.
                int best_n = -1;
                double best_cost = 1e9;
                for (int nn = 1; nn <= 7; nn++) {
                    uint32_t w = nn == 1 ? width : bit_len_table[width - 2][nn - 1];
                    uint32_t cnt = std::min(run_count(w), n - p);
                    if (!fits(w, cnt)) continue;
                    // With width 8 and low pressure, keeping costs 1 + 8 = 9 bits for one byte. A
                    // change to width 4 is code 6 and costs (6 + 5 * 4) / 5 = 5.2 bits per byte,
                    // if all five deltas fit.
                    double cost = (nn == 1 ? 1.0 : double(ncost[nn - 1])) + double(cnt * w);
                    cost /= double(cnt);
                    if (cost < best_cost) best_cost = cost, best_n = nn;
                }
                if (best_n == 1) {
                    bw.bit(1);
                } else {
                    bw.bit(0), bw.bit(1);
                    if (best_n == 2)
                        bw.bit(0);
                    else if (best_n == 3)
                        bw.bit(1), bw.bit(0);
                    else
                        bw.bit(1), bw.bit(1), bw.put(uint32_t(best_n - 4), 2);
                    width = bit_len_table[width - 2][best_n - 1];
                    st->ncode[best_n]++;
                }
                if (width == 8) {
                    // Pressure gains 8 with each longer run and loses an eighth, rounded down,
                    // after every step. From 0, three runs of five bytes take it to 7, 14 and 20,
                    // and from 20 on a width-8 run holds two bytes instead of one.
                    if (pressure < 20) {
                        count = 1;
                    } else {
                        count = 2;
                        pressure += 8;
                        st->count2++;
                    }
                } else {
                    count = 5;
                    pressure += 8;
                }
            }
            // The last run stops at the end of the data, so its count may be smaller than the
            // state implies.
            count = std::min(count, n - p);
            st->width[width]++;
            for (uint32_t k = 0; k < count; k++) {
                // The delta is previous minus current, the opposite sign to duke_deltas. Its low
                // width bits are stored as two's complement.
                uint8_t v = uint8_t(prev - data[p]);
                bw.put(v & ((1u << width) - 1), int(width));
                prev = data[p];
                mf.insert(p++);
            }
            if (mode < 31) mode++;
        }
        pressure -= pressure >> 3;
    }
    return out;
}

// --- FAST ------------------------------------------------------------------------------------

struct FastStats {
    // Indexed by match length; 3 to 18 can occur.
    int len[19] = {};
};

// Literals run forward from the start of the chunk, and 16-bit words are read backwards from its
// end. A control word holds the flags of up to 16 tokens, top bit first, and a set bit means that
// the next word is a match.
inline Bytes fast_encode(const uint8_t* data, uint32_t n, FastStats* st = nullptr) {
    FastStats dummy;
    if (!st) st = &dummy;
    // A match word has 12 bits of distance and 4 bits of 18 - length, hence the limits of 4095 and
    // 18 and the minimum of 3.
    std::vector<Token> toks = lz_parse(data, n, 18, 4095, [](uint32_t) { return 3u; });
    Bytes lits;
    std::vector<uint16_t> words;
    size_t ctrl = 0;
    int held = 0;
    for (const Token& t : toks) {
        if (held == 0) {
            // The index is kept because words grows while the flags of this control word are still
            // being filled in.
            ctrl = words.size();
            words.push_back(0);
            held = 16;
        }
        held--;
        if (t.dist == 0) {
            lits.push_back(t.lit);
        } else {
            words[ctrl] = uint16_t(words[ctrl] | (1u << held));
            // Distance 2 and length 18 give 2 << 4 | 0 = 0x0020; length 3 would give 0x002F.
            words.push_back(uint16_t(t.dist << 4 | (18 - t.len)));
            st->len[t.len]++;
        }
    }
    Bytes out = lits;
    // The word order is reversed but each word stays big-endian, so the first control word ends up
    // as the last two bytes of the chunk.
    for (size_t k = words.size(); k-- > 0;) {
        out.push_back(uint8_t(words[k] >> 8));
        out.push_back(uint8_t(words[k]));
    }
    return out;
}

// --- RLEN ------------------------------------------------------------------------------------

inline Bytes rlen_encode(const uint8_t* data, uint32_t n) {
    // A control byte of 1 to 127 is followed by that many bytes to copy; 128 to 255 repeats the
    // next byte 256 minus that many times.
    Bytes out;
    uint32_t p = 0;
    auto run_at = [&](uint32_t q) {
        uint32_t r = 1;
        while (q + r < n && r < 128 && data[q + r] == data[q]) r++;
        return r;
    };
    while (p < n) {
        uint32_t r = run_at(p);
        if (r >= 3) {
            // r is 3 to 128, giving 253 down to 128. A run of 129 leaves one byte over, which goes
            // into the following copy.
            out.push_back(uint8_t(256 - r));
            out.push_back(data[p]);
            p += r;
            continue;
        }
        // The run at p is shorter than 3 here, so the loop takes at least one byte and no zero
        // control byte is written.
        uint32_t s = p;
        while (p < n && p - s < 127 && run_at(p) < 3) p++;
        out.push_back(uint8_t(p - s));
        out.insert(out.end(), data + s, data + p);
    }
    return out;
}

// --- the XPKF container -------------------------------------------------------------------

struct Chunk {
    uint8_t type;  // 0 stored, 1 packed, 15 end
    Bytes data;
    // Written into the header as given, not checked against data, so tests can declare a wrong
    // size.
    uint32_t ulen;
};

struct StreamOptions {
    // Chunk lengths take 4 bytes each instead of 2; without it both the packed and the unpacked
    // size must stay below 65536.
    bool long_headers = false;
    Bytes extra_header;       // written with flag bit 2 when not empty
    bool end_chunk = true;
    std::vector<size_t> stored;  // chunk indices written stored instead of packed
};

// XPKF header, chunk headers and checksums as an XPK library would write them.
inline Bytes xpk_container(const char* id, const Bytes& raw, const std::vector<Chunk>& chunks,
                           const StreamOptions& opt) {
    Bytes s(36, 0);
    std::memcpy(s.data(), "XPKF", 4);
    std::memcpy(s.data() + 8, id, 4);
    // The declared output size comes from raw, not from the sum of the chunks, so a caller can
    // build a stream that falls short.
    uint32_t ulen = uint32_t(raw.size());
    for (int i = 0; i < 4; i++) s[12 + i] = uint8_t(ulen >> (24 - 8 * i));
    for (size_t i = 0; i < 16 && i < raw.size(); i++) s[16 + i] = raw[i];
    s[32] = uint8_t((opt.long_headers ? 1 : 0) | (opt.extra_header.empty() ? 0 : 4));
    s[34] = 1;  // sub-format version
    s[35] = 1;  // master version
    if (!opt.extra_header.empty()) {
        s.push_back(uint8_t(opt.extra_header.size() >> 8));
        s.push_back(uint8_t(opt.extra_header.size()));
        s.insert(s.end(), opt.extra_header.begin(), opt.extra_header.end());
    }
    for (const Chunk& c : chunks) {
        size_t h = s.size();
        uint32_t clen = uint32_t(c.data.size());
        if (opt.long_headers) {
            s.resize(h + 12, 0);
            for (int i = 0; i < 4; i++) s[h + 4 + size_t(i)] = uint8_t(clen >> (24 - 8 * i));
            for (int i = 0; i < 4; i++) s[h + 8 + size_t(i)] = uint8_t(c.ulen >> (24 - 8 * i));
        } else {
            s.resize(h + 8, 0);
            s[h + 4] = uint8_t(clen >> 8), s[h + 5] = uint8_t(clen);
            s[h + 6] = uint8_t(c.ulen >> 8), s[h + 7] = uint8_t(c.ulen);
        }
        s[h] = c.type;
        // One XOR over the even bytes and one over the odd bytes of the data, padding left out.
        uint8_t ck[2] = {0, 0};
        for (size_t i = 0; i < c.data.size(); i++) ck[i & 1] ^= c.data[i];
        s[h + 2] = ck[0], s[h + 3] = ck[1];
        // The checksum byte is still 0 while it is summed, so afterwards the XOR over the whole
        // chunk header is 0.
        uint8_t x = 0;
        for (size_t i = h; i < s.size(); i++) x ^= s[i];
        s[h + 1] = x;
        s.insert(s.end(), c.data.begin(), c.data.end());
        for (size_t i = c.data.size(); i % 4; i++) s.push_back(0);  // pad to 4 from the header
    }
    // Leaves out the first 8 bytes, the tag and this field. It has to wait until every chunk is in
    // place, and the header checksum has to follow it because it covers the length too.
    uint32_t slen = uint32_t(s.size() - 8);
    for (int i = 0; i < 4; i++) s[4 + size_t(i)] = uint8_t(slen >> (24 - 8 * i));
    uint8_t x = 0;
    for (size_t i = 0; i < 36; i++) x ^= s[i];
    s[33] = x;
    return s;
}

using Encoder = std::function<Bytes(const uint8_t*, uint32_t)>;

// Splits raw into chunks of at most chunk_size bytes, packs each with enc (or stores the
// ones opt.stored names) and closes with an end chunk.
inline Bytes xpk_pack(const char* id, const Bytes& raw, uint32_t chunk_size, const Encoder& enc,
                      const StreamOptions& opt = {}) {
    std::vector<Chunk> chunks;
    for (size_t p = 0, k = 0; p < raw.size(); p += chunk_size, k++) {
        // The last chunk takes what is left. Empty input gives no data chunk at all, just the end
        // chunk when it is asked for.
        uint32_t n = uint32_t(std::min<size_t>(chunk_size, raw.size() - p));
        bool store = false;
        for (size_t s : opt.stored) store |= s == k;
        if (store)
            chunks.push_back(Chunk{0, Bytes(raw.begin() + long(p), raw.begin() + long(p + n)), n});
        else
            chunks.push_back(Chunk{1, enc(raw.data() + p, n), n});
    }
    if (opt.end_chunk) chunks.push_back(Chunk{15, {}, 0});
    return xpk_container(id, raw, chunks, opt);
}

// --- test data --------------------------------------------------------------------------------

inline Bytes random_bytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Text with plenty of repeats.
inline Bytes text_bytes(uint32_t seed, size_t n) {
    static const char* words[] = {"the ", "module ", "player ", "sample ", "pattern ", "channel ",
                                  "period ", "volume ", "\n", "Paula ", "of ", "and "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 12];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    // The loop adds whole words and may overshoot; this cuts the last one so that exactly n bytes
    // remain.
    b.resize(n);
    return b;
}

// 8-bit sample data: sine tones of changing amplitude with a little noise, so that deltas
// need every width from 2 to 8 bits.
inline Bytes sample_bytes(uint32_t seed, size_t n) {
    std::mt19937 rng(seed);
    Bytes b(n);
    double phase = 0;
    for (size_t i = 0; i < n; i++) {
        // The amplitude climbs from 2 to 62 in eight levels of 3000 samples each, then starts
        // over. With the noise of -1 to 1 a sample stays within a signed byte.
        double amp = 2.0 + 60.0 * double((i / 3000) % 8) / 7.0;
        double step = 0.02 + 0.05 * double((i / 5000) % 5);
        phase += step;
        int noise = int(rng() % 3) - 1;
        b[i] = uint8_t(int(amp * std::sin(phase)) + noise);
    }
    return b;
}

}  // namespace xpkenc
