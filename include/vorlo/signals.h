// What the play and render commands share around a run (src/engine/play.cpp): durations
// given in seconds, the check that an output is not an input, and the stop signals.
#pragma once

#include <cstdint>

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
// The stop signal that came (SIGINT or SIGTERM), 0 while none.
int play_stop_signal();
void play_signals_end(const PlaySignals* s);
