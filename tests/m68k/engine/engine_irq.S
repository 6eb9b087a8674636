| Paced by the host's timer through its Interrupt tag; sets its volume with the
| host's PokeVol slot so that the call shows in the host-call histogram.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-IRQ ", tags)

init:   bsr     module_tone
        moveq   #64,%d0
        moveq   #0,%d1
        jsr     -270(%a5)               | PokeVol: channel 0, volume 64
        moveq   #0,%d0
        rts

interrupt:
        addq.l  #1,COUNTERS
        moveq   #0,%d0
        rts

        .data
tags:   .long   DTP_PlayerName, name
        .long   DTP_Creator, creator
        .long   DTP_PlayerVersion, 0x00010002
        .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   TAG_DONE, 0
name:   .asciz  "engine irq\ttest"
creator: .asciz "vorlo tests"
