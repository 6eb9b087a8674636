| Driven by the vertical-blank server: AddIntServer 5.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-VBL ", tags)

init:   moveq   #5,%d0
        lea     handler_is,%a1
        jsr     LVO_AddIntServer(%a6)
        bra     module_tone

handler:
        addq.l  #1,COUNTERS
        bra     ok

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
        .even
handler_is:
        .fill   14,1,0
        .long   0
        .long   handler
