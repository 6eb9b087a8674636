// XPK FAST: LZ with 16-bit control words; literals from the front of the chunk, control
// and match words from its back.
#include "modules/containers/decoders.h"

int xpk_fast(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u) {
    XpkCursor fwd = xpk_forward(src, c);
    XpkCursor bwd = xpk_backward(src, c);
    XpkBits lit = xpk_bits(&fwd, false, false, 1);
    XpkBits words = xpk_bits(&bwd, true, false, 2);
    uint32_t p = 0;
    uint32_t control = 0;
    int held = 0;
    while (p < u) {
        if (held == 0) {
            control = xpk_src_word(&words, 2);
            held = 16;
        }
        held--;
        if (((control >> held) & 1) == 0) {
            out[p++] = uint8_t(xpk_src_word(&lit, 1));
        } else {
            uint32_t w = xpk_src_word(&words, 2);
            uint32_t dist = w >> 4;
            if (dist == 0 || dist > p) return 1;
            uint32_t len = 18 - (w & 15);
            if (len > u - p) len = u - p;
            for (uint32_t k = 0; k < len; k++, p++) out[p] = out[p - dist];
        }
        if (fwd.exhausted || bwd.exhausted) return 1;
    }
    return 0;
}
