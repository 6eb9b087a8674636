| Player header and tag list of the MED replay; the calls into the OS and the host are in
| players/runtime/epcalls.S.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_SUBSONGS
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"MED"
ep_creator:
	.asciz	"vorlo project: MED and OctaMED (MMD0-MMD3) replay"
	.even

	.text
