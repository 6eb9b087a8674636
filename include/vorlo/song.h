// Whole-song runs (song ends, loops, the cap and its fade), song lengths, and what a listener
// is told about a started song: format line, title, names, subsongs (src/engine/song.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vorlo/machine.h"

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
