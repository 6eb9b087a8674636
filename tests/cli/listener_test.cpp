// The listener's commands run as a user runs them: info, render, listen and the program's
// own options, over small ProTracker modules made here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "engine/alsa_test_config.h"
#include "support/mk_module.h"
#include "support/proc.h"
#include "support/test_dir.h"

namespace fs = std::filesystem;

namespace {

struct Dir : TestDir {
    explicit Dir(const std::string& tag) : TestDir("listener_" + tag) {}
};

// The data chunk of a WAV file written by the program (44-byte header).
std::string wav_data(const std::string& path) {
    std::string w = slurp_file(path);
    // A file shorter than the header gives an empty string, where substr(44) would throw.
    return w.size() >= 44 ? w.substr(44) : std::string();
}

// Every "duration: M:SS.mmm" of an output, in seconds.
std::vector<double> durations(const std::string& out) {
    // The values keep the order of the output, and their number tells how many files had a length
    // reported. "2:03.500" becomes 123.5.
    std::vector<double> d;
    std::regex re("duration: ([0-9]+):([0-9]+\\.[0-9]+)");
    for (std::sregex_iterator it(out.begin(), out.end(), re), end; it != end; ++it)
        d.push_back(std::stod((*it)[1]) * 60 + std::stod((*it)[2]));
    return d;
}

// Counts newline characters, so a last line without one is not counted.
size_t lines(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

}  // namespace

TEST(CliListener, help_and_version_on_standard_output) {
    for (const char* h : {"--help", "-h"}) {
        ProcResult r = run_vorlo(h);
        EXPECT_EQ(r.status, 0) << h;
        EXPECT_EQ(r.out.rfind("usage: vorlo", 0), 0u) << r.out;
        size_t listen = r.out.find("vorlo listen"), dev = r.out.find("Developer commands:");
        ASSERT_NE(listen, std::string::npos);
        ASSERT_NE(dev, std::string::npos);
        EXPECT_LT(listen, dev);
        EXPECT_LT(r.out.find("vorlo render"), dev);
        EXPECT_LT(dev, r.out.find("vorlo play [<player>]"));
        EXPECT_EQ(r.err, "");
    }
    ProcResult v = run_vorlo("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, std::string("vorlo ") + VORLO_VERSION + "\n");
    // what the configured players play, with their file-name parts
    ProcResult lf = run_vorlo("--list-formats");
    EXPECT_EQ(lf.status, 0);
    EXPECT_TRUE(std::regex_search(lf.out, std::regex("\nProTracker +mod nst stk ust m15 +ProTracker"))) << lf.out;
    EXPECT_TRUE(std::regex_search(lf.out, std::regex("\nMED +mmd0 mmd1 mmd2 mmd3 med omed +MED\n"))) << lf.out;
    ProcResult rh = run_vorlo("render --help");
    EXPECT_EQ(rh.status, 0);
    EXPECT_NE(rh.out.find("--all-subsongs"), std::string::npos);
}

TEST(CliListener, wrong_options_are_named_in_one_line_with_status_2) {
    struct Case {
        const char* args;
        const char* names;
    } cases[] = {
        {"--frobnicate", "'--frobnicate'"},
        {"render --frob x.mod", "'--frob'"},
        {"info -z x.mod", "'-z'"},
        {"render --loops=abc x.mod", "'abc' for --loops"},
        {"listen --max-seconds -3 x.mod", "'-3' for --max-seconds"},
        {"render -j 0 x.mod", "'0' for --jobs"},
        {"render x.mod --loops", "'--loops' needs a value"},
        {"render --format ogg x.mod", "'ogg' for --format"},
        {"render", "no file given"},
        {"listen --out-dir d x.mod", "'--out-dir'"},  // render's option only
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(lines(r.err), 1u) << c.args << ": " << r.err;
        EXPECT_NE(r.err.find(c.names), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST(CliListener, info_tells_format_title_and_length_of_each_file) {
    Dir d("info");
    std::string a = d.put("short.mod", make_mod("short one", 3, 10));   // 0.6 s
    std::string b = d.put("long.mod", make_mod("longer one", 5, 20));   // 2.0 s
    ProcResult r = run_vorlo("info " + a + " " + d / "missing.mod" + " " + b);
    EXPECT_EQ(r.status, 1);  // one file failed
    EXPECT_NE(r.out.find("file: " + a + "\nformat: "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("/players/ProTracker\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("title: short one\n"), std::string::npos);
    EXPECT_NE(r.out.find("title: longer one\n"), std::string::npos);
    EXPECT_NE(r.out.find("subsongs: 0-0\n"), std::string::npos);
    std::vector<double> dur = durations(r.out);
    ASSERT_EQ(dur.size(), 2u) << r.out;
    EXPECT_NEAR(dur[0], 0.6, 0.03);
    EXPECT_NEAR(dur[1], 2.0, 0.03);
    EXPECT_NE(r.err.find("missing.mod"), std::string::npos) << r.err;
}

TEST(CliListener, info_durations_agree_with_openmpt_on_real_modules) {
    std::vector<std::string> mods;
    const char* dirs[] = {"/usr/share/games/tecnoballz/musics"};
    for (const char* dir : dirs)
        if (fs::is_directory(dir))
            for (const auto& e : fs::directory_iterator(dir)) mods.push_back(e.path().string());
    std::string demo = std::string(VORLO_BINARY_DIR) + "/vorlo_data/demo.mod";
    if (fs::exists(demo)) mods.push_back(demo);
    if (run_command("openmpt123 --version").status != 0 || mods.size() < 2)
        GTEST_SKIP() << "needs openmpt123 and tecnoballz-data";
    std::sort(mods.begin(), mods.end());
    // three of them: a short, a long and the demo module
    std::vector<std::string> pick = {mods.front(), mods[mods.size() / 2], mods.back()};
    // each subsong that info lists against openmpt123's length of the same subsong
    for (const std::string& m : pick) {
        ProcResult ours = run_vorlo("info " + m);
        if (ours.status != 0) continue;
        std::vector<double> dur = durations(ours.out);
        ASSERT_FALSE(dur.empty()) << m;
        for (size_t k = 0; k < dur.size(); k++) {
            ProcResult theirs = run_command("openmpt123 --subsong " + std::to_string(k) + " --info " + m);
            std::smatch mm;
            std::regex re("Duration\\.+: ([0-9]+):([0-9]+\\.[0-9]+)");
            ASSERT_TRUE(std::regex_search(theirs.out, mm, re)) << m << " subsong " << k;
            double ref = std::stod(mm[1]) * 60 + std::stod(mm[2]);
            EXPECT_NEAR(dur[k], ref, 0.1) << m << " subsong " << k;
        }
    }
}

TEST(CliListener, render_names_outputs_and_refuses_to_overwrite) {
    Dir d("render");
    std::string a = d.put("a.mod", make_mod("a", 3, 10));
    std::string b = d.put("b.mod", make_mod("b", 4, 10));
    ProcResult r = run_vorlo("render -j 1 " + a + " " + b);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("render: 2 rendered, 0 failed"), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;  // no progress bar off a terminal
    std::string wa = wav_data(a + ".wav"), wb = wav_data(b + ".wav");
    // whole songs: 30 and 40 ticks of 960 frames after the player's first timer tick
    EXPECT_NEAR(double(wa.size() / 4), 31 * 960, 5) << wa.size();
    EXPECT_NEAR(double(wb.size() / 4), 41 * 960, 5) << wb.size();

    // a second run refuses both outputs and leaves them alone; --force renders them again
    std::ofstream(a + ".wav", std::ios::app) << "x";
    ProcResult again = run_vorlo("render " + a + " " + b);
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find(a + ".wav exists"), std::string::npos) << again.err;
    EXPECT_NE(again.out.find("0 rendered, 2 failed"), std::string::npos) << again.out;
    EXPECT_EQ(wav_data(a + ".wav"), wa + "x");
    EXPECT_EQ(run_vorlo("render --force " + a).status, 0);
    EXPECT_EQ(wav_data(a + ".wav"), wa);

    // -o for one file, --out-dir for several; -o with two files is refused
    fs::create_directories(d / "out");
    EXPECT_EQ(run_vorlo("render -o " + d / "one.wav " + a).status, 0);
    EXPECT_EQ(wav_data(d / "one.wav"), wa);
    EXPECT_EQ(run_vorlo("render --out-dir=" + d / "out" + " " + a + " " + b).status, 0);
    EXPECT_EQ(wav_data(d / "out/a.mod.wav"), wa);
    EXPECT_EQ(wav_data(d / "out/b.mod.wav"), wb);
    ProcResult two = run_vorlo("render -o " + d / "two.wav " + a + " " + b);
    EXPECT_EQ(two.status, 2);
    EXPECT_FALSE(fs::exists(d / "two.wav"));
    // a cap the song ends within fades nothing; one inside the song fades its last second
    EXPECT_EQ(run_vorlo("render --max-seconds 1 -o " + d / "within.wav " + a).status, 0);
    EXPECT_EQ(wav_data(d / "within.wav"), wa);
    EXPECT_EQ(run_vorlo("render --max-seconds 0.5 -o " + d / "cut.wav " + a).status, 0);
    std::string cut = wav_data(d / "cut.wav");
    ASSERT_EQ(cut.size(), 24000u * 4);
    EXPECT_NE(cut, wa.substr(0, cut.size()));
    EXPECT_EQ(cut.substr(cut.size() - 4), std::string(4, '\0'));  // silent at the cap
    // subsongs: each into FILE.N.wav, a file of one song into FILE.wav; one outside the
    // player's range is refused
    EXPECT_EQ(run_vorlo("render --force --all-subsongs --out-dir " + d / "out" + " " + a).status, 0);
    EXPECT_EQ(wav_data(d / "out/a.mod.wav"), wa);
    EXPECT_FALSE(fs::exists(d / "out/a.mod.0.wav"));
    ProcResult sub = run_vorlo("render --subsong 3 -o " + d / "sub.wav " + a);
    EXPECT_EQ(sub.status, 1);
    EXPECT_NE(sub.err.find("no subsong 3"), std::string::npos) << sub.err;
    EXPECT_FALSE(fs::exists(d / "sub.wav"));
    // the input itself is never the output: the plan refuses it before anything starts
    ProcResult self = run_vorlo("render --force -o " + a + " " + a);
    EXPECT_EQ(self.status, 2);
    EXPECT_NE(self.err.find(a + " is the module"), std::string::npos) << self.err;
}

TEST(CliListener, render_gives_the_samples_of_auto_wav_in_files_at_once_or_one_by_one) {
    Dir d("jobs");
    std::vector<std::string> mods;
    for (int i = 0; i < 4; i++)
        mods.push_back(d.put("s" + std::to_string(i) + ".mod", make_mod("s", 2 + i, 12)));
    std::string all;
    for (const std::string& m : mods) all += " " + m;
    ASSERT_EQ(run_vorlo("render -j 4 --out-dir " + d.path.string() + all).status, 0);
    fs::create_directories(d / "serial");
    ASSERT_EQ(run_vorlo("render -j 1 --out-dir " + d / "serial" + all).status, 0);
    for (const std::string& m : mods) {
        std::string name = fs::path(m).filename().string() + ".wav";
        std::string par = wav_data(d / name), ser = wav_data(d / ("serial/" + name));
        EXPECT_EQ(par, ser) << name;
        // auto-wav for as long renders the same frames
        char secs[32];
        std::snprintf(secs, sizeof secs, "%.6f", double(ser.size() / 4) / 48000.0 + 1e-6);
        ASSERT_EQ(run_vorlo("auto-wav " + m + " " + d / "auto.wav " + secs).status, 0);
        std::string aw = wav_data(d / "auto.wav");
        ASSERT_GE(aw.size(), ser.size());
        EXPECT_TRUE(aw.compare(0, ser.size(), ser) == 0) << name;
    }
}

TEST(CliListener, render_flac_decodes_to_the_wav_samples) {
    if (run_command("flac --version").status != 0) GTEST_SKIP() << "needs the flac tool";
    Dir d("flac");
    std::string a = d.put("a.mod", make_mod("a", 3, 10));
    ASSERT_EQ(run_vorlo("render " + a).status, 0);
    ASSERT_EQ(run_vorlo("render --format flac " + a).status, 0);
    ASSERT_EQ(run_vorlo("render -o " + d / "named.flac " + a).status, 0);
    for (const char* f : {"a.mod.flac", "named.flac"}) {
        ASSERT_EQ(run_command("flac -d -s -f -o " + d / "back.wav " + d / f).status, 0) << f;
        EXPECT_EQ(wav_data(d / "back.wav"), wav_data(a + ".wav")) << f;
    }
}

TEST(CliListener, listen_plays_files_and_directories_in_order_skipping_failures) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration";
    Dir d("listen");
    std::string a = d.put("list/1.mod", make_mod("one", 3, 10));
    d.put("list/sub/2.mod", make_mod("two", 4, 10));
    d.put("list/3.txt", "not a module at all");
    // a link back up: the walk takes each directory once, so the list stays as it is
    fs::create_directory_symlink(".", d.path / "list/sub/loop");
    std::string b = d.put("b.mod", make_mod("bee", 5, 10));
    std::string capture = d / "capture.raw";
    std::string conf = capture_config("listen", "FLOAT_LE", capture);
    std::string env = "ALSA_CONFIG_PATH=" + conf;
    struct Case {
        std::string args;
        std::vector<std::string> order;  // the files played, in order
        size_t failed;
        uint32_t ticks;                  // the songs' lengths together, in player ticks
    } cases[] = {
        {"listen -r " + d / "list" + " " + b, {"list/1.mod", "list/sub/2.mod", "b.mod"}, 1, 30 + 40 + 50},
        {"listen " + d / "list", {"list/1.mod"}, 1, 30},
        {b + " " + a, {"b.mod", "list/1.mod"}, 0, 50 + 30},  // vorlo FILE...
        {"listen --loops 2 " + a, {"list/1.mod"}, 0, 60},
        {"listen --verbose " + a, {"list/1.mod"}, 0, 30},
    };
    for (const Case& c : cases) {
        std::remove(capture.c_str());
        ProcResult r = run_vorlo(c.args, env);
        EXPECT_EQ(r.status, 0) << c.args << ": " << r.err;
        size_t at = 0;
        for (const std::string& f : c.order) {
            size_t p = r.err.find(d / f, at);
            EXPECT_NE(p, std::string::npos) << c.args << ": " << f << " in order\n" << r.err;
            at = p == std::string::npos ? at : p;
        }
        // the player's details only when asked for
        EXPECT_EQ(r.err.find("entries init=") != std::string::npos,
                  c.args.find("--verbose") != std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find(std::to_string(c.order.size()) + " played, " +
                             std::to_string(c.failed) + " failed"),
                  std::string::npos)
            << r.err;
        double frames = double(slurp_file(capture).size()) / 8;
        // each song starts with the tick before the player's first timer interrupt
        EXPECT_NEAR(frames, (c.ticks + double(c.order.size())) * 960.0, 10) << c.args;
    }
    std::remove(conf.c_str());
}

// What a user is told first: one table of command lines with the status and the first line
// on standard error (a prefix of it where the system's own words follow). A first word that
// is neither a command nor a file is named (a mistyped command with the nearest name, or a
// missing file) before the developer usage.
TEST(CliListener, first_line_and_status_of_command_lines) {
    const bool alsa = alsa_system_config_present();
    Dir d("first");
    std::string a = d.put("a.mod", make_mod("a", 3, 10));
    std::string list = d.put("list.m3u", "# two entries\na.mod\nmissing.mod\n");
    std::string pls = d.put("list.pls", "[playlist]\nFile1=" + d / "gone.mod" + "\nNumberOfEntries=1\n");
    d.put("xdg/vorlo/vorlo.conf", "separation = 0.5\nseperation = 0.5\nmodel = a1201\n");
    const std::string capture_conf = capture_config("first", "FLOAT_LE", d / "capture.raw");
    const std::string missing_conf = missing_config("first_missing", "nosuchdevice");
    const std::string capture = "ALSA_CONFIG_PATH=" + capture_conf, no_device = "ALSA_CONFIG_PATH=" + missing_conf;
    const std::string bad_conf = "XDG_CONFIG_HOME=" + d / "xdg";
    struct Case {
        std::string args, env;
        int status;
        std::string first;  // the start of the first line
    } cases[] = {
        {d / "nosuch.mod", "", 1, "vorlo: " + d / "nosuch.mod" + ": No such file or directory\n"},
        {"lsten " + a, "", 1, "vorlo: unknown command 'lsten' (did you mean 'listen'?)\n"},
        {"inof " + a, "", 1, "vorlo: unknown command 'inof' (did you mean 'info'?)\n"},
        {"ep-inf x", "", 1, "vorlo: unknown command 'ep-inf' (did you mean 'ep-info'?)\n"},
        {"frobnicate x y", "", 1, "vorlo: unknown command 'frobnicate', and no file of that name\n"},
        {"xy", "", 1, "vorlo: unknown command 'xy', and no file of that name\n"},  // too short to guess
        {"listen --frob " + a, "", 2, "vorlo listen: unknown option '--frob'\n"},
        {"render --separation=wide " + a, "", 2, "vorlo render: invalid value for --separation: 'wide' is not a number\n"},
        {"listen --start 1:75 " + a, "", 2, "vorlo listen: invalid value '1:75' for --start\n"},
        {"render --rate 0 " + a, "", 2, "vorlo render: invalid value for --rate: '0' is outside 8000..192000 Hz\n"},
        {"listen --rate abc " + a, "", 2, "vorlo listen: invalid value for --rate: 'abc' is not a whole number of Hz\n"},
        {"render --sample-rate=384000 " + a, "", 2,
         "vorlo render: invalid value for --sample-rate: '384000' is outside 8000..192000 Hz\n"},
        {"info " + a, bad_conf, 0,
         "info: " + d / "xdg/vorlo/vorlo.conf" + " line 2: unknown key 'seperation'; the line is ignored\n"},
        {"listen " + d / "nosuch.mod", no_device, 1, "listen: " + d / "nosuch.mod" + ": No such file or directory\n"},
        {"listen " + a, no_device, 1, "listen: cannot open the sound device (snd_pcm_open(default): "},
        {"listen --device nosuchpcm " + a, capture, 1, "listen: cannot open the sound device (snd_pcm_open(nosuchpcm): "},
        {"listen " + list, capture, 0, "listen: " + list + " line 3: " + d / "missing.mod" + ": No such file or directory\n"},
        {"listen " + pls, capture, 1, "listen: " + pls + " line 2: " + d / "gone.mod" + ": No such file or directory\n"},
        {"info " + d / "list.m3u.none", "", 1, "info: " + d / "list.m3u.none" + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        if (!alsa && c.env.find("ALSA") != std::string::npos) continue;
        ProcResult r = run_vorlo(c.args, c.env);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        EXPECT_EQ(r.err.compare(0, c.first.size(), c.first), 0) << c.args << ":\n" << r.err;
        // the developer usage after the one line of a word that is no command
        if (c.first.rfind("vorlo: ", 0) == 0) {
            EXPECT_EQ(r.err.find("usage:\n  vorlo play"), c.first.size()) << c.args << ":\n" << r.err;
        }
    }
    // a bad line of the file is told once however many songs open, with each bad line
    ProcResult twice = run_vorlo("info " + a + " " + a, bad_conf);
    EXPECT_EQ(twice.err, "info: " + d / "xdg/vorlo/vorlo.conf" + " line 2: unknown key 'seperation'; the line is ignored\n" +
                             "info: " + d / "xdg/vorlo/vorlo.conf" + " line 3: model: 'a1201' is not a500 or a1200; the line is ignored\n");
    std::remove(capture_conf.c_str());
    std::remove(missing_conf.c_str());
}

// The sound settings come from the user's vorlo.conf and the command line, the command line
// winning; listen -q says nothing but errors; --start begins the songs later.
TEST(CliListener, settings_from_the_users_file_and_the_command_line) {
    Dir d("settings");
    std::string a = d.put("a.mod", make_mod("a", 3, 10));
    d.put("xdg/vorlo/vorlo.conf", "# the user's own\nseparation = 0\n");
    const std::string user = "XDG_CONFIG_HOME=" + d / "xdg";
    // the song's one channel is channel 0: hard left at full separation
    auto sides = [](const std::string& wav, double* left, double* right) {
        *left = *right = 0;
        for (size_t i = 0; i + 4 <= wav.size(); i += 4) {
            *left = std::max(*left, std::fabs(double(int16_t(uint8_t(wav[i]) | uint8_t(wav[i + 1]) << 8))));
            *right = std::max(*right, std::fabs(double(int16_t(uint8_t(wav[i + 2]) | uint8_t(wav[i + 3]) << 8))));
        }
    };
    struct Case {
        std::string args, env;
        double right_of_left;  // the right side's peak over the left's
        double left;           // the left side's peak over that of the plain render
    } cases[] = {
        {"", "", 0.0, 1.0},
        {"", user, 1.0, 0.5},                  // the file: mono
        {"--separation 1", user, 0.0, 1.0},    // the command line wins
        {"--mono", "", 1.0, 0.5},
        {"--gain -6.0206", "", 0.0, 0.5},
        {"--mono --gain=6.0206", "", 1.0, 1.0},
    };
    double plain = 0;
    for (const Case& c : cases) {
        ASSERT_EQ(run_vorlo("render --force " + c.args + " -o " + d / "out.wav " + a, c.env).status, 0) << c.args;
        double left, right;
        sides(wav_data(d / "out.wav"), &left, &right);
        if (plain == 0) plain = left;
        ASSERT_GT(left, 1000) << c.args;
        EXPECT_NEAR(right / left, c.right_of_left, 0.02) << c.args << " " << c.env;
        EXPECT_NEAR(left / plain, c.left, 0.02) << c.args << " " << c.env;
    }
    if (!alsa_system_config_present()) return;
    std::string capture = d / "capture.raw";
    std::string conf = capture_config("settings", "FLOAT_LE", capture);
    std::string env = "ALSA_CONFIG_PATH=" + conf;
    ProcResult quiet = run_vorlo("listen -q " + a, env);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    const double whole = double(slurp_file(capture).size()) / 8;
    ProcResult later = run_vorlo("listen --start 0:00.3 " + a, env);
    EXPECT_EQ(later.status, 0) << later.err;
    EXPECT_NEAR(double(slurp_file(capture).size()) / 8, whole - 0.3 * 48000, 10);
    std::remove(conf.c_str());
}

// The output rate: a render at another rate lasts as long and keeps its pitch, its header
// says the rate; 48000 is the engine's own output, byte for byte; vorlo.conf's rate and the
// command line's; listen asks the device for the rate.
TEST(CliListener, output_rate_of_render_and_listen) {
    Dir d("rate");
    std::string a = d.put("a.mod", make_mod("a", 3, 10));
    d.put("xdg/vorlo/vorlo.conf", "rate = 22050\n");
    const std::string user = "XDG_CONFIG_HOME=" + d / "xdg";
    auto u16 = [](const std::string& w, size_t at) { return unsigned(uint8_t(w[at]) | uint8_t(w[at + 1]) << 8); };
    auto u32 = [&](const std::string& w, size_t at) { return u16(w, at) | u16(w, at + 2) << 16; };
    // sign changes of the left side per second of the frames' middle half
    auto pitch = [](const std::string& data, unsigned rate) {
        const size_t frames = data.size() / 4, from = frames / 4, to = 3 * frames / 4;
        int n = 0;
        auto left = [&](size_t i) { return int16_t(uint8_t(data[4 * i]) | uint8_t(data[4 * i + 1]) << 8); };
        for (size_t i = from + 1; i < to; i++) n += (left(i - 1) < 0) != (left(i) < 0);
        return double(n) * rate / double(to - from);
    };
    ASSERT_EQ(run_vorlo("render -o " + d / "plain.wav " + a).status, 0);
    const std::string plain = slurp_file(d / "plain.wav");
    ASSERT_GT(plain.size(), 44u);
    const size_t frames48 = (plain.size() - 44) / 4;
    const double tone = pitch(plain.substr(44), 48000);
    ASSERT_GT(tone, 1000);
    struct Case {
        std::string args, env;
        unsigned rate;
    } cases[] = {
        {"--rate 48000", "", 48000},  {"--rate 44100", "", 44100}, {"--sample-rate=22050", "", 22050},
        {"--rate=96000", "", 96000},  {"", user, 22050},           {"--rate 44100", user, 44100},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(run_vorlo("render --force " + c.args + " -o " + d / "out.wav " + a, c.env).status, 0) << c.args;
        const std::string w = slurp_file(d / "out.wav");
        ASSERT_GT(w.size(), 44u) << c.args;
        EXPECT_EQ(u32(w, 24), c.rate) << c.args;      // the rate
        EXPECT_EQ(u32(w, 28), 4 * c.rate) << c.args;  // bytes per second
        EXPECT_EQ(u32(w, 40), w.size() - 44) << c.args;
        EXPECT_EQ((w.size() - 44) / 4, (frames48 * c.rate + 24000) / 48000) << c.args;
        EXPECT_NEAR(pitch(w.substr(44), c.rate), tone, tone * 0.01) << c.args;
        if (c.rate == 48000) {
            EXPECT_EQ(w, plain) << c.args;
        }
    }
    if (run_command("metaflac --version").status == 0) {
        ASSERT_EQ(run_vorlo("render --rate 44100 -o " + d / "out.flac " + a).status, 0);
        EXPECT_EQ(run_command("metaflac --show-sample-rate " + d / "out.flac").out, "44100\n");
    }
    if (!alsa_system_config_present()) return;
    // a capture device that takes the rate it is given
    std::string capture = d / "capture.raw";
    std::string text = fill_template("alsa_capture.conf.in", {{"@FORMAT@", "FLOAT_LE"}, {"@FILE@", capture}});
    text.replace(text.find("rate 48000"), 10, "rate unchanged");
    std::string conf = write_config("rate", text);
    ProcResult r = run_vorlo("listen -q --rate 22050 " + a, "ALSA_CONFIG_PATH=" + conf);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NEAR(double(slurp_file(capture).size()) / 8, double(frames48) * 22050 / 48000, 2);
    std::remove(conf.c_str());
#ifdef VORLO_PACED_PCM
    // the test card plays at 48000 Hz only: the line names the rate it refused
    std::string paced = paced_config("rate", d / "stats");
    ProcResult refused = run_vorlo("listen --rate 44100 " + a, "ALSA_CONFIG_PATH=" + paced);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err.rfind("listen: the sound device does not play at 44100 Hz (snd_pcm_set_params: ", 0), 0u)
        << refused.err;
    std::remove(paced.c_str());
#endif
}

// render -q says nothing but errors; --start begins each song later, with the samples of the
// whole song's render from there on (once the filters have settled).
TEST(CliListener, render_quiet_and_from_a_start) {
    Dir d("quiet_start");
    std::string a = d.put("a.mod", make_mod("a", 3, 10));
    ASSERT_EQ(run_vorlo("render -o " + d / "whole.wav " + a).status, 0);
    ProcResult q = run_vorlo("render -q --start 0.3 -o " + d / "later.wav " + a);
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out + q.err, "");
    const std::string whole = wav_data(d / "whole.wav"), later = wav_data(d / "later.wav");
    ASSERT_EQ(later.size(), whole.size() - size_t(0.3 * 48000) * 4);
    const size_t settled = 4 * 2400;  // 50 ms
    EXPECT_EQ(later.substr(settled), whole.substr(whole.size() - later.size() + settled));
    ProcResult missing = run_vorlo("render -q " + d / "nosuch.mod");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "render: " + d / "nosuch.mod" + ": No such file or directory\n");
}
