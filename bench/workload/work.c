/* Benchmark workload for the 68000 core: CRC-32 over a pseudo-random buffer and a
   quicksort of pseudo-random words. Plain C without 32-bit multiply or divide, so
   that it compiles to 68000 code without libgcc. It is also compiled on the host to
   compute the expected results. */
#include "work.h"

static uint32_t work_xorshift(uint32_t* state) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    return x;
}

static void work_crc_table(uint32_t* table) {
    for (uint32_t n = 0; n < 256; n++) {
        uint32_t c = n;
        for (int k = 0; k < 8; k++) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[n] = c;
    }
}

static uint32_t work_crc32(const uint32_t* table, const uint8_t* p, uint32_t len) {
    uint32_t c = 0xFFFFFFFFu;
    while (len--) c = table[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

/* Bitwise CRC over the same bytes: shift-heavy code. */
static uint32_t work_crc32_bitwise(const uint8_t* p, uint32_t len) {
    uint32_t c = 0xFFFFFFFFu;
    while (len--) {
        c ^= *p++;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return c ^ 0xFFFFFFFFu;
}

static void work_qsort(int32_t* v, int lo, int hi) {
    while (lo < hi) {
        int32_t pivot = v[lo + ((hi - lo) >> 1)];
        int i = lo, j = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                int32_t t = v[i];
                v[i] = v[j];
                v[j] = t;
                i++;
                j--;
            }
        }
        /* recurse into the smaller part, loop on the larger */
        if (j - lo < hi - i) {
            work_qsort(v, lo, j);
            lo = i;
        } else {
            work_qsort(v, i, hi);
            hi = j;
        }
    }
}

void work_run(struct work_state* s, struct work_result* r) {
    uint32_t seed = 0x12345678u;
    for (uint32_t i = 0; i < WORK_BUF_LEN; i++) s->buf[i] = (uint8_t)work_xorshift(&seed);
    for (uint32_t i = 0; i < WORK_SORT_LEN; i++) s->sort[i] = (int32_t)work_xorshift(&seed);

    work_crc_table(s->crc_table);
    r->crc = work_crc32(s->crc_table, s->buf, WORK_BUF_LEN);
    r->crc_bitwise = work_crc32_bitwise(s->buf, WORK_BUF_LEN / 4);

    work_qsort(s->sort, 0, WORK_SORT_LEN - 1);
    uint32_t sorted = 1, sum = 0;
    for (uint32_t i = 0; i < WORK_SORT_LEN; i++) {
        if (i > 0 && s->sort[i - 1] > s->sort[i]) sorted = 0;
        sum += (uint32_t)s->sort[i];
    }
    r->sorted = sorted;
    r->sum = sum;
}
