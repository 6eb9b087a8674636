// Whole-song runs over a test player that ends its song through the host's SongEnd slots,
// and the fast-forward that serves song lengths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/machine_ptr.h"
#include "vorlo/chipset.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/song.h"
#include "vorlo/unpack.h"

namespace {

constexpr uint32_t kTick = 960;  // frames between Interrupt calls at the default 50 Hz

// The module of the song-end player: byte 0 the slot (0 negative, 1 positive), byte 1 the
// Interrupt calls per pass, then a square wave as the tone.
std::vector<uint8_t> song_module(uint8_t slot, uint8_t ticks) {
    std::vector<uint8_t> mod(256);
    for (int i = 0; i < 256; i++) mod[size_t(i)] = uint8_t((i / 16) % 2 ? 0x9C : 0x64);
    mod[0] = slot;
    mod[1] = ticks;
    return mod;
}

MachinePtr start_song(uint8_t slot, uint8_t ticks, int subsong = -1, int expect = 0) {
    op_table_build();
    MachinePtr m(machine_alloc());
    vorlo_reset(m.get());
    std::string path = std::string(VORLO_BINARY_DIR) + "/m68k/engine_songend.hunk";
    uint32_t plen = 0;
    uint8_t* p = load_file(path.c_str(), &plen);
    EXPECT_NE(p, nullptr) << path;
    if (!p) return nullptr;
    EXPECT_NE(vorlo_load_player_mem(m.get(), p, plen), 0u);
    std::free(p);
    std::vector<uint8_t> mod = song_module(slot, ticks);
    EXPECT_EQ(vorlo_load_module_mem(m.get(), mod.data(), uint32_t(mod.size()), nullptr, nullptr), 0);
    EXPECT_EQ(vorlo_start_subsong(m.get(), subsong), expect);
    return m;
}

struct Outcome {
    uint64_t frames;
    bool ended, capped;
    std::vector<float> samples;
};

// A whole run, in the live playback's blocks of 960 frames.
Outcome run_song(Machine* m, uint32_t loops, double cap_seconds) {
    SongRun r;
    song_begin(m, &r, loops, uint64_t(cap_seconds * 48000));
    Outcome o{};
    std::vector<float> buf(2 * 960);
    for (uint32_t k; (k = song_next(m, &r, buf.data(), 960)) > 0;)
        o.samples.insert(o.samples.end(), buf.begin(), buf.begin() + 2 * k);
    o.frames = r.out;
    o.ended = r.ended;
    o.capped = r.capped;
    return o;
}

}  // namespace

TEST(Song, stops_at_the_song_end_after_the_passes_asked_or_at_the_cap) {
    struct Case {
        uint8_t slot, ticks;
        uint32_t loops;
        double cap;
        uint64_t frames;
        bool ended;
    } cases[] = {
        {0, 50, 1, 600, 50 * kTick, true},    // SongEnd of the negative slots
        {1, 50, 1, 600, 50 * kTick, true},    // the positive slot
        {0, 50, 3, 600, 150 * kTick, true},   // three passes
        {0, 7, 2, 600, 14 * kTick, true},     // an end inside a block
        {0, 50, 3, 2.0, 96000, false},        // the cap comes first
        {0, 0, 1, 2.5, 120000, false},        // a song without end: the cap
        {0, 50, 0, 3.0, 144000, false},       // loops 0: only the cap stops it
    };
    for (const Case& c : cases) {
        MachinePtr m = start_song(c.slot, c.ticks);
        ASSERT_TRUE(m);
        Outcome o = run_song(m.get(), c.loops, c.cap);
        SCOPED_TRACE(testing::Message() << "slot " << int(c.slot) << " ticks " << int(c.ticks)
                                        << " loops " << c.loops << " cap " << c.cap);
        EXPECT_EQ(o.frames, c.frames);
        EXPECT_EQ(o.ended, c.ended);
        EXPECT_EQ(o.capped, !c.ended);
        EXPECT_EQ(o.samples.size(), 2 * c.frames);
    }
}

