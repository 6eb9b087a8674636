| A player for the inspection and tracing commands. Every start routine appends
| "moveq #n,d1" to a log in chip memory (n: 1 Config, 2 Check2, 3 ExtLoad,
| 4 InitPlayer, 5 SubSongRange, 6 InitSound), so that disasm-chip lists the
| order in which they ran. InitPlayer starts channel 0; Interrupt changes its
| volume on every tick. Config, Check2, ExtLoad and InitPlayer lie below
| entry + 0x100, SubSongRange, InitSound and the log routine above it.
#include "player.h"

#define CHIP_LOG 0xf0000        /* the log of start routines */
#define LOG_PTR  0xf00fc        /* where the next word goes; 0 before the first */

        PLAYER_HEADER("TOOLTEST", tags)

config:
        moveq   #1,%d1
        bra.w   log_routine

check2:
        moveq   #2,%d1
        bra.w   log_routine

ext_load:
        moveq   #3,%d1
        bra.w   log_routine

init:
        move.w  #64,0xdff0a8            | AUD0VOL
        move.w  #428,0xdff0a6           | AUD0PER
        move.l  #0x10000,0xdff0a0       | AUD0LC
        move.w  #100,0xdff0a4           | AUD0LEN
        move.w  #0x8201,0xdff096        | DMACON: DMAEN, channel 0
        moveq   #4,%d1
        bra.w   log_routine

interrupt:
        lea     volume,%a0
        addq.w  #1,(%a0)
        move.w  (%a0),%d0
        and.w   #63,%d0
        move.w  %d0,0xdff0a8
        moveq   #0,%d0
        rts

        .space  256                     | keeps the rest above entry + 0x100

subsongs:
        moveq   #5,%d1
        bsr.w   log_routine
        move.l  #0x00020005,%d0         | the host keeps the low word
        rts

init_sound:
        moveq   #6,%d1
        bra.w   log_routine

| Appends the word 0x7200 + d1 to the log; d0 = 0.
log_routine:
        movea.l LOG_PTR,%a0
        cmpa.w  #0,%a0
        bne.s   1f
        lea     CHIP_LOG,%a0
1:      move.w  %d1,%d0
        or.w    #0x7200,%d0
        move.w  %d0,(%a0)+
        move.l  %a0,LOG_PTR
        moveq   #0,%d0
        rts

        .data
volume: .word   0
tags:
        .long   DTP_PlayerName, name
        .long   DTP_Creator, creator
        .long   DTP_Config, config
        .long   DTP_Check2, check2
        .long   DTP_ExtLoad, ext_load
        .long   DTP_InitPlayer, init
        .long   DTP_SubSongRange, subsongs
        .long   DTP_InitSound, init_sound
        .long   DTP_Interrupt, interrupt
        .long   0x12344142, 0x00200000  | chars 'AB', no name, a value outside the player window
        .long   0x80000102, zero_byte   | unprintable chars; the value points at a 0 byte
        .long   TAG_DONE, 0
        .long   DTP_InitPlayer, 0       | after the end: never listed

name:      .asciz "Tools test player with a name longer than forty characters"
creator:   .asciz "vorlo"
zero_byte: .byte 0
