// vorlo listen: modules, directories and playlists of them played one after another through
// the sound device, each to its song's end. On a terminal a status line shows what plays and
// where, and keys steer it. Sound starts with the first block: the song's length is found
// beside playback, on a machine of its own in a thread, and shown once known.
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "vorlo/audio.h"
#include "vorlo/chipset.h"
#include "vorlo/commands.h"
#include "vorlo/config.h"
#include "vorlo/engine.h"
#include "vorlo/signals.h"
#include "vorlo/song.h"
#include "vorlo/hostpath.h"
#include "vorlo/resample.h"
#include "vorlo/terminal.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBlock = 960;
constexpr uint64_t kSeekFrames = 10 * uint64_t(kOutputRate);
// Passes of a song the length search records at most (each one's end frame).
constexpr uint32_t kMaxSearchPasses = 64;

const char kKeys[] =
    "keys: space pause/resume, q quit, n/p next/previous file, left/right seek 10 s,\n"
    "      </> previous/next subsong, +/- gain 1 dB, l loop forever on/off,\n"
    "      i sample names, c channel levels, 1-4 mute/unmute channel, h these keys\n";

bool has_suffix(const std::string& s, const char* suffix) {
    size_t k = std::strlen(suffix);
    if (s.size() < k) return false;
    for (size_t i = 0; i < k; i++)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - k + i])) != suffix[i]) return false;
    return true;
}

std::string trimmed(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

struct Inputs {
    std::vector<std::string> files;
    size_t missing = 0;  // named files that are not there (each reported)
};

void add_input(const std::string& name, const std::string& where, bool recursive, Inputs* in, int depth);

// The entries of an m3u playlist (a line each, # lines are comments) or a pls playlist
// (FileN=entry lines), in its order; an entry's relative path is taken from the playlist's
// directory.
void add_playlist(const std::string& list, bool recursive, Inputs* in, int depth) {
    std::ifstream f(list, std::ios::binary);
    if (!f) {
        std::fprintf(stderr, "listen: %s: %s\n", list.c_str(), std::strerror(errno));
        in->missing++;
        return;
    }
    const bool pls = has_suffix(list, ".pls");
    const fs::path dir = fs::path(list).parent_path();
    std::string line;
    for (unsigned line_no = 1; std::getline(f, line); line_no++) {
        std::string entry = trimmed(line);
        if (line_no == 1 && entry.compare(0, 3, "\xEF\xBB\xBF") == 0) entry = entry.substr(3);
        if (pls) {
            if (host_casecmp(entry.substr(0, 4).c_str(), "file") != 0) continue;
            size_t eq = entry.find('=');
            if (eq == std::string::npos) continue;
            entry = trimmed(entry.substr(eq + 1));
        } else if (!entry.empty() && entry[0] == '#') {
            continue;
        }
        if (entry.empty()) continue;
        if (entry.compare(0, 7, "file://") == 0) entry = entry.substr(7);
        fs::path p(entry);
        if (p.is_relative()) p = dir / p;
        char where[64];
        std::snprintf(where, sizeof where, " line %u", line_no);
        add_input(p.string(), list + where, recursive, in, depth + 1);
    }
}

// One input: a playlist, a directory, or a file; a name that is not there is reported now,
// before the sound device is opened, with where it was named.
void add_input(const std::string& name, const std::string& where, bool recursive, Inputs* in, int depth) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) {
        std::fprintf(stderr, "listen: %s%s%s: %s\n", where.c_str(), where.empty() ? "" : ": ",
                     name.c_str(), std::strerror(errno));
        in->missing++;
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        char* dir[] = {const_cast<char*>(name.c_str())};
        cli_collect_files("listen", dir, 1, recursive, nullptr, &in->files, nullptr);
    } else if ((has_suffix(name, ".m3u") || has_suffix(name, ".m3u8") || has_suffix(name, ".pls")) &&
               depth < 8) {
        add_playlist(name, recursive, in, depth);
    } else {
        in->files.push_back(name);
    }
}

// The length of the song, found by a fast-forward on the probe machine in a thread of its
// own while the song plays: the end frame of each pass up to `passes`, within `limit`.
struct LengthSearch {
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    uint32_t passes = 0;
    uint64_t limit = 0;
    // written by the thread, read once done
    uint32_t found = 0;
    uint64_t ends[kMaxSearchPasses] = {};
};

