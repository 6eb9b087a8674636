// vorlo render: whole songs into WAV or FLAC files, several at once in child processes.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "vorlo/commands.h"
#include "vorlo/engine.h"
#include "vorlo/flac.h"
#include "vorlo/wav.h"

namespace {

// Plans a list of jobs from the files and options, renders each into its own output and prints
// totals. plan_jobs fixes every output name before any rendering starts; run_jobs then calls
// render_job in this process or in forked children that send their frame count back through a
// pipe. Two machines are in use: one plays the song, the probe finds out beforehand whether it
// ends within the cap. A negative frame count stands for a failed job throughout, and failures do
// not keep the remaining jobs from running.
constexpr uint32_t kBlock = 960;

struct Job {
    const char* file;
    int subsong;  // -1: the player's first
    std::string out;
};

// The size test has to come first: with a shorter s the unsigned s.size() - k would wrap around.
// The comparison is case-sensitive, so ".FLAC" does not match ".flac".
bool ends_with(const std::string& s, const char* suffix) {
    size_t k = std::strlen(suffix);
    return s.size() >= k && s.compare(s.size() - k, k, suffix) == 0;
}

// Both kinds of slash separate on every platform. A path that ends in one gives an empty name.
std::string base_name(const char* path) {
    const char* b = path;
    for (const char* p = path; *p; p++)
        if (*p == '/' || *p == '\\') b = p + 1;
    return b;
}

// FILE.wav next to FILE (or in the output directory), FILE.N.wav per subsong.
std::string output_name(const ListenOptions& o, const char* file, int subsong, bool flac) {
    // The input's own extension stays: "a/b.mod" with directory "out" and subsong 2 gives
    // "out/b.mod.2.wav". A negative subsong leaves the number out, which plan_jobs uses for
    // --subsong as well.
    std::string name = o.out_dir ? std::string(o.out_dir) + "/" + base_name(file) : file;
    if (subsong >= 0) name += "." + std::to_string(subsong);
    return name + (flac ? ".flac" : ".wav");
}

// Renders one job; the frames written, or -1 after its one-line message. The probe machine
// looks ahead: a song that ends before the cap is not faded.
int64_t render_job(Machine* m, Machine* probe, const Job& j, const ListenOptions& o) {
    const char* out = j.out.c_str();
    uint64_t whole = 0;
    // Also false for endless play (loops 0) or when the probe cannot open the song; a render that
    // does start then gets the fade at the cap.
    const bool ends = cli_song_ends_within(probe, j.file, j.subsong, o.loops, o.cap_frames, &whole);
    SongInfo info{};
    if (cli_open_song(m, "render", j.file, j.subsong, &info, cli_chatter_failure)) return -1;
    struct stat st;
    // The song is opened before this check because the player's path is known only then, and the
    // output is compared with it too. From the open on, every way out has to stop the playback.
    bool refused = play_check_output("render", out, j.file, info.player_path) != 0;
    if (!refused && !o.force && stat(out, &st) == 0) {
        std::fprintf(stderr, "render: %s exists (--force overwrites it)\n", out);
        refused = true;
    }
    if (refused) {
        vorlo_stop_playback(m);
        return -1;
    }
    const bool flac = o.flac || ends_with(j.out, ".flac");
    WavStream w{};
    FlacStream* fs = nullptr;
    // The two openers report in opposite ways, a null pointer against a non-zero code; the
    // condition is true when the chosen one failed.
    if (flac ? !(fs = flac_stream_open("render", out)) : wav_stream_open(&w, "render", out, true) != 0) {
        vorlo_stop_playback(m);
        return -1;
    }
    SongRun run;
    song_begin(m, &run, o.loops, o.cap_frames);
    run.fade = !ends;
    float buf[2 * kBlock];
    bool ok = true;
    // The order matters: after a failed write or a stop request no further block is asked of the
    // song. Zero frames mean its end. A stop is not a failure in itself: the file is closed as
    // usual and the frames so far are returned.
    for (uint32_t k; ok && !play_stop_requested() && (k = song_next(m, &run, buf, kBlock)) > 0;)
        ok = (flac ? flac_stream_write(fs, buf, k) : wav_stream_write(&w, buf, k)) == 0;
    vorlo_stop_playback(m);
    // The close stands first in the condition so that it runs even when the run has failed.
    if ((flac ? flac_stream_close(fs) : wav_stream_close(&w)) != 0 || run.failed) return -1;
    return int64_t(run.out);
}

// The jobs for every file: one per file, or one per subsong with --all-subsongs.
bool plan_jobs(Machine* m, const ListenOptions& o, std::vector<Job>* jobs, int* failed) {
    const bool flac = o.flac || (o.out && ends_with(o.out, ".flac"));
    for (int i = 0; i < o.nfiles; i++) {
        const char* f = o.files[i];
        if (!o.all_subsongs) {
            jobs->push_back({f, o.subsong, o.out ? o.out : output_name(o, f, -1, flac)});
            continue;
        }
        // The song is opened just to learn its subsong range. A file that does not open counts as
        // failed and the others are still planned.
        SongInfo info{};
        if (cli_open_song(m, "render", f, -1, &info, cli_chatter_failure)) {
            (*failed)++;
            continue;
        }
        vorlo_stop_playback(m);
        // Both ends belong to the range: 0 to 2 makes three jobs.
        for (int s = info.subsong_min; s <= info.subsong_max; s++)
            jobs->push_back({f, s, output_name(o, f, s, flac)});
    }
    // Counts jobs rather than files, so one file with several subsongs is caught as well. The
    // false result ends the command before anything is rendered.
    if (o.out && jobs->size() > 1) {
        std::fputs("render: -o names one output; give one file and one subsong, or --out-dir\n",
                   stderr);
        return false;
    }
    return true;
}

struct Progress {
    bool on;
    size_t total;
};

void progress_show(const Progress& p, size_t done) {
    if (!p.on) return;
    const int width = 30;
    // Integer division rounds down: 3 of 8 gives 11 marks and 19 blanks. Without jobs the bar is
    // full, which avoids a division by zero.
    int fill = p.total ? int(done * width / p.total) : width;
    // The precision cuts fill marks from the string and the empty string is padded to the rest, so
    // width must not exceed the number of marks in the string.
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", fill, "##############################",
                 width - fill, "", done, p.total);
    if (done == p.total) std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Runs the jobs, at most jobs_at_once at a time; adds the frames of each success.
void run_jobs(Machine* m, Machine* probe, const std::vector<Job>& jobs, const ListenOptions& o,
              int jobs_at_once, const Progress& p, int* rendered, int* failed, uint64_t* frames) {
    size_t done = 0;
    // Each finished job passes through here once, whichever way it ran; totals and bar are changed
    // by the parent alone.
    auto account = [&](int64_t r) {
        if (r < 0) {
            (*failed)++;
        } else {
            (*rendered)++;
            *frames += uint64_t(r);
        }
        progress_show(p, ++done);
    };
#ifdef _WIN32
    (void)jobs_at_once;
    for (const Job& j : jobs) account(render_job(m, probe, j, o));
#else
    // Also covers a core count of 0, which hardware_concurrency returns when it does not know.
    if (jobs_at_once <= 1 || jobs.size() <= 1) {
        for (const Job& j : jobs) account(render_job(m, probe, j, o));
        return;
    }
    // Each job in a child process of its own (the emulation keeps some process-wide
    // state); the child reports its frame count through a pipe.
    struct Child {
        pid_t pid;
        int fd;
    };
    std::vector<Child> running;
    size_t next = 0;
    // Text still buffered at the fork would be copied into the child and printed a second time by
    // its own flush.
    std::fflush(nullptr);
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < size_t(jobs_at_once)) {
            int fds[2];
            pid_t pid = -1;
            // A failed pipe leaves pid at -1, so it takes the same way out as a failed fork.
            if (pipe(fds) == 0) {
                pid = fork();
                if (pid < 0) {
                    close(fds[0]);
                    close(fds[1]);
                }
            }
            if (pid < 0) {  // no process to be had: this one here
                account(render_job(m, probe, jobs[next++], o));
                continue;
            }
            if (pid == 0) {
                close(fds[0]);
                int64_t r = render_job(m, probe, jobs[next], o);
                bool sent = write(fds[1], &r, sizeof r) == ssize_t(sizeof r);
                // _exit skips the exit handlers and destructors inherited from the parent, but
                // also the flushing of stdio, which is therefore done by hand.
                std::fflush(nullptr);
                _exit(sent && r >= 0 ? 0 : 1);
            }
            // With the parent's write end closed, a child that dies without reporting yields end
            // of file; otherwise the read below would block. Closing it before the next fork also
            // keeps it out of later children.
            close(fds[1]);
            running.push_back({pid, fds[0]});
            next++;
        }
        int status = 0;
        // Waiting before reading cannot lock up: the eight bytes of the count fit into the pipe's
        // buffer, so the child can exit before they are read.
        pid_t pid = wait(&status);
        if (pid < 0) break;
        for (size_t i = 0; i < running.size(); i++) {
            if (running[i].pid != pid) continue;
            int64_t r = -1;
            // A short read or a death by signal counts as a failed job, whatever was sent.
            if (read(running[i].fd, &r, sizeof r) != ssize_t(sizeof r) || !WIFEXITED(status))
                r = -1;
            close(running[i].fd);
            running.erase(running.begin() + long(i));
            account(r);
            // The erase has shifted the elements, and a pid occurs once, so the search stops here.
            break;
        }
    }
