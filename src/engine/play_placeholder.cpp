// Placeholders until the play commands exist.
#include <cstdio>

#include "vorlo/commands.h"

// Both commands just print a notice to stderr and return 1; a null player selects the auto
// wording.
int play_mode(Machine*, const char* player, const char*, double) {
    std::fputs(player ? "play: not available yet\n" : "auto: not available yet\n", stderr);
    return 1;
}
// Creates no file, and reads no argument except player, which is only tested for null.
int play_wav_mode(Machine*, const char* player, const char*, const char*, double) {
    std::fputs(player ? "play-wav: not available yet\n" : "auto-wav: not available yet\n", stderr);
    return 1;
}
