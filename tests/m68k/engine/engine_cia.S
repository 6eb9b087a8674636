| Paced by CIA-B timer A through ciab.resource: latch 0x376b is 50 Hz.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-CIA ", tags)

init:   lea     counting_is,%a1
        bra     cia_b_50hz

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
