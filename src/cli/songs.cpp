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
        // The failure's own line is the last one. It is read whole, however long the path
        // in it, and the file's name in it shown as messages show names, so that a newline
        // in the name cannot make half of it the last line.
        std::rewind(tmp);
        std::string text, shown = cli_shown_name(file);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, tmp)) > 0;) text.append(chunk, n);
        for (size_t at = 0; shown != file && (at = text.find(file, at)) != std::string::npos;
             at += shown.size())
            text.replace(at, std::strlen(file), shown);
        while (!text.empty() && text.back() == '\n') text.pop_back();
        size_t nl = text.rfind('\n');
        std::string last = nl == std::string::npos ? text : text.substr(nl + 1);
        if (!last.empty()) std::fprintf(stderr, "%s\n", last.c_str());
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
