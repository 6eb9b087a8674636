/* Shared between the 68000 workload and the host that checks its results. */
#ifndef VORLO_BENCH_WORK_H
#define VORLO_BENCH_WORK_H

#ifdef __STDC_HOSTED__
#if __STDC_HOSTED__
#include <stdint.h>
#else
typedef unsigned char uint8_t;
typedef unsigned int uint32_t;
typedef int int32_t;
#endif
#endif

#define WORK_BUF_LEN 16384
#define WORK_SORT_LEN 4096

struct work_state {
    uint32_t crc_table[256];
    uint8_t buf[WORK_BUF_LEN];
    int32_t sort[WORK_SORT_LEN];
};

/* Big-endian longs in emulated memory, in this order. */
struct work_result {
    uint32_t crc;
    uint32_t crc_bitwise;
    uint32_t sorted;
    uint32_t sum;
};

#ifdef __cplusplus
extern "C"
#endif
void work_run(struct work_state* s, struct work_result* r);

#endif
