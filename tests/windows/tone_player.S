| A small player for comparing builds: a swept tone on channel 0 (left), a tone with a
| volume ramp on channel 1 (right), and the LED filter switched through CIA-A every 32
| interrupts. It plays whatever module it is given; the module is not read.
#include "player.h"

#define AUD0LCH 0xdff0a0
#define AUD0LCL 0xdff0a2
#define AUD0LEN 0xdff0a4
#define AUD0PER 0xdff0a6
#define AUD0VOL 0xdff0a8
#define AUD1LCH 0xdff0b0
#define AUD1LCL 0xdff0b2
#define AUD1LEN 0xdff0b4
#define AUD1PER 0xdff0b6
#define AUD1VOL 0xdff0b8
#define DMACON  0xdff096
#define CIAA_PRA 0xbfe001

        PLAYER_HEADER("WINTONE!", tags)

init:
        moveq   #0,%d0
        rts

init_sound:
        move.l  #wave,%d0
        swap    %d0
        move.w  %d0,AUD0LCH
        move.w  %d0,AUD1LCH
        swap    %d0
        move.w  %d0,AUD0LCL
        move.w  %d0,AUD1LCL
        move.w  #16,AUD0LEN
        move.w  #16,AUD1LEN
        move.w  #254,AUD0PER
        move.w  #428,AUD1PER
        move.w  #64,AUD0VOL
        move.w  #0,AUD1VOL
        move.w  #0x8203,DMACON          | DMAEN, AUD0EN, AUD1EN
        clr.w   tick
        moveq   #0,%d0
        rts

interrupt:
        move.w  tick,%d0
        addq.w  #1,%d0
        move.w  %d0,tick
        move.w  %d0,%d1
        andi.w  #63,%d1
        lsl.w   #2,%d1
        addi.w  #200,%d1
        move.w  %d1,AUD0PER             | period sweeps 200..452
        move.w  %d0,%d1
        andi.w  #63,%d1
        move.w  %d1,AUD1VOL             | volume ramps 0..63
        andi.w  #31,%d0
        bne.s   1f
        bchg    #1,CIAA_PRA             | LED filter off and on again
1:      moveq   #0,%d0
        rts

end_sound:
        move.w  #0x0003,DMACON
        rts

        .data
tags:
        .long   DTP_PlayerName, name
        .long   DTP_InitPlayer, init
        .long   DTP_InitSound, init_sound
        .long   DTP_Interrupt, interrupt
        .long   DTP_EndSound, end_sound
        .long   TAG_DONE, 0

name:   .asciz  "tone test"
        .even
tick:   .word   0
| 32 bytes: one cycle of a triangle wave.
wave:   .byte   0, 16, 32, 48, 64, 80, 96, 112, 127, 112, 96, 80, 64, 48, 32, 16
        .byte   0, -16, -32, -48, -64, -80, -96, -112, -127, -112, -96, -80, -64, -48, -32, -16
