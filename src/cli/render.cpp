// vorlo render: whole songs into WAV or FLAC files, several at once in child processes.
//
// A run is planned whole before anything is written: every job's output is known and
// checked (two jobs onto one file, an output that is an input or a player, a directory that
// is missing); a fault there ends the run with one line and status 2. Each output is
// written under a temporary name beside it and put into place only when complete, so a
// failed or interrupted render leaves nothing that claims to be whole. After Ctrl-C or
// SIGTERM no job starts, the running ones are told to stop and count as failed.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "vorlo/commands.h"
#include "vorlo/engine.h"
#include "vorlo/signals.h"
#include "vorlo/song.h"
#include "vorlo/flac.h"
#include "vorlo/hostpath.h"
#include "vorlo/output.h"
#include "vorlo/resample.h"
#include "vorlo/wav.h"

namespace {

// Plans a list of jobs from the files and options, renders each into its own output and prints
// totals. plan_jobs fixes every output name before any rendering starts; run_jobs then calls
// render_job in this process or in forked children that send their frame count back through a
// pipe. Two machines are in use: one plays the song, the probe finds out beforehand whether it
// ends within the cap. A negative frame count stands for a failed job throughout, and failures do
// not keep the remaining jobs from running.
constexpr uint32_t kBlock = 960;

// What a job came to, beside a frame count of a success.
constexpr int64_t kJobFailed = -1;
constexpr int64_t kJobInterrupted = -2;

struct Job {
    std::string file;
    int subsong;          // -1: the player's first
    int first, last;      // the file's subsongs when it has several, else both -1
    std::string out;
};

bool ends_with_nocase(const std::string& s, const char* suffix) {
    size_t k = std::strlen(suffix);
    return s.size() >= k && host_casecmp(s.c_str() + s.size() - k, suffix) == 0;
}

bool wants_flac(const ListenOptions& o, const std::string& out) {
    return o.flac || ends_with_nocase(out, ".flac");
}

std::string base_name(const std::string& path) {
    size_t at = path.find_last_of("/\\");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// FILE.wav next to FILE (or in the output directory), FILE.N.wav per subsong.
std::string output_name(const ListenOptions& o, const std::string& file, int subsong, bool flac) {
    std::string name = file;
    if (o.out_dir) {
        std::string dir = o.out_dir;
        name = dir + (dir.back() == '/' ? "" : "/") + base_name(file);
    }
    if (subsong >= 0) name += "." + std::to_string(subsong);
    return name + (flac ? ".flac" : ".wav");
}

std::string job_name(const Job& j) {
    std::string s = cli_shown_name(j.file.c_str());
    if (j.first >= 0) s += " (subsong " + std::to_string(j.subsong) + ")";
    return s;
}

// The comments of a FLAC file: the title, the subsong as a track, the format, the program.
struct Tags {
    std::string track, tracks, encoder;
    FlacTag list[5];
    int n = 0;
};

void make_tags(const Job& j, const SongInfo& info, Tags* t) {
    if (info.title[0]) t->list[t->n++] = {"TITLE", info.title};
    if (j.first >= 0) {
        t->track = std::to_string(j.subsong - j.first + 1);
        t->tracks = std::to_string(j.last - j.first + 1);
        t->list[t->n++] = {"TRACKNUMBER", t->track.c_str()};
        t->list[t->n++] = {"TRACKTOTAL", t->tracks.c_str()};
    }
    if (info.format[0]) t->list[t->n++] = {"COMMENT", info.format};
    t->encoder = std::string("vorlo ") + cli_version();
    t->list[t->n++] = {"ENCODER", t->encoder.c_str()};
}

// Renders one job; the frames written, or kJobFailed after its message, or kJobInterrupted
// when a stop request cut it short (its output removed). The probe machine looks ahead: a
// song that ends before the cap is not faded.
int64_t render_job(Machine* m, Machine* probe, const Job& j, const ListenOptions& o) {
    if (play_stop_requested()) return kJobInterrupted;
    const char* out = j.out.c_str();
    const bool straight = out_is_stream(out);
    // refused before any work; the rename at the end refuses it again if it appeared since
    if (!o.force && !straight && out_check_free("render", out)) return kJobFailed;
    uint64_t whole = 0;
    const bool ends =
        cli_song_ends_within(probe, j.file.c_str(), j.subsong, o.loops, o.cap_frames, &whole);
    if (play_stop_requested()) return kJobInterrupted;  // during the look ahead
    SongInfo info{};
    if (cli_open_song(m, "render", j.file.c_str(), j.subsong, &info, cli_chatter_failure))
        return kJobFailed;
    const bool flac = wants_flac(o, j.out);
    // the file's rate (the settings were read with the song): 48000 passes the engine's frames
    // as they are, any other goes through the converter
    const int32_t rate = m->output_rate;
    RateOut conv;
    char why[256];
    if (rate_open(&conv, rate, why, sizeof why)) {
        std::fprintf(stderr, "render: %s: %s\n", cli_shown_name(j.file.c_str()).c_str(), why);
        vorlo_stop_playback(m);
        return kJobFailed;
    }
    if (play_check_output("render", out, j.file.c_str(), info.player_path) != 0 ||
        (!flac && wav_check_length("render", ends ? whole : o.cap_frames, uint32_t(rate)))) {
        vorlo_stop_playback(m);
        return kJobFailed;
    }
    OutFile of;
    if (int rc = out_open(&of, "render", out, play_stop_requested)) {
        vorlo_stop_playback(m);
        return rc == 2 ? kJobInterrupted : kJobFailed;
    }
    const std::string shown = j.out == "-" ? std::string("standard output") : cli_shown_name(out);
    std::FILE* f = of.f;
    of.f = nullptr;  // the writer's from here on
    WavStream w{};
    FlacStream* fs = nullptr;
    if (flac) {
        Tags tags;
        make_tags(j, info, &tags);
        fs = flac_stream_begin("render", shown.c_str(), f, of.seekable, tags.list, tags.n, uint32_t(rate));
        if (!fs) {
            out_discard(&of);
            vorlo_stop_playback(m);
            return kJobFailed;
        }
    } else {
        wav_stream_begin(&w, "render", shown.c_str(), f, of.seekable, uint32_t(rate));
    }
    SongRun run;
    song_begin(m, &run, o.loops, o.cap_frames);
    run.fade = !ends;
    // --start: the frames before it are moved over, not written (the cap still counts from
    // the song's start, as in listen)
    for (uint64_t left = o.start_frames; left > 0 && !play_stop_requested();) {
        uint32_t k = song_next(m, &run, nullptr, left < kBlock ? uint32_t(left) : kBlock);
        if (k == 0) break;
        left -= k;
    }
    const uint64_t skipped = run.out;
    float buf[2 * kBlock];
    bool ok = true;
    auto put = [&](const float* frames, uint32_t k) {
        if (k) ok = (flac ? flac_stream_write(fs, frames, k) : wav_stream_write(&w, frames, k)) == 0;
    };
    const float* conv_out = nullptr;
    for (uint32_t k; ok && !play_stop_requested() && (k = song_next(m, &run, buf, kBlock)) > 0;) {
        uint32_t c = rate_convert(&conv, buf, k, &conv_out);
        put(conv_out, c);
    }
    const bool over = run.ended || run.capped || run.failed;
    // the converter's last frames, once the song is over
    if (ok && over) {
        uint32_t c = rate_flush(&conv, &conv_out);
        put(conv_out, c);
    }
    rate_close(&conv);
    vorlo_stop_playback(m);
    const bool closed = (flac ? flac_stream_close(fs) : wav_stream_close(&w)) == 0;
    if (ok && !over) {  // a stop request came first
        out_discard(&of);
        return kJobInterrupted;
    }
    if (closed && run.failed) {
        // what went into a pipe is gone; a file is not kept
        char t[32];
        song_format_time(run.out, t, sizeof t);
        const std::string kept = straight ? "" : "; " + shown + " not written";
        std::fprintf(stderr, "render: %s: the player failed at %s%s\n",
                     cli_shown_name(j.file.c_str()).c_str(), t, kept.c_str());
    }
    if (!closed || run.failed || out_commit(&of, "render", o.force) != 0) {
        out_discard(&of);
        return kJobFailed;
    }
    return int64_t(run.out - skipped);
}

// ---- the plan ----

int plan_fault(const char* line) {
    std::fputs(line, stderr);
    return 2;
}

// Files a directory walk gives that render never takes: its own outputs (audio, never a
// module), so that a second run over the same directory does not render its first's files,
// and the temporary files of a run that is under way or was killed.
bool renderable(const std::string& name) {
    const std::string base = base_name(name);
    const bool temporary = base[0] == '.' && ends_with_nocase(base, ".part");  // a run's own
    return !temporary && !ends_with_nocase(name, ".wav") && !ends_with_nocase(name, ".flac");
}

int no_directory(const std::string& dir, int err) {
    std::fprintf(stderr, "render: output directory %s: %s; nothing written\n",
                 cli_shown_name(dir.c_str()).c_str(), std::strerror(err));
    return 2;
}

using PlaceKey = std::tuple<uint64_t, uint64_t, std::string>;
using FileKey = std::pair<uint64_t, uint64_t>;

PlaceKey place_key(const OutPlace& p) { return {p.dir.dev, p.dir.ino, p.base}; }
FileKey file_key(const OutFileId& id) { return {id.dev, id.ino}; }

// The files of the players directory, by identity.
void add_players(std::map<FileKey, std::pair<bool, std::string>>* files) {
    char dir[4096];
    data_path(dir, sizeof dir, "players");
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        OutFileId id;
        std::string p = it->path().string();
        if (out_file_id(p.c_str(), &id)) files->insert({file_key(id), {true, p}});
    }
}

// The checks of the outputs against each other, the inputs and the players: a few
// look-ups of the file system per job, and maps, so that a run of thousands plans at once.
int check_outputs(const std::vector<Job>& jobs) {
    std::map<PlaceKey, const Job*> outs, ins;
    std::map<FileKey, std::pair<bool, std::string>> files;  // an input's or a player's (true)
    for (const Job& j : jobs) {
        OutPlace p;
        OutFileId id;
        if (out_place(j.file, &p)) ins.insert({place_key(p), &j});
        if (out_file_id(j.file.c_str(), &id)) files.insert({file_key(id), {false, j.file}});
    }
    add_players(&files);
    for (const Job& j : jobs) {
        if (j.out == "-" || out_is_stream(j.out.c_str())) continue;
        const std::string shown = cli_shown_name(j.out.c_str());
        OutFileId in;
        // an input that does not exist fails by itself; its output's directory is not asked
        if (!out_file_id(j.file.c_str(), &in)) continue;
        OutPlace p;
        if (!out_place(j.out, &p)) return no_directory(out_dir_of(j.out), errno);
        std::error_code ec;
        if (std::filesystem::is_directory(j.out, ec)) {
            std::fprintf(stderr, "render: %s is a directory; nothing written\n", shown.c_str());
            return 2;
        }
        const PlaceKey key = place_key(p);
        if (auto o = outs.find(key); o != outs.end()) {
            std::fprintf(stderr, "render: %s and %s would both be written to %s; nothing written\n",
                         job_name(*o->second).c_str(), job_name(j).c_str(), shown.c_str());
            return 2;
        }
        const Job* module = nullptr;
        if (auto i = ins.find(key); i != ins.end()) module = i->second;
        OutFileId id;
        auto f = out_file_id(j.out.c_str(), &id) ? files.find(file_key(id)) : files.end();
        if (module || (f != files.end() && !f->second.first)) {
            std::fprintf(stderr, "render: %s is the module %s; nothing written\n", shown.c_str(),
                         cli_shown_name(module ? module->file.c_str() : f->second.second.c_str()).c_str());
            return 2;
        }
        if (f != files.end()) {
            std::fprintf(stderr, "render: %s is the player %s; nothing written\n", shown.c_str(),
                         cli_shown_name(f->second.second.c_str()).c_str());
            return 2;
        }
        outs.insert({key, &j});
    }
    return 0;
}

// The run's jobs, from the operands: one per file (a directory gives its files), or one
// per subsong with --all-subsongs. 0, or 2 after one line: nothing has been written then.
int plan_jobs(Machine* m, const ListenOptions& o, std::vector<Job>* jobs, int* failed) {
    if (o.out && o.out_dir)
        return plan_fault("render: -o names the output itself; give -o or --out-dir, not both\n");
    if (o.out_dir && !o.out_dir[0])
        return plan_fault("render: --out-dir is empty; name a directory (. for this one)\n");
    if (o.out && !o.out[0]) return plan_fault("render: -o is empty; name a file (- for standard output)\n");
    if (o.out_dir) {
        OutFileId id;
        std::error_code ec;
        int err = out_file_id(o.out_dir, &id) ? 0 : errno;
        if (!err && !std::filesystem::is_directory(o.out_dir, ec)) err = ENOTDIR;
        if (err) return no_directory(o.out_dir, err);
    }
    std::vector<std::string> files;
    std::string empty;
    cli_collect_files("render", o.files, o.nfiles, o.recursive, renderable, &files, &empty);
    if (!empty.empty()) {
        std::fprintf(stderr, "render: %s has no files to render; nothing written\n",
                     cli_shown_name(empty.c_str()).c_str());
        return 2;
    }
    const bool flac = o.flac;
    for (const std::string& f : files) {
        if (play_stop_requested()) return 0;
        if (!o.all_subsongs) {
            jobs->push_back({f, o.subsong, -1, -1, o.out ? o.out : output_name(o, f, -1, flac)});
            continue;
        }
        SongInfo info{};
        if (cli_open_song(m, "render", f.c_str(), -1, &info, cli_chatter_failure)) {
            (*failed)++;
            continue;
        }
        vorlo_stop_playback(m);
        if (info.subsong_min == info.subsong_max) {  // one song: no number in its name
            jobs->push_back({f, info.subsong_min, -1, -1, o.out ? o.out : output_name(o, f, -1, flac)});
            continue;
        }
        for (int s = info.subsong_min; s <= info.subsong_max; s++)
            jobs->push_back({f, s, info.subsong_min, info.subsong_max,
                             o.out ? o.out : output_name(o, f, s, flac)});
    }
    if (o.out && jobs->size() > 1)
        return plan_fault(
            "render: -o names one output; give one file and one subsong, or --out-dir\n");
#ifndef _WIN32
    if (o.out && std::strcmp(o.out, "-") == 0 && isatty(STDOUT_FILENO))
        return plan_fault("render: standard output is a terminal; redirect it or give -o FILE\n");
#endif
    // --forever renders to the cap: a WAV file must hold it
    for (const Job& j : *jobs)
        if (o.loops == 0 && !wants_flac(o, j.out) && wav_check_length("render", o.cap_frames)) return 2;
    return check_outputs(*jobs);
}

// ---- running the jobs ----

struct Progress {
    bool on;
    size_t total;
    bool shown = false;
};

void progress_show(Progress* p, size_t done) {
    if (!p->on) return;
    const int width = 30;
    int fill = p->total ? int(done * width / p->total) : width;
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", fill, "##############################",
                 width - fill, "", done, p->total);
    p->shown = done != p->total;
    if (done == p->total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Clears the bar's line, so that a message starts on a line of its own.
void progress_clear(Progress* p) {
    if (!p->shown) return;
    std::fputs("\r\033[K", stderr);
    p->shown = false;
}

struct Tally {
    int rendered = 0, failed = 0, interrupted = 0;
    size_t done = 0;
    uint64_t frames = 0;
};

void account(Tally* t, Progress* p, int64_t r) {
    if (r >= 0) {
        t->rendered++;
        t->frames += uint64_t(r);
    } else {
        t->failed++;
        if (r == kJobInterrupted) t->interrupted++;
    }
    progress_show(p, ++t->done);
}

void run_here(Machine* m, Machine* probe, const std::vector<Job>& jobs, const ListenOptions& o,
              Progress* p, Tally* t) {
    for (const Job& j : jobs) {
        if (play_stop_requested()) break;
        progress_clear(p);
        account(t, p, render_job(m, probe, j, o));
    }
}

#ifndef _WIN32

// A job in a child process of its own (the emulation keeps some process-wide state): it
// sends its result through one pipe and its messages through another, which the parent
// prints whole, above the progress bar.
struct Child {
    pid_t pid;
    int result_fd;
    int err_fd;
    std::string err;  // a message line not yet complete
    bool told = false;  // the stop signal passed on
};

void print_lines(Child* c, Progress* p, bool all) {
    size_t nl;
    while ((nl = c->err.find('\n')) != std::string::npos || (all && !c->err.empty())) {
        size_t n = nl == std::string::npos ? c->err.size() : nl + 1;
        progress_clear(p);
        std::fwrite(c->err.data(), 1, n, stderr);
        if (nl == std::string::npos) std::fputc('\n', stderr);
        c->err.erase(0, n);
    }
}

bool start_child(Machine* m, Machine* probe, const Job& j, const ListenOptions& o,
                 std::vector<Child>* running) {
    int res[2], err[2];
    if (pipe(res) != 0) return false;
    if (pipe(err) != 0) {
        close(res[0]);
        close(res[1]);
        return false;
    }
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        for (int fd : {res[0], res[1], err[0], err[1]}) close(fd);
        return false;
    }
    if (pid == 0) {
        for (const Child& c : *running) {
            close(c.result_fd);
            close(c.err_fd);
        }
        close(res[0]);
        close(err[0]);
        dup2(err[1], STDERR_FILENO);
        close(err[1]);
        int64_t r = render_job(m, probe, j, o);
        bool sent = write(res[1], &r, sizeof r) == ssize_t(sizeof r);
        std::fflush(nullptr);
        _exit(sent && r >= 0 ? 0 : 1);
    }
    close(res[1]);
    close(err[1]);
    running->push_back({pid, res[0], err[0], {}});
    return true;
}

// The child's messages until its end, then its result.
void finish_child(Child* c, Progress* p, Tally* t) {
    char buf[4096];
    ssize_t n;
    while ((n = read(c->err_fd, buf, sizeof buf)) > 0) c->err.append(buf, size_t(n));
    print_lines(c, p, true);
    close(c->err_fd);
    int status = 0;
    while (waitpid(c->pid, &status, 0) < 0 && errno == EINTR) {
    }
    int64_t r = kJobFailed;
    if (read(c->result_fd, &r, sizeof r) != ssize_t(sizeof r) || !WIFEXITED(status)) r = kJobFailed;
    close(c->result_fd);
    account(t, p, r);
}

void run_children(Machine* m, Machine* probe, const std::vector<Job>& jobs, const ListenOptions& o,
                  int at_once, Progress* p, Tally* t) {
    std::vector<Child> running;
    size_t next = 0;
    for (;;) {
        while (!play_stop_requested() && next < jobs.size() && running.size() < size_t(at_once)) {
            if (!start_child(m, probe, jobs[next], o, &running)) {  // no process: this one here
                progress_clear(p);
                account(t, p, render_job(m, probe, jobs[next], o));
            }
            next++;
        }
        if (running.empty()) break;
        // A signal meant for the whole run (SIGTERM sent to this process alone, as a service
        // manager or timeout sends it) is passed on to every job still running.
        if (int sig = play_stop_signal())
            for (Child& c : running)
                if (!c.told) {
                    kill(c.pid, sig);
                    c.told = true;
                }
        std::vector<pollfd> fds;
        for (const Child& c : running) fds.push_back({c.err_fd, POLLIN, 0});
        // a signal ends the wait at once; the timeout only bounds a signal that came just
        // before it began
        if (poll(fds.data(), nfds_t(fds.size()), 200) <= 0) continue;
        for (size_t i = running.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(running[i].err_fd, buf, sizeof buf);
            if (n > 0) {
                running[i].err.append(buf, size_t(n));
                print_lines(&running[i], p, false);
                progress_show(p, t->done);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            finish_child(&running[i], p, t);
            running.erase(running.begin() + long(i));
        }
    }
}

#endif

void run_jobs(Machine* m, Machine* probe, const std::vector<Job>& jobs, const ListenOptions& o,
              int at_once, Progress* p, Tally* t) {
#ifndef _WIN32
    if (at_once > 1 && jobs.size() > 1) {
        run_children(m, probe, jobs, o, at_once, p, t);
        return;
    }
#else
    (void)at_once;
#endif
    run_here(m, probe, jobs, o, p, t);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "a signal";
    }
}

}  // namespace

