/* The host area (the structure a player finds in A5), named once for both sides: the player
 * plug-ins (C and assembler through the preprocessor) and the host (include/vorlo/host_area.h
 * includes this file). The custom chip registers are in custom_regs.h. */
#ifndef VORLO_HOSTAREA_H
#define VORLO_HOSTAREA_H

#include "custom_regs.h"

/* Offsets from the start of the host area. */
#define HA_DOS_BASE VORLO_U(4)
#define HA_INTUITION_BASE VORLO_U(8)
#define HA_GRAPHICS_BASE VORLO_U(12)
#define HA_DIR_PTR VORLO_U(24)        /* long: directory string of the module */
#define HA_FILE_PTR VORLO_U(28)       /* long: file-name string of the module */
#define HA_PATH_PTR VORLO_U(32)       /* long: path buffer the string functions build */
#define HA_MODULE_ADDR VORLO_U(36)    /* long: the module in chip RAM */
#define HA_MODULE_LEN VORLO_U(40)     /* long: its length in bytes */
#define HA_SUBSONG VORLO_U(44)        /* word: the subsong to play */
#define HA_VOLUME VORLO_U(46)
#define HA_BALANCE_L VORLO_U(48)
#define HA_BALANCE_R VORLO_U(50)
#define HA_QUIET VORLO_U(52)          /* word: nonzero while the host fast-forwards and
                                            needs no sound; software mixers may skip mixing */
#define HA_TIMER VORLO_U(54)          /* word: CIA timer value SetTimer converts */
#define HA_FPTR VORLO_U(56)           /* first of the positive function pointers */
#define HA_CLEARED VORLO_U(140)       /* bytes cleared at the start of the area */
#define HA_VOICE_MASK VORLO_U(326)
#define HA_VOICE_VOL VORLO_U(328)     /* four words from here */

/* The positive function pointers: HA_FPTR + 4 * n. */
#define HA_FN_GET_LIST_DATA (HA_FPTR + VORLO_U(0))  /* D0 = index: A0 = address, D0 = length */
#define HA_FN_LOAD_FILE (HA_FPTR + VORLO_U(4))      /* the path buffer's file: D0 = 0 when loaded */
#define HA_FN_COPY_DIR (HA_FPTR + VORLO_U(8))       /* appends the module's directory */
#define HA_FN_COPY_FILE (HA_FPTR + VORLO_U(12))     /* appends the module's file name */
#define HA_FN_COPY_STRING (HA_FPTR + VORLO_U(16))   /* appends the string at A0 */
#define HA_FN_SONG_END (HA_FPTR + VORLO_U(36))
#define HA_FN_CUT_SUFFIX (HA_FPTR + VORLO_U(40))
#define HA_FN_SET_TIMER (HA_FPTR + VORLO_U(44))
#define HA_FN_MODULE_PATCH (HA_FPTR + VORLO_U(120))

/* Parameter block of the module patch function. */
#define HA_PATCH_MAGIC VORLO_U(290)      /* long, must be 5 */
#define HA_PATCH_START VORLO_U(294)      /* long in: area start; out: result code */
#define HA_PATCH_LEN VORLO_U(298)        /* long in: area length; out: places patched */
#define HA_PATCH_TABLE VORLO_U(302)      /* long: pattern table */
#define HA_PATCH_NO_LWILD VORLO_U(306)   /* byte: 0 = long wildcard active */
#define HA_PATCH_NO_WWILD VORLO_U(307)   /* byte: 0 = word wildcard active */
#define HA_PATCH_MUST0 VORLO_U(308)      /* byte: must be 0 */
#define HA_PATCH_EVERY VORLO_U(309)      /* byte: patch every match of an entry */
#define HA_PATCH_LMARK VORLO_U(310)      /* word: long-wildcard marker */
#define HA_PATCH_WMARK VORLO_U(312)      /* word: word-wildcard marker */

/* Tags of our own beside the DeliTracker and EaglePlayer ones, at a base of their own. Their
 * data is the address of a NUL-terminated text of at most 63 characters that the player fills
 * in its InitPlayer routine: the format line (say "TFMX Pro") and the song's title. */
#define VORLO_TAGBASE VORLO_U(0x80564F00)
#define VORLO_FormatName (VORLO_TAGBASE + VORLO_U(1))
#define VORLO_SongTitle (VORLO_TAGBASE + VORLO_U(2))
#define VORLO_TEXT_MAX VORLO_U(64)

#endif
