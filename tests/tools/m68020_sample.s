| 68020 instructions and addressing modes that the 68000 check must find.
        .text
        mulu.l  %d1,%d0
        extb.l  %d0
        move.l  (8,%a0,%d0.l*4),%d1
        rts
