| Call sites and values for the find and callers commands. The first routine is
| the target; each form below reaches it exactly once (or, for the forms the
| search leaves out, does not count).
#include "player.h"

        PLAYER_HEADER("SEARCH!!", 0)

target:
        rts

sites:
        .word   0x6100, target-.        | bsr.w
        .byte   0x61, target-.-1        | bsr.s
        .word   0x61ff                  | bsr.l
        .long   target-.
        .word   0x6000, target-.        | bra.w
        .word   0x4eb9                  | jsr abs.l
        .long   target
        .word   0x4ef9                  | jmp abs.l
        .long   target
| not searched: short bra, conditional branch, register-indirect call
        .byte   0x60, target-.-1        | bra.s
        .word   0x6700, target-.        | beq.w
        lea     target,%a0
        jsr     (%a0)
        rts

        .data
        .long   0x5a5a5a5a              | with the next word: matches at +0 and +2
        .word   0x5a5a
        .long   0x13572468
