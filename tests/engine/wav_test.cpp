/*
 * Writes WAV files with the one-shot writer and the block-wise stream, reads them back as raw
 * bytes, and checks header fields, sample values and error texts. The one-shot writer is held to
 * literal byte values first; the stream is then held to the one-shot writer's output. Files go
 * into the build directory and are removed as a test's last step, so a failed ASSERT, which
 * returns early, leaves its file behind for inspection.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/proc.h"
#include "vorlo/wav.h"

namespace {

// The process id keeps test processes that run at the same time from writing each other's files.
std::string temp_path(const char* name) {
    return std::string(VORLO_BINARY_DIR) + "/wav_test_" + std::to_string(::getpid()) + "_" + name;
}

// Each char goes through uint8_t first: where char is signed, a byte such as 0x80 would otherwise
// sign-extend and set all the higher bits.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

TEST(WavWriter, empty_file_is_a_complete_44_byte_header) {
    std::string path = temp_path("empty.wav");
    ASSERT_EQ(wav_write_s16_le(path.c_str(), nullptr, 0), 0);
    std::string b = slurp_file(path);
    ASSERT_EQ(b.size(), 44u);
    EXPECT_EQ(b.substr(0, 4), "RIFF");
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 with no samples.
    EXPECT_EQ(le32(b, 4), 36u);
    EXPECT_EQ(b.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le32(b, 16), 16u);
    EXPECT_EQ(le16(b, 20), 1);
    EXPECT_EQ(le16(b, 22), 2);
    EXPECT_EQ(le32(b, 24), 48000u);
    // Bytes per second: 48000 frames of 2 channels at 2 bytes each.
    EXPECT_EQ(le32(b, 28), 192000u);
    EXPECT_EQ(le16(b, 32), 4);
    EXPECT_EQ(le16(b, 34), 16);
    EXPECT_EQ(b.substr(36, 4), "data");
    EXPECT_EQ(le32(b, 40), 0u);
    std::remove(path.c_str());
}

// Scaling is by 32767 on both sides, so -32768 does not occur: 0.25 gives 8191.75 and is cut to
// 8191, and -2.0 is clamped to -1.0 and gives -32767. NaN becomes 0.
TEST(WavWriter, samples_are_clamped_and_truncated_toward_zero) {
    struct Case {
        float in;
        int16_t out;
    } cases[] = {
        {0.25f, 8191},    {-2.0f, -32767}, {1.0f, 32767},    {-1.0f, -32767},
        {0.5f, 16383},    {-0.5f, -16383}, {2.0f, 32767},    {0.0f, 0},
        {-0.0f, 0},       {NAN, 0},        {INFINITY, 32767}, {-INFINITY, -32767},
        {1e-6f, 0},       {-3.0e-5f, 0},   {0.99999f, 32766},
    };
    std::vector<float> in;
    for (const Case& c : cases) in.push_back(c.in);
    // The writer counts in stereo frames; the 15 cases need one padding sample to make 8 whole
    // frames.
    if (in.size() % 2) in.push_back(0.0f);
    std::string path = temp_path("values.wav");
    ASSERT_EQ(wav_write_s16_le(path.c_str(), in.data(), uint32_t(in.size() / 2)), 0);
    std::string b = slurp_file(path);
    ASSERT_EQ(b.size(), 44 + 2 * in.size());
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(int16_t(le16(b, 44 + 2 * i)), cases[i].out) << "input " << cases[i].in;
    // the frame (0.25, -2.0) is the bytes FF 1F 01 80
    EXPECT_EQ(b.substr(44, 4), std::string("\xFF\x1F\x01\x80", 4));
    std::remove(path.c_str());
}

TEST(WavWriter, long_file_holds_every_frame_in_order) {
    const uint32_t n = 50001;  // several internal blocks and an odd tail
    std::vector<float> in(2 * size_t(n));
    // The ramp from -1.0 to 1.0 repeats after 2001 samples, an odd number, so a lost or repeated
    // block, or swapped channels, shows as wrong values.
    for (size_t i = 0; i < in.size(); i++) in[i] = float(int(i % 2001) - 1000) / 1000.0f;
    std::string path = temp_path("long.wav");
    ASSERT_EQ(wav_write_s16_le(path.c_str(), in.data(), n), 0);
    std::string b = slurp_file(path);
    ASSERT_EQ(b.size(), 44 + 4 * size_t(n));
    EXPECT_EQ(le32(b, 4), n * 4 + 36);
    EXPECT_EQ(le32(b, 40), n * 4);
    // The odd stride lands on left and right samples in turn.
    for (size_t i = 0; i < in.size(); i += 997)
        ASSERT_EQ(int16_t(le16(b, 44 + 2 * i)), int16_t(int32_t(in[i] * 32767.0f))) << i;
    EXPECT_EQ(int16_t(le16(b, b.size() - 2)), int16_t(int32_t(in.back() * 32767.0f)));
    std::remove(path.c_str());
}

TEST(WavWriter, unopenable_path_is_reported) {
    std::string path = std::string(VORLO_BINARY_DIR) + "/no_such_dir/out.wav";
    testing::internal::CaptureStderr();
    EXPECT_EQ(wav_write_s16_le(path.c_str(), nullptr, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "wav_write_s16_le: cannot open " + path + "\n");
}

// A full disk must not pass for a written file, however short the file.
TEST(WavWriter, failed_write_is_reported_never_as_success) {
    // /dev/full accepts an open and fails writes with ENOSPC; platforms without it skip the test.
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "/dev/full not available";
    // With 0 or 1 frame the output may still sit in a buffer until it is flushed, so a late
    // failure has to be noticed too.
    for (uint32_t n : {0u, 1u, 100000u}) {
        std::vector<float> in(2 * size_t(n) + 2, 0.5f);
        testing::internal::CaptureStderr();
        int rc = wav_write_s16_le("/dev/full", in.data(), n);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, 1) << n;
        EXPECT_EQ(err, "wav_write_s16_le: write failed for /dev/full: No space left on device\n") << n;
    }
}

}  // namespace

namespace {

TEST(WavStream, blocks_give_the_same_file_as_one_write_and_keep_the_peak) {
    std::vector<float> frames(2 * 5000);
    for (size_t i = 0; i < frames.size(); i++) frames[i] = float(std::sin(double(i) * 0.01)) * 0.75f;
    // The sine stays within 0.75, so the peak must come from this one sample, and as an absolute
    // value since it is negative.
    frames[777] = -0.9f;
    std::string whole = temp_path("whole.wav"), blocks = temp_path("blocks.wav");
    ASSERT_EQ(wav_write_s16_le(whole.c_str(), frames.data(), 5000), 0);
    WavStream w;
    ASSERT_EQ(wav_stream_open(&w, "test", blocks.c_str(), true), 0);
    // Blocks of 1, 4, 13, 40, 121, 364, 1093 and 3280 frames reach frame 4916; the next size,
    // 9841, is cut to the remaining 84.
    for (uint32_t at = 0, k = 1; at < 5000; at += k, k = k * 3 + 1) {
        uint32_t n = at + k > 5000 ? 5000 - at : k;
        ASSERT_EQ(wav_stream_write(&w, frames.data() + 2 * at, n), 0);
    }
    EXPECT_EQ(w.frames, 5000u);
    EXPECT_FLOAT_EQ(w.peak, 0.9f);
    ASSERT_EQ(wav_stream_close(&w), 0);
    EXPECT_EQ(slurp_file(blocks), slurp_file(whole));
    std::remove(whole.c_str());
    std::remove(blocks.c_str());
}

TEST(WavStream, an_unopenable_path_is_reported_with_the_reason) {
    WavStream w;
    testing::internal::CaptureStderr();
    EXPECT_EQ(wav_stream_open(&w, "render", "/nonexistent-dir/x.wav", true), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "render: cannot open /nonexistent-dir/x.wav: No such file or directory\n");
    // Closing a stream whose open failed must be possible, and reports failure as well.
    EXPECT_EQ(wav_stream_close(&w), 1);
}

}  // namespace
