| A player header whose tag-list pointer is 0.
#include "player.h"

        PLAYER_HEADER("NOTAGS!!", 0)
        rts
