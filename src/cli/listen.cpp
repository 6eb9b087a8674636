// vorlo listen: modules and directories of them played one after another through the sound
// device, each to its song's end.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "vorlo/audio.h"
#include "vorlo/commands.h"
#include "vorlo/engine.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kBlock = 960;

volatile std::sig_atomic_t g_listen_signal = 0;

void on_listen_signal(int sig) { g_listen_signal = sig; }

// The files of a directory in name order (with its subdirectories' when recursive).
void add_directory(const fs::path& dir, bool recursive, std::vector<std::string>* out) {
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec) std::fprintf(stderr, "listen: %s: %s\n", dir.string().c_str(), ec.message().c_str());
    std::sort(entries.begin(), entries.end());
    for (const fs::path& p : entries) {
        if (fs::is_directory(p, ec)) {
            if (recursive) add_directory(p, true, out);
        } else {
            out->push_back(p.string());
        }
    }
}

// Plays one song to its end (or the cap); false when it could not start.
bool listen_one(Machine* m, const ListenOptions& o, const std::string& file, size_t index,
                size_t total) {
    SongInfo info{};
    if (song_open(m, "listen", file.c_str(), o.subsong, &info)) return false;
    std::fprintf(stderr, "listen: [%zu/%zu] %s", index + 1, total, file.c_str());
    if (info.title[0]) std::fprintf(stderr, " \"%s\"", info.title);
    std::fprintf(stderr, " (%s)\n", info.format);
    SongRun run;
    song_begin(m, &run, o.loops, o.max_seconds);
    float buf[2 * kBlock];
    for (uint32_t k; !g_listen_signal && (k = song_next(m, &run, buf, kBlock)) > 0;)
        audio_write(buf, k);
    vorlo_stop_playback(m);
    return true;
}

}  // namespace

int cmd_listen(Machine* m, const ListenOptions& o) {
    std::vector<std::string> files;
    for (int i = 0; i < o.nfiles; i++) {
        std::error_code ec;
        if (fs::is_directory(o.files[i], ec))
            add_directory(o.files[i], o.recursive, &files);
        else
            files.push_back(o.files[i]);
    }
    if (o.shuffle) {
        std::random_device rd;
        std::mt19937 rng(rd());
        std::shuffle(files.begin(), files.end(), rng);
    }
    if (files.empty()) {
        std::fputs("listen: no files to play\n", stderr);
        return 1;
    }
    vorlo_reset(m);
    config_load(m);
    if (audio_open(m->audio_latency_us) != 0) return 1;
    // Ctrl-C and SIGTERM end the list cleanly: the device plays out and the player stops.
    g_listen_signal = 0;
    auto old_int = std::signal(SIGINT, on_listen_signal);
    auto old_term = std::signal(SIGTERM, on_listen_signal);
    size_t played = 0, failed = 0;
    for (size_t i = 0; i < files.size() && !g_listen_signal; i++)
        listen_one(m, o, files[i], i, files.size()) ? played++ : failed++;
    audio_close();
    std::signal(SIGINT, old_int);
    std::signal(SIGTERM, old_term);
    std::fprintf(stderr, "listen: %zu played, %zu failed\n", played, failed);
    if (g_listen_signal) {
        int sig = g_listen_signal;
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return played ? 0 : 1;
}
