// LHA -lh5-: static-Huffman LZ77 with an 8 KiB reach; the output buffer is the dictionary.
#include <cstring>

#include "vorlo/unpack.h"

// Unpacks one compressed member, block by block. lha_decode primes the bit buffer, then at each
// block start reads code lengths, from which lha_make_table builds lookup tables, and
// decode_symbol turns bits into literals, match lengths and offset slots. All of them share
// LhaState: bitbuf holds the next 16 bits, and subbitbuf the bitcount bits left of the current
// byte, highest first. The pt tables serve twice per block, first for the codes that pack c_len
// and then for offsets, so the reading order is fixed. Past the end of the data, zero bytes are
// supplied.
uint16_t lha_fillbuf(LhaState* s, int n) {
    uint16_t old = s->bitbuf;
    uint32_t nn = uint32_t(n);
    // Each pass moves the rest of the current byte into bitbuf and loads another. With bitcount 0
    // and n 16, bitbuf ends up as the first byte times 256 plus the second.
    while (nn > s->bitcount) {
        nn -= s->bitcount;
        s->bitbuf = uint16_t((uint32_t(s->bitbuf) << s->bitcount) | (s->subbitbuf >> (8 - s->bitcount)));
        s->subbitbuf = s->pos < s->size ? s->data[s->pos++] : 0;
        s->bitcount = 8;
    }
    s->bitcount -= nn;
    s->bitbuf = uint16_t((uint32_t(s->bitbuf) << nn) | (uint32_t(s->subbitbuf) >> (8 - nn)));
    s->subbitbuf = uint8_t(uint32_t(s->subbitbuf) << nn);
    return old;
}

namespace {

uint32_t getbits(LhaState* s, int n) {
    uint32_t v = n == 0 ? 0 : uint32_t(s->bitbuf) >> (16 - n);
    lha_fillbuf(s, n);
    return v;
}

// One symbol through a table built by lha_make_table. Walks at most the 16 bits of
// bitbuf; a corrupt table that would lead further yields symbol 0.
int decode_symbol(LhaState* s, int nchar, int tablebits, const uint16_t* table,
                  const uint16_t* left, const uint16_t* right, const uint8_t* lengths) {
    // The top tablebits bits pick a slot. A value below nchar is a symbol; a larger one is a tree
    // node, left by testing one further bit per step.
    uint32_t j = table[s->bitbuf >> (16 - tablebits)];
    uint32_t mask = 1u << (15 - tablebits);
    while (j >= uint32_t(nchar)) {
        if (mask == 0 || j >= 2u * uint32_t(nchar)) {
            j = 0;
            break;
        }
        j = (s->bitbuf & mask) ? right[j] : left[j];
        mask >>= 1;
    }
    // Only the symbol's own length is consumed, although the lookup may have seen more bits.
    lha_fillbuf(s, lengths[j]);
    return int(j);
}

void read_c_len(LhaState* s) {
    uint32_t n = getbits(s, 9);
    // A count of 0 means a single symbol for the whole block; its length stays 0, so decoding it
    // consumes no bits.
    if (n == 0) {
        uint32_t c = getbits(s, 9);
        std::memset(s->c_len, 0, sizeof s->c_len);
        for (auto& e : s->c_table) e = uint16_t(c);
        return;
    }
    if (n > uint32_t(lha_nc)) n = lha_nc;
    uint32_t i = 0;
    while (i < n) {
        int c = decode_symbol(s, lha_nt, 8, s->pt_table, s->pt_left, s->pt_right, s->pt_len);
        if (c <= 2) {
            // Codes 0, 1 and 2 stand for runs of 1, 3 to 18, and 20 to 531 zero lengths.
            uint32_t z = c == 0 ? 1 : c == 1 ? getbits(s, 4) + 3 : getbits(s, 9) + 20;
            while (z-- > 0 && i < uint32_t(lha_nc)) s->c_len[i++] = 0;
        } else {
            s->c_len[i++] = uint8_t(c - 2);
        }
    }
    while (i < uint32_t(lha_nc)) s->c_len[i++] = 0;
    lha_make_table(lha_nc, s->c_len, 12, s->c_table, s->c_left, s->c_right);
}

}  // namespace