void search_run(Machine* probe, LengthSearch* s) {
    const uint64_t origin = probe->frames_played;
    const uint32_t ends_origin = probe->song_end_count;
    while (!s->stop.load(std::memory_order_relaxed) && probe->frames_played - origin < s->limit) {
        uint64_t left = s->limit - (probe->frames_played - origin);
        vorlo_fast_forward(probe, left < 4 * kBlock ? left : 4 * kBlock);
        if (probe->player_failed) break;
        // a fast-forward piece can hold more than one end only for songs far shorter than it
        uint32_t seen = probe->song_end_count - ends_origin;
        while (s->found < seen && s->found < s->passes) s->ends[s->found++] = probe->song_end_frame - origin;
        if (s->found >= s->passes) break;
    }
    vorlo_stop_playback(probe);
    s->done.store(true, std::memory_order_release);
}

struct Session {
    Machine* m;
    Machine* probe;  // song lengths, from a fast-forward on a machine of its own
    const ListenOptions* o;
    std::vector<std::string> files;
    std::vector<bool> bad;  // files that failed: passed over by n and p
    bool status = false;  // the status line on standard error
    bool keys = false;    // keys from standard input
    bool forever = false;
    bool paused = false;
    bool levels = false;  // channel levels in the status line
    uint8_t mute = 0;     // muted Paula channels, bit per channel
    float gain_db = 0;
    RateOut* rate = nullptr;  // the device's rate: the engine's frames through its converter
};

// The engine frames written to the device and not yet heard.
uint64_t behind(const Session& s) { return audio_pending() * uint64_t(kOutputRate) / uint64_t(s.rate->rate); }

// Drops what is queued for the device, so that what comes next is heard at once (a key
// that pauses, seeks, mutes or changes the song acts now, not after the second that is
// rendered ahead): the engine frames dropped.
uint64_t drop_queued(const Session& s) {
    uint64_t k = audio_drop();
    rate_reset(s.rate);
    return k * uint64_t(kOutputRate) / uint64_t(s.rate->rate);
}

// Where the run is as heard: its frames less those still on their way to the device.
uint64_t heard(const Session& s, const SongRun& run) {
    uint64_t b = behind(s);
    return run.out > b ? run.out - b : 0;
}

// Queues n engine frames for the device, at its rate; what audio_write says.
int to_device(const Session& s, const float* frames, uint32_t n) {
    if (n == 0) return audio_write(frames, 0);  // only whether the device has failed
    const float* out = nullptr;
    uint32_t k = rate_convert(s.rate, frames, n, &out);
    return k ? audio_write(out, k) : 0;
}

int open_song(const Session& s, Machine* m, const std::string& file, int subsong, SongInfo* info) {
    CliChatter c = (!s.status && !s.o->quiet) || s.o->verbose ? cli_chatter_all : cli_chatter_failure;
    if (c == cli_chatter_failure && s.status) std::fputs("\r\033[K", stderr);
    return cli_open_song(m, "listen", file.c_str(), subsong, info, c);
}

// The frame limit for a run. Playing forever drops the default cap to 0, but a maximum the user
// gave still holds.
uint64_t cap_of(const Session& s) {
    if (s.forever) return s.o->max_given ? s.o->cap_frames : 0;
    return s.o->cap_frames;
}

// 0 means forever. An option value of 0 sets forever at the start, so when the l key turns that
// off the count falls back to 1.
uint32_t loops_of(const Session& s) { return s.forever ? 0 : (s.o->loops ? s.o->loops : 1); }

// What the status line shows of the song playing.
struct Now {
    size_t index;
    SongInfo info;
    int subsong;
    float level[2];
    bool searched;  // the length search is over
    uint32_t found;
    uint64_t ends[kMaxSearchPasses];
};

// The frames the run lasts when known: its passes' end within the cap, or the cap.
bool run_length(const Now& n, const SongRun& run, uint64_t* frames) {
    if (!n.searched) return false;
    uint32_t passes = run.loops ? run.loops : 1;
    if (passes <= n.found && (!run.cap_frames || n.ends[passes - 1] <= run.cap_frames)) {
        *frames = n.ends[passes - 1];
        return true;
    }
    if (run.loops && run.cap_frames) {
        *frames = run.cap_frames;
        return true;
    }
    return false;
}

