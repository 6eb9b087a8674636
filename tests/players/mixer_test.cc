// Tests of the plug-ins' software mixer (players/runtime/mixer.c), compiled for the host: the
// mixer against a plain per-sample model of what it promises, and the edges of its timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include "mixer.h"
}

namespace {

// A voice of the reference: the same promises as mixer.h, worked out one sample at a time.
struct RefVoice {
    const int8_t* data = nullptr;
    // Counts from the start of the current part. 64 bits leave room for whole sample numbers past
    // 65535 above the 16 fraction bits.
    uint64_t pos = 0;  // 16.16
    uint32_t end = 0;
    const int8_t* loop = nullptr;
    uint32_t loop_len = 0;
    bool active = false;
    uint32_t step = 0;
    // Volume and pan multiplied together, 0 to 64, indexed by Feed::side.
    int level[2] = {0, 0};
};

// Start and lengths count samples within data. A smaller period plays faster.
struct Sound {
    std::vector<int8_t> data;
    uint32_t len, loop_start, loop_len;  // loop_len 0: one-shot
    uint16_t period, volume, left, right;
};

// Repeatable noise: the same seed gives the same bytes, so both mixers can be fed identical
// sounds. The arithmetic is unsigned because it relies on wrapping, and the top byte of x becomes
// the sample.
std::vector<int8_t> wave(size_t n, int seed) {
    std::vector<int8_t> d(n);
    uint32_t x = uint32_t(seed) * 2654435761u + 1;
    for (auto& s : d) {
        x = x * 1103515245u + 12345u;
        s = int8_t(x >> 24);
    }
    return d;
}

// Renders the channels with the reference: each channel c gets the voices listed for it.
struct Feed {
    // voice indexes the sounds, so one voice can feed several channels; side picks its left (0) or
    // right (1) level.
    int voice, side;
};

// Returns n * renders samples for each channel. Positions carry over from one render to the next,
// so splitting the output into renders changes nothing here.
std::vector<std::vector<int8_t>> reference(const std::vector<Sound>& sounds,
                                           const std::vector<std::vector<Feed>>& chans,
                                           int clip, const std::vector<int>& shifts, int n,
                                           uint16_t rate, int renders) {
    std::vector<RefVoice> v(sounds.size());
    for (size_t i = 0; i < sounds.size(); i++) {
        const Sound& s = sounds[i];
        v[i].data = s.data.data();
        v[i].end = s.len;
        // Points into the Sound's own vector, so sounds must stay unchanged while the voices play.
        v[i].loop = s.loop_len ? s.data.data() + s.loop_start : nullptr;
        v[i].loop_len = s.loop_len;
        v[i].active = s.len > 0;
        // Source samples per output sample in 16.16. Period 250 at rate 250 gives 65536, exactly
        // one; period 10 is raised to 28 and gives 585142, about 8.93. The floor also keeps a zero
        // period from dividing by zero.
        v[i].step = (uint32_t(rate) << 16) / std::max<uint16_t>(s.period, 28);
        int vol = std::min<int>(s.volume, 64);
        // Each factor is capped at 64 first, so volume 80 with left 90 gives 64, while volume 64
        // with right 20 gives 20.
        v[i].level[0] = vol * std::min<int>(s.left, 64) / 64;
        v[i].level[1] = vol * std::min<int>(s.right, 64) / 64;
    }
    std::vector<std::vector<int8_t>> out(chans.size());
    for (int r = 0; r < renders; r++)
        for (int i = 0; i < n; i++) {
            std::vector<int> value(sounds.size()), has(sounds.size());
            for (size_t c = 0; c < chans.size(); c++) {
                int half = 0, m = int(chans[c].size());
                // A full-scale voice reaches -128 * 64 = -8192, so four just fit 16 bits at
                // -32768. Beyond four, every voice is halved until the sum fits again: eight
                // voices give half = 1, nine give 9, 5, 3 and so half = 2.
                while (m > 4) { half++; m = (m + 1) / 2; }
                int sum = 0;
                for (const Feed& f : chans[c]) {
                    const RefVoice& rv = v[size_t(f.voice)];
                    // The shift applies to each voice before adding, so each one rounds down by
                    // itself. Shifting the total instead would give different low bits.
                    if (rv.active) sum += int16_t(rv.data[rv.pos >> 16] * rv.level[f.side]) >> half;
                }
                // Halving already done comes off the final shift: eight voices at shift 9 are
                // halved once and then shifted by 8. The narrowing to int8_t below is what makes
                // the unsaturated mode wrap.
                int s = int16_t(sum) >> std::max(shifts[c] - half, 0);
                if (clip == MIX_CLIP_SATURATE) s = std::clamp(int(int16_t(sum)) >> std::max(shifts[c] - half, 0), -128, 127);
                out[c].push_back(int8_t(s));
            }
            // Voices move on only after every channel has read this sample, so a voice feeding two
            // channels gives both the same position. Voices that feed no channel advance too.
            for (RefVoice& rv : v) {
                if (!rv.active) continue;
                rv.pos += rv.step;
                // A loop, not a single test, because one step can pass a short part several times.
                // With the 4-byte loop at period 29 the step is about 8.62: position 43.10 passes
                // the first 40 samples and becomes 3.10, and the next step reaches 11.72, which
                // wraps twice to 3.72.
                while ((rv.pos >> 16) >= rv.end) {
                    if (!rv.loop_len) { rv.active = false; break; }
                    // The old length must come off before end is replaced. The fraction survives
                    // the wrap, so the pitch stays even across the loop point.
                    rv.pos -= uint64_t(rv.end) << 16;
                    rv.data = rv.loop;
                    rv.end = rv.loop_len;
                }
            }
        }
    return out;
}

// Plays the same sounds through the real mixer and returns output shaped like reference()'s. With
// quiet_first the first render is a quiet one.
std::vector<std::vector<int8_t>> mixed(const std::vector<Sound>& sounds,
                                       const std::vector<std::vector<Feed>>& chans, int clip,
                                       const std::vector<int>& shifts, int n, uint16_t rate,
                                       int renders, bool quiet_first = false) {
    mix_init();
    // Sized once and never grown, so the voice addresses given to mix_feed stay valid through all
    // the renders.
    std::vector<mix_voice> v(sounds.size());
    for (size_t i = 0; i < sounds.size(); i++) {
        const Sound& s = sounds[i];
        mix_voice_init(&v[i]);
        mix_play(&v[i], s.data.data(), s.len, s.loop_len ? s.data.data() + s.loop_start : nullptr, s.loop_len);
        mix_period(&v[i], s.period);
        mix_volume(&v[i], s.volume);
        mix_pan(&v[i], s.left, s.right);
    }
    std::vector<mix_channel> ch(chans.size());
    std::vector<std::vector<int8_t>> buf(chans.size(), std::vector<int8_t>(size_t(n)));
    std::vector<std::vector<int8_t>> out(chans.size());
    for (size_t c = 0; c < chans.size(); c++) {
        mix_channel_init(&ch[c], clip, shifts[c]);
        for (const Feed& f : chans[c]) EXPECT_TRUE(mix_feed(&ch[c], &v[size_t(f.voice)], f.side));
    }
    for (int r = 0; r < renders; r++) {
        const bool quiet = quiet_first && r == 0;
        for (size_t c = 0; c < chans.size(); c++) {
            // A filler that shows which samples were written: a channel without voices has to come
            // out as zeros, not 99s.
            std::fill(buf[c].begin(), buf[c].end(), int8_t(99));
            ch[c].out = buf[c].data();
        }
        mix_render(ch.data(), int(ch.size()), n, rate, quiet);
        for (size_t c = 0; c < chans.size(); c++) {
            if (quiet) {
                EXPECT_TRUE(std::all_of(buf[c].begin(), buf[c].end(), [](int8_t s) { return s == 99; }))
                    << "a quiet render leaves the buffers alone";
                // Zeros stand in for the quiet render, keeping later renders at the same offsets
                // as in the reference.
                out[c].insert(out[c].end(), size_t(n), 0);
            } else {
                out[c].insert(out[c].end(), buf[c].begin(), buf[c].end());
            }
        }
    }
    return out;
}

TEST(Mixer, MatchesThePlainReference) {
    auto w = [](size_t n, int seed) { return wave(n, seed); };
    // Sounds of every kind: looped, one-shot, short loops that wrap several times a render,
    // octaves up and down, odd periods, silent, panned.
    const std::vector<Sound> sounds = {
        {w(64, 1), 64, 0, 64, 250, 64, 64, 64},     // at the mixing period, looped
        {w(300, 2), 300, 0, 0, 113, 40, 64, 64},    // one-shot, ends in the first render
        {w(5000, 3), 5000, 1000, 4000, 428, 64, 64, 20},
        {w(40, 4), 40, 36, 4, 29, 63, 64, 64},      // a 4-byte loop at a very short period
        {w(2000, 5), 2000, 0, 2000, 1712, 17, 0, 64},
        {w(700, 6), 700, 650, 50, 250, 0, 64, 64},  // volume 0
        {w(9000, 7), 9000, 0, 0, 500, 64, 64, 64},
        {w(128, 8), 128, 0, 128, 10, 80, 90, 64},   // period and volumes past their ranges
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Feed>> chans;
        int clip;
        // One entry per channel, since both helpers index it by channel number.
        std::vector<int> shifts;
        uint16_t rate;
        int n;
    };
    const std::vector<Case> cases = {
        {"one voice a channel", {{{0, 0}}, {{1, 1}}, {{2, 1}}, {{3, 0}}}, MIX_CLIP_SHIFT, {6, 6, 6, 6}, 250, 284},
        {"pairs halved", {{{0, 0}, {4, 0}}, {{1, 1}, {5, 1}}, {{2, 1}, {6, 1}}, {{3, 0}, {7, 0}}},
         MIX_CLIP_SHIFT, {7, 7, 7, 7}, 250, 284},
        {"four voices, saturating at full scale", {{{0, 0}, {2, 0}, {3, 0}, {6, 0}}}, MIX_CLIP_SATURATE, {6}, 250, 300},
        {"eight in one channel", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
         MIX_CLIP_SHIFT, {mix_headroom(8)}, 250, 284},
        {"eight in one channel, saturating", {{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}}},
         MIX_CLIP_SATURATE, {7}, 250, 284},
        {"panned across both sides", {{{2, 0}, {4, 0}}, {{2, 1}, {4, 1}}, {{0, 1}}, {{0, 0}}}, MIX_CLIP_SHIFT, {7, 7, 6, 6}, 250, 284},
        {"another mixing period, odd lengths", {{{0, 0}, {3, 0}, {6, 0}}, {{7, 1}, {2, 1}}}, MIX_CLIP_SATURATE, {6, 7}, 124, 2642},
        {"a channel without voices", {{}, {{0, 1}}}, MIX_CLIP_SHIFT, {6, 6}, 250, 17},
    };
    for (const Case& c : cases) {
        for (bool quiet : {false, true}) {
            // Five renders in a row also check that positions, loops and ended voices carry over
            // between calls.
            auto want = reference(sounds, c.chans, c.clip, c.shifts, c.n, c.rate, 5);
            auto got = mixed(sounds, c.chans, c.clip, c.shifts, c.n, c.rate, 5, quiet);
            for (size_t ch = 0; ch < want.size(); ch++) {
                // The reference has no quiet mode, so its first n samples are blanked. The rest
                // must still match, which proves that the quiet render advanced the voices by the
                // full amount.
                if (quiet) std::fill_n(want[ch].begin(), c.n, int8_t(0));
                ASSERT_EQ(got[ch], want[ch]) << c.what << ", channel " << ch << (quiet ? ", quiet first" : "");
            }
        }
    }
}

