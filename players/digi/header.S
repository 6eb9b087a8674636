| The eight-channel plug-in's header and tag list (the OS and host calls: players/runtime/).
#include "player.h"
	C_PLAYER_TAGS_BEGIN
	C_PLAYER_FORMAT
	C_PLAYER_TAGS
	C_PLAYER_NAMES("EightChannel", "vorlo project: DigiBooster 1.x, Mod's Grave and FLT8 modules")
