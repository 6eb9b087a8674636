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
// Fills all n frames (left, right interleaved floats).
void vorlo_render(Machine* m, float* out, uint32_t n);
void vorlo_stop_playback(Machine* m);

// Reads vorlo.conf next to the executable; missing file: defaults stay.
void config_load(Machine* m);
// Applies one configuration line (exposed for tests); unknown or malformed lines are ignored.
void config_apply_line(Machine* m, const char* line);

// Prints a player-supplied string (at most 64 bytes, printable ASCII only) to stdout.
void play_print_string(Machine* m, uint32_t addr);

// How the player of a module was chosen.
enum PlayChoice : int {
    play_choice_given = 0,    // named on the command line
    play_choice_name = 1,     // by a name rule of eagleplayer.conf
    play_choice_content = 2,  // by the check routines of the configured players
};

// A module read into host memory and its player loaded, ready for vorlo_load_module_mem.
struct PlayLoad {
    uint8_t* module;  // malloc'd; the caller frees it
    uint32_t module_len;
    char player_path[1024];
    uint32_t entry;
    PlayChoice choice;
    // The name the module went by for the name rules and the option string: the module
    // path, or for a container suffix the path with the LHA member's name in place of the
    // file name, or with the suffix cut (song.mod.xpk: song.mod).
    char name[1024];
    const char* container;  // what the module was unpacked from (LoadInfo), "" for none
};

// Asks each player of eagleplayer.conf, in its order and each on a freshly reset machine
// of its own, whether it takes the module: its check routines (Check2, Check1, EP_Check3 ..
// EP_Check8, those it has) run with the module installed under module_name, and the first
// player one of whose checks returns 0 wins. Writes that player's path (1024 characters)
// and returns 1, or returns 0 when none accepts (or no machine can be had).
int probe_player(const uint8_t* module, uint32_t len, const char* module_name, char* player_path);
// Resets the machine, reads the configuration and the module (unpacked), chooses the player
// (or takes the given one: L->choice says which way), prints the format line (stdout or
// stderr) and loads the player. The player is chosen by the name rules of eagleplayer.conf
// applied to L->name, or when none fits by probe_player; either way "<cmd>: <module> ->
// <player path>" goes to stderr. 0 on success; 1 after the failing step's message, with
// nothing left to free.
int play_load(Machine* m, const char* cmd, const char* player, const char* module, bool format_to_out,
              PlayLoad* L);