// Whether the run ends by itself within its cap: then it needs no fade.
bool ends_within(const Now& n, const SongRun& run) {
    return n.searched && run.loops && run.loops <= n.found &&
           (!run.cap_frames || n.ends[run.loops - 1] <= run.cap_frames);
}

// Writes minutes, seconds and tenths, cut rather than rounded: 754 tenths become 1:15.4.
void format_tenths(uint64_t frames, char* buf, size_t cap) {
    uint64_t t = frames / (kOutputFramesPerMs * 100);
    std::snprintf(buf, cap, "%llu:%02u.%u", static_cast<unsigned long long>(t / 600),
                  unsigned(t / 10 % 60), unsigned(t % 10));
}

// The status line; `done` once the run is over: its whole length as elapsed, while the
// device still plays its last second.
void draw_status(const Session& s, const Now& n, const SongRun& run, bool done = false) {
    char elapsed[32], total[32] = "?", text[256];
    format_tenths(done ? run.out : heard(s, run), elapsed, sizeof elapsed);
    uint64_t length = 0;
    if (run_length(n, run, &length)) format_tenths(length, total, sizeof total);
    std::vector<std::string> parts;
    std::snprintf(text, sizeof text, "%s / %s%s", elapsed, total, s.paused ? " paused" : "");
    parts.push_back(text);
    parts.push_back(fs::path(s.files[n.index]).filename().string());
    if (n.info.title[0]) parts.push_back(std::string("\"") + n.info.title + "\"");
    std::snprintf(text, sizeof text, "[%zu/%zu]", n.index + 1, s.files.size());
    parts.push_back(text);
    uint32_t pass = s.m->song_end_count - run.ends_origin + 1;
    // the last pass stays the pass shown once the song has ended
    if (run.loops && pass > run.loops) pass = run.loops;
    if (run.loops)
        std::snprintf(text, sizeof text, "loop %u/%u", pass, run.loops);
    else
        std::snprintf(text, sizeof text, "loop %u/forever", pass);
    parts.push_back(text);
    parts.push_back(n.info.format);
    if (n.info.subsong_max > n.info.subsong_min) {
        std::snprintf(text, sizeof text, "subsong %d of %u-%u", n.subsong, unsigned(n.info.subsong_min),
                      unsigned(n.info.subsong_max));
        parts.push_back(text);
    }
    if (s.gain_db != 0) {
        std::snprintf(text, sizeof text, "%+g dB", double(s.gain_db));
        parts.push_back(text);
    }
    if (s.mute) {
        std::string muted = "muted";
        for (int c = 0; c < 4; c++)
            if (s.mute >> c & 1) muted += " " + std::to_string(c + 1);
        parts.push_back(muted);
    }
    if (s.levels) {
        // each Paula channel's volume while it plays
        std::string lv;
        for (int c = 0; c < 4; c++) {
            const PaulaChannel& ch = s.m->paula.ch[c];
            int k = ch.active && ch.period_fx ? (s.m->aud_vol[c] > 64 ? 64 : s.m->aud_vol[c]) : 0;
            if (s.mute >> c & 1) k = 0;
            k = (k * 8 + 63) / 64;
            lv += (c ? " " : "") + std::to_string(c + 1) + ":" + std::string(size_t(k), '#') +
                  std::string(size_t(8 - k), ' ');
        }
        parts.push_back(lv);
    }
    char bars[2][11];
    for (int side = 0; side < 2; side++) {
        int k = int(std::lround(std::fmin(1.0f, n.level[side]) * 10));
        for (int i = 0; i < 10; i++) bars[side][i] = i < k ? '#' : ' ';
        bars[side][10] = '\0';
    }
    std::snprintf(text, sizeof text, "L %s R %s", bars[0], bars[1]);
    parts.push_back(text);
    term_status(term_fit(parts, 2, term_width() - 1).c_str());
}

// Messages above the status line.
void say(const Session& s, const char* text) {
    if (s.status) std::fputs("\r\033[K", stderr);
    std::fputs(text, stderr);
}

