// vorlo listen: modules and directories of them played one after another through the sound
// device, each to its song's end. On a terminal a status line shows what plays and where,
// and keys steer it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "vorlo/audio.h"
#include "vorlo/commands.h"
#include "vorlo/engine.h"
#include "vorlo/terminal.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBlock = 960;
constexpr uint64_t kSeekFrames = 10 * uint64_t(kOutputRate);

const char kKeys[] =
    "keys: space pause/resume, q quit, n/p next/previous file, left/right seek 10 s,\n"
    "      </> previous/next subsong, +/- gain 1 dB, l loop forever on/off, h these keys\n";

struct Session {
    Machine* m;
    Machine* probe;  // song lengths, from a fast-forward on a machine of its own
    const ListenOptions* o;
    std::vector<std::string> files;
    bool status = false;  // the status line on standard error
    bool keys = false;    // keys from standard input
    bool forever = false;
    bool paused = false;
    int gain_db = 0;
};

int open_song(const Session& s, Machine* m, const std::string& file, int subsong, SongInfo* info) {
    CliChatter c = !s.status || s.o->verbose ? cli_chatter_all : cli_chatter_failure;
    if (c == cli_chatter_failure && s.status) std::fputs("\r\033[K", stderr);
    return cli_open_song(m, "listen", file.c_str(), subsong, info, c);
}

uint64_t cap_of(const Session& s) {
    if (s.forever) return s.o->max_given ? s.o->cap_frames : 0;
    return s.o->cap_frames;
}

uint32_t loops_of(const Session& s) { return s.forever ? 0 : (s.o->loops ? s.o->loops : 1); }

// What the status line shows of the song playing.
struct Now {
    size_t index;
    SongInfo info;
    int subsong;
    bool length_known;
    uint64_t length;
    float level[2];
};

void format_tenths(uint64_t frames, char* buf, size_t cap) {
    uint64_t t = frames / (kOutputFramesPerMs * 100);
    std::snprintf(buf, cap, "%llu:%02u.%u", static_cast<unsigned long long>(t / 600),
                  unsigned(t / 10 % 60), unsigned(t % 10));
}

void draw_status(const Session& s, const Now& n, const SongRun& run) {
    char elapsed[32], total[32] = "?", line[1024], bars[2][11];
    format_tenths(run.out, elapsed, sizeof elapsed);
    if (n.length_known) format_tenths(n.length, total, sizeof total);
    for (int side = 0; side < 2; side++) {
        int k = int(std::lround(std::fmin(1.0f, n.level[side]) * 10));
        for (int i = 0; i < 10; i++) bars[side][i] = i < k ? '#' : ' ';
        bars[side][10] = '\0';
    }
    char loop[32];
    uint32_t pass = s.m->song_end_count - run.ends_origin + 1;
    // the last pass stays the pass shown once the song has ended
    if (run.loops && pass > run.loops) pass = run.loops;
    if (run.loops)
        std::snprintf(loop, sizeof loop, "loop %u/%u", pass, run.loops);
    else
        std::snprintf(loop, sizeof loop, "loop %u/forever", pass);
    const std::string& file = s.files[n.index];
    std::string name = fs::path(file).filename().string();
    // the moving parts first, so that a narrow terminal still shows them
    std::snprintf(line, sizeof line, "[%zu/%zu] %s / %s%s | %s | L %s R %s | %+d dB | %s%s%s%s (%s) subsong %d",
                  n.index + 1, s.files.size(), elapsed, total, s.paused ? " paused" : "", loop,
                  bars[0], bars[1], s.gain_db, name.c_str(), n.info.title[0] ? " \"" : "",
                  n.info.title, n.info.title[0] ? "\"" : "", n.info.format, n.subsong);
    term_status(line);
}

// Messages above the status line.
void say(const Session& s, const char* text) {
    if (s.status) std::fputs("\r\033[K", stderr);
    std::fputs(text, stderr);
}

enum Outcome { next_file, previous_file, failed_file, quit, device_failed };

// Moves the run forward by n frames without output (seeking).
void skip(Machine* m, SongRun* run, uint64_t n) {
    while (n > 0 && song_next(m, run, nullptr, n < kBlock ? uint32_t(n) : kBlock) > 0)
        n = n > kBlock ? n - kBlock : 0;
}

