| Player header and tag list of the TFMX replay; the calls into the OS and the host are in
| players/runtime/.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_SUBSONGS
	C_PLAYER_FORMAT
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"TFMX"
ep_creator:
	.asciz	"vorlo project: TFMX 1.5, TFMX Pro and 7-voice replay"
	.even

	.text
