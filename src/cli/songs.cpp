// Songs as the listener's commands open them: the loading lines of the developer commands
// kept off the screen where they would stand in the way, and a look ahead at the song's end.
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <io.h>
#define vorlo_dup _dup
#define vorlo_dup2 _dup2
#define vorlo_close _close
#else
#include <unistd.h>
#define vorlo_dup dup
#define vorlo_dup2 dup2
#define vorlo_close close
#endif

#include "vorlo/commands.h"
#include "vorlo/engine.h"
#include "vorlo/song.h"

namespace {

// The loading steps that report by their own names; a listener's command says its own name.
const char* const kStepNames[] = {"load_file: ", "hunk: ", "xpk: ", "lha: ", "pp20: ",
                                  "ptpack_convert: ", "mod_install: ", "deli_scan_tags: ",
                                  "deli_call: ", "deli_load_companion: "};

// line with a step's name at its start replaced by "<cmd>: ", and a file that cannot be
// opened told as "<cmd>: <file>: <reason>".
void put_line(const char* cmd, const char* line) {
    const char kCannotOpen[] = "load_file: cannot open ";
    if (std::strncmp(line, kCannotOpen, sizeof kCannotOpen - 1) == 0) {
        std::fprintf(stderr, "%s: %s", cmd, line + sizeof kCannotOpen - 1);
        return;
    }
    for (const char* step : kStepNames) {
        size_t n = std::strlen(step);
        if (std::strncmp(line, step, n) == 0) {
            std::fprintf(stderr, "%s: %s", cmd, line + n);
            return;
        }
    }
    std::fputs(line, stderr);
}

}  // namespace

int cli_open_song(Machine* m, const char* cmd, const char* file, int subsong, SongInfo* info,
                  CliChatter chatter) {
    std::FILE* tmp = std::tmpfile();
    if (!tmp) return song_open(m, cmd, file, subsong, info);
    std::fflush(stderr);
    int saved = vorlo_dup(2);
    vorlo_dup2(fileno(tmp), 2);
    int rc = song_open(m, cmd, file, subsong, info);
    std::fflush(stderr);
    vorlo_dup2(saved, 2);
    vorlo_close(saved);
    // The lines are read whole, however long the path in them, and the file's name in them
    // shown as messages show names, so that a newline in the name cannot split a line.
    std::rewind(tmp);
    std::string text, shown = cli_shown_name(file);
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, tmp)) > 0;) text.append(chunk, n);
    for (size_t at = 0; shown != file && (at = text.find(file, at)) != std::string::npos; at += shown.size())
        text.replace(at, std::strlen(file), shown);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    if (chatter == cli_chatter_all && !text.empty()) {
        for (size_t at = 0; at <= text.size();) {
            size_t nl = text.find('\n', at);
            if (nl == std::string::npos) nl = text.size();
            put_line(cmd, (text.substr(at, nl - at) + "\n").c_str());
            at = nl + 1;
        }
    } else if (rc && chatter == cli_chatter_failure) {
        // the failure's own line is the last one
        size_t nl = text.rfind('\n');
        std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
        if (!last.empty()) put_line(cmd, (last + "\n").c_str());
    }
    std::fclose(tmp);
    return rc;
}

bool cli_song_ends_within(Machine* probe, const char* file, int subsong, uint32_t loops,
                          uint64_t cap_frames, uint64_t* frames) {
    SongInfo info{};
    if (loops == 0 || cap_frames == 0) return false;
    if (cli_open_song(probe, "probe", file, subsong, &info, cli_chatter_none)) return false;
    bool ends = song_length(probe, cap_frames, frames, loops);
    vorlo_stop_playback(probe);
    return ends;
}
