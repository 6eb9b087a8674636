| Paced by CIA-B timer A (50 Hz, as engine_cia), whose handler never returns.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-CIAH", tags)

init:   lea     resname,%a1
        jsr     LVO_OpenResource(%a6)
        tst.l   %d0
        beq     fail
        movea.l %d0,%a6
        lea     spinning_is,%a1
        moveq   #0,%d0                  | timer A
        jsr     LVO_AddICRVector(%a6)
        move.b  #0x6b,0xbfd400          | TALO
        move.b  #0x37,0xbfd500          | TAHI
        move.b  #0x11,0xbfde00          | CRA: START | LOAD
        bra     module_tone
fail:   moveq   #1,%d0
        rts

spinning_handler:
        addq.l  #1,COUNTERS
spin:   bra.s   spin

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
resname: .asciz "ciab.resource"
        .even
spinning_is:
        .fill   14,1,0
        .long   0                       | data
        .long   spinning_handler        | code