void say_names(const Session& s, const Now& n) {
    std::vector<std::string> names =
        song_read_names(s.m->epopt, s.m->mem + s.m->module_addr, s.m->module_size);
    std::string text;
    size_t shown = 0;
    for (size_t i = 0; i < names.size(); i++)
        if (!names[i].empty()) {
            char line[96];
            std::snprintf(line, sizeof line, "  %2zu %s\n", i + 1, names[i].c_str());
            text += line;
            shown++;
        }
    if (!shown) text = "  (no sample names)\n";
    say(s, (std::string("samples of ") + fs::path(s.files[n.index]).filename().string() + ":\n" + text).c_str());
}

// What play_file tells cmd_listen, which turns it into the next index and the played and failed
// counts.
enum Outcome { next_file, previous_file, failed_file, quit, device_failed };

// Moves the run forward by n frames without output (seeking).
void skip(Machine* m, SongRun* run, uint64_t n) {
    // Steps in blocks, so 2000 frames go as 960, 960 and 80, and gives up early when the song
    // yields no more frames.
    while (n > 0 && song_next(m, run, nullptr, n < kBlock ? uint32_t(n) : kBlock) > 0)
        n = n > kBlock ? n - kBlock : 0;
}

// Starts the search of the song's length on the probe machine; false when the probe cannot
// open it (then the length stays unknown).
bool search_start(Session& s, LengthSearch* ls, const std::string& file, int subsong) {
    SongInfo info{};
    if (cli_open_song(s.probe, "probe", file.c_str(), subsong, &info, cli_chatter_none)) return false;
    ls->passes = std::min(std::max(s.o->loops, 1u), kMaxSearchPasses);
    ls->limit = s.o->cap_frames ? s.o->cap_frames : kSongDefaultCapFrames;
    ls->thread = std::thread(search_run, s.probe, ls);
    return true;
}

void search_end(LengthSearch* ls) {
    if (!ls->thread.joinable()) return;
    ls->stop.store(true);
    ls->thread.join();
}

// Takes the search's results once it is over; wait: until it is.
void search_take(LengthSearch* ls, Now* n, bool wait) {
    if (n->searched || !ls->thread.joinable()) return;
    if (!wait && !ls->done.load(std::memory_order_acquire)) return;
    ls->thread.join();
    n->found = ls->found;
    std::copy(ls->ends, ls->ends + kMaxSearchPasses, n->ends);
    n->searched = true;
}

// The gain is the device's, so that a change is heard at once.
void apply_session(const Session& s) {
    s.m->gain_db = 0;
    audio_set_gain(float(std::pow(10.0, double(s.gain_db) / 20.0)));
    custom_set_mute(s.m, s.mute);
}

