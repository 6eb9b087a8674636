// Songs as the listener's commands open them: the loading lines of the developer commands
// kept off the screen where they would stand in the way, and a look ahead at the song's end.
#include <cstdio>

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

int cli_open_song(Machine* m, const char* cmd, const char* file, int subsong, SongInfo* info,
                  CliChatter chatter) {
    if (chatter == cli_chatter_all) return song_open(m, cmd, file, subsong, info);
    std::FILE* tmp = std::tmpfile();
    if (!tmp) return song_open(m, cmd, file, subsong, info);
    std::fflush(stderr);
    int saved = vorlo_dup(2);
    vorlo_dup2(fileno(tmp), 2);
    int rc = song_open(m, cmd, file, subsong, info);
    std::fflush(stderr);
    vorlo_dup2(saved, 2);
    vorlo_close(saved);
    if (rc && chatter == cli_chatter_failure) {
        // the failure's own line is the last one
        std::rewind(tmp);
        char line[1024], last[1024] = "";
        while (std::fgets(line, sizeof line, tmp))
            if (line[0] != '\n') std::snprintf(last, sizeof last, "%s", line);
        std::fputs(last, stderr);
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
