| Call sites and values for the find and callers commands. The target and the
| sites sit in the data hunk (the search reads memory, not code; the 68020 bsr.l
| stays out of the code the 68000 check looks at). Each form below reaches the
| target exactly once; the last three are forms the search leaves out.
#include "player.h"

        PLAYER_HEADER("SEARCH!!", 0)

        .data
target:
        .word   0x4e75                  | rts
        .word   0x6100, target-.        | bsr.w
        .byte   0x61, target-.-1        | bsr.s
        .word   0x61ff                  | bsr.l
        .long   target-.
        .word   0x6000, target-.        | bra.w
        .word   0x4eb9                  | jsr abs.l
        .long   target
        .word   0x4ef9                  | jmp abs.l
        .long   target
        .byte   0x60, target-.-1        | bra.s
        .word   0x6700, target-.        | beq.w
        .word   0x4e90                  | jsr (a0)

        .long   0x5a5a5a5a              | with the next word: matches at +0 and +2
        .word   0x5a5a
        .long   0x13572468
