// The playback engine: reset the emulated Amiga, load a player and a module,
// start the player, render 48 kHz stereo float frames, stop the player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vorlo/machine.h"

// The sound device's buffer when vorlo.conf sets none (audio_latency_ms).
inline constexpr int32_t kDefaultAudioLatencyUs = 50000;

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

// The range of the output gain setting, in dB.
inline constexpr float kGainMinDb = -60.0f, kGainMaxDb = 24.0f;
// Applies the listening settings to the machine: vorlo.conf beside the data directory, then
// the user's own (config_files), then the settings of the command line (config_override);
// a missing file keeps what was set before it.
void config_load(Machine* m);
// Applies one configuration line, "key = value" (a # starts a comment line). A line that is
// not of that form, an unknown key or a value the key does not take is ignored with one
// line "<op>: <path> line <n>: <reason>; the line is ignored" (op: config_load, or the
// command given to config_report). m may be null: the line is only checked.
void config_apply_line(Machine* m, const char* line, const char* path = "vorlo.conf", uint32_t line_no = 1);
// The configuration files in the order they are read: beside the data directory, then the
// user's ($XDG_CONFIG_HOME/vorlo/vorlo.conf, else $HOME/.config/vorlo/vorlo.conf). Returns
// 2, or 1 when no user file can be named (*user empty).
int config_files(std::string* data_side, std::string* user);
// A setting of the command line (key as in the file), applied by every later config_load
// after the files. 0, or 1 with the reason in why when the key or value is refused.
int config_override(const char* key, const char* value, char* why, size_t cap);
// Checks the configuration files now, with one warning line per bad line that starts with
// op; the loads after it print nothing more.
void config_report(const char* op);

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

// A whole-song run: the song played until the player has signalled its end `loops` times,
// or until a cap, with a fade over the last second before a cap and none at a real end.
inline constexpr uint64_t kSongDefaultCapFrames = 600 * uint64_t(kOutputRate);
inline constexpr uint32_t kSongFadeFrames = kOutputRate;
struct SongRun {
    uint32_t loops;        // passes to play; 0: no stop at a song end
    uint64_t cap_frames;   // 0: no cap
    uint64_t origin;       // frames_played when the run began
    uint32_t ends_origin;  // song_end_count when the run began
    uint64_t out;          // frames handed out so far
    bool ended;            // stopped at the player's song end
    bool capped;           // stopped at the cap
    bool failed;           // stopped because the player failed
    bool fade;             // fade toward the cap; off when the song is known to end before it
};
// Begins a run at the machine's current point; cap_frames 0 means no cap.
void song_begin(Machine* m, SongRun* r, uint32_t loops, uint64_t cap_frames);
// Renders at most n frames of the run into out and returns how many belong to it;
// 0 once the run is over (ended, capped or failed is then set). Without out the frames are
// fast-forwarded instead (seeking).
uint32_t song_next(Machine* m, SongRun* r, float* out, uint32_t n);
// Length of the first passes (one by default) in frames from a fast-forward of the started
// machine, at most limit frames; false when they did not end within the limit, or when a
// stop was requested (play_stop_requested) before they did.
bool song_length(Machine* m, uint64_t limit, uint64_t* frames, uint32_t passes = 1);

// What a listener is told about a started song.
struct SongInfo {
    char player_path[1024];
    char format[128];  // display name of the format, or of the player
    char title[64];    // "" when the format has none the host can read
    uint16_t subsong_min, subsong_max;
};
// Resets the machine, loads file with the player chosen for it and starts the subsong
// (< 0: the player's first). 0 on success; 1 after one line "<cmd>: <file>: <reason>"
// (or play_load's own); 2 when the subsong lies outside the player's range.
int song_open(Machine* m, const char* cmd, const char* file, int subsong, SongInfo* info);
// The title of a module where the host knows its format (the option string tells the
// tracker modules), printable ASCII only; "" when there is none.
void song_read_title(const char* epopt, const uint8_t* data, uint32_t len, char* title, size_t cap);
// The sample or instrument names of a module where the host knows its format (as for the
// title), printable ASCII each; empty when it knows none.
std::vector<std::string> song_read_names(const char* epopt, const uint8_t* data, uint32_t len);
// The one format line of a module, for info, the status line, -v and the developer commands:
// "<packer> (converted to ProTracker)" for a converted packed module, else the text the player
// gave for this module (VORLO_FormatName, once its InitPlayer has run), else the display name
// of the player's option string, else the player's name, else the player file's name.
void song_format_line(Machine* m, const char* packer, const char* player_path, char* out, size_t cap);
// "M:SS.mmm" of a frame count at 48000 Hz into buf (at least 24 bytes).
void song_format_time(uint64_t frames, char* buf, size_t cap);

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
