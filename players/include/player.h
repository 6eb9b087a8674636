/* Player plug-in header, tag ids and system offsets, for C and for assembler
 * sources run through the preprocessor (.S).
 *
 * A player's first hunk starts with its header:
 *     MOVEQ #-1,D0; RTS; 8 bytes of id text; long pointer to the tag list.
 * The linker script puts the section .entry first in the code hunk.
 *
 * Assembler:   PLAYER_HEADER("ID_TEXT_", tags)
 *              tags: .long DTP_InitPlayer, init, ..., TAG_DONE
 * C:           PLAYER_HEADER_C("ID_TEXT_", tags);
 *              static const struct player_tag tags[] = {{DTP_InitPlayer, init}, ..., {TAG_DONE, 0}};
 */
#ifndef VORLO_PLAYER_H
#define VORLO_PLAYER_H

#include "hostarea.h"

#define TAG_DONE 0
#define DTP_TAGBASE 0x80004454

#define DTP_RequestDTVersion (DTP_TAGBASE + 2)
#define DTP_RequestV37 (DTP_TAGBASE + 3)
#define DTP_PlayerVersion (DTP_TAGBASE + 4)
#define DTP_PlayerName (DTP_TAGBASE + 5)
#define DTP_Creator (DTP_TAGBASE + 6)
#define DTP_Check1 (DTP_TAGBASE + 7)
#define DTP_Check2 (DTP_TAGBASE + 8)
#define DTP_ExtLoad (DTP_TAGBASE + 9)
#define DTP_Interrupt (DTP_TAGBASE + 10)
#define DTP_Stop (DTP_TAGBASE + 11)
#define DTP_Config (DTP_TAGBASE + 12)
#define DTP_UserConfig (DTP_TAGBASE + 13)
#define DTP_SubSongRange (DTP_TAGBASE + 14)
#define DTP_InitPlayer (DTP_TAGBASE + 15)
#define DTP_EndPlayer (DTP_TAGBASE + 16)
#define DTP_InitSound (DTP_TAGBASE + 17)
#define DTP_EndSound (DTP_TAGBASE + 18)
#define DTP_StartInt (DTP_TAGBASE + 19)
#define DTP_StopInt (DTP_TAGBASE + 20)
#define DTP_Volume (DTP_TAGBASE + 21)
#define DTP_Balance (DTP_TAGBASE + 22)
#define DTP_HostBase (DTP_TAGBASE + 31) /* data: address that receives the host area */
#define EP_Voices (DTP_TAGBASE + 254)
#define EP_Flags (DTP_TAGBASE + 266)
#define EP_InitAmplifier (DTP_TAGBASE + 287)
#define EP_EagleBase (DTP_TAGBASE + 294) /* data: address that receives the host area */

/* Library offsets (JSR off(A6)). */
#define LVO_AllocMem (-198)
#define LVO_FreeMem (-210)
#define LVO_SetIntVector (-162)
#define LVO_AddIntServer (-168)
#define LVO_Cause (-180)
#define LVO_OldOpenLibrary (-408)
#define LVO_CloseLibrary (-414)
#define LVO_OpenResource (-498)
#define LVO_TypeOfMem (-534)
#define LVO_OpenLibrary (-552)
#define LVO_Lock (-84)     /* dos.library */
#define LVO_UnLock (-90)
#define LVO_Open (-30)
#define LVO_Close (-36)
#define LVO_Read (-42)
#define LVO_Seek (-66)
#define LVO_Lock (-84)
#define LVO_UnLock (-90)
#define LVO_LoadSeg (-150)
#define LVO_UnLoadSeg (-156)
#define LVO_OptionQuery (-24)
#define LVO_AddICRVector (-6)
#define LVO_RemICRVector (-12)
#define LVO_AbleICR (-18)
#define LVO_SetICR (-24)

/* The exec Interrupt structure: data and code pointers. */
#define IS_DATA 14
#define IS_CODE 18

#ifdef __ASSEMBLER__

#define PLAYER_HEADER(id8, taglist) \
        .section .entry,"a" ;       \
        moveq   #-1,%d0 ;           \
        rts ;                       \
        .ascii  id8 ;               \
        .long   taglist ;           \
        .text

/* The start of the tag list of a player written in C, with its header (the first thing of the
 * first hunk: the host reads the tag-list pointer at offset 12): the name, creator, version 1.0
 * and check routine (ep_player_name, ep_creator, ep_check2). The player's own tags follow, then
 * C_PLAYER_TAGS. */
#define C_PLAYER_TAGS_BEGIN                        \
        PLAYER_HEADER("EPPLAYER", ep_tags) ;       \
        .section .rodata ;                         \
        .even ;                                    \
ep_tags: ;                                         \
        .long   DTP_PlayerName, ep_player_name ;   \
        .long   DTP_Creator, ep_creator ;          \
        .long   DTP_PlayerVersion, 0x01000000 ;    \
        .long   DTP_Check2, ep_check2

/* The end of the tag list of a player written in C on the plug-in runtime (eplib.h): its
 * routines for the player's and the sound's life and the CIA-B timer (runtime/ciatimer.c),
 * the address that receives the host area (runtime/epcalls.S), TAG_DONE. */
#define C_PLAYER_TAGS                              \
        .long   DTP_InitPlayer, ep_init_player ;   \
        .long   DTP_EndPlayer, ep_end_player ;     \
        .long   DTP_InitSound, ep_init_sound ;     \
        .long   DTP_EndSound, ep_end_sound ;       \
        .long   DTP_StartInt, ep_start_int ;       \
        .long   DTP_StopInt, ep_stop_int ;         \
        .long   EP_EagleBase, ep_eagle_base ;      \
        .long   TAG_DONE, 0

/* Optional tags of a player written in C, between C_PLAYER_TAGS_BEGIN and C_PLAYER_TAGS:
 * its subsongs 0 .. ep_last_subsong() (eplib.h), and the format line and title texts its
 * InitPlayer fills (ep_format_name, ep_song_title). */
#define C_PLAYER_SUBSONGS                          \
        .long   DTP_SubSongRange, ep_subsongs
/* The name and creator texts of the tag list, after C_PLAYER_TAGS. */
#define C_PLAYER_NAMES(name, creator)              \
ep_player_name: ;                                  \
        .asciz  name ;                             \
ep_creator: ;                                      \
        .asciz  creator ;                          \
        .even ;                                    \
        .text
#define C_PLAYER_FORMAT                            \
        .long   VORLO_FormatName, ep_format_name ; \
        .long   VORLO_SongTitle, ep_song_title

#else

struct player_header {
    unsigned short moveq_m1_d0; /* 0x70FF */
    unsigned short rts;         /* 0x4E75 */
    char id[8];
    const void* tags;
};

struct player_tag {
    unsigned long id;
    const void* data;
};

#define PLAYER_HEADER_C(id8, taglist)                                             \
    __attribute__((section(".entry"), used)) static const struct player_header \
        player_header_ = {0x70FF, 0x4E75, id8, taglist}

#endif

#endif
