| Player header and tag list of the Oktalyzer replay; the calls into the OS and the host are in
| players/runtime/epcalls.S.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_FORMAT
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"Oktalyzer"
ep_creator:
	.asciz	"vorlo project: Oktalyzer modules of 4 to 8 channels"
	.even

	.text