TEST(Mixer, HeadroomAndClipping) {
    struct Case { int n, shift; };
    // One voice needs shift 6 to undo the 64 of full volume, and each doubling of the voices adds
    // one, rounded up: 3 and 4 need 8, 5 to 8 need 9.
    for (const Case& c : {Case{1, 6}, Case{2, 7}, Case{3, 8}, Case{4, 8}, Case{5, 9}, Case{8, 9}, Case{9, 10}, Case{32, 11}})
        EXPECT_EQ(mix_headroom(c.n), c.shift) << c.n;

    // Two full-scale voices at shift 6: saturating holds the peak, the plain shift wraps.
    const std::vector<Sound> loud = {{{127, -128}, 2, 0, 2, 250, 64, 64, 64}, {{127, -128}, 2, 0, 2, 250, 64, 64, 64}};
    const std::vector<std::vector<Feed>> pair = {{{0, 0}, {1, 0}}};
    // The sums are 16256 and -16384; shifted by 6 they are 254 and -256, which saturate to 127 and
    // -128.
    EXPECT_EQ(mixed(loud, pair, MIX_CLIP_SATURATE, {6}, 2, 250, 1)[0], (std::vector<int8_t>{127, -128}));
    EXPECT_EQ(mixed(loud, pair, MIX_CLIP_SHIFT, {7}, 2, 250, 1)[0], (std::vector<int8_t>{127, -128}));
    // Without clamping, 254 keeps its low byte and reads as -2, and -256 becomes 0.
    EXPECT_EQ(mixed(loud, pair, MIX_CLIP_SHIFT, {6}, 2, 250, 1)[0], (std::vector<int8_t>{-2, 0})) << "wraps";
}

