| 32-bit multiply and divide for 68000 code: what gcc calls when the CPU has no
| 32x32 MULS.L or 32/32 DIVS.L. Arguments on the stack, result in D0; D0, D1, A0
| and A1 may be changed, all other registers are kept.

        .text

| __mulsi3(a, b): the low 32 bits of a * b.
        .globl  __mulsi3
__mulsi3:
        move.w  4(%sp),%d0          | high word of a
        mulu.w  10(%sp),%d0         | * low word of b
        move.w  8(%sp),%d1          | high word of b
        mulu.w  6(%sp),%d1          | * low word of a
        add.w   %d1,%d0
        swap    %d0
        clr.w   %d0
        move.w  6(%sp),%d1
        mulu.w  10(%sp),%d1         | low * low
        add.l   %d1,%d0
        rts

| Unsigned 32/32 division. In: D0 dividend, D1 divisor. Out: D0 quotient, D2 remainder.
| Uses D3. A divisor of 1..65535 (periods, tick lengths, loop lengths: nearly every call)
| takes two DIVU.W steps, long division by 16-bit digits: the high word first, whose
| quotient always fits, then its remainder above the low word, whose quotient fits since
| that remainder is below the divisor. A larger divisor leaves a quotient of at most a
| word, so its bit steps (one quotient bit per step) start at the high word of the
| dividend: the first sixteen steps would only shift it in. A zero divisor (which DIVU
| would trap on) takes all 32 bit steps and gives all ones, the dividend as remainder.
udivmod:
        cmp.l   #0xFFFF,%d1
        bhi.s   4f
        tst.w   %d1
        beq.s   5f
        move.l  %d0,%d2
        clr.w   %d2
        swap    %d2                 | high word of the dividend
        divu.w  %d1,%d2             | remainder : quotient of the high word
        move.w  %d2,%d3
        swap    %d3                 | quotient's high word
        move.w  %d0,%d2             | the remainder above the low word
        divu.w  %d1,%d2
        move.w  %d2,%d3             | quotient's low word
        move.l  %d3,%d0
        clr.w   %d2
        swap    %d2                 | remainder
        rts
4:      move.l  %d0,%d2
        clr.w   %d2
        swap    %d2                 | the high word, below the divisor
        swap    %d0
        clr.w   %d0                 | the low word to come, quotient bits below it
        moveq   #15,%d3
        bra.s   1f
5:      moveq   #0,%d2
        moveq   #31,%d3
1:      add.l   %d0,%d0             | next dividend bit into X
        addx.l  %d2,%d2
        bcs.s   2f                  | remainder passed 32 bits: surely >= divisor
        cmp.l   %d1,%d2
        bcs.s   3f
2:      sub.l   %d1,%d2
        addq.l  #1,%d0
3:      dbra    %d3,1b
        rts

        .globl  __udivsi3
__udivsi3:
        movem.l %d2-%d3,-(%sp)
        move.l  12(%sp),%d0
        move.l  16(%sp),%d1
        bsr.w   udivmod
        movem.l (%sp)+,%d2-%d3
        rts

        .globl  __umodsi3
__umodsi3:
        movem.l %d2-%d3,-(%sp)
        move.l  12(%sp),%d0
        move.l  16(%sp),%d1
        bsr.w   udivmod
        move.l  %d2,%d0
        movem.l (%sp)+,%d2-%d3
        rts

| Signed division truncates towards zero.
        .globl  __divsi3
__divsi3:
        movem.l %d2-%d4,-(%sp)
        move.l  16(%sp),%d0
        move.l  20(%sp),%d1
        move.l  %d0,%d4
        eor.l   %d1,%d4             | sign of the quotient
        tst.l   %d0
        bpl.s   1f
        neg.l   %d0
1:      tst.l   %d1
        bpl.s   2f
        neg.l   %d1
2:      bsr.w   udivmod
        tst.l   %d4
        bpl.s   3f
        neg.l   %d0
3:      movem.l (%sp)+,%d2-%d4
        rts

| The remainder takes the sign of the dividend.
        .globl  __modsi3
__modsi3:
        movem.l %d2-%d4,-(%sp)
        move.l  16(%sp),%d0
        move.l  20(%sp),%d1
        move.l  %d0,%d4
        tst.l   %d0
        bpl.s   1f
        neg.l   %d0
1:      tst.l   %d1
        bpl.s   2f
        neg.l   %d1
2:      bsr.w   udivmod
        move.l  %d2,%d0
        tst.l   %d4
        bpl.s   3f
        neg.l   %d0
3:      movem.l (%sp)+,%d2-%d4
        rts
