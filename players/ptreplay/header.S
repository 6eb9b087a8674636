| Player header and tag list of the ProTracker replay.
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
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"ProTracker"
ep_creator:
	.asciz	"vorlo project: four-channel ProTracker/Soundtracker replay"
	.even

	.text

| The calls into the OS and the host are in players/runtime/epcalls.S.
