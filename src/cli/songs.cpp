// Songs as the listener's commands open them: the loading lines of the developer commands
// kept off the screen where they would stand in the way, and a look ahead at the song's end.
#include <cstdio>
#include <cstring>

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

namespace {

// The loading steps that report by their own names; a listener's command says its own name.
const char* const kStepNames[] = {"load_file: ", "hunk: ", "xpk: ", "lha: ", "pp20: ",
                                  "ptpack_convert: ", "mod_install: ", "deli_scan_tags: ",
                                  "deli_call: ", "deli_load_companion: "};

// line with a step's name at its start replaced by "<cmd>: ".
void put_line(const char* cmd, const char* line) {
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
    std::rewind(tmp);
    char line[1024], last[1024] = "";
    while (std::fgets(line, sizeof line, tmp)) {
        if (chatter == cli_chatter_all)
            put_line(cmd, line);
        else if (line[0] != '\n')
            std::snprintf(last, sizeof last, "%s", line);
    }
    // the failure's own line is the last one
    if (rc && chatter == cli_chatter_failure) put_line(cmd, last);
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
