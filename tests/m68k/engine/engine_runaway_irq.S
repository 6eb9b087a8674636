| The Interrupt routine never returns: a tone plays from InitPlayer, then every call
| of the Interrupt routine spins until the run budget ends it.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-HANG", tags)

init:   bsr     module_tone
        moveq   #0,%d0
        rts

interrupt:
        addq.l  #1,COUNTERS
spin:   bra.s   spin

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