#endif
}

}  // namespace

int cmd_render(Machine* m, const ListenOptions& o) {
    auto t0 = std::chrono::steady_clock::now();
    std::vector<Job> jobs;
    int rendered = 0, failed = 0;
    uint64_t frames = 0;
    if (!plan_jobs(m, o, &jobs, &failed)) return 2;
    int at_once = o.jobs ? o.jobs : int(std::thread::hardware_concurrency());
#ifndef _WIN32
    Progress p{isatty(STDERR_FILENO) != 0, jobs.size()};
#else
    Progress p{false, jobs.size()};
#endif
    Machine* probe = machine_alloc();
    if (!probe) {
        std::fputs("render: out of memory\n", stderr);
        return 1;
    }
    // Ctrl-C and SIGTERM stop the renders with their files closed whole.
    PlaySignals signals;
    // Set up before run_jobs so that forked children inherit the handlers.
    play_signals_begin(&signals);
    run_jobs(m, probe, jobs, o, at_once, p, &rendered, &failed, &frames);
    machine_free(probe);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    char t[32];
    song_format_time(frames, t, sizeof t);
    std::printf("render: %d rendered, %d failed, %s of audio in %.1f s\n", rendered, failed, t, secs);
    std::fflush(stdout);
    play_signals_end(&signals);
    return failed ? 1 : 0;
}
