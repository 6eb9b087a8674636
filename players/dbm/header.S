| The DigiBooster Pro plug-in's header and tag list (the OS and host calls: players/runtime/).
#include "player.h"
	C_PLAYER_TAGS_BEGIN
	C_PLAYER_FORMAT
	C_PLAYER_SUBSONGS
	C_PLAYER_TAGS
	C_PLAYER_NAMES("DigiBoosterPro", "vorlo project: DigiBooster Pro (DBM0) modules")
