| A second executable that a player loads with LoadSeg and calls: its code reads a
| long from its data hunk through a relocated address and counts its calls there.
        .text
        move.l  value,%d0
        addq.l  #1,calls
        rts

        .data
value:
        .long   0x51E6C0DE
calls:
        .long   0
