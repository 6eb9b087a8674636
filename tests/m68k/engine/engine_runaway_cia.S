| Paced by CIA-B timer A (50 Hz, as engine_cia), whose handler never returns.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-CIAH", tags)

init:   lea     spinning_is,%a1
        bra     cia_b_50hz

spinning_handler:
        addq.l  #1,COUNTERS
spin:   bra.s   spin

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
        .even
spinning_is:
        .fill   14,1,0
        .long   0                       | data
        .long   spinning_handler        | code
