| memcpy and memset for 68000 code (gcc may call them for structure copies and
| clears). The result, the destination, is returned in D0 and A0.
|
| Sixteen bytes or more move as longs, four to a turn, once both ends are on an
| even address (the 68000 moves words and longs only there); the bytes before and
| after, and whatever has the source and destination of different parity, move
| one at a time.

        .text

        .globl  memcpy
memcpy:
        move.l  4(%sp),%a0
        move.l  8(%sp),%a1
        move.l  12(%sp),%d1
        cmp.l   #16,%d1
        bcs.s   5f
        move.l  %a0,%d0
        sub.l   %a1,%d0             | bit 0: the two ends of different parity
        btst    #0,%d0
        bne.s   5f
        move.l  %a0,%d0
        btst    #0,%d0
        beq.s   1f
        move.b  (%a1)+,(%a0)+
        subq.l  #1,%d1
1:      move.l  %d1,%d0
        lsr.l   #4,%d0              | turns of sixteen bytes
        beq.s   3f
2:      move.l  (%a1)+,(%a0)+
        move.l  (%a1)+,(%a0)+
        move.l  (%a1)+,(%a0)+
        move.l  (%a1)+,(%a0)+
        subq.l  #1,%d0
        bne.s   2b
3:      moveq   #15,%d0
        and.l   %d0,%d1
5:      subq.l  #1,%d1
        bcs.s   7f
6:      move.b  (%a1)+,(%a0)+
        subq.l  #1,%d1
        bcc.s   6b
7:      move.l  4(%sp),%d0
        move.l  %d0,%a0
        rts

        .globl  memset
memset:
        move.l  4(%sp),%a0
        move.l  12(%sp),%d1
        move.b  11(%sp),%d0
        cmp.l   #16,%d1
        bcs.s   5f
        move.l  %d2,-(%sp)
        move.l  %a0,%d2
        btst    #0,%d2
        beq.s   1f
        move.b  %d0,(%a0)+
        subq.l  #1,%d1
1:      move.b  %d0,%d2             | the byte in all four of a long
        lsl.w   #8,%d0
        move.b  %d2,%d0
        move.w  %d0,%d2
        swap    %d0
        move.w  %d2,%d0
        move.l  %d1,%d2
        lsr.l   #4,%d2              | turns of sixteen bytes
        beq.s   3f
2:      move.l  %d0,(%a0)+
        move.l  %d0,(%a0)+
        move.l  %d0,(%a0)+
        move.l  %d0,(%a0)+
        subq.l  #1,%d2
        bne.s   2b
3:      move.l  (%sp)+,%d2
        and.l   #15,%d1
5:      subq.l  #1,%d1
        bcs.s   7f
6:      move.b  %d0,(%a0)+
        subq.l  #1,%d1
        bcc.s   6b
7:      move.l  4(%sp),%d0
        move.l  %d0,%a0
        rts
