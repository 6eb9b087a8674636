| Player header and tag list of the ProTracker replay.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_SUBSONGS
	C_PLAYER_FORMAT
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"ProTracker"
ep_creator:
	.asciz	"vorlo project: four-channel ProTracker/Soundtracker replay"
	.even

	.text

| The calls into the OS and the host are in players/runtime/epcalls.S.