// One voice is taken through its whole life, and each expectation starts where the previous render
// stopped, so the steps can't be reordered.
TEST(Mixer, VoicesAndParts) {
    mix_init();
    std::vector<int8_t> d{1, 2, 3, 4, 5, 6}, w{-7, -8}, out(10);
    mix_voice v;
    mix_voice_init(&v);
    mix_channel ch;
    mix_channel_init(&ch, MIX_CLIP_SHIFT, 6);
    mix_feed(&ch, &v, MIX_LEFT);
    ch.out = out.data();
    auto render = [&](int n) {
        mix_render(&ch, 1, n, MIX_PERIOD, 0);
        return std::vector<int8_t>(out.begin(), out.begin() + n);
    };
    EXPECT_EQ(render(3), (std::vector<int8_t>{0, 0, 0})) << "a voice at rest is silent";
    // Six samples play once, then the last two (5, 6) repeat.
    mix_play(&v, d.data(), 6, d.data() + 4, 2);
    mix_volume(&v, 64);
    EXPECT_EQ(render(3), (std::vector<int8_t>{0, 0, 0})) << "no period yet: silent, and it waits";
    mix_period(&v, MIX_PERIOD);
    EXPECT_EQ(render(10), (std::vector<int8_t>{1, 2, 3, 4, 5, 6, 5, 6, 5, 6}));
    mix_queue(&v, w.data(), 2);  // once the current part is out
    // The previous render ended on a loop boundary; the loop still runs once more before the
    // queued part takes over and repeats.
    EXPECT_EQ(render(6), (std::vector<int8_t>{5, 6, -7, -8, -7, -8}));
    mix_volume(&v, 32);
    // -7 * 32 = -224, and shifted by 6 that is -3.5, rounded down to -4; -8 gives exactly -4.
    EXPECT_EQ(render(2), (std::vector<int8_t>{-4, -4})) << "volume 32 halves, rounding down";
    mix_volume(&v, 64);
    mix_release(&v, d.data() + 1, 3);  // once the current part is out: 2, 3, 4 once, then silence
    EXPECT_EQ(render(8), (std::vector<int8_t>{-7, -8, 2, 3, 4, 0, 0, 0}));
    EXPECT_FALSE(v.c.active);
    // Period and volume are not set again: a new mix_play keeps those of the voice.
    mix_play(&v, d.data(), 2, d.data() + 4, 2);
    mix_release(&v, d.data(), 0);  // nothing to release: silence after the current part
    EXPECT_EQ(render(4), (std::vector<int8_t>{1, 2, 0, 0}));
    mix_play(&v, d.data(), 2, d.data() + 4, 2);
    // Unlike a release, a stop cuts the current part at once.
    mix_stop(&v);
    EXPECT_EQ(render(2), (std::vector<int8_t>{0, 0}));
    EXPECT_FALSE(v.c.active);

    // A long sample plays past 64 KiB, and a quiet render moves it on as far as a real one.
    std::vector<int8_t> big(200000, 0), skip(1000);
    big[150000] = 77;
    mix_play(&v, big.data(), uint32_t(big.size()), nullptr, 0);
    mix_volume(&v, 64);
    // out holds only 10 samples, so the long renders need a buffer of their own.
    ch.out = skip.data();
    // 150 renders of 1000 at one sample per step, every second one quiet, leave the voice exactly
    // on sample 150000, where the 77 sits.
    for (int i = 0; i < 150; i++) mix_render(&ch, 1, 1000, MIX_PERIOD, i % 2);
    ch.out = out.data();
    EXPECT_EQ(render(1)[0], 77);
    EXPECT_TRUE(v.c.active);
}

