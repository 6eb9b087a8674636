| Shared pieces of the engine's test players: start a tone on Paula channel 0 from
| the module (a 256-byte sample), count calls in fast memory at 0x300000 + 4 * n.
#define COUNTERS 0x300000

| a0 = sample, d0 = length in words, d1 = period, d2 = volume
start_tone:
        lea     0xdff000,%a1
        move.l  %a0,0xa0(%a1)
        move.w  %d0,0xa4(%a1)
        move.w  %d1,0xa6(%a1)
        move.w  %d2,0xa8(%a1)
        move.w  #0x8201,0x96(%a1)
        rts

| the module as the tone, period 254, volume 64
module_tone:
        movea.l 36(%a5),%a0
        move.w  #128,%d0
        move.w  #254,%d1
        moveq   #64,%d2
        bra     start_tone

ok:     moveq   #0,%d0
        rts

| Adds the Interrupt structure at a1 as the handler of CIA-B timer A through
| ciab.resource and starts the timer at 50 Hz (latch 0x376b); d0 = 1 when the
| resource cannot be opened, else the tone is started and d0 = 0.
cia_b_50hz:
        move.l  %a1,-(%sp)
        lea     ciab_name,%a1
        jsr     LVO_OpenResource(%a6)
        movea.l (%sp)+,%a1
        tst.l   %d0
        beq     1f
        movea.l %d0,%a6
        moveq   #0,%d0                  | timer A
        jsr     LVO_AddICRVector(%a6)
        move.b  #0x6b,0xbfd400          | TALO
        move.b  #0x37,0xbfd500          | TAHI
        move.b  #0x11,0xbfde00          | CRA: START | LOAD
        bra     module_tone
1:      moveq   #1,%d0
        rts

| An exec Interrupt structure whose code counts its calls in the first counter.
counting_handler:
        addq.l  #1,COUNTERS
        bra     ok

        .data
ciab_name: .asciz "ciab.resource"
        .even
counting_is:
        .fill   14,1,0
        .long   0                       | data
        .long   counting_handler        | code
        .text
