| Player header and tag list of the MED replay; the calls into the OS and the host are in
| players/runtime/epcalls.S.
| The header must be the first thing of the first hunk: the host reads the tag-list pointer
| at offset 12.

#include "player.h"

	PLAYER_HEADER("EPPLAYER", ep_tags)

	.section .rodata
	.even
ep_tags:
	.long	DTP_PlayerName, ep_player_name
	.long	DTP_Creator, ep_creator
	.long	DTP_PlayerVersion, 0x01000000	| 1.0 (high byte major, low byte minor)
	.long	DTP_Check2, ep_check2
	.long	DTP_SubSongRange, ep_subsong_range
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"MED"
ep_creator:
	.asciz	"vorlo project: MED and OctaMED (MMD0-MMD3) replay"
	.even

	.text

| SubSongRange: D0 = first song, D1 = last song.
	.globl	ep_subsong_range
ep_subsong_range:
	jsr	med_last_song
	move.l	%d0,%d1
	moveq	#0,%d0
	rts
