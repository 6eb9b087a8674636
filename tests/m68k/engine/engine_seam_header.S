| Tag list of the seam test player (engine_seam.c).
#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_SUBSONGS
	C_PLAYER_FORMAT
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"SeamTest"
ep_creator:
	.asciz	"vorlo tests"
	.even

	.text
