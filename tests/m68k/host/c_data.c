/*
 * Gives the C player its inputs; cleared starts nonzero so that clearing shows.
 */
#include "c_data.h"

struct io_area io = {
    .a = -7, .b = 2, .ua = 0xFFFFFFF0ul, .ub = 3,
    .copy_src = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, [39] = 40}},
    .cleared = {[0 ... 199] = 1},
};
unsigned char bss_buf[300];
