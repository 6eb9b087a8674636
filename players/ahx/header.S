| Player header and tag list of the AHX / HivelyTracker replay; the calls into the OS and the
| host are in players/runtime/.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_SUBSONGS
	C_PLAYER_FORMAT
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"AHX"
ep_creator:
	.asciz	"vorlo project: AHX and HivelyTracker (THX, HVL) replay"
	.even

	.text