void lha_make_table(int nchar, const uint8_t* lengths, int tablebits, uint16_t* table,
                    uint16_t* left, uint16_t* right) {
    uint32_t count[17] = {0};
    for (int i = 0; i < nchar; i++) {
        if (lengths[i] > 16) return;  // no prefix code has such lengths
        count[lengths[i]]++;
    }
    // Kraft sum in units of 2^-16: a complete code sums to exactly 65536. An all-zero set
    // (sum 0) clears the table; anything else is refused.
    uint32_t start[18];
    start[1] = 0;
    // start[i] is the first code of length i, left-aligned in 16 bits. Lengths 1, 2, 2 give
    // start[2] = 32768 and start[3] = 65536, a complete code.
    for (int i = 1; i <= 16; i++) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != 65536 && start[17] != 0) return;
    const int jutbits = 16 - tablebits;
    uint32_t weight[17];
    for (int i = 1; i <= tablebits; i++) {
        // Codes that fit the table are rescaled to slot numbers; longer ones stay 16-bit aligned
        // for the tree walk.
        start[i] >>= jutbits;
        weight[i] = 1u << (tablebits - i);
    }
    for (int i = tablebits + 1; i <= 16; i++) weight[i] = 1u << (16 - i);
    const uint32_t tsize = 1u << tablebits;
    // Slots beyond the short codes must be zero, because the tree building below takes 0 as "no
    // node yet".
    for (uint32_t i = (start[tablebits + 1] & 0xFFFF) >> jutbits; i < tsize; i++) table[i] = 0;
    // Nodes are numbered from nchar up, which is how decode_symbol tells them from symbols.
    uint32_t avail = uint32_t(nchar);
    const uint32_t mask = 1u << (15 - tablebits);
    for (int ch = 0; ch < nchar; ch++) {
        int len = lengths[ch];
        if (len == 0) continue;
        uint32_t next = start[len] + weight[len];
        if (len <= tablebits) {
            // A short code owns every slot that begins with its bits: length 2 in an 8-bit table
            // fills 64.
            for (uint32_t i = start[len]; i < next && i < tsize; i++) table[i] = uint16_t(ch);
        } else {
            uint32_t k = start[len];
            uint16_t* slot = &table[(k >> jutbits) & (tsize - 1)];
            for (int i = len - tablebits; i > 0; i--) {
                if (*slot == 0) {
                    if (avail >= 2u * uint32_t(nchar)) return;
                    left[avail] = right[avail] = 0;
                    *slot = uint16_t(avail++);
                }
                uint32_t node = *slot;
                if (node >= 2u * uint32_t(nchar)) return;
                // k moves up one bit per level, so the same mask tests each next bit.
                slot = (k & mask) ? &right[node] : &left[node];
                k = (k << 1) & 0xFFFF;
            }
            *slot = uint16_t(ch);
        }
        start[len] = next;
    }
}

void lha_read_pt_len(LhaState* s, int nn, int nbit, int special) {
    uint32_t n = getbits(s, nbit);
    if (n == 0) {
        uint32_t c = getbits(s, nbit);
        std::memset(s->pt_len, 0, size_t(nn));
        for (auto& e : s->pt_table) e = uint16_t(c);
        return;
    }
    uint32_t i = 0;
    while (i < n && i < sizeof s->pt_len) {
        // Three bits give lengths 0 to 6; from 7 on, each further 1 bit adds one until a 0. So 110
        // is 6, 1110 is 7 (4 bits) and 11110 is 8 (5 bits).
        uint32_t c = s->bitbuf >> 13;
        if (c == 7) {
            for (uint32_t mask = 1u << 12; mask && (s->bitbuf & mask); mask >>= 1) c++;
        }
        lha_fillbuf(s, c < 7 ? 3 : int(c) - 3);
        s->pt_len[i++] = uint8_t(c);
        // Once special lengths are stored, two bits tell how many zero lengths follow; -1 never
        // matches.
        if (int(i) == special) {
            uint32_t z = getbits(s, 2);
            while (z-- > 0 && i < sizeof s->pt_len) s->pt_len[i++] = 0;
        }
    }
    while (i < uint32_t(nn)) s->pt_len[i++] = 0;
    lha_make_table(nn, s->pt_len, 8, s->pt_table, s->pt_left, s->pt_right);
}

int lha_decode(LhaState* s, uint8_t* out, uint32_t unpacked) {
    if (unpacked == 0) return 0;
    // Fills bitbuf before the first read, and relies on pos and bitcount starting at 0.
    lha_fillbuf(s, 16);
    s->blocksize = 0;
    uint32_t p = 0;
    while (p < unpacked) {
        if (s->blocksize == 0) {
            s->blocksize = getbits(s, 16);
            lha_read_pt_len(s, lha_nt, 5, 3);
            read_c_len(s);
            lha_read_pt_len(s, lha_np, 4, -1);
        }
        s->blocksize--;
        int j = decode_symbol(s, lha_nc, 12, s->c_table, s->c_left, s->c_right, s->c_len);
        if (j < 256) {
            out[p++] = uint8_t(j);
            continue;
        }
        uint32_t len = uint32_t(j) - 253;
        uint32_t slot = uint32_t(decode_symbol(s, lha_np, 8, s->pt_table, s->pt_left, s->pt_right, s->pt_len));
        // The slot gives the offset's bit width, with the top bit implied: slot 5 and extra bits
        // 0110 give 16 + 6 = 22, hence distance 23.
        if (slot > 0) slot = (1u << (slot - 1)) + getbits(s, int(slot) - 1);
        uint32_t dist = slot + 1;
        // A match may not reach back before the start of the output.
        if (dist > p) return 1;
        if (len > unpacked - p) len = unpacked - p;
        // Copied byte by byte because source and target may overlap: distance 1 repeats the last
        // byte len times.
        for (uint32_t k = 0; k < len; k++, p++) out[p] = out[p - dist];
    }
    return 0;
}
