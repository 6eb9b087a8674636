// Reading a module and choosing and loading its player (src/engine/load.cpp, probe.cpp).
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorlo/machine.h"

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
    // file name, or with the suffix cut (song.mod.xpk: song.mod), or for a converted packed
    // module the directory with ptpack_module_name; the player is handed this path. As long
    // as the longest path the system opens.
    char name[4096];
    const char* container;  // what the module was unpacked from (LoadInfo), "" for none
    const char* packer;     // the packer a converted module was packed with, null for none
};

// Asks each player of eagleplayer.conf, in its order and each on a freshly reset machine
// of its own, whether it takes the module: its check routines (Check2, Check1, EP_Check3 ..
// EP_Check8, those it has) run with the module installed under module_name, and the first
// player one of whose checks returns 0 wins. Writes that player's path (1024 characters)
// and returns 1, or returns 0 when none accepts (or no machine can be had).
int probe_player(const uint8_t* module, uint32_t len, const char* module_name, char* player_path);
// Resets the machine, reads the configuration and the module (unpacked), chooses the player
// (or takes the given one: L->choice says which way) and loads the player. The player is chosen by the name rules of eagleplayer.conf
// applied to L->name, or when none fits by probe_player; either way "<cmd>: <module> ->
// <player path>" goes to stderr. 0 on success; 1 after the failing step's message, with
// nothing left to free.
int play_load(Machine* m, const char* cmd, const char* player, const char* module, PlayLoad* L);
// The developer commands' format line of a started module: "format: " and the one format line
// (song_format_line), then the option string in brackets where the player was given one.
void play_print_format(Machine* m, const PlayLoad& L, FILE* out);
