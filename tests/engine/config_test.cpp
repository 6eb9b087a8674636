/*
 * Checks how text settings reach a machine. Single lines go straight to config_apply_line, while
 * whole files are written as vorlo.conf into a directory that exe_dir_override names and are then
 * read by config_load. The tests compare the machine's fields afterwards and, for rejected lines,
 * the exact text on stderr. exe_dir_override is shared by the whole process, so a test that sets
 * it empties it again right after the load, before it checks anything.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "vorlo/chipset.h"
#include "vorlo/cpu.h"
#include "vorlo/config.h"
#include "vorlo/engine.h"
#include "vorlo/hostpath.h"
#include "support/machine_ptr.h"

namespace {


MachinePtr fresh() {
    MachinePtr m(machine_alloc());
    vorlo_reset(m.get());
    return m;
}

}  // namespace

TEST(Config, lines_set_each_key_with_clamps_and_case_rules) {
    // One line and the four values the machine must hold after it; a column the line does not
    // touch shows the default. Model 0 is a500 and 1 is a1200; led 0 is auto, 1 off and 2 on.
    // Latency is given in milliseconds but kept in microseconds and held to 1..1000 ms, so 0 gives
    // 1000 and 5000 gives 1000000. Keys must match in case, values such as A1200 and ON need not.
    struct Case {
        const char* line;
        float separation;
        int model;
        int led;
        int latency_us;
    } cases[] = {
        {"separation=0.5", 0.5f, 0, 0, kDefaultAudioLatencyUs},
        {"Separation = 0.5", 1.0f, 0, 0, kDefaultAudioLatencyUs},  // keys are case-sensitive
        {"separation = 2", 1.0f, 0, 0, kDefaultAudioLatencyUs},
        {"  separation\t=  -1", 0.0f, 0, 0, kDefaultAudioLatencyUs},
        {"model = A1200", 1.0f, 1, 0, kDefaultAudioLatencyUs},
        {"model = a500", 1.0f, 0, 0, kDefaultAudioLatencyUs},
        {"led_filter = ON", 1.0f, 0, 2, kDefaultAudioLatencyUs},
        {"led_filter = off  \t", 1.0f, 0, 1, kDefaultAudioLatencyUs},
        {"led_filter = auto", 1.0f, 0, 0, kDefaultAudioLatencyUs},
        {"audio_latency_ms = 0", 1.0f, 0, 0, 1000},
        {"audio_latency_ms = 5000", 1.0f, 0, 0, 1000000},
        {"audio_latency_ms = 25", 1.0f, 0, 0, 25000},
        {"# separation = 0.1", 1.0f, 0, 0, kDefaultAudioLatencyUs},
        {"", 1.0f, 0, 0, kDefaultAudioLatencyUs},
        {"separation =", 1.0f, 0, 0, kDefaultAudioLatencyUs},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaseparation = 0.1", 1.0f, 0,
         0, kDefaultAudioLatencyUs},
    };
    op_table_build();
    for (const Case& c : cases) {
        // A new machine per row, so a value set by one row cannot pass for the result of the next.
        MachinePtr m = fresh();
        config_apply_line(m.get(), c.line);
        EXPECT_FLOAT_EQ(m->separation, c.separation) << c.line;
        EXPECT_EQ(m->model, c.model) << c.line;
        EXPECT_EQ(m->led_filter_mode, c.led) << c.line;
        EXPECT_EQ(m->audio_latency_us, c.latency_us) << c.line;
    }
}

TEST(Config, file_next_to_the_executable_is_applied_and_moves_the_filters) {
    namespace fs = std::filesystem;
    // The process id keeps test processes that run at the same time out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("vorlo_conf_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // The stream lives only in this block: its destructor flushes and closes the file before
        // config_load opens it.
        std::ofstream f(dir / "vorlo.conf");
        f << "# listening options\nseparation = 0.25\nmodel = a1200\nled_filter = off\n"
             "audio_latency_ms = 40\nseparation = 0.75\n";
    }
    std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", dir.c_str());
    MachinePtr m = fresh();
    // Taken before the load, since applying model = a1200 replaces the coefficient it is compared
    // with.
    double default_alpha = m->paula.rc_alpha;
    config_load(m.get());
    exe_dir_override[0] = '\0';
    fs::remove_all(dir);
    EXPECT_FLOAT_EQ(m->separation, 0.75f);  // the later line wins
    EXPECT_EQ(m->model, 1);
    EXPECT_EQ(m->paula.a1200, 1);
    EXPECT_GT(m->paula.rc_alpha, default_alpha);  // 34 kHz one-pole instead of 4.4 kHz
    EXPECT_EQ(m->led_filter_mode, 1);
    // The mode must also reach the filter switch itself: off clears led_on, which is 1 when no
    // file is loaded.
    EXPECT_EQ(m->paula.led_on, 0);
    EXPECT_EQ(m->audio_latency_us, 40000);
}

TEST(Config, a_bad_line_is_ignored_with_a_line_naming_file_line_and_reason) {
    // Numbers must be used up to their end: 0.3x fails, and so does 1.5 for the whole-number
    // latency, while 1e-1 and +30 pass. An out-of-range gain is refused with a message, unlike
    // separation and latency, which are clamped.
    const struct {
        const char* line;
        const char* message;  // empty: applied without a message
        float separation;
        int latency_us;
    } cases[] = {
        {"separation = abc", "config_load: my.conf line 7: separation: 'abc' is not a number; the line is ignored\n",
         0.5f, 20000},
        {"separation = 0.3x", "config_load: my.conf line 7: separation: '0.3x' is not a number; the line is ignored\n",
         0.5f, 20000},
        {"separation = nan", "config_load: my.conf line 7: separation: 'nan' is not a number; the line is ignored\n",
         0.5f, 20000},
        {"audio_latency_ms = fast",
         "config_load: my.conf line 7: audio_latency_ms: 'fast' is not a number; the line is ignored\n", 0.5f,
         20000},
        {"audio_latency_ms = 1.5",
         "config_load: my.conf line 7: audio_latency_ms: '1.5' is not a number; the line is ignored\n", 0.5f,
         20000},
        {"separation = 1e-1  ", "", 0.1f, 20000},
        {"audio_latency_ms = +30", "", 0.5f, 30000},
        {"model = a1201", "config_load: my.conf line 7: model: 'a1201' is not a500 or a1200; the line is ignored\n",
         0.5f, 20000},
        {"led_filter = maybe",
         "config_load: my.conf line 7: led_filter: 'maybe' is not on, off or auto; the line is ignored\n", 0.5f,
         20000},
        {"seperation = 0.1", "config_load: my.conf line 7: unknown key 'seperation'; the line is ignored\n", 0.5f,
         20000},
        {"separation 0.1", "config_load: my.conf line 7: not a 'key = value' line; the line is ignored\n", 0.5f,
         20000},
        {"gain = 30", "config_load: my.conf line 7: gain: '30' is outside -60..24 dB; the line is ignored\n", 0.5f,
         20000},
        {"  # a comment", "", 0.5f, 20000},
    };
    for (const auto& c : cases) {
        MachinePtr m = fresh();
        // Both differ from the defaults of 1.0 and 50000, so a rejected line that fell back to a
        // default would show.
        m->separation = 0.5f;  // values an earlier line set stay
        m->audio_latency_us = 20000;
        testing::internal::CaptureStderr();
        config_apply_line(m.get(), c.line, "my.conf", 7);
        // The whole output is compared, so an empty message also demands that nothing was printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.line;
        EXPECT_FLOAT_EQ(m->separation, c.separation) << c.line;
        EXPECT_EQ(m->audio_latency_us, c.latency_us) << c.line;
    }
}

TEST(Config, a_comment_is_a_comment_whatever_its_length) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("vorlo_conf_long_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        // comments whose tails would read as settings if the line were cut, and a setting
        // after a long run of blanks
        std::ofstream f(dir / "vorlo.conf");
        // The # and 254 dashes fill 255 characters, so a reader working in pieces of that size
        // would meet "separation = 0" as a line of its own and set 0 instead of leaving 1.0.
        f << "#" << std::string(254, '-') << "separation = 0\n"
          << "# " << std::string(10000, 'x') << " audio_latency_ms = 500\n"
          << std::string(300, ' ') << "model = a1200\n"
          << "separation = oops\n"
          << "led_filter = on";  // the last line needs no line end
    }
    std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", dir.c_str());
    MachinePtr m = fresh();
    testing::internal::CaptureStderr();
    config_load(m.get());
    std::string err = testing::internal::GetCapturedStderr();
    exe_dir_override[0] = '\0';
    fs::remove_all(dir);
    EXPECT_FLOAT_EQ(m->separation, 1.0f);
    EXPECT_EQ(m->audio_latency_us, 50000);  // the default: 50 ms
    EXPECT_EQ(m->model, 1);
    EXPECT_EQ(m->led_filter_mode, 2);
    EXPECT_EQ(err, "config_load: " + (dir / "vorlo.conf").string() +
                       " line 4: separation: 'oops' is not a number; the line is ignored\n");
}

TEST(Config, missing_file_keeps_the_defaults) {
    // The directory does not exist, so there is no file to open; the load must leave each setting
    // below at its default.
    std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", "/nonexistent/vorlo-dir");
    MachinePtr m = fresh();
    config_load(m.get());
    exe_dir_override[0] = '\0';
    EXPECT_FLOAT_EQ(m->separation, 1.0f);
    EXPECT_EQ(m->model, 0);
    EXPECT_EQ(m->led_filter_mode, 0);
    EXPECT_EQ(m->paula.led_on, 1);
    EXPECT_EQ(m->audio_latency_us, kDefaultAudioLatencyUs);
}