// Plays the file at index to its end or until a key or signal says otherwise.
Outcome play_file(Session& s, size_t index) {
    const std::string& file = s.files[index];
    Now n{};
    n.index = index;
    n.subsong = s.o->subsong;
    uint64_t start_at = s.o->start_frames;  // where a start resumes: --start, seeking back, or 0
    bool first = true;
    LengthSearch* ls = nullptr;
    for (;;) {
        if (open_song(s, s.m, file, n.subsong, &n.info)) {
            delete ls;
            return failed_file;
        }
        apply_session(s);
        if (n.subsong < 0) n.subsong = n.info.subsong_min;
        if (!ls) {
            // a new song (or subsong): its length is looked for anew
            ls = new LengthSearch;
            n.searched = !search_start(s, ls, file, n.subsong);
            n.found = 0;
        }
        if (!s.status && !s.o->quiet && first) {
            std::fprintf(stderr, "listen: [%zu/%zu] %s", index + 1, s.files.size(), file.c_str());
            if (n.info.title[0]) std::fprintf(stderr, " \"%s\"", n.info.title);
            std::fprintf(stderr, " (%s)\n", n.info.format);
        }
        if (s.o->verbose && first) {
            const PlayerEntries& e = s.m->entries;
            char text[2048];
            std::snprintf(text, sizeof text,
                          "listen: player %s, %u hunks; entries init=%08x init_sound=%08x "
                          "interrupt=%08x end_sound=%08x end=%08x; module %u bytes at %08x\n",
                          n.info.player_path, s.m->hunk_count, e.init, e.init_sound, e.interrupt,
                          e.end_sound, e.end, s.m->module_size, s.m->module_addr);
            say(s, text);
        }
        first = false;
        SongRun run;
        song_begin(s.m, &run, loops_of(s), cap_of(s));
        skip(s.m, &run, start_at);
        start_at = 0;

        float buf[2 * kBlock];
        auto last_draw = std::chrono::steady_clock::now() - std::chrono::seconds(1);
        int restart_subsong = -2;  // a subsong to change to, -2 for none
        bool seek_back = false;
        Outcome stop = next_file;
        bool stopped = false;
        for (;;) {
            if (play_stop_requested()) {
                stop = quit;
                stopped = true;
                break;
            }
            int key = s.keys ? term_key() : -1;
            switch (key) {
            case ' ':
                s.paused = !s.paused;
                audio_pause(s.paused);
                break;
            case 'q': case 'Q': drop_queued(s); stop = quit; stopped = true; break;
            case 'n': drop_queued(s); stop = next_file; stopped = true; break;
            case 'p': drop_queued(s); stop = previous_file; stopped = true; break;
            case TERM_KEY_RIGHT: {
                // 10 s on from what is heard: the run is ahead of it by what was dropped
                uint64_t back = drop_queued(s);
                skip(s.m, &run, kSeekFrames > back ? kSeekFrames - back : 0);
                break;
            }
            case TERM_KEY_LEFT: {
                uint64_t at = run.out - std::min(run.out, drop_queued(s));
                start_at = at > kSeekFrames ? at - kSeekFrames : 0;
                seek_back = true;
                break;
            }
            case '>':
                if (n.subsong < n.info.subsong_max) {
                    drop_queued(s);
                    restart_subsong = n.subsong + 1;
                }
                break;
            case '<':
                if (n.subsong > n.info.subsong_min) {
                    drop_queued(s);
                    restart_subsong = n.subsong - 1;
                }
                break;
            case '+': case '=': if (s.gain_db < kGainMaxDb) s.gain_db++; apply_session(s); break;
            case '-': if (s.gain_db > kGainMinDb) s.gain_db--; apply_session(s); break;
            case 'l':
                s.forever = !s.forever;
                run.loops = loops_of(s);
                run.cap_frames = cap_of(s);
                break;
            case 'i': say_names(s, n); break;
            case 'c': s.levels = !s.levels; break;
            case '1': case '2': case '3': case '4': {
                // the channel goes quiet (or comes back) from what is heard now: the song is
                // played again from there, the rendered second ahead dropped
                s.mute ^= uint8_t(1u << (key - '1'));
                apply_session(s);
                start_at = run.out - std::min(run.out, drop_queued(s));
                seek_back = true;
                break;
            }
            case 'h': say(s, kKeys); break;
            default: break;
            }
            if (stopped || seek_back || restart_subsong != -2) break;
            search_take(ls, &n, false);
            // the fade before the cap needs to know whether the song ends before it
            if (run.cap_frames && run.out + kBlock + kSongFadeFrames >= run.cap_frames) search_take(ls, &n, true);
            run.fade = !ends_within(n, run);
            uint32_t k = kBlock;
            if (s.paused) {
                // the device plays silence and keeps what is queued: nothing to write
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                k = 0;
            } else {
                k = song_next(s.m, &run, buf, kBlock);
                if (k == 0) break;
                float peak[2] = {0, 0};
                for (uint32_t i = 0; i < 2 * k; i++) peak[i & 1] = std::fmax(peak[i & 1], std::fabs(buf[i]));
                for (int side = 0; side < 2; side++)
                    n.level[side] = std::fmax(peak[side], n.level[side] * 0.85f);
            }
            if (to_device(s, buf, k)) {
                stop = device_failed;
                stopped = true;
                break;
            }
            auto now = std::chrono::steady_clock::now();
            if (s.status && now - last_draw >= std::chrono::milliseconds(200)) {
                draw_status(s, n, run);
                last_draw = now;
            }
        }
        vorlo_stop_playback(s.m);
        if (stopped) {
            search_end(ls);
            delete ls;
            return stop;
        }
        if (restart_subsong != -2) {
            n.subsong = restart_subsong;
            search_end(ls);
            delete ls;
            ls = nullptr;
            continue;
        }
        if (seek_back) continue;
        search_end(ls);
        delete ls;
        if (s.status) {
            draw_status(s, n, run, true);
            term_status_end();
        }
        return run.failed ? failed_file : next_file;
    }
}

