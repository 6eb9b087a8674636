// vorlo render (and the directory walk of info) under hostile conditions: colliding and
// misplaced outputs, pipes, FIFOs, full devices, file-size limits, symbolic links, long and
// odd names, and signals in the middle of a run. Each case says its status, its first line
// and every file it leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/mk_module.h"
#include "support/proc.h"
#include "support/test_dir.h"

namespace fs = std::filesystem;

namespace {

// A scratch directory holding a.mod, b.mod and two different songs both named x.mod.
struct Scratch : TestDir {
    explicit Scratch(const std::string& tag) : TestDir("render_" + tag) {
        put("a.mod", make_mod("a", 3, 10));
        put("b.mod", make_mod("b", 4, 10));
        put("d1/x.mod", make_mod("x one", 3, 10));
        put("d2/x.mod", make_mod("x two", 5, 10));
    }
    // Every name below the directory but the four inputs, sorted (symbolic links and FIFOs
    // too; directories are not listed, nor followed).
    std::vector<std::string> left() const {
        std::vector<std::string> names;
        for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) {
            if (it->is_directory() && !it->is_symlink()) continue;
            std::string rel = it->path().lexically_relative(path).string();
            if (rel != "a.mod" && rel != "b.mod" && rel != "d1/x.mod" && rel != "d2/x.mod")
                names.push_back(rel);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const std::string& x : v) s += (s.empty() ? "" : " ") + x;
    return s;
}

std::string first_line(const std::string& s) { return s.substr(0, s.find('\n')); }

// The first bytes of a file.
std::string head(const std::string& path, size_t n) { return slurp_file(path).substr(0, n); }

}  // namespace

