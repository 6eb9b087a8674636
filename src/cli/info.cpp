// vorlo info: what each module is, which player plays it, and how long each subsong lasts.
#include <cstdio>

#include "vorlo/commands.h"
#include "vorlo/engine.h"

namespace {

// The length of the started subsong from a fast-forward to its end, then the stop.
void print_duration(Machine* m, int subsong, bool labelled) {
    uint64_t frames = 0;
    if (labelled) std::printf("subsong %d ", subsong);
    if (song_length(m, song_frames_of(kSongDefaultCapSeconds), &frames)) {
        char t[32];
        song_format_time(frames, t, sizeof t);
        std::printf("duration: %s\n", t);
    } else {
        std::puts("duration: unknown (no end within 10:00)");
    }
    vorlo_stop_playback(m);
}

int info_file(Machine* m, const char* file) {
    SongInfo info{};
    if (song_open(m, "info", file, -1, &info)) return 1;
    std::printf("file: %s\n", file);
    std::printf("format: %s\n", info.format);
    std::printf("player: %s\n", info.player_path);
    if (info.title[0]) std::printf("title: %s\n", info.title);
    std::printf("subsongs: %u-%u\n", unsigned(info.subsong_min), unsigned(info.subsong_max));
    const bool several = info.subsong_max > info.subsong_min;
    print_duration(m, info.subsong_min, several);
    for (int s = info.subsong_min + 1; s <= info.subsong_max; s++) {
        if (song_open(m, "info", file, s, &info)) return 1;
        print_duration(m, s, true);
    }
    return 0;
}

}  // namespace

int cmd_info(Machine* m, const ListenOptions& o) {
    int failed = 0;
    for (int i = 0; i < o.nfiles; i++) {
        if (i > 0) std::putchar('\n');
        if (info_file(m, o.files[i])) failed++;
        std::fflush(stdout);
    }
    return failed ? 1 : 0;
}
