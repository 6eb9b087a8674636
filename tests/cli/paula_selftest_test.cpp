/*
 * Runs vorlo's sound self-tests as a user would and judges them by exit status, printed text and
 * the samples that reach a file. The paula-wav tests read back a WAV file, while the live tests
 * set ALSA_CONFIG_PATH to a temporary configuration that captures the played stream as raw bytes.
 * Both forms are decoded to a Stereo of doubles, which expect_test_tone checks for silence on the
 * right and for level, pitch and length on the left. The live tests skip themselves where no ALSA
 * configuration is installed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/alsa_test_config.h"
#include "support/proc.h"
#include "vorlo/cpu.h"

namespace {

struct Stereo {
    std::vector<double> left, right;
};

Stereo from_s16(const std::string& bytes, size_t offset) {
    Stereo s;
    // The bound is written as i + 4 <= size, since size() - 4 would wrap round on an empty file.
    // Bytes of an incomplete last frame are dropped.
    for (size_t i = offset; i + 4 <= bytes.size(); i += 4) {
        int16_t l, r;
        std::memcpy(&l, bytes.data() + i, 2);
        std::memcpy(&r, bytes.data() + i + 2, 2);
        s.left.push_back(l / 32767.0);
        s.right.push_back(r / 32767.0);
    }
    return s;
}

Stereo from_float(const std::string& bytes) {
    Stereo s;
    for (size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        float l, r;
        std::memcpy(&l, bytes.data() + i, 4);
        std::memcpy(&r, bytes.data() + i + 4, 4);
        s.left.push_back(l);
        s.right.push_back(r);
    }
    return s;
}

double peak_of(const std::vector<double>& v) {
    double p = 0;
    for (double x : v) p = std::max(p, std::fabs(x));
    return p;
}

// Strength of frequency f in the signal (one DFT bin, by rotating phasor).
double magnitude_at(const std::vector<double>& v, double f) {
    const double w = 2 * M_PI * f / 48000.0;
    double re = 0, im = 0, c = 1, s = 0;
    // One cosine and one sine serve the whole signal: (c, s) starts at angle 0 and the angle-sum
    // formulas turn it by w after each sample.
    const double cw = std::cos(w), sw = std::sin(w);
    for (double x : v) {
        re += x * c;
        im += x * s;
        // The new cosine waits in nc because the next line still needs the old c.
        double nc = c * cw - s * sw;
        s = s * cw + c * sw;
        c = nc;
    }
    // The sum is not divided by the length, so results compare only between calls on the same
    // signal.
    return std::hypot(re, im);
}

// The strongest frequency between 50 Hz and 2 kHz: a coarse scan, then a fine one.
double dominant_frequency(const std::vector<double>& v) {
    // Starting at -1 lets the first frequency win even at magnitude 0, so a silent or empty signal
    // yields 50.
    double best = 0, best_mag = -1;
    for (double f = 50; f <= 2000; f += 4) {
        double mg = magnitude_at(v, f);
        if (mg > best_mag) best_mag = mg, best = f;
    }
    // The centre is copied because best moves during the fine scan and would shift its end. For a
    // tone of 436.4 Hz the coarse grid offers 434 and 438, and the fine scan closes in by steps of
    // 0.25.
    double centre = best;
    for (double f = centre - 4; f <= centre + 4; f += 0.25) {
        double mg = magnitude_at(v, f);
        if (mg > best_mag) best_mag = mg, best = f;
    }
    return best;
}

// The self-test tone: left only, peak about 0.39, 436 Hz (8 cycles per 256 x 254 ticks).
void expect_test_tone(const Stereo& s, size_t min_frames) {
    // This assertion leaves only this helper, so callers still remove their files. It guards the
    // iterator ranges below, which also need min_frames to be at least 48000.
    ASSERT_GE(s.left.size(), min_frames);
    EXPECT_EQ(peak_of(s.right), 0.0) << "the right side is silent";
    double peak = peak_of(s.left);
    EXPECT_GE(peak, 0.36);
    EXPECT_LE(peak, 0.40);
    std::vector<double> second(s.left.begin(), s.left.begin() + 48000);
    EXPECT_NEAR(dominant_frequency(second), 3546895.0 / 254 * 8 / 256, 2.0);
    // the tone is there from the start to the end of the requested time
    std::vector<double> last(s.left.begin() + ptrdiff_t(min_frames) - 4800,
                             s.left.begin() + ptrdiff_t(min_frames));
    EXPECT_GT(peak_of(last), 0.36);
    std::vector<double> first(s.left.begin() + 100, s.left.begin() + 4800);
    EXPECT_GT(peak_of(first), 0.36);
}

std::string temp_path(const std::string& name) {
    // The process id keeps test processes running at the same time off each other's files.
    return std::string(VORLO_BINARY_DIR) + "/selftest_" + std::to_string(::getpid()) + "_" + name;
}

TEST(PaulaWavCommand, one_second_holds_the_left_tone) {
    std::string out = temp_path("tone.wav");
    ProcResult r = run_vorlo("paula-wav " + out + " 1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
    EXPECT_EQ(r.err.rfind("paula_wav_test: 48000 frames mixed, peak |sample|=0.3", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\npaula_wav_test: wrote " + out + " (48000 stereo frames at 48000 Hz)\n"),
              std::string::npos)
        << r.err;
    std::string wav = slurp_file(out);
    ASSERT_EQ(wav.size(), 44u + 48000 * 4);
    Stereo s = from_s16(wav, 44);
    expect_test_tone(s, 48000);
    std::remove(out.c_str());
}

TEST(PaulaWavCommand, durations_give_their_frame_counts) {
    struct Case {
        const char* seconds;
        // The leading number counts and the rest is ignored, so 0.5x gives 24000 frames. Text
        // without a number and negative values give 0 frames, which still succeeds and leaves a
        // bare 44-byte header.
        uint32_t frames;
    } cases[] = {{"0.01", 480}, {"0", 0}, {"abc", 0}, {"-1e-9", 0}, {"0.5x", 24000}};
    for (const Case& c : cases) {
        std::string out = temp_path("dur.wav");
        ProcResult r = run_vorlo("paula-wav " + out + " " + c.seconds);
        ASSERT_EQ(r.status, 0) << c.seconds << r.err;
        EXPECT_EQ(slurp_file(out).size(), 44 + 4 * size_t(c.frames)) << c.seconds;
        EXPECT_EQ(r.err.rfind("paula_wav_test: " + std::to_string(c.frames) + " frames mixed", 0),
                  0u)
            << r.err;
        std::remove(out.c_str());
    }
}

TEST(PaulaWavCommand, output_failures_give_status_1) {
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {std::string(VORLO_BINARY_DIR) + "/no_such_dir/x.wav", "wav_write_s16_le: cannot open "},
        {"/dev/full", "wav_write_s16_le: write failed for /dev/full: No space left on device\n"},
    };
    for (const Case& c : cases) {
        // /dev/full opens normally and then refuses every write, which reaches the write error
        // rather than the open error. Systems without it skip the case.
        if (c.path == "/dev/full" && access("/dev/full", W_OK) != 0) continue;
        ProcResult r = run_vorlo("paula-wav " + c.path + " 0.1");
        EXPECT_EQ(r.status, 1) << c.path;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("wrote"), std::string::npos) << r.err;
    }
}

// The live path through ALSA, captured by a file device over a null device: the
// stream holds the tone for the whole second, in whole blocks of 1024 frames.
void check_live_tone(const char* command, const char* format, const char* stdout_text) {
    std::string capture = temp_path(std::string(command) + ".raw");
    // A capture left by an earlier run could otherwise be mistaken for this run's output.
    std::remove(capture.c_str());
    std::string cfg = capture_config(command, format, capture);
    ProcResult r = run_vorlo(std::string(command) + " 1", "ALSA_CONFIG_PATH=" + cfg);
    EXPECT_EQ(r.status, 0) << command << ": " << r.err;
    EXPECT_EQ(r.err, "") << command;
    EXPECT_EQ(r.out, stdout_text) << command;
    std::string raw = slurp_file(capture);
    Stereo s = std::strcmp(format, "S16_LE") == 0 ? from_s16(raw, 0) : from_float(raw);
    // 48128 is 47 x 1024, the first multiple of the block size that covers 48000 frames.
    EXPECT_EQ(s.left.size(), 48128u) << command;
    expect_test_tone(s, 48000);
    std::remove(capture.c_str());
    std::remove(cfg.c_str());
}

TEST(PaulaLiveCommands, paula_test_tone_reaches_the_default_device) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    check_live_tone("paula-test", "S16_LE", "");
}

TEST(PaulaLiveCommands, cpu_paula_test_tone_reaches_the_default_device) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    check_live_tone("cpu-paula-test", "FLOAT_LE",
                    "cpu_paula_test done: PC=00000430 (program counter rests in the self-loop)\n");
}

TEST(PaulaLiveCommands, zero_seconds_opens_and_closes_the_device_only) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    struct Case {
        const char* command;
        // With no time to run, the PC stays at 00000400, against 00000430 after one second.
        const char* stdout_text;
    } cases[] = {
        {"paula-test", ""},
        {"cpu-paula-test",
         "cpu_paula_test done: PC=00000400 (program counter rests in the self-loop)\n"},
    };
    for (const Case& c : cases) {
        std::string capture = temp_path("zero.raw");
        std::remove(capture.c_str());
        std::string cfg = capture_config("zero", "S16_LE", capture);
        ProcResult r = run_vorlo(std::string(c.command) + " 0", "ALSA_CONFIG_PATH=" + cfg);
        EXPECT_EQ(r.status, 0) << c.command << r.err;
        EXPECT_EQ(r.out, c.stdout_text);
        // The old capture was removed above, so its presence now proves the open, and its zero
        // length proves that no frame was played.
        EXPECT_EQ(access(capture.c_str(), F_OK), 0) << "the device was opened";
        EXPECT_EQ(slurp_file(capture).size(), 0u);
        std::remove(capture.c_str());
        std::remove(cfg.c_str());
    }
}

TEST(PaulaLiveCommands, missing_default_device_gives_one_line_and_status_1) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    std::string cfg = missing_config("cli_missing", "{ type hw card 57 }");
    for (const char* command : {"paula-test 1", "cpu-paula-test 1"}) {
        ProcResult r = run_vorlo(command, "ALSA_CONFIG_PATH=" + cfg);
        EXPECT_EQ(r.status, 1) << command;
        EXPECT_EQ(r.err.rfind("alsa_open: ", 0), 0u) << r.err;
        // ALSA prints its own errors to standard error by default; any such line would raise this
        // count above one.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.out, "") << command;
    }
    std::remove(cfg.c_str());
}

}  // namespace
