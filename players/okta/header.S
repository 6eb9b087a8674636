| The Oktalyzer plug-in's header and tag list (the OS and host calls: players/runtime/).
#include "player.h"
	C_PLAYER_TAGS_BEGIN
	C_PLAYER_FORMAT
	C_PLAYER_TAGS
	C_PLAYER_NAMES("Oktalyzer", "vorlo project: Oktalyzer modules of 4 to 8 channels")
