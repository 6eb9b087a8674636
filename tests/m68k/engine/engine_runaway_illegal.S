| The Interrupt routine runs ILLEGAL at every call: the exception leads through the
| zero vector table to PC 0, outside the code windows.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-ILLG", tags)

init:   bsr     module_tone
        moveq   #0,%d0
        rts

interrupt:
        addq.l  #1,COUNTERS
        illegal

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
