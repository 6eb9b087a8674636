// The playback engine: reset the emulated Amiga, load a player and a module,
// start the player, render 48 kHz stereo float frames, stop the player. Beside it, by what
// their sources do: config.h (the listening settings), load.h (reading a module and
// choosing and loading its player), song.h (whole-song runs, lengths, what a listener is
// told), signals.h (durations, output checks and the stop signals of the play commands).
#pragma once

#include <cstdint>

#include "vorlo/machine.h"

void vorlo_reset(Machine* m);
// The player's entry address, 0 on failure.
uint32_t vorlo_load_player_mem(Machine* m, const uint8_t* data, uint32_t len);
// 0 on success, 1 when the module cannot be installed.
int vorlo_load_module_mem(Machine* m, const uint8_t* data, uint32_t len, const char* player_path,
                          const char* module_path);
// 0, or 1 when the module was neither recognised nor initialised.
int vorlo_start_playback(Machine* m);
// The same, with the subsong chosen (subsong < 0: the player's first). Sets subsong_min and
// subsong_max from the player's range; 2 when subsong lies outside it.
int vorlo_start_subsong(Machine* m, int subsong);
// Fills n frames (left, right interleaved floats) and returns n; fewer, the frames made
// before it, once the player has failed (player_failed: then the caller ends the play
// with status 1, keeping what was rendered). With out null the frames run as they would
// (routines, timers, DMA passes, interrupts, channel positions) without being mixed.
uint32_t vorlo_render(Machine* m, float* out, uint32_t n);
// Runs the player's timeline by n frames (its routines, timers, DMA passes and audio
// interrupts as a render would) without keeping any samples.
void vorlo_fast_forward(Machine* m, uint64_t n);
void vorlo_stop_playback(Machine* m);