TEST(Song, a_cap_fades_the_last_second_and_a_real_end_does_not) {
    // one song of 2 s: rendered plainly, played twice under a 2 s cap, and played once
    MachinePtr plain = start_song(0, 100);
    MachinePtr capped = start_song(0, 100);
    MachinePtr ending = start_song(0, 100);
    ASSERT_TRUE(plain && capped && ending);
    std::vector<float> ref(2 * 96000);
    vorlo_render(plain.get(), ref.data(), 96000);
    Outcome c = run_song(capped.get(), 2, 2.0);
    Outcome e = run_song(ending.get(), 1, 600);
    ASSERT_EQ(c.frames, 96000u);
    ASSERT_EQ(e.frames, 96000u);
    auto peak = [](const std::vector<float>& s, size_t from, size_t to) {
        float p = 0;
        for (size_t i = 2 * from; i < 2 * to; i++) p = std::fmax(p, std::fabs(s[i]));
        return p;
    };
    // before the last second: untouched; then falling to silence at the cap
    for (size_t i = 0; i < 2 * 48000; i++) ASSERT_EQ(c.samples[i], ref[i]) << i;
    EXPECT_NEAR(peak(c.samples, 48000, 49000) / peak(ref, 48000, 49000), 1.0, 0.05);
    EXPECT_NEAR(peak(c.samples, 71500, 72500) / peak(ref, 71500, 72500), 0.5, 0.05);
    EXPECT_LT(peak(c.samples, 95900, 96000), 0.01f * peak(ref, 95900, 96000));
    // the real end plays its last frames at full level
    for (size_t i = 0; i < 2 * 96000; i++) ASSERT_EQ(e.samples[i], ref[i]) << i;
}

TEST(Song, length_from_a_fast_forward_or_none_within_the_limit) {
    uint64_t frames = 0;
    MachinePtr m = start_song(1, 120);
    ASSERT_TRUE(m);
    ASSERT_TRUE(song_length(m.get(), 48000 * 600, &frames));
    EXPECT_EQ(frames, 120u * kTick);
    MachinePtr endless = start_song(0, 0);
    EXPECT_FALSE(song_length(endless.get(), 48000 * 5, &frames));
    EXPECT_EQ(endless->frames_played, 48000u * 5);
}

TEST(Song, fast_forward_then_render_matches_rendering_from_the_start) {
    MachinePtr a = start_song(0, 30);
    MachinePtr b = start_song(0, 30);
    ASSERT_TRUE(a && b);
    const uint32_t skip = 3 * 48000 + 123, n = 48000;
    std::vector<float> ra(2 * size_t(skip + n)), rb(2 * size_t(n));
    vorlo_render(a.get(), ra.data(), skip + n);
    vorlo_fast_forward(b.get(), skip);
    vorlo_render(b.get(), rb.data(), n);
    // the player's view is the same: its counters, song ends and the Paula channels
    EXPECT_EQ(a->song_end_count, b->song_end_count);
    EXPECT_EQ(a->frames_played, b->frames_played);
    for (int x = 0; x < 4; x++) {
        EXPECT_EQ(a->paula.ch[x].pos, b->paula.ch[x].pos) << x;
        EXPECT_EQ(a->paula.ch[x].active, b->paula.ch[x].active) << x;
        EXPECT_EQ(a->wrap_frames[x], b->wrap_frames[x]) << x;
    }
    // and so are the samples once the output filters have settled (10 ms in)
    for (size_t i = 2 * 480; i < 2 * size_t(n); i++)
        ASSERT_NEAR(rb[i], ra[2 * size_t(skip) + i], 1e-4) << i;
}

TEST(Song, subsongs_in_the_players_range_start_and_others_are_refused) {
    struct Case {
        int subsong, result;
        uint64_t length;  // in ticks, when started
    } cases[] = {{-1, 0, 40}, {0, 0, 40}, {2, 0, 120}, {3, 2, 0}};
    for (const Case& c : cases) {
        MachinePtr m = start_song(0, 40, c.subsong, c.result);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->subsong_min, 0u) << c.subsong;
        EXPECT_EQ(m->subsong_max, 2u) << c.subsong;
        uint64_t frames = 0;
        if (c.result == 0) {
            ASSERT_TRUE(song_length(m.get(), 48000 * 60, &frames)) << c.subsong;
            EXPECT_EQ(frames, c.length * kTick) << c.subsong;
        }
    }
}

