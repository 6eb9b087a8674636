// Live play through a card that plays at real time (the vorlo_paced ALSA plug-in): it
// keeps up on one core, says when it could not, and stops when the card fails.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/alsa_test_config.h"
#include "modules/mod_fixtures.h"
#include "support/proc.h"
#include "support/tone_module.h"

#ifdef VORLO_PACED_PCM

namespace fs = std::filesystem;

namespace {

std::string test_player(const std::string& name) {
    return std::string(VORLO_BINARY_DIR) + "/m68k/" + name + ".hunk";
}
std::string protracker() { return std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker"; }

// A scratch directory with the files of one test: the tone module, and the real-time card
// (with more options when given) reporting into stats.
struct LiveScratch {
    fs::path dir;
    std::string module, stats, cfg;
    explicit LiveScratch(const char* tag, const std::string& card_options = "") {
        dir = fs::temp_directory_path() / ("vorlo_live_" + std::string(tag) + "_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        module = write_tone_module(path("tone.mod"));
        stats = path("stats");
        cfg = paced_config(tag, stats, card_options);
    }
    ~LiveScratch() {
        fs::remove_all(dir);
        std::remove(cfg.c_str());
    }
    std::string path(const char* name) const { return (dir / name).string(); }
    // the command line with this card as the default device
    std::string with_card(const std::string& command) const { return "ALSA_CONFIG_PATH=" + cfg + " " + command; }
};

// A ProTracker module of one 64-row pattern played in a loop: a square wave on channel 0
// (left) all the time, and on channel 1 (right) for the first 4 rows only, then volume 0.
// The right side is silent for about 7 of every 7.7 seconds.
std::string write_one_sided_module(const std::string& path) {
    using namespace fixtures;
    Bytes d = mod31("M.K.", kMod31Patterns + 1024 + 32);
    set_sample(d, 0, {.length = 16, .volume = 64, .repeat = 0, .replen = 16, .name = "square"});
    for (int i = 1; i < 31; i++) set_sample(d, i, {.replen = 1});
    d[950] = 1;
    d[951] = 127;
    auto note = [&](int row, int ch, uint16_t period, uint8_t sample, uint8_t cmd, uint8_t param) {
        size_t at = kMod31Patterns + 16 * size_t(row) + 4 * size_t(ch);
        d[at] = uint8_t((sample & 0xF0) | (period >> 8));
        d[at + 1] = uint8_t(period);
        d[at + 2] = uint8_t((sample & 0x0F) << 4 | cmd);
        d[at + 3] = param;
    };
    note(0, 0, 428, 1, 0, 0);
    note(0, 1, 428, 1, 0, 0);
    note(4, 1, 0, 0, 0xC, 0);  // C00: volume 0
    for (int i = 0; i < 32; i++) d[kMod31Patterns + 1024 + size_t(i)] = uint8_t(i < 16 ? 100 : -100);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
    return path;
}

bool live_tests_possible(std::string* why) {
    if (!alsa_system_config_present()) *why = "no ALSA configuration on this system";
    else if (!fs::exists(test_player("engine_irq"))) *why = "the 68000 test players were not built";
    else return true;
    return false;
}

// The program with a vorlo.conf of its own: a copy of the executable in dir, beside a link
// to the data directory.
std::string vorlo_with_config(const LiveScratch& s, const std::string& conf) {
    fs::path exe = s.dir / "vorlo";
    fs::copy_file(VORLO_EXE, exe, fs::copy_options::overwrite_existing);
    fs::create_directory_symlink(fs::path(VORLO_EXE).parent_path() / "vorlo_data", s.dir / "vorlo_data");
    std::ofstream(s.dir / "vorlo.conf") << conf;
    return exe.string();
}

TEST(LivePlay, keeps_up_with_a_real_time_card_on_one_core) {
    std::string why;
    if (!live_tests_possible(&why)) GTEST_SKIP() << why;
    if (access("/usr/bin/taskset", X_OK) != 0) GTEST_SKIP() << "taskset is not installed";
    if (!fs::exists(protracker())) GTEST_SKIP() << "the ProTracker player was not built";
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer build is not meant to render at real time";
#endif
    LiveScratch s("onecore");
    std::string module = write_one_sided_module(s.path("one_sided.mod"));
    // A 50 ms device buffer: on a shared virtual machine a writer that renders nothing at
    // all already misses a 10 ms buffer now and then.
    std::string exe = vorlo_with_config(s, "audio_latency_ms = 50\n");
    // 20 s, the rendering and the device thread on one core
    ProcResult r = run_command(s.with_card("taskset -c 0 " + exe + " play " + protracker() + " " + module + " 20"));
    EXPECT_EQ(r.status, 0) << r.err;
    PacedStats st = read_paced_stats(s.stats);
    EXPECT_EQ(st.frames, 20 * 48000);
    EXPECT_EQ(st.underruns, 0) << "the card ran dry";
    EXPECT_EQ(r.err.find("underruns"), std::string::npos) << r.err;
}

TEST(LivePlay, underruns_are_counted_and_reported_at_the_end) {
    std::string why;
    if (!live_tests_possible(&why)) GTEST_SKIP() << why;
    LiveScratch s("stall");
    // the whole process stopped for 0.3 s, the device thread with it: the card runs dry
    std::string cmd = s.with_card(std::string(VORLO_EXE) + " play " + test_player("engine_irq") + " " +
                                  s.module + " 3 & pid=$!; sleep 1.5; kill -STOP $pid; sleep 0.3; " +
                                  "kill -CONT $pid; wait $pid");
    ProcResult r = run_command("sh -c '" + cmd + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    PacedStats st = read_paced_stats(s.stats);
    ASSERT_GE(st.underruns, 1);
    EXPECT_EQ(st.frames, 3 * 48000) << "every frame is still played";
    EXPECT_EQ(r.err, "play: " + std::to_string(st.underruns) + " underruns\n");
}

TEST(LivePlay, a_failing_card_ends_the_command_with_one_line_and_status_1) {
    std::string why;
    if (!live_tests_possible(&why)) GTEST_SKIP() << why;
    LiveScratch s("fail", "fail_after 24000");
    const std::string play = std::string("play ") + test_player("engine_irq") + " " + s.module;
    // an open-ended play used to spin for ever on a failed card, a timed one to end with 0
    for (const std::string& args : {play, play + " 10", std::string("paula-test 10"),
                                    std::string("cpu-paula-test 10")}) {
        ProcResult r = run_command(s.with_card("timeout 60 " + std::string(VORLO_EXE) + " " + args));
        EXPECT_EQ(r.status, 1) << args;
        // the card's own hiccups before it fails may add the play's closing underrun count
        std::string err = r.err;
        size_t tail = err.find("play: ");
        if (tail != std::string::npos && err.find(" underruns\n", tail) == err.size() - 11) err.erase(tail);
        EXPECT_EQ(err, "audio_write: snd_pcm_writei: No such device\n") << args;
        EXPECT_EQ(read_paced_stats(s.stats).frames, 24000) << args;
    }
}

}  // namespace

#endif
