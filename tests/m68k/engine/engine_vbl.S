| Driven by the vertical-blank server: AddIntServer 5.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-VBL ", tags)

init:   moveq   #5,%d0
        lea     counting_is,%a1
        jsr     LVO_AddIntServer(%a6)
        bra     module_tone

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