TEST(Song, titles_of_tracker_and_med_modules) {
    auto be32 = [](std::vector<uint8_t>& d, size_t at, uint32_t v) {
        for (int i = 0; i < 4; i++) d[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    std::vector<uint8_t> mod(1084, 0);
    const char t[] = "my song  \x01 x       ";  // blanks cut at the end, controls dropped
    std::copy(t, t + 20, mod.begin());
    // MMD1: expansion block at 100, its song name pointer at 44 and length at 48
    std::vector<uint8_t> med(200, 0);
    std::copy_n("MMD1", 4, med.begin());
    be32(med, 32, 100);
    be32(med, 144, 160);
    be32(med, 148, 9);
    std::copy_n("Med tune", 9, med.begin() + 160);
    std::vector<uint8_t> med_bad = med;
    be32(med_bad, 144, 5000);  // the name lies outside the file
    std::vector<uint8_t> med_short = med;
    be32(med_short, 32, 190);  // the expansion block does not fit
    struct Case {
        const char* epopt;
        const std::vector<uint8_t>* data;
        size_t len;
        const char* title;
    } cases[] = {
        {"type:pt30", &mod, mod.size(), "my song   x"},
        {"type:st20", &mod, 19, ""},          // shorter than a title
        {"", &mod, mod.size(), ""},           // a format the host does not read
        {"", &med, med.size(), "Med tune"},
        {"", &med, 165, "Med t"},             // the name cut by the end of the file
        {"", &med_bad, med.size(), ""},
        {"", &med_short, med.size(), ""},
    };
    for (const Case& c : cases) {
        char title[64];
        song_read_title(c.epopt, c.data->data(), uint32_t(c.len), title, sizeof title);
        EXPECT_STREQ(title, c.title) << c.epopt << " " << c.len;
    }
}

TEST(Song, sample_names_of_tracker_and_med_modules) {
    auto be = [](std::vector<uint8_t>& d, size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; i++) d[at + size_t(i)] = uint8_t(v >> (8 * (bytes - 1 - i)));
    };
    // a 31-instrument module (a tag at 1080) names 31 samples, one without a tag 15
    std::vector<uint8_t> mod(1084, 0);
    std::copy_n("lead", 4, mod.begin() + 20);
    std::copy_n("bass\x01", 5, mod.begin() + 20 + 30 * 14);
    std::copy_n("M.K.", 4, mod.begin() + 1080);
    std::vector<uint8_t> st = mod;
    std::fill_n(st.begin() + 1080, 4, 0);
    // MMD0: the expansion block at 100 points to two instrument infos of 40 bytes at 140
    std::vector<uint8_t> med(220, 0);
    std::copy_n("MMD0", 4, med.begin());
    be(med, 32, 100, 4);
    be(med, 120, 140, 4);
    be(med, 124, 2, 2);
    be(med, 126, 40, 2);
    std::copy_n("kick", 4, med.begin() + 140);
    std::copy_n("snare", 5, med.begin() + 180);
    struct Case {
        const char* epopt;
        const std::vector<uint8_t>* data;
        size_t len;
        size_t count;
        std::vector<std::pair<size_t, std::string>> names;
    } cases[] = {
        {"type:pt30", &mod, mod.size(), 31, {{0, "lead"}, {14, "bass"}, {1, ""}}},
        {"type:st20", &st, st.size(), 15, {{0, "lead"}, {14, "bass"}}},
        {"type:sfx", &mod, mod.size(), 0, {}},   // laid out otherwise
        {"", &med, med.size(), 2, {{0, "kick"}, {1, "snare"}}},
        {"", &med, 200, 1, {{0, "kick"}}},       // the second info cut by the end of the file
        {"", &mod, mod.size(), 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = song_read_names(c.epopt, c.data->data(), uint32_t(c.len));
        ASSERT_EQ(names.size(), c.count) << c.epopt << " " << c.len;
        for (const auto& [i, name] : c.names) EXPECT_EQ(names[i], name) << c.epopt << " " << i;
    }
}