TEST(Mixer, LatchIsAWholeNumberOfWords) {
    struct Case { uint16_t wanted, period, latch; };
    // At period 250 a sample lasts 50 clocks, so an even count means multiples of 100: 14187
    // becomes 14200. At period 124 the smallest even count lasting whole clocks is 10 samples, or
    // 248 clocks, so 14187 becomes 57 * 248 = 14136. Small requests are raised, and large ones
    // stay within 16 bits.
    const Case cases[] = {{14187, 250, 14200}, {14149, 250, 14100}, {4729, 250, 4700}, {100, 250, 1000},
                          {65535, 250, 65500}, {14187, 124, 14136}, {65535, 124, 65472}, {300, 124, 1240}};
    for (const Case& c : cases) {
        const uint16_t l = mix_latch(c.wanted, c.period);
        EXPECT_EQ(l, c.latch) << c.wanted << " at " << c.period;
        EXPECT_EQ(uint32_t(l) * 5 % c.period, 0u) << "a whole number of samples";
        EXPECT_EQ(mix_samples(l, c.period) % 2, 0) << "an even number of samples";
        EXPECT_LE(mix_samples(l, c.period), MIX_BUFFER_SAMPLES(c.period));
    }
    EXPECT_EQ(MIX_BUFFER_SAMPLES(MIX_PERIOD), 1310u);
    EXPECT_LE(MIX_BUFFER_SAMPLES(MIX_PERIOD), uint32_t(MIX_MAX_SAMPLES));
}

