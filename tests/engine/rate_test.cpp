// The output rate: the engine's 48000 Hz frames through the converter keep their length and
// their pitch at the rate asked; 48000 passes them untouched.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vorlo/resample.h"

namespace {

// n frames of a sine of hz at 48000 Hz, amplitude 0.5, the right side inverted.
std::vector<float> sine(uint32_t n, double hz) {
    std::vector<float> v(2 * size_t(n));
    for (uint32_t i = 0; i < n; i++) {
        const float s = float(0.5 * std::sin(2 * M_PI * hz * i / kOutputRate));
        v[2 * i] = s;
        v[2 * i + 1] = -s;
    }
    return v;
}

// The whole input through a new converter at rate, in blocks of `block` frames, then its end.
std::vector<float> convert(const std::vector<float>& in, int32_t rate, uint32_t block) {
    RateOut r;
    char why[200];
    EXPECT_EQ(rate_open(&r, rate, why, sizeof why), 0) << why;
    std::vector<float> out;
    const uint32_t n = uint32_t(in.size() / 2);
    const float* o = nullptr;
    for (uint32_t at = 0; at < n; at += block) {
        uint32_t k = rate_convert(&r, in.data() + 2 * size_t(at), std::min(block, n - at), &o);
        out.insert(out.end(), o, o + 2 * size_t(k));
    }
    uint32_t k = rate_flush(&r, &o);
    out.insert(out.end(), o, o + 2 * size_t(k));
    rate_close(&r);
    return out;
}

// Sign changes of one side, from the middle part of the frames (away from the ends).
int crossings(const std::vector<float>& v, int side, size_t from, size_t to) {
    int n = 0;
    for (size_t i = from + 1; i < to; i++)
        if ((v[2 * (i - 1) + side] < 0) != (v[2 * i + side] < 0)) n++;
    return n;
}

}  // namespace

TEST(OutputRate, length_pitch_and_level_are_kept_at_each_rate) {
    if (!rate_available()) GTEST_SKIP() << "built without libsoxr";
    const uint32_t n = 48000 + 517;  // a second and a part block
    const std::vector<float> in = sine(n, 1000.0);
    for (int32_t rate : {44100, 22050, 96000, 8000, 192000}) {
        for (uint32_t block : {960u, 1u, 4099u}) {
            std::vector<float> out = convert(in, rate, block);
            const size_t frames = out.size() / 2;
            EXPECT_EQ(frames, rate_frames(n, rate)) << rate << " in blocks of " << block;
            if (block != 960) continue;
            // one second from its middle: 2000 crossings of a 1 kHz tone on either side
            const size_t from = frames / 2 - size_t(rate) / 2, to = from + size_t(rate);
            EXPECT_NEAR(crossings(out, 0, from, to), 2000, 2) << rate;
            EXPECT_NEAR(crossings(out, 1, from, to), 2000, 2) << rate;
            float peak = 0;
            for (size_t i = 2 * from; i < 2 * to; i++) peak = std::max(peak, std::fabs(out[i]));
            EXPECT_NEAR(peak, 0.5f, 0.01f) << rate;
            // the converter delays nothing: the tone starts where it started
            EXPECT_NEAR(out[2 * size_t(rate / 4000)], 0.5f * std::sin(2 * M_PI * 1000.0 * (rate / 4000) / rate), 0.05)
                << rate;
        }
    }
}

TEST(OutputRate, the_engines_rate_passes_the_frames_themselves) {
    const std::vector<float> in = sine(960, 440.0);
    RateOut r;
    char why[200];
    ASSERT_EQ(rate_open(&r, kOutputRate, why, sizeof why), 0);
    const float* o = nullptr;
    EXPECT_EQ(rate_convert(&r, in.data(), 960, &o), 960u);
    EXPECT_EQ(o, in.data());
    EXPECT_EQ(rate_flush(&r, &o), 0u);
    rate_close(&r);
    EXPECT_EQ(rate_frames(48000 * 7 + 1, 44100), 44100u * 7 + 1);
    EXPECT_EQ(rate_frames(3, 22050), 1u);  // 1.378 frames, to the nearest
}
