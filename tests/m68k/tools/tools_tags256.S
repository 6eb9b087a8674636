| A player whose tag list has no end: 257 pairs, none with a zero id.
#include "player.h"

        PLAYER_HEADER("TAGS256!", tags)
        rts

        .data
tags:
        .rept   257
        .long   DTP_PlayerVersion, 0x00010000
        .endr
        .long   TAG_DONE, 0
