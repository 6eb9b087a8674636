| Chooses its own tempo in InitSound: timer word 7093 and SetTimer through the
| positive function pointer (slot 11), so its Interrupt runs every 480 frames.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-TIME", tags)

init_sound:
        move.w  #7093,54(%a5)
        movea.l 100(%a5),%a0
        jsr     (%a0)
        bra     module_tone

interrupt:
        addq.l  #1,COUNTERS
        bra     ok

        .data
tags:   .long   DTP_InitSound, init_sound
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
