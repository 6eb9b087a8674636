// vorlo info: what each module is, which player plays it, and how long each subsong lasts;
// vorlo --list-formats: what the players of eagleplayer.conf play.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "vorlo/commands.h"
#include "vorlo/engine.h"
#include "vorlo/song.h"
#include "vorlo/epconf.h"
#include "vorlo/hostpath.h"

namespace {

// How far info fast-forwards to find a song's end: an hour, beyond the 10 minutes a song plays
// by default, since a few real modules run longer than that (a fast-forward of an hour takes
// about a second).
constexpr uint64_t kInfoCapFrames = 6 * kSongDefaultCapFrames;

// The length of the started subsong from a fast-forward to its end, then the stop; false
// when the player failed.
bool print_duration(Machine* m, int subsong, bool labelled) {
    uint64_t frames = 0;
    if (labelled) std::printf("subsong %d ", subsong);
    bool ended = song_length(m, kInfoCapFrames, &frames);
    if (ended) {
        char t[32];
        song_format_time(frames, t, sizeof t);
        std::printf("duration: %s\n", t);
    } else if (m->player_failed) {
        std::puts("duration: unknown (the player failed)");
    } else {
        std::puts("duration: unknown (no end within 60:00)");
    }
    bool failed = m->player_failed;
    vorlo_stop_playback(m);
    return !failed;
}

int info_file(Machine* m, const char* file) {
    SongInfo info{};
    if (cli_open_song(m, "info", file, -1, &info, cli_chatter_failure)) return 1;
    std::printf("file: %s\n", cli_shown_name(file).c_str());
    std::printf("format: %s\n", info.format);
    std::printf("player: %s\n", info.player_path);
    if (info.title[0]) std::printf("title: %s\n", info.title);
    std::printf("subsongs: %u-%u\n", unsigned(info.subsong_min), unsigned(info.subsong_max));
    const bool several = info.subsong_max > info.subsong_min;
    int rc = print_duration(m, info.subsong_min, several) ? 0 : 1;
    for (int s = info.subsong_min + 1; s <= info.subsong_max; s++) {
        if (cli_open_song(m, "info", file, s, &info, cli_chatter_failure)) return 1;
        if (!print_duration(m, s, true)) rc = 1;
    }
    return rc;
}

}  // namespace

int cmd_info(Machine* m, const ListenOptions& o) {
    int failed = 0;
    std::vector<std::string> files;
    cli_collect_files("info", o.files, o.nfiles, o.recursive, nullptr, &files, nullptr);
    for (size_t i = 0; i < files.size(); i++) {
        if (i > 0) std::putchar('\n');
        if (info_file(m, files[i].c_str())) failed++;
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}

// vorlo --list-formats: the lines of eagleplayer.conf as a table, one per player and family
// of file names: the player, the file-name parts (prefix or suffix) and the format its
// option string names.
int cmd_list_formats() {
    char path[4200];
    data_path(path, sizeof path, "eagleplayer.conf");
    std::ifstream f(path);
    if (!f) {
        std::fprintf(stderr, "vorlo: %s: %s\n", path, std::strerror(errno));
        return 1;
    }
    char players[4200];
    data_path(players, sizeof players, "players/");
    std::printf("%-14s %-36s %s\n", "player", "file-name parts (x.part or part.x)", "format");
    std::string line;
    while (std::getline(f, line)) {
        std::istringstream words(line);
        std::string player, word, parts, format;
        if (!(words >> player) || player[0] == '#') continue;
        while (words >> word) {
            if (word.rfind("prefixes=", 0) == 0) {
                parts = word.substr(9);
                std::replace(parts.begin(), parts.end(), ',', ' ');
            } else if (word.rfind("epopt=", 0) == 0) {
                format = epopt_format_name(word.substr(6).c_str());
                if (format.empty()) format = "[" + word.substr(6) + "]";
            }
        }
        if (format.empty()) format = player;
        struct stat st;
        if (::stat((players + player).c_str(), &st) != 0) format += " (player not installed)";
        std::printf("%-14s %-36s %s\n", player.c_str(), parts.c_str(), format.c_str());
    }
    std::printf("Also played: packed ProTracker modules (converted on load) and modules packed with LHA,\n"
                "XPK or PowerPacker; a file no name rule fits goes to the first player that takes it.\n");
    return 0;
}
