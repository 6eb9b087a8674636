// Entry points of the command-line commands; the dispatcher calls these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vorlo/song.h"
#include "vorlo/machine.h"
#include "vorlo/play.h"
#include "vorlo/tools.h"

// No arguments: the CPU smoke tests.
int smoke_tests(Machine* m);
// The smoke tests' register line: label, PC, SR, A7, USP, SSP.
void dump_state(Machine* m, const char* label);

// Paula self-tests.
int paula_audio_test(Machine* m, double seconds);
int cpu_paula_test(Machine* m, double seconds);
int paula_wav_test(Machine* m, const char* out_path, double seconds);

// Command-line dispatch (everything after the table build and the Machine allocation).
int cli_dispatch(Machine* m, int argc, char** argv);
// Number reading of the command line.
double cli_seconds(const char* s);
uint32_t cli_uint(const char* s);

// The listener's commands: their options follow the GNU conventions (--name=value and
// --name value, -- ends the options, options and files in any order).
struct ListenOptions {
    uint32_t loops = 1;            // passes of the song; 0 forever
    uint64_t cap_frames = kSongDefaultCapFrames;  // cap per song; 0 none
    bool max_given = false;
    int subsong = -1;              // -1: the player's first
    bool all_subsongs = false;
    const char* out = nullptr;     // render -o
    const char* out_dir = nullptr; // render --out-dir
    bool force = false;
    bool flac = false;             // render --format flac
    int jobs = 0;                  // render -j; 0: one per core
    bool recursive = false;        // listen -r
    bool shuffle = false;
    bool verbose = false;
    bool quiet = false;            // listen -q: errors only
    uint64_t start_frames = 0;     // listen --start
    int nfiles = 0;
    char** files = nullptr;        // operands, in argv's storage
};
// Reads the options of command cmd ("info", "render", "listen") from argv[first..argc).
// 0 ready; 2 after one line naming a wrong option; 3 after --help printed (status 0).
int cli_listen_options(const char* cmd, int argc, char** argv, int first, ListenOptions* o);
// What opening a song may print of the loading lines on standard error.
enum CliChatter { cli_chatter_all, cli_chatter_failure, cli_chatter_none };
struct SongInfo;
// song_open with the loading lines kept as asked (a failure's last line, or nothing).
int cli_open_song(Machine* m, const char* cmd, const char* file, int subsong, SongInfo* info,
                  CliChatter chatter);
// True when `loops` passes of the song end by themselves within cap_frames (their length into
// *frames), from a fast-forward on the probe machine; then a run needs no fade.
bool cli_song_ends_within(Machine* probe, const char* file, int subsong, uint32_t loops,
                          uint64_t cap_frames, uint64_t* frames);
// A file name as a message shows it: control characters (a newline in a name) written as
// \n, \t or \xNN, so that a name never splits a line.
std::string cli_shown_name(const char* path);
// The files of the operands in order: a file as given; a directory's files in name order,
// with its subdirectories' when recursive. Every directory is walked once, however it is
// reached (by device and inode), so symbolic links that loop end. take (may be null) keeps
// or drops the files found in directories. A directory that cannot be read gets the line
// "<cmd>: <dir>: <reason>". *empty (may be null) names the first directory operand that
// gave no file, "" when there is none.
void cli_collect_files(const char* cmd, char* const* operands, int n, bool recursive,
                       bool (*take)(const std::string& name), std::vector<std::string>* files,
                       std::string* empty);
int cmd_info(Machine* m, const ListenOptions& o);
int cmd_render(Machine* m, const ListenOptions& o);
int cmd_listen(Machine* m, const ListenOptions& o);
// The formats the players of eagleplayer.conf serve, with their file-name parts; 0, or 1
// after one line when the file cannot be read.
int cmd_list_formats();
// vorlo convert [-o OUT] [--force] FILE...: the options and files from argv[first..argc);
// 0 when every file was converted, 1 after a line for each that was not, 2 for wrong options.
int cmd_convert(int argc, char** argv, int first);
// The version of this program, from the build.
const char* cli_version();