// A single latch can't hit 3546895 / 250 = 14187.58 clocks, so successive latches have to vary
// around it. Always using 14200 would be about 37000 clocks off after 3000 ticks.
TEST(Mixer, PaceKeepsTheWantedRateOnAverage) {
    struct Case { uint32_t num, den; uint16_t period; };
    // ProTracker's 125 and 33 beats a minute (1773447.5 / bpm CIA clocks), 50 Hz, another period
    for (const Case& c : {Case{3546895, 250, MIX_PERIOD}, Case{3546895, 66, MIX_PERIOD}, Case{709379, 50, MIX_PERIOD},
                          Case{3546895, 250, 124}}) {
        mix_pace p;
        mix_pace_set(&p, c.num, c.den, c.period);
        uint64_t clocks = 0, samples = 0;
        const int ticks = 3000;
        for (int i = 0; i < ticks; i++) {
            uint16_t n = 0, l = mix_pace_next(&p, &n);
            EXPECT_EQ(n, mix_samples(l, c.period));
            EXPECT_EQ(uint32_t(l) * 5 % c.period, 0u) << "whole samples";
            EXPECT_EQ(n % 2, 0);
            clocks += l;
            samples += n;
        }
        const double want = double(c.num) / c.den * ticks;
        // The allowed error is fixed, 500 clocks at period 250, however many ticks have run, so an
        // error that builds up tick by tick fails.
        EXPECT_NEAR(double(clocks), want, 2.0 * c.period) << c.num << "/" << c.den << ": no drift";
        EXPECT_EQ(samples * c.period, clocks * 5) << "the buffers last as long as the ticks";
    }
}

}  // namespace
