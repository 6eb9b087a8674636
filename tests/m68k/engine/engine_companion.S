| A two-file module: the player loads "smp.set" from the module's directory with
| CopyDir, CopyString and LoadFile, and plays it (list entry 1) as its tone.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-COMP", tags)

init:   movea.l 32(%a5),%a0
        clr.b   (%a0)                   | empty path buffer
        movea.l 64(%a5),%a0             | CopyDir
        jsr     (%a0)
        lea     smpname,%a0
        movea.l 72(%a5),%a1             | CopyString (string in A0)
        jsr     (%a1)
        movea.l 60(%a5),%a0             | LoadFile
        jsr     (%a0)
        tst.l   %d0
        bne     fail
        moveq   #1,%d0
        movea.l 56(%a5),%a1             | GetListData(1): A0 address, D0 length
        jsr     (%a1)
        lsr.l   #1,%d0                  | words
        move.w  #254,%d1
        moveq   #64,%d2
        bsr     start_tone
        bra     ok
fail:   moveq   #1,%d0
        rts

        .data
tags:   .long   DTP_InitPlayer, init
        .long   TAG_DONE, 0
smpname: .asciz "smp.set"
