| The Interrupt routine waits in INTREQR for a request bit that never comes (bit 14 is
| the master enable, never a request), reading the custom chips at every step.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-POLL", tags)

init:   bsr     module_tone
        moveq   #0,%d0
        rts

interrupt:
        addq.l  #1,COUNTERS
wait:   move.w  0xdff01e,%d0
        andi.w  #0x4000,%d0
        beq.s   wait
        rts

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
