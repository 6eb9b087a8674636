| The inner loops of the software mixer (mixer.c) for the 68000: count samples of one or two
| voices of a channel, summed in 16 bits, in one pass per stretch of a buffer.
|
|   mix_pass_<voices><kind>(mix_job *job)
|
| kinds:  s  the sums into the 16-bit buffer (acc)
|         a  the sums added to it
|         b  the sums through the byte table (conv) into the output buffer
|         c  the sums added to the 16-bit buffer, then through the byte table into the output
| and mix_pass_0c: the 16-bit buffer alone through the byte table.
|
| A voice's position is one long: the fraction of a byte in the high word, the byte offset
| from its start pointer in the low word; its step the same way. ADD.L moves both (the low
| words never carry into the high ones: the runs are short enough that the offset stays
| below 0x8000 plus one step), and the carry out of the fractions, left in X, goes into the
| offset with ADDX.W of a zero register. Six instructions a voice and a sample.
|
| Registers: d0 the sample, d1 the sum, d2/d3 the positions, d4/d5 the steps, d6 zero, d7
| the count; a0/a1 the sound data, a2/a3 the volume table rows (indexed by the doubled
| signed sample), a4 the 16-bit buffer, a5 the byte table (at its middle), a6 the output.

| mix_job: +0 p[2], +8 pos[2], +16 step[2], +24 t[2], +32 acc, +36 out, +40 conv, +44 count

        .text

.macro VOICE data, pos, step, table, op
        move.b  0(\data,\pos\().w),%d0
        ext.w   %d0
        add.w   %d0,%d0
        \op     0(\table,%d0.w),%d1
        add.l   \step,\pos
        addx.w  %d6,\pos
.endm

.macro SAMPLE voices, kind
  .if \voices == 0
        move.w  (%a4)+,%d1
  .else
        VOICE   %a0, %d2, %d4, %a2, move.w
    .if \voices == 2
        VOICE   %a1, %d3, %d5, %a3, add.w
    .endif
  .endif
  .ifc \kind,s
        move.w  %d1,(%a4)+
  .endif
  .ifc \kind,a
        add.w   %d1,(%a4)+
  .endif
  .ifc \kind,b
        move.b  0(%a5,%d1.w),(%a6)+
  .endif
  .ifc \kind,c
    .if \voices != 0
        add.w   (%a4)+,%d1
    .endif
        move.b  0(%a5,%d1.w),(%a6)+
  .endif
.endm

.macro PASS voices, kind
        .globl  mix_pass_\voices\kind
mix_pass_\voices\kind:
        movem.l %d2-%d7/%a2-%a6,-(%sp)
        move.l  48(%sp),%a5
        movem.l (%a5),%a0-%a1
        movem.l 8(%a5),%d2-%d5
        movem.l 24(%a5),%a2-%a4
        move.l  36(%a5),%a6
        move.w  44(%a5),%d7
        move.l  40(%a5),%a5
        moveq   #0,%d6
        lsr.w   #1,%d7              | pairs of samples; an odd one first
        bcc.s   1f
        SAMPLE  \voices, \kind
1:      subq.w  #1,%d7
        bmi.s   3f
2:      SAMPLE  \voices, \kind
        SAMPLE  \voices, \kind
        dbra    %d7,2b
3:      move.l  48(%sp),%a1
        movem.l %d2-%d3,8(%a1)
        movem.l (%sp)+,%d2-%d7/%a2-%a6
        rts
.endm

        PASS    1, s
        PASS    1, a
        PASS    1, b
        PASS    1, c
        PASS    2, s
        PASS    2, a
        PASS    2, b
        PASS    2, c
        PASS    0, c