// Plays the file at index to its end or until a key or signal says otherwise.
Outcome play_file(Session& s, size_t index) {
    const std::string& file = s.files[index];
    Now n{};
    n.index = index;
    n.subsong = s.o->subsong;
    uint64_t start_at = 0;  // where a restart resumes: seeking back, or 0
    for (;;) {
        if (open_song(s, s.m, file, n.subsong, &n.info)) return failed_file;
        if (n.subsong < 0) n.subsong = n.info.subsong_min;
        n.length_known = cli_song_ends_within(s.probe, file.c_str(), n.subsong, 1,
                                              kSongDefaultCapFrames, &n.length);
        uint64_t whole = 0;
        bool ends = cli_song_ends_within(s.probe, file.c_str(), n.subsong, loops_of(s), cap_of(s), &whole);
        if (!s.status && start_at == 0) {
            std::fprintf(stderr, "listen: [%zu/%zu] %s", index + 1, s.files.size(), file.c_str());
            if (n.info.title[0]) std::fprintf(stderr, " \"%s\"", n.info.title);
            std::fprintf(stderr, " (%s)\n", n.info.format);
        }
        if (s.o->verbose && start_at == 0) {
            const PlayerEntries& e = s.m->entries;
            char text[2048];
            std::snprintf(text, sizeof text,
                          "listen: player %s, %u hunks; entries init=%08x init_sound=%08x "
                          "interrupt=%08x end_sound=%08x end=%08x; module %u bytes at %08x\n",
                          n.info.player_path, s.m->hunk_count, e.init, e.init_sound, e.interrupt,
                          e.end_sound, e.end, s.m->module_size, s.m->module_addr);
            say(s, text);
        }
        SongRun run;
        song_begin(s.m, &run, loops_of(s), cap_of(s));
        run.fade = !ends;
        skip(s.m, &run, start_at);
        start_at = 0;

        float buf[2 * kBlock];
        auto last_draw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        int restart_subsong = -2;  // a subsong to change to, -2 for none
        bool seek_back = false;
        for (;;) {
            if (play_stop_requested()) {
                vorlo_stop_playback(s.m);
                return quit;
            }
            int key = s.keys ? term_key() : -1;
            switch (key) {
            case ' ': s.paused = !s.paused; break;
            case 'q': case 'Q': vorlo_stop_playback(s.m); return quit;
            case 'n': vorlo_stop_playback(s.m); return next_file;
            case 'p': vorlo_stop_playback(s.m); return previous_file;
            case TERM_KEY_RIGHT: skip(s.m, &run, kSeekFrames); break;
            case TERM_KEY_LEFT:
                start_at = run.out > kSeekFrames ? run.out - kSeekFrames : 0;
                seek_back = true;
                break;
            case '>':
                if (n.subsong < n.info.subsong_max) restart_subsong = n.subsong + 1;
                break;
            case '<':
                if (n.subsong > n.info.subsong_min) restart_subsong = n.subsong - 1;
                break;
            case '+': case '=': if (s.gain_db < 24) s.gain_db++; break;
            case '-': if (s.gain_db > -60) s.gain_db--; break;
            case 'l':
                s.forever = !s.forever;
                run.loops = loops_of(s);
                run.cap_frames = cap_of(s);
                run.fade = true;
                break;
            case 'h': say(s, kKeys); break;
            default: break;
            }
            if (seek_back || restart_subsong != -2) break;
            uint32_t k = kBlock;
            if (s.paused) {
                std::fill(buf, buf + 2 * kBlock, 0.0f);
            } else {
                k = song_next(s.m, &run, buf, kBlock);
                if (k == 0) break;
                float g = float(std::pow(10.0, s.gain_db / 20.0)), peak[2] = {0, 0};
                for (uint32_t i = 0; i < 2 * k; i++) {
                    buf[i] *= g;
                    peak[i & 1] = std::fmax(peak[i & 1], std::fabs(buf[i]));
                }
                for (int side = 0; side < 2; side++)
                    n.level[side] = std::fmax(peak[side], n.level[side] * 0.85f);
            }
            if (audio_write(buf, k)) {
                vorlo_stop_playback(s.m);
                return device_failed;
            }
            auto now = std::chrono::steady_clock::now();
            if (s.status && now - last_draw >= std::chrono::milliseconds(200)) {
                draw_status(s, n, run);
                last_draw = now;
            }
        }
        vorlo_stop_playback(s.m);
        if (restart_subsong != -2) {
            n.subsong = restart_subsong;
            continue;
        }
        if (seek_back) continue;
        if (s.status) {
            draw_status(s, n, run);
            term_status_end();
        }
        return run.failed ? failed_file : next_file;
    }
}

}  // namespace

int cmd_listen(Machine* m, const ListenOptions& o) {
    Session s;
    s.m = m;
    s.o = &o;
    cli_collect_files("listen", o.files, o.nfiles, o.recursive, nullptr, &s.files, nullptr);
    if (o.shuffle) {
        std::random_device rd;
        std::mt19937 rng(rd());
        std::shuffle(s.files.begin(), s.files.end(), rng);
    }
    if (s.files.empty()) {
        std::fputs("listen: no files to play\n", stderr);
        return 1;
    }
    s.probe = machine_alloc();
    if (!s.probe) {
        std::fputs("listen: out of memory\n", stderr);
        return 1;
    }
    s.forever = o.loops == 0;
    vorlo_reset(m);
    config_load(m);
    if (audio_open(m->audio_latency_us) != 0) {
        machine_free(s.probe);
        return 1;
    }
    s.status = term_status_on();
    s.keys = term_keys_open();
    // Ctrl-C and SIGTERM end the list cleanly: the terminal's mode back, the device stopped,
    // the player stopped.
    PlaySignals signals;
    play_signals_begin(&signals);
    size_t played = 0, failed = 0;
    bool device_ok = true;
    for (size_t i = 0; i < s.files.size() && device_ok && !play_stop_requested();) {
        Outcome r = play_file(s, i);
        if (r == failed_file) failed++;
        if (r == next_file || r == previous_file || r == quit) played++;
        if (r == quit) break;
        device_ok = r != device_failed;
        if (r == previous_file)
            i = i > 0 ? i - 1 : 0;
        else
            i++;
    }
    if (play_stop_requested())
        audio_abort();
    else
        audio_close();
    term_keys_close();
    machine_free(s.probe);
    say(s, "");
    std::fprintf(stderr, "listen: %zu played, %zu failed\n", played, failed);
    play_signals_end(&signals);
    return device_ok && (played || !failed) ? 0 : 1;
}
