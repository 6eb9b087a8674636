| A player whose tag list holds every tag the host's scan uses, plus pairs it
| ignores (TAG_MORE, TAG_SKIP, an unknown id) and a second Interrupt tag.
#include "player.h"

        PLAYER_HEADER("TAGTEST!", tags)

init:       rts
endp:       rts
init_sound: rts
end_sound:  rts
intr_1:     rts
intr_2:     rts
check1:     rts
check2:     rts
config:     rts
ext_load:   rts
start_int:  rts
stop_int:   rts
volume:     rts
balance:    rts
amplifier:  rts
voices:     rts
subsongs:   rts

        .data
tags:
        .long   DTP_RequestDTVersion, 0x00010017
        .long   DTP_PlayerVersion, 0x00020005
        .long   DTP_PlayerName, name
        .long   DTP_Creator, creator
        .long   DTP_Check1, check1
        .long   DTP_Check2, check2
        .long   DTP_ExtLoad, ext_load
        .long   DTP_Interrupt, intr_1
        .long   2, 0                        | TAG_MORE: not followed
        .long   DTP_Config, config
        .long   3, 5                        | TAG_SKIP: skips nothing
        .long   DTP_SubSongRange, subsongs
        .long   DTP_InitPlayer, init
        .long   DTP_EndPlayer, endp
        .long   DTP_InitSound, init_sound
        .long   DTP_EndSound, end_sound
        .long   DTP_StartInt, start_int
        .long   DTP_StopInt, stop_int
        .long   DTP_Volume, volume
        .long   DTP_Balance, balance
        .long   DTP_HostBase, host_ptr_31
        .long   EP_Voices, voices
        .long   EP_Flags, 0x00001234
        .long   EP_InitAmplifier, amplifier
        .long   EP_EagleBase, host_ptr_eagle
        .long   0x80004499, 0x77777777      | an id the scan does not know
        .long   DTP_Interrupt, intr_2       | a later pair overwrites
        .long   TAG_DONE, 0
        .long   DTP_InitPlayer, 0x00ABCDEF  | after the end: never read

host_ptr_31:    .long 0
host_ptr_eagle: .long 0
name:           .asciz "tag test"
creator:        .asciz "vorlo tests"
