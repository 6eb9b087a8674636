| Player header and tag list of the Future Composer replay; the calls into the OS and the host
| are in players/runtime/.

#include "player.h"

	C_PLAYER_TAGS_BEGIN
	C_PLAYER_FORMAT
	C_PLAYER_TAGS

ep_player_name:
	.asciz	"FutureComposer"
	.even
ep_creator:
	.asciz	"vorlo project: Future Composer 1.0-1.4 songs"
	.even
