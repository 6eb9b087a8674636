// Tests of the software mixing of the 5-8 channel songs, compiled for the host.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include "medmix.h"
}

namespace {

// The buffer starts filled with 99, so a sample the mixer leaves unwritten shows up in the
// comparison. Voices go in by pointer and keep their position, so a second call continues where
// the first ended.
std::vector<int8_t> render(int n, mix_voice* a, mix_voice* b = nullptr) {
    std::vector<int8_t> out(size_t(n), 99);
    mix_render(out.data(), n, a, b);
    return out;
}

// With loop set, the whole of d repeats; otherwise it plays once. Only a pointer to d is handed
// over, so callers keep the vector alive while rendering.
mix_voice voice(const std::vector<int8_t>& d, uint16_t period, uint16_t volume, bool loop) {
    mix_voice v{};
    mix_play(&v, d.data(), uint32_t(d.size()), loop ? d.data() : nullptr, loop ? uint32_t(d.size()) : 0);
    mix_period(&v, period);
    mix_volume(&v, volume);
    return v;
}

TEST(MedMix, LatchIsAWholeNumberOfWords) {
    struct Case { uint16_t wanted, latch; };
    // A sample takes 50 latch units and a word two samples, so results round to the nearest 100:
    // 14187 goes up to 14200, 14149 down to 14100. The request for 100 is raised to 1000.
    const Case cases[] = {{14187, 14200}, {14149, 14100}, {4729, 4700}, {100, 1000}, {65535, 65500}};
    for (const Case& c : cases) {
        EXPECT_EQ(mix_latch(c.wanted), c.latch) << c.wanted;
        EXPECT_EQ(mix_latch(c.wanted) / 50 % 2, 0) << "an even number of samples";
        EXPECT_LE(mix_latch(c.wanted) / 50, MIX_MAX_SAMPLES);
    }
}

TEST(MedMix, OneVoiceAtTheMixingPeriodIsCopied) {
    std::vector<int8_t> d{10, -20, 30, -40};
    mix_voice v = voice(d, MIX_PERIOD, 64, true);
    EXPECT_EQ(render(6, &v), (std::vector<int8_t>{10, -20, 30, -40, 10, -20}));
    v = voice(d, MIX_PERIOD, 32, true);
    EXPECT_EQ(render(2, &v), (std::vector<int8_t>{5, -10})) << "volume 32 halves";
    // Half the period moves two source samples per output sample, reading indexes 0 and 2 before
    // the loop wraps.
    v = voice(d, MIX_PERIOD / 2, 64, true);
    EXPECT_EQ(render(4, &v), (std::vector<int8_t>{10, 30, 10, 30})) << "an octave up skips samples";
    v = voice(d, MIX_PERIOD * 2, 64, true);
    EXPECT_EQ(render(4, &v), (std::vector<int8_t>{10, 10, -20, -20})) << "an octave down repeats them";
}

TEST(MedMix, APairIsSummedAtHalfLevel) {
    std::vector<int8_t> a{100, 100, -100, -100}, b{100, -100, 100, -100};
    mix_voice va = voice(a, MIX_PERIOD, 64, true), vb = voice(b, MIX_PERIOD, 64, true);
    // Halving keeps the sum within int8_t: 100 + 100 would be 200, but gives 100.
    EXPECT_EQ(render(4, &va, &vb), (std::vector<int8_t>{100, 0, 0, -100}));
    va = voice(a, MIX_PERIOD, 64, true);
    mix_voice quiet = voice(b, MIX_PERIOD, 64, true);
    mix_stop(&quiet);
    // The half level stays when one partner is silent, so 100 becomes 50.
    EXPECT_EQ(render(2, &va, &quiet), (std::vector<int8_t>{50, 50})) << "a stopped partner adds nothing";
}

TEST(MedMix, SoundsEndLoopAndSwitchParts) {
    std::vector<int8_t> d{1, 2, 3, 4, 5, 6}, w{-7, -8};
    mix_voice once{};
    mix_play(&once, d.data(), 4, nullptr, 0);
    mix_period(&once, MIX_PERIOD);
    mix_volume(&once, 64);
    EXPECT_EQ(render(6, &once), (std::vector<int8_t>{1, 2, 3, 4, 0, 0}));
    EXPECT_FALSE(once.active);

    mix_voice looped{};
    mix_play(&looped, d.data(), 6, d.data() + 4, 2);  // first part, then 5, 6 repeated
    mix_period(&looped, MIX_PERIOD);
    mix_volume(&looped, 64);
    EXPECT_EQ(render(10, &looped), (std::vector<int8_t>{1, 2, 3, 4, 5, 6, 5, 6, 5, 6}));
    mix_queue(&looped, w.data(), 2);  // a synthetic waveform change: once the current part is out
    // One more pass of 5, 6 is due before the queued waveform takes over.
    EXPECT_EQ(render(6, &looped), (std::vector<int8_t>{5, 6, -7, -8, -7, -8}));
}

TEST(MedMix, LongSamplesPlayPast64K) {
    std::vector<int8_t> d(200000, 0);
    d[150000] = 77;
    mix_voice v = voice(d, MIX_PERIOD, 64, false);
    std::vector<int8_t> skip(1000);
    // The position must carry across calls beyond 16 bits; wrapped, 150000 would become 18928 and
    // read 0.
    for (int i = 0; i < 150; i++) mix_render(skip.data(), 1000, &v, nullptr);
    EXPECT_EQ(render(1, &v)[0], 77);
    EXPECT_TRUE(v.active);
}

}  // namespace
