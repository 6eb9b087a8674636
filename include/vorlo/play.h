// The developer play commands of the engine (src/engine/play.cpp): playing a module through
// the sound device or into a WAV file with the diagnostics of the playback.
#pragma once

#include "vorlo/machine.h"

// Play commands; player may be null (automatic choice); seconds < 0 plays until interrupted.
int play_mode(Machine* m, const char* player, const char* module, double seconds);
int play_wav_mode(Machine* m, const char* player, const char* module, const char* out_path,
                  double seconds);
