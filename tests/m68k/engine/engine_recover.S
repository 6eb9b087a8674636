| The Interrupt routine faults at two calls of every three (the first two, the fourth
| and fifth, ...) and returns normally at the others: never three failures in a row.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-RECV", tags)

init:   bsr     module_tone
        moveq   #0,%d0
        rts

interrupt:
        addq.l  #1,COUNTERS
        addq.l  #1,phase
        cmpi.l  #3,phase
        bne.s   fail
        clr.l   phase
        addq.l  #1,COUNTERS+4           | calls that returned
        moveq   #0,%d0
        rts
fail:   illegal

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
phase:  .long   0