// Each case runs in a fresh scratch directory: a shell line where $V is the program. The
// first line is standard error's (standard output's when nothing went to standard error);
// a case of status 2 is refused by the plan of the run and prints exactly one line.
TEST(CliRender, hostile_cases_end_with_their_status_line_and_files) {
    const std::string dir200(200, 'x');
    std::string deep;
    for (int i = 0; i < 6; i++) deep += dir200 + "/";  // a path of over 1200 bytes
    const std::string players = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players";
    struct Case {
        const char* name;
        std::string cmd;
        int status;
        std::string line;  // a part of the first line
        std::vector<std::string> files;
        std::string magic_file = "", magic = "";  // a file that must begin with these bytes
    } cases[] = {
        // outputs that collide, or that are an input or a player
        {"two songs onto one output", "$V render -j 2 --out-dir . d1/x.mod d2/x.mod", 2,
         "render: d1/x.mod and d2/x.mod would both be written to ./x.mod.wav; nothing written", {}},
        {"one input given twice", "$V render -j 2 a.mod a.mod", 2,
         "render: a.mod and a.mod would both be written to a.mod.wav", {}},
        {"one output twice, forced, one at a time", "$V render -j 1 --force --out-dir . d1/x.mod d2/x.mod",
         2, "would both be written to ./x.mod.wav", {}},
        {"an output that is another input", "cp a.mod z && cp b.mod z.wav && $V render -f z z.wav", 2,
         "render: z.wav is the module z.wav; nothing written", {"z", "z.wav"}},
        {"an output that is a player", "$V render -o " + players + "/ProTracker a.mod", 2,
         "/ProTracker is the player", {}},
        // directories: empty, missing, a file, or the output itself
        {"--out-dir empty", "$V render --out-dir '' a.mod", 2, "render: --out-dir is empty", {}},
        {"--out-dir missing", "$V render --out-dir nosuch/ a.mod b.mod", 2,
         "render: output directory nosuch/: No such file or directory; nothing written", {}},
        {"--out-dir a file", "$V render --out-dir a.mod b.mod", 2,
         "render: output directory a.mod: Not a directory", {}},
        {"-o in a missing directory", "$V render -o nosuch/x.wav a.mod", 2,
         "render: output directory nosuch: No such file or directory", {}},
        {"-o a directory", "mkdir od && $V render -o od a.mod", 2, "render: od is a directory", {}},
        {"-o with --out-dir", "mkdir od && $V render -o one.wav --out-dir od a.mod", 2,
         "render: -o names the output itself; give -o or --out-dir, not both", {}},
        {"an empty directory as input", "mkdir e && $V render e", 2,
         "render: e has no files to render; nothing written", {}},
        // options
        {"--for", "$V render --for a.mod", 2,
         "vorlo render: option '--for' is ambiguous (--forever, --force, --format)", {}},
        {"--max-seconds 1e308", "$V render --max-seconds 1e308 a.mod", 2,
         "vorlo render: invalid value '1e308' for --max-seconds", {}},
        {"--forever past the WAV limit", "$V render --forever --max-seconds 30000 -o big.wav a.mod", 2,
         "render: 30000.000 s does not fit a WAV file; the longest that fits is 22369.621 s", {}},
        {"--all-subsongs -o of a one-song file", "$V render --all-subsongs -o one.wav a.mod", 0,
         "render: 1 rendered, 0 failed", {"one.wav"}, "one.wav", "RIFF"},
        {"--all-subsongs of a one-song file", "$V render --all-subsongs a.mod", 0,
         "render: 1 rendered", {"a.mod.wav"}},
        {"-o X.FLAC", "$V render -o x.FLAC a.mod", 0, "render: 1 rendered", {"x.FLAC"}, "x.FLAC", "fLaC"},
        // existing names and symbolic links
        {"an existing output", "cp b.mod a.mod.wav && $V render a.mod", 1,
         "render: a.mod.wav exists (--force overwrites it)", {"a.mod.wav"}, "a.mod.wav", "b"},
        {"a dangling link as -o", "ln -s target.wav dl.wav && $V render -o dl.wav a.mod", 1,
         "render: dl.wav exists (--force overwrites it)", {"dl.wav"}},
        {"a dangling link as -o, forced", "ln -s target.wav dl.wav && $V render -f -o dl.wav a.mod", 0,
         "render: 1 rendered", {"dl.wav"}, "dl.wav", "RIFF"},
        // pipes, FIFOs, devices
        {"FLAC to /dev/stdout, a pipe",
         "{ $V render -f --format flac -o /dev/stdout a.mod; echo $? >rc; } | cat >o.flac; exit $(cat rc)", 0,
         "render: 1 rendered, 0 failed", {"o.flac", "rc"}, "o.flac", "fLaC"},
        {"WAV to -, a pipe", "{ $V render -o - a.mod; echo $? >rc; } | cat >p.wav; exit $(cat rc)", 0,
         "render: 1 rendered, 0 failed", {"p.wav", "rc"}, "p.wav", "RIFF\xfc\xff\xff\xff"},
        {"WAV to a FIFO", "mkfifo f.wav && { $V render -o f.wav a.mod & cat f.wav >got.wav; wait $!; }", 0,
         "render: 1 rendered, 0 failed", {"f.wav", "got.wav"}, "got.wav", "RIFF"},
        {"a FIFO without a reader, then Ctrl-C",
         "mkfifo f.wav && { $V render -o f.wav a.mod & p=$!; sleep 0.5; kill -INT $p; wait $p; }", 130,
         "render: 0 rendered, 1 failed", {"f.wav"}},
        {"a full device", "$V render -o /dev/full a.mod", 1,
         "render: write failed for /dev/full: No space left on device", {}},
        {"the file-size limit mid-song", "ulimit -f 40 && $V render --forever --max-seconds 5 a.mod", 1,
         "render: write failed for a.mod.wav: File too large", {}},
        {"the file-size limit mid-song, FLAC",
         "ulimit -f 4 && $V render --format flac --forever --max-seconds 20 a.mod", 1,
         "render: write failed for a.mod.flac: File too large", {}},
        {"--out-dir with a trailing slash", "mkdir od && $V render --out-dir od/ a.mod", 0,
         "render: 1 rendered", {"od/a.mod.wav"}},
        // directories as inputs
        {"a directory", "mkdir m && cp a.mod b.mod m/ && $V render m", 0, "render: 2 rendered, 0 failed",
         {"m/a.mod", "m/a.mod.wav", "m/b.mod", "m/b.mod.wav"}},
        {"a directory twice over, its outputs not taken", "mkdir m && cp a.mod m/ && $V render m && $V render -f m",
         0, "render: 1 rendered, 0 failed", {"m/a.mod", "m/a.mod.wav"}},
        {"-r with one name in two directories", "mkdir -p m/s && cp a.mod m/x.mod && cp b.mod m/s/x.mod && "
         "$V render -r --out-dir . m", 2, "render: m/s/x.mod and m/x.mod would both be written to ./x.mod.wav",
         {"m/s/x.mod", "m/x.mod"}},
        {"-r through two links back up", "mkdir m && cp a.mod m/ && ln -s . m/loop && ln -s . m/loop2 && "
         "$V render -r m", 0, "render: 1 rendered, 0 failed", {"m/a.mod", "m/a.mod.wav", "m/loop", "m/loop2"}},
        {"info -r through a link back up", "mkdir m && cp a.mod m/ && ln -s .. m/up && $V info -r m", 0,
         "file: m/a.mod", {"m/a.mod", "m/up"}},
        // odd and long names
        {"info of a name with a newline", "cp a.mod \"$(printf 'n\\nl.mod')\" && $V info n*l.mod", 0,
         "file: n\\nl.mod", {"n\nl.mod"}},
        {"a path of over 1200 bytes", "mkdir -p " + deep + " && cp a.mod " + deep + "a.mod && $V render " +
         deep + "a.mod", 0, "render: 1 rendered", {deep + "a.mod", deep + "a.mod.wav"}},
        {"a failure at a path of over 1200 bytes", "mkdir -p " + deep + " && echo hi >" + deep + "t.txt && $V render " +
         deep + "t.txt", 1, "render: no player matches '" + deep + "t.txt'", {deep + "t.txt"}},
        {"a missing input among good ones", "$V render nosuch.mod a.mod", 1, "nosuch.mod", {"a.mod.wav"}},
    };
    for (const Case& c : cases) {
        Scratch s("case");
        // the line as a script of its own, so that every part of it writes to the captured
        // outputs
        const std::string script = s.path.string() + ".sh";
        std::ofstream(script) << "cd " << s.path.string() << " || exit 99\nV=" << VORLO_EXE << "\n"
                              << c.cmd << "\n";
        ProcResult r = run_command("sh " + script);
        std::remove(script.c_str());
        const std::string& text = r.err.empty() ? r.out : r.err;
        EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.err;
        EXPECT_NE(first_line(text).find(c.line), std::string::npos) << c.name << ": " << first_line(text);
        if (c.status == 2) {
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name << ": " << r.err;
        }
        EXPECT_EQ(joined(s.left()), joined(c.files)) << c.name;
        if (!c.magic_file.empty()) {
            EXPECT_EQ(head(s / c.magic_file, c.magic.size()), c.magic) << c.name;
        }
    }
}

