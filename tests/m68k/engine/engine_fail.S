| Recognises nothing: Check2 and InitPlayer both fail.
#include "player.h"

        PLAYER_HEADER("ENG-FAIL", tags)

check:  moveq   #1,%d0
        rts
init:   moveq   #1,%d0
        rts
        .data
tags:   .long   DTP_Check2, check
        .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
