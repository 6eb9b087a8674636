// The playback engine: reset the emulated Amiga, load a player and a module,
// start the player, render 48 kHz stereo float frames, stop the player.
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
// Fills n frames (left, right interleaved floats) and returns n; fewer, the frames made
// before it, once the player has failed (player_failed: then the caller ends the play
// with status 1, keeping what was rendered). With out null the frames run as they would
// (routines, timers, DMA passes, interrupts, channel positions) without being mixed.
uint32_t vorlo_render(Machine* m, float* out, uint32_t n);
void vorlo_stop_playback(Machine* m);

// Reads vorlo.conf next to the executable; missing file: defaults stay.
void config_load(Machine* m);
// Applies one configuration line (exposed for tests); unknown or malformed lines are ignored,
// and so is a numeric key whose value is not a number, with one line naming path, line
// number and key.
void config_apply_line(Machine* m, const char* line, const char* path = "vorlo.conf", uint32_t line_no = 1);

// Prints a player-supplied string (at most 64 bytes, printable ASCII only) to stdout.
void play_print_string(Machine* m, uint32_t addr);

// A module read into host memory and its player loaded, ready for vorlo_load_module_mem.
struct PlayLoad {
    uint8_t* module;  // malloc'd; the caller frees it
    uint32_t module_len;
    char player_path[1024];
    uint32_t entry;
};
// Resets the machine, reads the configuration and the module, chooses the player (or takes
// the given one), prints the format line (stdout or stderr) and loads the player.
// 0 on success; 1 after the failing step's message, with nothing left to free.
int play_load(Machine* m, const char* cmd, const char* player, const char* module, bool format_to_out,
              PlayLoad* L);