// Two runs at once onto one name: without --force exactly one of them writes it, with
// --force the file is one whole render or the other, never a mix of both.
TEST(CliRender, two_runs_onto_one_name_never_mix) {
    Scratch s("race");
    const std::string in = "cd " + s.path.string() + " && " + VORLO_EXE;
    ASSERT_EQ(run_command(in + " render --loops 40 -o a.wav a.mod").status, 0);
    ASSERT_EQ(run_command(in + " render --loops 40 -o b.wav b.mod").status, 0);
    const std::string wa = slurp_file(s / "a.wav"), wb = slurp_file(s / "b.wav");
    for (int round = 0; round < 10; round++) {
        const bool force = round % 2 == 1;
        std::remove((s / "out.wav").c_str());
        const std::string f = force ? " -f" : "";
        const std::string run = std::string(VORLO_EXE) + " render --loops 40" + f + " -o out.wav ";
        ProcResult r = run_command("sh -c 'cd " + s.path.string() + " && { " + run + "a.mod & " + run +
                                   "b.mod; b=$?; wait $!; echo $? $b; }'");
        const std::string out = slurp_file(s / "out.wav");
        EXPECT_TRUE(out == wa || out == wb) << "round " << round << ": " << out.size() << " bytes";
        // the statuses of the two runs: both 0 forced, else one 0 and one 1 ("exists")
        EXPECT_TRUE(force ? r.out.find("0 0\n") != std::string::npos
                          : r.out.find("0 1\n") != std::string::npos || r.out.find("1 0\n") != std::string::npos)
            << "round " << round << ": " << r.out << r.err;
        EXPECT_EQ(joined(s.left()), "a.wav b.wav out.wav") << "round " << round;
    }
}

