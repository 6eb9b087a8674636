| Drives the exec library, the option library and the CIA resources through their
| jump tables, the way a player does. The host calls the routines of the table
| below (4 bytes apart) with the routine-call convention (A6 = exec base).
#include "player.h"

        .text
        bra.w   call_lib            | +0
        bra.w   alloc_sequence      | +4
        bra.w   open_names          | +8
        bra.w   int_vectors         | +12
        bra.w   cause               | +16
        bra.w   raw_traps           | +20
        bra.w   option_query        | +24
        bra.w   cia_sequence        | +28

| JSR D7(A4): D0, D1, A0 and A1 as the host set them; D7 returns the SR right after.
call_lib:
        move.l  %a4,%a6
        jsr     0(%a6,%d7.w)
        move.w  %sr,%d7
        rts

| AllocMem of 5 bytes twice and of 0 bytes: the three addresses in D2, D3, D4.
alloc_sequence:
        moveq   #5,%d0
        moveq   #0,%d1
        jsr     LVO_AllocMem(%a6)
        move.l  %d0,%d2
        moveq   #5,%d0
        jsr     LVO_AllocMem(%a6)
        move.l  %d0,%d3
        moveq   #0,%d0
        jsr     LVO_AllocMem(%a6)
        move.l  %d0,%d4
        rts

| OpenLibrary dos.library -> D2, DOS.library -> D3 (its SR -> D6),
| OldOpenLibrary graphics.library -> D4, OpenResource ciab.resource -> D5.
open_names:
        lea     dos_name,%a1
        moveq   #0,%d0
        jsr     LVO_OpenLibrary(%a6)
        move.l  %d0,%d2
        lea     dos_upper_name,%a1
        moveq   #33,%d0
        jsr     LVO_OpenLibrary(%a6)
        move.w  %sr,%d6
        move.l  %d0,%d3
        lea     graphics_name,%a1
        jsr     LVO_OldOpenLibrary(%a6)
        move.l  %d0,%d4
        lea     ciab_name,%a1
        jsr     LVO_OpenResource(%a6)
        move.l  %d0,%d5
        rts

| SetIntVector of interrupt 5 twice (answers in D2, D3), AddIntServer of
| interrupt 3 (answer in D4).
int_vectors:
        moveq   #5,%d0
        lea     intr_a,%a1
        jsr     LVO_SetIntVector(%a6)
        move.l  %d0,%d2
        moveq   #5,%d0
        lea     intr_b,%a1
        jsr     LVO_SetIntVector(%a6)
        move.l  %d0,%d3
        moveq   #3,%d0
        lea     intr_b,%a1
        jsr     LVO_AddIntServer(%a6)
        move.l  %d0,%d4
        rts

| Cause of an interrupt whose code runs at once (it sets D5 = 7 and D6 = its data
| pointer), then Cause of one without code. D2 = 1 when the routine got back here.
cause:
        moveq   #0,%d2
        moveq   #0,%d5
        moveq   #0,%d6
        lea     intr_a,%a1
        jsr     LVO_Cause(%a6)
        move.l  %d0,%d3
        lea     intr_empty,%a1
        moveq   #-1,%d0
        jsr     LVO_Cause(%a6)
        move.l  %d0,%d4
        moveq   #1,%d2
        rts

intr_code:
        moveq   #7,%d5
        move.l  %a1,%d6
        rts

| The opcode words themselves: 0xA009 (no such exec function), then 0xA200 (exec
| in another group: AllocMem), then a fallback slot (JSR -6(A6)).
raw_traps:
        move.l  #0x11111111,%d0
        .word   0xA009
        move.l  %d0,%d2
        moveq   #8,%d0
        .word   0xA200
        move.l  %d0,%d3
        moveq   #-1,%d0
        jsr     -6(%a6)
        move.l  %d0,%d4
        rts

| Opens the option library (a name beginning with "ua") and asks for the two
| entries of option_table; D2 = the base, D0 = the query's answer.
option_query:
        lea     option_lib_name,%a1
        jsr     LVO_OpenLibrary(%a6)
        move.l  %d0,%d2
        move.l  %d0,%a6
        lea     option_table,%a0
        moveq   #-1,%d0
        jsr     LVO_OptionQuery(%a6)
        rts

| CIA-A: AddICRVector bit 0, AbleICR 0x81 (answer D2), AbleICR 0x01 (answer D3),
| RemICRVector bit 0 (D0 left: D4), SetICR 0x03 (answer D5).
cia_sequence:
        lea     ciaa_name,%a1
        jsr     LVO_OpenResource(%a6)
        move.l  %d0,%a6
        moveq   #0,%d0
        lea     intr_a,%a1
        jsr     LVO_AddICRVector(%a6)
        move.l  #0x81,%d0
        jsr     LVO_AbleICR(%a6)
        move.l  %d0,%d2
        moveq   #1,%d0
        jsr     LVO_AbleICR(%a6)
        move.l  %d0,%d3
        moveq   #0,%d0
        jsr     LVO_RemICRVector(%a6)
        move.l  %d0,%d4
        moveq   #3,%d0
        jsr     LVO_SetICR(%a6)
        move.l  %d0,%d5
        rts

        .data
        .even
intr_a:                             | exec Interrupt structure: data at 14, code at 18
        .long   0, 0
        .word   0, 0, 0
        .long   intr_a_data
        .long   intr_code
intr_b:
        .long   0, 0
        .word   0, 0, 0
        .long   0, 0
intr_empty:
        .long   0, 0
        .word   0, 0, 0
        .long   intr_a_data
        .long   0
intr_a_data:
        .long   0x12345678

option_table:
        .long   2
        .long   opt_name_type, opt_flag_type, opt_text_type
        .long   opt_name_typ, opt_flag_typ, opt_text_typ
opt_flag_type:  .byte 0x55
opt_flag_typ:   .byte 0x55
        .even
opt_text_type:  .space 32, 0x55
opt_text_typ:   .space 32, 0x55

dos_name:        .asciz "dos.library"
dos_upper_name:  .asciz "DOS.library"
graphics_name:   .asciz "graphics.library"
ciab_name:       .asciz "ciab.resource"
ciaa_name:       .asciz "ciaa.resource"
option_lib_name: .asciz "ua"
opt_name_type:   .asciz "type"
opt_name_typ:    .asciz "typ"
