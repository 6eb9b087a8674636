/*
 * Drives the audio output through open, write and close against ALSA devices set up by temporary
 * configuration files. Capturing devices show which bytes arrive, missing ones show how open
 * fails, and the paced card, when it is built, adds real-time consumption and a failure part way
 * through. Each test that opens a device keeps an AlsaConfig alive around its calls and reads the
 * capture or statistics file only after audio_close, because the output is complete only then.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/alsa_test_config.h"
#include "vorlo/audio.h"

namespace {

// Points ALSA at a test configuration for the life of the object.
struct AlsaConfig {
    // The variable belongs to the whole process and the destructor unsets it, so two of these
    // objects must not overlap. The object also takes over the configuration file and deletes it
    // at the end.
    explicit AlsaConfig(const std::string& path) : path(path) {
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
    }
    ~AlsaConfig() {
        unsetenv("ALSA_CONFIG_PATH");
        std::remove(path.c_str());
    }
    std::string path;
};

// The process id keeps test processes running side by side apart; within one process the tag has
// to differ. The function creates no file.
std::string capture_path(const char* tag) {
    return std::string(VORLO_BINARY_DIR) + "/audio_test_" + tag + "_" +
           std::to_string(::getpid()) + ".raw";
}

TEST(AudioDevice, frames_reach_the_device_unchanged_and_close_plays_them_out) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    std::string capture = capture_path("float");
    std::remove(capture.c_str());
    AlsaConfig cfg(capture_config("float", "FLOAT_LE", capture));

    ASSERT_EQ(audio_open(10000), 0);
    std::vector<float> all;
    // The sizes cover an empty write, a single frame and 4800 frames, which is 100 ms against the
    // 10 ms asked for at open. The total is 6134 stereo frames, so 12268 floats.
    for (uint32_t n : {1000u, 1u, 0u, 4800u, 333u}) {
        std::vector<float> chunk(2 * size_t(n));
        for (size_t i = 0; i < chunk.size(); i++)
            chunk[i] = float((all.size() + i) % 977) / 977.0f - 0.5f;
        audio_write(chunk.data(), n);
        all.insert(all.end(), chunk.begin(), chunk.end());
    }
    audio_close();

    std::string got = slurp_file(capture);
    ASSERT_EQ(got.size(), all.size() * sizeof(float));
    EXPECT_EQ(0, std::memcmp(got.data(), all.data(), got.size()));
    std::remove(capture.c_str());
}

TEST(AudioDevice, one_second_buffer_is_accepted) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    std::string capture = capture_path("long");
    AlsaConfig cfg(capture_config("long", "S16_LE", capture));
    // One second is 48000 frames but only 100 are written, so close has to flush a buffer that is
    // nearly empty. The device stores 16-bit stereo, 4 bytes a frame, 400 bytes in all.
    ASSERT_EQ(audio_open(1000000), 0);
    std::vector<float> silence(2 * 100);
    audio_write(silence.data(), 100);
    audio_close();
    EXPECT_EQ(slurp_file(capture).size(), 100u * 4);
    std::remove(capture.c_str());
}

TEST(AudioDevice, missing_default_device_fails_with_one_line) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    for (const char* device : {"{ type hw card 57 }", "\"vorlo_no_such_pcm\""}) {
        AlsaConfig cfg(missing_config("missing", device));
        testing::internal::CaptureStderr();
        int rc = audio_open(10000);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, -1) << device;
        // rfind with position 0 matches only at the start, so this is a prefix test. With the
        // newline count below it also rules out extra lines from the ALSA library.
        EXPECT_EQ(err.rfind("alsa_open: ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.back(), '\n');
        audio_close();
        audio_close();
    }
}

TEST(AudioDevice, write_and_close_are_safe_while_closed) {
    float frame[2] = {0.1f, 0.2f};
    testing::internal::CaptureStderr();
    audio_close();
    // nothing open: the frames go nowhere, no failure is claimed and nothing is printed
    EXPECT_EQ(audio_write(frame, 0), 0);
    EXPECT_EQ(audio_write(frame, 1), 0);
    audio_close();
    audio_close();
    EXPECT_EQ(audio_underruns(), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace

#ifdef VORLO_PACED_PCM
namespace {

// Blocks that take five times their own duration to render, one in ten: what was rendered
// ahead covers them, and the card never runs dry.
TEST(AudioDevice, slow_blocks_are_covered_by_what_was_rendered_ahead) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    std::string stats = capture_path("paced_stats");
    AlsaConfig cfg(paced_config("ahead", stats));
    // 50 ms is 2400 frames, yet each pause lasts 100 ms, in which the card consumes 4800. A buffer
    // of the requested size alone would run dry. Ten blocks hold 200 ms of sound for about 100 ms
    // of pausing, so the writer can build up a lead.
    ASSERT_EQ(audio_open(50000), 0);
    std::vector<float> block(2 * 960, 0.25f);
    for (int i = 0; i < 150; i++) {
        if (i % 10 == 9) usleep(100000);  // 100 ms for a block of 20 ms
        ASSERT_EQ(audio_write(block.data(), 960), 0);
    }
    audio_close();
    PacedStats st = read_paced_stats(stats);
    EXPECT_EQ(st.frames, 150 * 960);
    EXPECT_EQ(st.underruns, 0);
    EXPECT_EQ(audio_underruns(), 0u);
    std::remove(stats.c_str());
}

// A card that fails: one line with the system's reason, and every later write fails
// at once without queuing anything.
TEST(AudioDevice, a_failed_device_is_reported_once_and_stays_failed) {
    if (!alsa_system_config_present()) GTEST_SKIP() << "no ALSA configuration on this system";
    std::string stats = capture_path("fail_stats");
    AlsaConfig cfg(paced_config("fail", stats, "fail_after 2400"));
    ASSERT_EQ(audio_open(50000), 0);
    std::vector<float> block(2 * 960, 0.0f);
    testing::internal::CaptureStderr();
    int rc = 0;
    // Frames may be queued ahead, so the failure can surface some writes after the card has
    // stopped at 2400. The limit of 200 blocks, 4 s of sound, ends the loop if it never does.
    for (int i = 0; i < 200 && rc == 0; i++) rc = audio_write(block.data(), 960);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(audio_write(block.data(), 960), 1);
    audio_close();
    // The comparison covers both failing writes and the close, so a second message from any of
    // them would break it.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "audio_write: snd_pcm_writei: No such device\n");
    EXPECT_EQ(read_paced_stats(stats).frames, 2400);
    std::remove(stats.c_str());
}

}  // namespace
#endif
