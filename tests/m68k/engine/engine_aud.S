| Driven by the audio interrupt of channel 0: SetIntVector 7 and INTENA bit 7;
| the handler runs once per pass of the 256-byte sample.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-AUD ", tags)

init:   moveq   #7,%d0
        lea     counting_is,%a1
        jsr     LVO_SetIntVector(%a6)
        move.w  #0x8080,0xdff09a        | INTENA: set AUD0
        bra     module_tone

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