int cmd_render(Machine* m, const ListenOptions& o) {
    auto t0 = std::chrono::steady_clock::now();
    // Ctrl-C and SIGTERM stop the run: no job starts after them, and the running ones
    // remove what they had written.
    PlaySignals signals;
    play_signals_begin(&signals);
    std::vector<Job> jobs;
    Tally t;
    int rc = plan_jobs(m, o, &jobs, &t.failed);
    if (rc) {
        play_signals_end(&signals);
        return rc;
    }
    int at_once = o.jobs ? o.jobs : int(std::thread::hardware_concurrency());
#ifndef _WIN32
    Progress p{!o.quiet && isatty(STDERR_FILENO) != 0, jobs.size()};
#else
    Progress p{false, jobs.size()};
#endif
    Machine* probe = machine_alloc();
    if (!probe) {
        std::fputs("render: out of memory\n", stderr);
        play_signals_end(&signals);
        return 1;
    }
    run_jobs(m, probe, jobs, o, at_once, &p, &t);
    machine_free(probe);
    if (p.shown) std::fputc('\n', stderr);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char time[32];
    song_format_time(t.frames, time, sizeof time);
    // the summary keeps off a standard output that carries the audio
    bool audio_out = false;
    for (const Job& j : jobs) audio_out = audio_out || out_is_stdout(j.out.c_str());
    std::FILE* to = audio_out ? stderr : stdout;
    // -q: the jobs' errors and the status say it all
    if (o.quiet) {
        play_signals_end(&signals);
        return t.failed ? 1 : 0;
    }
    std::fprintf(to, "render: %d rendered, %d failed, %s of audio in %.1f s", t.rendered, t.failed,
                 time, secs);
    if (int sig = play_stop_signal())
        std::fprintf(to, "; stopped by %s: %d interrupted, %zu not started", signal_name(sig),
                     t.interrupted, jobs.size() - t.done);
    std::fputc('\n', to);
    std::fflush(to);
    play_signals_end(&signals);
    return t.failed ? 1 : 0;
}
