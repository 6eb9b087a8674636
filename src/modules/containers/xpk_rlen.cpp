// XPK RLEN: byte run-length coding (1-127 copies the next bytes, 128-255 repeats one byte).
#include <cstring>

#include "modules/containers/decoders.h"

// Runs until u bytes are written, testing every run against the input and output left before
// copying it, and fails on a zero control byte.
int xpk_rlen(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u) {
    uint32_t i = 0, p = 0;
    while (p < u) {
        if (i >= c) return 1;
        uint32_t b = src[i];
        if (b == 0) return 1;
        if (b < 128) {
            if (b > c - i - 1 || b > u - p) return 1;
            std::memcpy(out + p, src + i + 1, b);
            p += b;
            i += 1 + b;
        } else {
            // 255 gives one copy, 253 gives 3 and 128 gives 128.
            uint32_t n = 256 - b;
            if (i + 1 >= c || n > u - p) return 1;
            std::memset(out + p, src[i + 1], n);
            p += n;
            i += 2;
        }
    }
    return 0;
}
