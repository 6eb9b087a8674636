| The DigiBooster plug-in's header and tag list (the OS and host calls: players/runtime/).
#include "player.h"
	C_PLAYER_TAGS_BEGIN
	C_PLAYER_FORMAT
	C_PLAYER_TAGS
	C_PLAYER_NAMES("DigiBooster", "vorlo project: DigiBooster 1.x modules of 1 to 8 channels")
