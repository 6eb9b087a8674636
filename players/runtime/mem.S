| memcpy and memset for 68000 code (gcc may call them for structure copies and
| clears). The result, the destination, is returned in D0 and A0.

        .text

        .globl  memcpy
memcpy:
        move.l  4(%sp),%a0
        move.l  8(%sp),%a1
        move.l  12(%sp),%d1
        beq.s   2f
1:      move.b  (%a1)+,(%a0)+
        subq.l  #1,%d1
        bne.s   1b
2:      move.l  4(%sp),%d0
        move.l  %d0,%a0
        rts

        .globl  memset
memset:
        move.l  4(%sp),%a0
        move.b  11(%sp),%d0
        move.l  12(%sp),%d1
        beq.s   2f
1:      move.b  %d0,(%a0)+
        subq.l  #1,%d1
        bne.s   1b
2:      move.l  4(%sp),%d0
        move.l  %d0,%a0
        rts
