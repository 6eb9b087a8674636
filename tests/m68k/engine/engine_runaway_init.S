| InitPlayer never returns; the Interrupt routine would count its calls.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-INIT", tags)

init:   bsr     module_tone
spin:   bra.s   spin

interrupt:
        addq.l  #1,COUNTERS
        moveq   #0,%d0
        rts

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