// What goes through a pipe is what a file gets: the same samples, the WAV header with the
// largest sizes (the data chunk then runs to the end), the FLAC file with its tags.
TEST(CliRender, pipes_carry_the_samples_of_a_file) {
    Scratch s("pipe");
    const std::string in = "cd " + s.path.string() + " && " + VORLO_EXE;
    ASSERT_EQ(run_command(in + " render a.mod").status, 0);
    ProcResult w = run_command("sh -c '" + in + " render -o - a.mod | cat >piped.wav'");
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.out, "");
    EXPECT_NE(w.err.find("render: 1 rendered, 0 failed"), std::string::npos) << w.err;
    std::string file = slurp_file(s / "a.mod.wav"), piped = slurp_file(s / "piped.wav");
    ASSERT_GT(file.size(), 44u);
    EXPECT_EQ(piped.substr(44), file.substr(44));
    EXPECT_EQ(piped.substr(40, 4), std::string("\xd8\xff\xff\xff"));  // whole frames, 4 bytes each
    if (run_command("flac --version").status != 0) GTEST_SKIP() << "needs the flac tool";
    ProcResult f = run_command("sh -c '" + in + " render --format flac -o - a.mod | cat >piped.flac'");
    EXPECT_EQ(f.status, 0) << f.err;
    ASSERT_EQ(run_command("flac -d -s -f -o " + s / "back.wav " + s / "piped.flac").status, 0);
    EXPECT_EQ(slurp_file(s / "back.wav").substr(44), file.substr(44));
    ProcResult tags = run_command("metaflac --export-tags-to=- " + s / "piped.flac");
    EXPECT_NE(tags.out.find("TITLE=a\n"), std::string::npos) << tags.out;
    EXPECT_NE(tags.out.find("ENCODER=vorlo "), std::string::npos) << tags.out;
}

// A file of several songs gives one file per subsong, numbered, and as FLAC tracks of it;
// -o cannot name them all.
TEST(CliRender, subsongs_are_files_of_their_own) {
    Scratch s("subsongs");
    const std::string make = "python3 " + std::string(VORLO_SOURCE_DIR) + "/scripts/make_med.py";
    ASSERT_EQ(run_command(make + " --format mmd2 --songs 3 --lines 8 --cell 0:0:C-2:1:0:0 " + s / "three.med").status, 0);
    const std::string in = "cd " + s.path.string() + " && " + VORLO_EXE;
    ProcResult o = run_command(in + " render --all-subsongs -o one.wav three.med");
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("-o names one output"), std::string::npos) << o.err;
    ProcResult r = run_command(in + " render --all-subsongs --format flac three.med");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(joined(s.left()), "three.med three.med.0.flac three.med.1.flac three.med.2.flac");
    if (run_command("metaflac --version").status != 0) GTEST_SKIP() << "needs metaflac";
    ProcResult tags = run_command("metaflac --export-tags-to=- " + s / "three.med.1.flac");
    EXPECT_NE(tags.out.find("TRACKNUMBER=2\nTRACKTOTAL=3\n"), std::string::npos) << tags.out;
}

