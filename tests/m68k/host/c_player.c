/* A player written in C: its InitPlayer routine works through the runtime's
 * multiply, divide and memory functions on the inputs in `io` and stores the
 * results there; the host reads them back. */
#include "player.h"

#include "c_data.h"

static void init(void) {
    io.out[0] = io.a * io.b;
    io.out[1] = io.a / io.b;
    io.out[2] = io.a % io.b;
    io.uout[0] = io.ua / io.ub;
    io.uout[1] = io.ua % io.ub;
    io.uout[2] = io.ua * io.ub;
    struct copy c = io.copy_src; /* a structure copy: memcpy */
    io.copy_dst = c;
    __builtin_memset(io.cleared, 0, sizeof io.cleared);
    __builtin_memset(io.filled + io.fill_at, 0xA5, io.fill_len);
    __builtin_memcpy(io.moved + io.to_at, io.source + io.from_at, io.move_len);
    for (unsigned i = 0; i < sizeof bss_buf; i++) bss_buf[i] = (unsigned char)i;
    io.bss_sum = 0;
    for (unsigned i = 0; i < sizeof bss_buf; i++) io.bss_sum += bss_buf[i];
    io.done = 1;
}

static const struct player_tag tags[] = {
    {DTP_PlayerName, "C player"},
    {DTP_InitPlayer, (const void*)init},
    {TAG_DONE, 0},
};

PLAYER_HEADER_C("CPLAYER!", tags);
