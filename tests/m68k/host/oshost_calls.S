| Calls the dos library and the player host functions the way a player does: through
| the dos base the host area hands out, through the positive function pointers
| (MOVEA.L off(A5),An / JSR (An)) and through the negative jump table (JSR -off(A5)).
| The host calls the routines of the table below (4 bytes apart).
#include "player.h"

#include "hostarea.h"

#define OFFSET_BEGINNING (-1)
#define OFFSET_CURRENT 0
#define OFFSET_END 1

        .text
        bra.w   call_neg            | +0
        bra.w   call_pos            | +4
        bra.w   load_named          | +8
        bra.w   load_sibling        | +12
        bra.w   open_read           | +16
        bra.w   lock_name           | +20
        bra.w   nine_opens          | +24
        bra.w   load_seg            | +28
        bra.w   patch_and_run       | +32
        bra.w   play_note           | +36
        bra.w   set_timer           | +40
        bra.w   call_patched        | +44

| JSR D7(A5) into the negative jump table; D7 returns the SR right after.
call_neg:
        jsr     0(%a5,%d7.w)
        move.w  %sr,%d7
        rts

| Calls the function whose pointer is at D7(A5); D7 returns the SR right after.
call_pos:
        movea.l 0(%a5,%d7.w),%a2
        jsr     (%a2)
        move.w  %sr,%d7
        rts

| Loads the companion named at A0 from the module's directory: LoadFile's answer in
| D0, its SR in D7, GetListData of the newest entry in A3 (address) and D3 (length),
| the number of entries in D4.
load_named:
        movea.l HA_PATH_PTR(%a5),%a1
        clr.b   (%a1)
        movea.l HA_FN_COPY_DIR(%a5),%a2
        jsr     (%a2)
        movea.l HA_FN_COPY_STRING(%a5),%a2
        jsr     (%a2)
        movea.l HA_FN_LOAD_FILE(%a5),%a2
        jsr     (%a2)
        move.w  %sr,%d7
        move.l  %d0,%d2
        bra.s   newest_entry

| Loads the module's own name without its packer suffix plus the ending at A0
| (tune.pp -> tune.smp): LoadFile's answer in D0, the newest entry in A3 and D3.
load_sibling:
        movea.l HA_PATH_PTR(%a5),%a1
        clr.b   (%a1)
        movea.l HA_FN_COPY_DIR(%a5),%a2
        jsr     (%a2)
        movea.l HA_FN_COPY_FILE(%a5),%a2
        jsr     (%a2)
        movea.l HA_FN_CUT_SUFFIX(%a5),%a2
        jsr     (%a2)
        movea.l HA_FN_COPY_STRING(%a5),%a2
        jsr     (%a2)
        movea.l HA_FN_LOAD_FILE(%a5),%a2
        jsr     (%a2)
        move.l  %d0,%d2
newest_entry:
        moveq   #0,%d4                  | count the entries with GetListData
1:      move.l  %d4,%d0
        jsr     -66(%a5)
        beq.s   2f
        addq.l  #1,%d4
        bra.s   1b
2:      move.l  %d4,%d0
        subq.l  #1,%d0
        jsr     -66(%a5)
        movea.l %a0,%a3
        move.l  %d0,%d3
        move.l  %d2,%d0
        rts

| Opens the name at A0 and reads up to 64 bytes into the buffer (address in A3).
| D2 handle, D3 bytes read, D4 answer of Seek(0, end) (the position after reading),
| D5 answer of Seek(0, current) (the file length), D6 answer of Close.
open_read:
        movea.l HA_DOS_BASE(%a5),%a6
        lea     buffer,%a3
        move.l  %a0,%d1
        moveq   #0,%d2
        jsr     LVO_Open(%a6)
        move.l  %d0,%d2
        move.l  %d0,%d6                 | the handle, kept across the calls
        beq.s   9f
        move.l  %d6,%d1
        move.l  %a3,%d2
        moveq   #64,%d3
        jsr     LVO_Read(%a6)
        movea.l %d0,%a4                 | bytes read
        move.l  %d6,%d1
        moveq   #0,%d2
        moveq   #OFFSET_END,%d3
        jsr     LVO_Seek(%a6)
        move.l  %d0,%d4
        move.l  %d6,%d1
        moveq   #0,%d2
        moveq   #OFFSET_CURRENT,%d3
        jsr     LVO_Seek(%a6)
        move.l  %d0,%d5
        move.l  %d6,%d1
        jsr     LVO_Close(%a6)
        move.l  %d6,%d2
        move.l  %a4,%d3
        move.l  %d0,%d6
9:      rts

| Lock of the name at A0 in D2 (its SR in D7), UnLock in D3.
lock_name:
        movea.l HA_DOS_BASE(%a5),%a6
        move.l  %a0,%d1
        moveq   #-2,%d2                 | ACCESS_READ
        jsr     LVO_Lock(%a6)
        move.w  %sr,%d7
        move.l  %d0,%d2
        move.l  %d0,%d1
        jsr     LVO_UnLock(%a6)
        move.l  %d0,%d3
        rts