// On a terminal each message starts a line of its own, never after the progress bar.
TEST(CliRender, messages_do_not_run_into_the_progress_bar) {
    if (run_command("script --version").status != 0) GTEST_SKIP() << "needs script (util-linux)";
    Scratch s("bar");
    s.put("t.txt", "not a module");
    for (const char* jobs : {"1", "2"}) {
        ProcResult r = run_command("cd " + s.path.string() + " && script -qec '" + VORLO_EXE +
                                   " render -f -j " + jobs + " a.mod t.txt b.mod' /dev/null");
        EXPECT_EQ(r.status, 1) << r.out;
        size_t at = r.out.find("render: no player matches");
        ASSERT_NE(at, std::string::npos) << r.out;
        const bool clean = at == 0 || r.out[at - 1] == '\n' || r.out.compare(at - 4, 4, "\r\033[K") == 0;
        EXPECT_TRUE(clean) << "-j " << jobs << ": " << r.out;
        EXPECT_NE(r.out.find("] 3/3"), std::string::npos) << r.out;
    }
}

// Ctrl-C (SIGINT to the whole process group, as a terminal sends it) and SIGTERM to the
// parent alone (as timeout or a service manager sends it) in the middle of a two-job run:
// the short song that was done stays whole, the two long ones that were running are
// stopped and removed, the three waiting never start, and the run ends by the signal.
TEST(CliRender, a_signal_stops_a_two_job_run_and_leaves_only_whole_files) {
    for (int sig : {SIGINT, SIGTERM}) {
        Scratch s("signal");
        // 60 passes: 2.4 s of the short song, 40 minutes of each long one
        std::vector<std::string> args = {VORLO_EXE, "render", "-j", "2", "--loops", "60",
                                         "--max-seconds", "20000", "s0.mod"};
        s.put("s0.mod", make_mod("short", 1, 2));
        for (int i = 1; i <= 5; i++) {
            s.put("s" + std::to_string(i) + ".mod", make_mod("long", 31, 64));
            args.push_back("s" + std::to_string(i) + ".mod");
        }
        std::string out_path = s / "out.txt";
        pid_t pid = fork();
        if (pid == 0) {
            setpgid(0, 0);
            if (chdir(s.path.c_str()) != 0 || !std::freopen(out_path.c_str(), "w", stdout)) _exit(127);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        setpgid(pid, pid);
        // the signal comes once the short song is done and both long ones write their
        // temporary files
        auto running = [&] {
            int parts = 0;
            for (const auto& e : fs::directory_iterator(s.path))
                parts += e.path().extension() == ".part";
            return parts == 2 && fs::exists(s / "s0.mod.wav");
        };
        for (int i = 0; i < 1200 && !running(); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(running()) << "no two long jobs under way within a minute";
        if (sig == SIGINT)
            kill(-pid, SIGINT);
        else
            kill(pid, SIGTERM);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << sig << ": " << status;
        EXPECT_TRUE(kill(-pid, 0) == -1 && errno == ESRCH) << "a job outlived the run";
        std::string summary = slurp_file(out_path);
        EXPECT_NE(summary.find("render: 1 rendered, 2 failed"), std::string::npos) << summary;
        EXPECT_NE(summary.find(std::string("; stopped by ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") +
                               ": 2 interrupted, 3 not started\n"),
                  std::string::npos)
            << summary;
        EXPECT_EQ(joined(s.left()), "out.txt s0.mod s0.mod.wav s1.mod s2.mod s3.mod s4.mod s5.mod") << sig;
        // whole: 60 passes of two ticks after the first
        EXPECT_NEAR(double(slurp_file(s / "s0.mod.wav").size() - 44) / 4, 121 * 960, 10) << sig;
        // nothing the stopped run left blocks a rerun
        ProcResult again = run_command("cd " + s.path.string() + " && " + VORLO_EXE +
                                       " render -j 2 --max-seconds 1 s1.mod s2.mod");
        EXPECT_EQ(again.status, 0) << again.err;
    }
}
