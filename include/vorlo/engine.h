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

// Frames of a duration in seconds for the commands that take one: seconds x 48000 truncated
// toward zero. 0 with *frames set; 1 after one line "<op>: ..." when the duration is not a
// number, infinite, negative or longer than a 32-bit frame count holds.
int play_frames_for(const char* op, double seconds, uint32_t* frames);

// 0 when out_path may be written: it does not exist yet or is another file than the module
// and the player (the same device and inode; on Windows the same volume and file index).
// 1 after "<op>: <out_path> is the module <module>; nothing written" (or the player).
// A null module or player is not compared.
int play_check_output(const char* op, const char* out_path, const char* module, const char* player);

// Signal handling for the whole of a command that plays or renders: Ctrl-C and SIGTERM only
// ask it to stop (play_stop_requested); a closed pipe on standard output or error and the
// file-size limit make writes fail instead of ending the process before its WAV file is
// complete. play_signals_end restores the handlers and, when a stop signal came, ends the
// program as that signal ends it.
struct PlaySignals {
    void (*old_int)(int);
    void (*old_term)(int);
    void (*old_pipe)(int);
    void (*old_xfsz)(int);
};
void play_signals_begin(PlaySignals* s);
bool play_stop_requested();
void play_signals_end(const PlaySignals* s);
