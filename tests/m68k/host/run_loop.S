| Routines for the run-loop tests, 4 bytes apart.
        .text
        bra.w   just_rts            | +0
        bra.w   moveq_5             | +4
        bra.w   forever             | +8
        bra.w   three_then_out      | +12
        bra.w   loop_then_out       | +16
        bra.w   bus_fault           | +20
        bra.w   illegal             | +24
        bra.w   hundred_steps       | +28
        bra.w   handler             | +32

just_rts:
        rts

moveq_5:
        moveq   #5,%d0
        rts

forever:
        bra.s   forever

| Three instructions, the third a jump out of every window.
three_then_out:
        moveq   #1,%d1
        moveq   #2,%d2
        jmp     0x100000

| 300 loop steps fill the ring of recent PCs more than once, then out.
loop_then_out:
        move.w  #149,%d1
1:      dbra    %d1,1b
        moveq   #9,%d1
2:      dbra    %d1,2b
        jmp     0x100000

| A word read at the top of the address space: a bus fault.
bus_fault:
        moveq   #3,%d0
        move.w  0xffffff,%d0
        rts

| ILLEGAL: the exception vector is 0, so the PC runs into address 0.
illegal:
        .word   0x4afc
        rts

| 1 + 99 + 1 = 101 instructions.
hundred_steps:
        moveq   #98,%d1
1:      dbra    %d1,1b
        rts

| An interrupt handler: reports A0 in D2 and A1 in D3.
handler:
        move.l  %a0,%d2
        move.l  %a1,%d3
        moveq   #42,%d0
        rts
