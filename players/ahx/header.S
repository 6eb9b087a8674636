| Player header and tag list of the AHX / HivelyTracker replay; the calls into the OS and the
| host are in players/runtime/epcalls.S.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	.long	DTP_SubSongRange, ep_subsong_range
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"AHX"
ep_creator:
	.asciz	"vorlo project: AHX and HivelyTracker replay"
	.even

	.text

| SubSongRange: D0 = first song, D1 = last song.
	.globl	ep_subsong_range
ep_subsong_range:
	jsr	ahx_last_subsong
	move.l	%d0,%d1
	moveq	#0,%d0
	rts