| Opens the name at A0 nine times: D2 the ninth answer (its SR in D7), D3 the eighth;
| then closes the eight handles it got.
nine_opens:
        movea.l HA_DOS_BASE(%a5),%a6
        lea     handles,%a3
        movea.l %a0,%a4
        moveq   #7,%d4
1:      move.l  %a4,%d1
        moveq   #0,%d2
        jsr     LVO_Open(%a6)
        move.l  %d0,(%a3)+
        dbra    %d4,1b
        move.l  %a4,%d1
        moveq   #0,%d2
        jsr     LVO_Open(%a6)
        move.w  %sr,%d7
        move.l  %d0,%d2
        move.l  -4(%a3),%d3
        moveq   #7,%d4
2:      move.l  -(%a3),%d1
        jsr     LVO_Close(%a6)
        dbra    %d4,2b
        rts

| LoadSeg of the name at A0: D2 the segment list BPTR; when not 0, the first segment's
| code is called (its D0 in D3) and the list is given back with UnLoadSeg (D4).
load_seg:
        movea.l HA_DOS_BASE(%a5),%a6
        move.l  %a0,%d1
        jsr     LVO_LoadSeg(%a6)
        move.l  %d0,%d2
        beq.s   9f
        lsl.l   #2,%d0
        movea.l %d0,%a2
        jsr     4(%a2)                  | the code follows the next-segment BPTR
        move.l  %d0,%d3
        move.l  %d2,%d1
        jsr     LVO_UnLoadSeg(%a6)
        move.l  %d0,%d4
9:      rts

| Asks the host to patch the routine `patched` (MOVE.W #imm,D0 / NOP becomes a call of
| patch_routine, which finds the immediate word in the capture area), then calls it.
| D2 result code, D3 places patched, D4 what `patched` answers now, A3 its address.
patch_and_run:
        move.l  #5,HA_PATCH_MAGIC(%a5)
        move.l  #patched,HA_PATCH_START(%a5)
        move.l  #patched_end-patched,HA_PATCH_LEN(%a5)
        move.l  #patch_table,HA_PATCH_TABLE(%a5)
        clr.b   HA_PATCH_NO_LWILD(%a5)
        clr.b   HA_PATCH_NO_WWILD(%a5)
        clr.b   HA_PATCH_MUST0(%a5)
        move.b  #1,HA_PATCH_EVERY(%a5)
        move.w  #0x5555,HA_PATCH_LMARK(%a5)
        move.w  #0x6666,HA_PATCH_WMARK(%a5)
        movea.l HA_FN_MODULE_PATCH(%a5),%a2
        jsr     (%a2)
        move.l  HA_PATCH_START(%a5),%d2
        move.l  HA_PATCH_LEN(%a5),%d3
        jsr     patched
        move.l  %d0,%d4
        lea     patched,%a3
        rts

| Calls `patched`, patched or not.
call_patched:
        jsr     patched
        rts

| Starts a note on the channel in D1: address, length, period and volume through the
| poke functions, then channel DMA on with DMAMask. A3 returns the sample address.
play_note:
        lea     sample,%a3
        move.l  %a3,%d0
        jsr     -252(%a5)               | PokeAdr
        moveq   #8,%d0
        jsr     -258(%a5)               | PokeLen
        move.w  #428,%d0
        jsr     -264(%a5)               | PokePer
        moveq   #48,%d0
        jsr     -270(%a5)               | PokeVol
        moveq   #1,%d0
        lsl.w   %d1,%d0
        move.w  %d0,%d1
        move.w  #0x8000,%d0
        jsr     -246(%a5)               | DMAMask
        rts

| Writes the timer word D0 and calls SetTimer through the negative table (D0 after in D2).
set_timer:
        move.w  %d0,HA_TIMER(%a5)
        jsr     -132(%a5)
        move.l  %d0,%d2
        rts

        .data
| The code the module patch rewrites, with its pattern table and patch routine. They
| sit in the data hunk, which player code may run as well, so that the code hunk
| holds instructions only.
| The routine: eight bytes, the first six replaced by a JSR.
patched:
        move.w  #0x1234,%d0
        nop
        rts
patched_end:

| Pattern table: one entry (pattern, N, routine), then the end mark.
patch_table:
        .word   pattern-patch_table, 2, patch_routine-patch_table
        .word   0
pattern:
        .word   0x303C, 0x6666, 0x4E71  | MOVE.W #<any>,D0 / NOP
capture:
        .word   0                       | the captured immediate lands here
patch_routine:
        move.w  capture,%d0
        addq.w  #1,%d0
        rts

sample:
        .byte   0, 40, 80, 120, 0, -40, -80, -120, 0, 40, 80, 120, 0, -40, -80, -120

        .bss
buffer:
        .space  64
handles:
        .space  36
