// XPK SQSH: delta coding of 8-bit samples with adaptive widths, mixed with LZ matches.
#include "modules/containers/decoders.h"

namespace {

// Rebuilds samples by subtracting coded differences from the previous sample, or by copying
// earlier output. The mode counter rises with each delta group and falls with longer matches; from
// 8 on, a richer prefix code lets the delta width change. The previous sample, the width and the
// pressure carry over from one group to the next, so groups must be decoded in order.
const uint8_t len_bits[5] = {1, 1, 1, 3, 5};
const uint8_t len_off[5] = {0, 2, 4, 6, 14};
const uint8_t dist_bits[3] = {8, 12, 14};
const uint16_t dist_off[3] = {0, 256, 4352};

// New delta width by current width (2-8) and step code (1-8).
const uint8_t bit_len_table[7][8] = {
    {2, 3, 4, 5, 6, 7, 8, 0}, {3, 2, 4, 5, 6, 7, 8, 0}, {4, 3, 5, 2, 6, 7, 8, 0},
    {5, 4, 6, 2, 3, 7, 8, 0}, {6, 5, 7, 2, 3, 4, 8, 0}, {7, 6, 8, 2, 3, 4, 5, 0},
    {8, 7, 6, 2, 3, 4, 5, 0},
};

}  // namespace

int xpk_sqsh(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u) {
    // The chunk opens with its unpacked length, big-endian, then the first sample uncoded.
    if (c < 3 || (uint32_t(src[0]) << 8 | src[1]) != u) return 1;
    if (u == 0) return 0;  // nothing to write (byte 2 has no place in the output)
    XpkCursor cur = xpk_forward(src + 3, c - 3);
    XpkBits bits = xpk_bits(&cur, false, false, 1);
    uint8_t prev = src[2];
    out[0] = prev;
    uint32_t p = 1;
    uint32_t width = 0, mode = 0, pressure = 0;
    while (p < u) {
        bool match = false;
        uint32_t count = 0;
        if (mode < 8) {
            if (xpk_get_bits(&bits, 1) == 0) {
                width = 8;
                count = 1;
            } else {
                match = true;
            }
        } else {
            // Prefix codes here: 1 keeps the width, 00 is a match, 01 is followed by a step code
            // for a new width.
            bool run = xpk_get_bits(&bits, 1) == 1;
            if (!run) {
                if (xpk_get_bits(&bits, 1) == 0) {
                    match = true;
                } else {
                    uint32_t n;
                    if (xpk_get_bits(&bits, 1) == 0)
                        n = 2;
                    else if (xpk_get_bits(&bits, 1) == 0)
                        n = 3;
                    else
                        n = 4 + xpk_get_bits(&bits, 2);
                    if (width < 2) return 1;
                    width = bit_len_table[width - 2][n - 1];
                    if (width == 0) return 1;
                }
            }
            if (!match) {
                if (width == 8) {
                    // Pressure gains 8 per group of five and loses an eighth each round: 0 goes to
                    // 7, 14, 20, and from 20 on 8-bit deltas come in pairs.
                    if (pressure < 20) {
                        count = 1;
                    } else {
                        count = 2;
                        pressure += 8;
                    }
                } else {
                    count = 5;
                    pressure += 8;
                }
            }
        }
        if (match) {
            uint32_t i = 0;
            if (xpk_get_bits(&bits, 1)) {
                i = 1;
                if (xpk_get_bits(&bits, 1)) {
                    i = 2;
                    if (xpk_get_bits(&bits, 1)) i = 3 + xpk_get_bits(&bits, 1);
                }
            }
            // The five classes cover lengths 2-3, 4-5, 6-7, 8-15 and 16-47.
            uint32_t len = len_off[i] + 2 + xpk_get_bits(&bits, len_bits[i]);
            if (len > 2 && mode > 0) mode--;
            if (len > 3 && mode > 0) mode--;
            uint32_t j;
            if (xpk_get_bits(&bits, 1))
                j = 1;
            else
                j = xpk_get_bits(&bits, 1) ? 2 : 0;
            // Ranges are 1-256, 257-4352 and 4353-20736.
            uint32_t dist = dist_off[j] + xpk_get_bits(&bits, dist_bits[j]) + 1;
            if (dist > p) return 1;
            if (len > u - p) len = u - p;
            for (uint32_t k = 0; k < len; k++, p++) out[p] = out[p - dist];
            // The next delta builds on the last byte copied.
            if (len > 0) prev = out[p - 1];
        } else {
            if (count > u - p) count = u - p;
            for (uint32_t k = 0; k < count; k++) {
                uint32_t v = 0;
                if (width > 0) {
                    v = xpk_get_bits(&bits, int(width));
                    // Sign extension: with width 3, the bits 110 are 6 - 8 = -2, so prev rises by
                    // 2.
                    if (v & (1u << (width - 1))) v -= 1u << width;
                }
                prev = uint8_t(prev - v);
                out[p++] = prev;
            }
            if (mode < 31) mode++;
        }
        pressure -= pressure >> 3;
        if (cur.exhausted) return 1;
    }
    return 0;
}