// The index after i in the direction step (+1 or -1) that is not known to fail; going back
// past the first file turns forward again. files.size() when there is none.
size_t next_index(const Session& s, size_t i, int* step) {
    for (;;) {
        if (*step < 0 && i == 0) {
            *step = 1;
            i = size_t(-1);
        }
        i += size_t(*step);
        if (i >= s.files.size() || !s.bad[i]) return i;
    }
}

}  // namespace

int cmd_listen(Machine* m, const ListenOptions& o) {
    Session s;
    s.m = m;
    s.o = &o;
    Inputs in;
    for (int i = 0; i < o.nfiles; i++) add_input(o.files[i], "", o.recursive, &in, 0);
    s.files = std::move(in.files);
    if (o.shuffle) {
        std::random_device rd;
        std::mt19937 rng(rd());
        std::shuffle(s.files.begin(), s.files.end(), rng);
    }
    if (s.files.empty()) {
        if (!in.missing) std::fputs("listen: no files to play\n", stderr);
        return 1;
    }
    s.bad.assign(s.files.size(), false);
    s.probe = machine_alloc();
    if (!s.probe) {
        std::fputs("listen: out of memory\n", stderr);
        return 1;
    }
    s.forever = o.loops == 0;
    vorlo_reset(m);
    config_load(m);
    s.gain_db = m->gain_db;
    RateOut rate;
    char why[256];
    if (rate_open(&rate, m->output_rate, why, sizeof why)) {
        std::fprintf(stderr, "listen: %s\n", why);
        machine_free(s.probe);
        return 1;
    }
    s.rate = &rate;
    if (audio_open_device(m->audio_device, m->audio_latency_us, m->output_rate) != 0) {
        // the system's reason after the step's name
        const char* why = audio_open_failure();
        const char* colon = std::strstr(why, ": ");
        const char* reason = colon ? colon + 2 : why;
        // a device that opened but refused its settings at a rate of the user's: say which
        if (m->output_rate != kOutputRate && std::strncmp(reason, "snd_pcm_set_params", 18) == 0)
            std::fprintf(stderr, "listen: the sound device does not play at %d Hz (%s); try --rate 48000 or "
                                 "vorlo render\n", int(m->output_rate), reason);
        else
            std::fprintf(stderr, "listen: cannot open the sound device (%s); vorlo render writes the songs to WAV files\n",
                         reason);
        machine_free(s.probe);
        return 1;
    }
    audio_report_as("listen");
    s.status = !o.quiet && term_status_on();
    s.keys = term_keys_open();
    // Ctrl-C and SIGTERM end the list cleanly: the terminal's mode back, the device stopped,
    // the player stopped.
    PlaySignals signals;
    play_signals_begin(&signals);
    size_t played = 0, failed = in.missing;
    bool device_ok = true;
    int step = 1;
    for (size_t i = 0; i < s.files.size() && device_ok && !play_stop_requested();) {
        Outcome r = play_file(s, i);
        if (r == failed_file) {
            failed++;
            s.bad[i] = true;
        }
        if (r == next_file || r == previous_file || r == quit) played++;
        if (r == quit) break;
        device_ok = r != device_failed;
        if (r == previous_file) step = -1;
        if (r == next_file) step = 1;
        i = next_index(s, i, &step);
    }
    if (play_stop_requested()) {
        audio_abort();
    } else {
        // the converter's last frames close the list
        const float* tail = nullptr;
        uint32_t k = rate_flush(&rate, &tail);
        if (k && device_ok) audio_write(tail, k);
        audio_close();
    }
    rate_close(&rate);
    audio_report_as(nullptr);
    term_keys_close();
    machine_free(s.probe);
    say(s, "");
    if (!o.quiet) std::fprintf(stderr, "listen: %zu played, %zu failed\n", played, failed);
    play_signals_end(&signals);
    return device_ok && (played || !failed) ? 0 : 1;
}
