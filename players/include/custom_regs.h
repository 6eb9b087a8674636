/* The custom chip registers and the CIA bits that players and the host both name: players (C
 * and assembler through the preprocessor) write them, the chipset emulation decodes them.
 *
 * VORLO_U(n) is n as an unsigned constant in C and C++ and plain n in assembler. */
#ifndef VORLO_CUSTOM_REGS_H
#define VORLO_CUSTOM_REGS_H

#ifdef __ASSEMBLER__
#define VORLO_U(n) n
#else
#define VORLO_U(n) n##u
#endif

/* Custom chip registers: offsets from CUSTOM_BASE. Audio channel c has its registers at
 * REG_AUD0 + REG_AUD_STRIDE * c + REG_AUDLC ... REG_AUDDAT. */
#define CUSTOM_BASE VORLO_U(0xDFF000)
#define REG_DMACONR VORLO_U(0x002)
#define REG_VPOSR VORLO_U(0x004)
#define REG_VHPOSR VORLO_U(0x006)
#define REG_ADKCONR VORLO_U(0x010)
#define REG_INTENAR VORLO_U(0x01C)
#define REG_INTREQR VORLO_U(0x01E)
#define REG_DMACON VORLO_U(0x096)
#define REG_INTENA VORLO_U(0x09A)
#define REG_INTREQ VORLO_U(0x09C)
#define REG_ADKCON VORLO_U(0x09E)
#define REG_AUD0 VORLO_U(0x0A0)
#define REG_AUD_STRIDE VORLO_U(0x10)
#define REG_AUD_END VORLO_U(0x0E0)
#define REG_AUDLC VORLO_U(0x0)        /* long: LCH, then LCL at +2 */
#define REG_AUDLEN VORLO_U(0x4)
#define REG_AUDPER VORLO_U(0x6)
#define REG_AUDVOL VORLO_U(0x8)
#define REG_AUDDAT VORLO_U(0xA)

/* DMACON bits. */
#define DMAF_SETCLR VORLO_U(0x8000)
#define DMAF_MASTER VORLO_U(0x0200)
#define DMAF_AUDIO VORLO_U(0x000F)

/* CIA-A port A: bit 1 switches the LED filter off when set. */
#define CIAA_PRA_ADDR VORLO_U(0xBFE001)
#define CIAA_LED_BIT VORLO_U(0x02)

#endif
