| Four channels at once (periods 124, 214, 339, 500; volumes 64 and 40), paced by the
| Interrupt tag, which steps the volumes like a replay routine would: the benchmark's
| end-to-end workload.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-FOUR", tags)

init:   lea     0xdff000,%a1
        movea.l 36(%a5),%a0
        lea     periods,%a2
        moveq   #3,%d3
        lea     0xa0(%a1),%a3
1:      move.l  %a0,(%a3)
        move.w  #128,4(%a3)
        move.w  (%a2)+,6(%a3)
        move.w  (%a2)+,8(%a3)
        lea     16(%a3),%a3
        dbf     %d3,1b
        move.w  #0x820f,0x96(%a1)
        bra     ok

interrupt:
        addq.l  #1,COUNTERS
        move.l  COUNTERS,%d0
        andi.w  #31,%d0
        add.w   #24,%d0
        move.w  %d0,0xdff0b8            | AUD1VOL
        move.w  %d0,0xdff0d8            | AUD3VOL
        bra     ok

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
periods: .word  124, 64, 214, 40, 339, 64, 500, 40
