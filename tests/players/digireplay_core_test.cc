// Tests of the DigiBooster 1.x replay core, compiled for the host: the modules come from
// scripts/make_digi.py, the hardware calls are recorded and the effects checked tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/core_fixture.h"

extern "C" {
#include "digireplay.h"
}

namespace {

// One recorded digi_hw_play call. The loop pointer is not kept, only its length. The data pointer
// is not a copy, so it may be read only while the module bytes or the work area it points into are
// alive.
struct Played {
    int voice;
    uint32_t len, loop_len;
    const int8_t* data;
};
std::vector<Played> g_played;
std::vector<int> g_ends;
// These hold the last value the core wrote for a voice, not a history. A new Song does not reset
// them, so a value is meaningful only after the core has written it for the current module.
uint16_t g_period[DIGI_MAX_VOICES], g_volume[DIGI_MAX_VOICES], g_bpm;

}  // namespace

extern "C" {
void digi_hw_play(int v, const int8_t* d, uint32_t len, const int8_t*, uint32_t loop_len) {
    g_played.push_back({v, len, loop_len, d});
}
void digi_hw_stop(int) {}
void digi_hw_period(int v, uint16_t p) { g_period[v] = p; }
void digi_hw_volume(int v, uint16_t vol) { g_volume[v] = vol; }
void digi_hw_commit(void) {}
void digi_hw_filter(int) {}
void digi_hw_tempo(uint16_t bpm) { g_bpm = bpm; }
void digi_hw_song_end(void) { g_ends.push_back(1); }
}

namespace {

std::vector<uint8_t> make_digi(const std::string& options) { return core_fixture("make_digi.py", options); }

// Owns the module bytes while the core plays them, so a Song has to stay in scope for as long as
// digi_tick is called. Both recordings are emptied after digi_start, which leaves in them just
// what the ticks themselves cause. A module the core refuses is reported with its options, but the
// constructor still goes on.
struct Song {
    std::vector<uint8_t> bytes;
    explicit Song(const std::string& options) : bytes(make_digi(options)) {
        EXPECT_EQ(digi_init(bytes.data(), uint32_t(bytes.size())), 0) << options;
        digi_start();
        g_played.clear();
        g_ends.clear();
    }
    // Gives the value of what[v] after each of n ticks. Pass g_period or g_volume, the arrays the
    // hardware calls fill.
    std::vector<uint16_t> run(const uint16_t* what, int v, int n) { return core_ticks(digi_tick, what, v, n); }
};

TEST(DigiCore, EveryLayoutReadsTheSameCells) {
    // DigiBooster packed and unpacked, Mod's Grave's eight channels a row, FLT8's halves
    for (const char* layout : {"", " --unpacked", " --mod wow", " --mod flt8"}) {
        // Five-field cells read row, channel, note, sample, effect. Channels 1 and 3 start on row
        // 0 and channel 4 on row 1, so a layout read with the wrong stride or channel order gives
        // other voices or periods.
        Song s(std::string("--channels 5 --cell 0:1:C-2:1:000 --cell 0:3:D-2:2:000 --cell 1:4:E-2:3:000") + layout);
        digi_tick();
        ASSERT_EQ(g_played.size(), 2u) << layout;
        EXPECT_EQ(g_played[0].voice, 1);
        EXPECT_EQ(g_period[1], 428);
        EXPECT_EQ(g_played[0].loop_len, 32u);
        EXPECT_EQ(g_played[1].voice, 3);
        EXPECT_EQ(g_played[1].len, 3000u) << "a one-shot sample";
        EXPECT_EQ(g_period[3], 381);
        // Rows last six ticks here: five of these finish row 0 and the sixth, the seventh in all,
        // is the first of row 1, where channel 4 has its note.
        for (int i = 0; i < 6; i++) digi_tick();
        ASSERT_EQ(g_played.size(), 3u) << layout;
        EXPECT_EQ(g_played[2].voice, 4);
        EXPECT_EQ(g_played[2].len, 256u) << "attack and loop of the saw";
        EXPECT_EQ(g_period[4], 339);
        EXPECT_EQ(g_volume[4], 56);
    }
    struct Case { const char* options; const char* format; };
    for (const Case& c : {Case{"--channels 5", "DigiBooster V1.6 (5 channels)"}, Case{"--channels 1", "DigiBooster V1.6 (1 channel)"},
                          Case{"--mod wow", "Mod's Grave (8 channels)"}, Case{"--mod flt8", "Startrekker FLT8 (8 channels)"}}) {
        Song s(c.options);
        EXPECT_STREQ(digi_format(), c.format);
        EXPECT_STREQ(digi_title(), "vorlo test");
    }
}

TEST(DigiCore, EffectsTickByTick) {
    using V = std::vector<uint16_t>;
    struct Case { const char* what; std::string cells; bool volume; V want; };
    // The first value in each list belongs to the row's first tick. In the tone portamento, row 1
    // begins at the seventh value, still 428; then come 412 and 396, and the next step of 16 would
    // give 380, past the 381 of D-2, so the period stops at 381. In the cut, EC2 leaves two ticks
    // at 64 and silences the third.
    const std::vector<Case> cases = {
        {"0xy arpeggio", "--cell 0:0:C-2:1:037", false, {428, 360, 285, 428, 360, 285}},
        {"1xx slide up, not on the first tick", "--cell 0:0:C-2:1:104", false, {428, 424, 420, 416}},
        {"2xx slide down", "--cell 0:0:C-2:1:204", false, {428, 432, 436}},
        {"3xx tone portamento, 16 a tick", "--cell 0:0:C-2:1:000 --cell 1:0:D-2:0:310", false,
         {428, 428, 428, 428, 428, 428, 428, 412, 396, 381, 381, 381}},
        {"4xy vibrato: speed 8, depth 2", "--cell 0:0:C-2:1:482", false, {428, 428, 430, 431, 430, 428}},
        {"Axy volume slide", "--cell 0:0:C-2:1:A04", true, {64, 60, 56, 52}},
        {"Cxx volume", "--cell 0:0:C-2:1:C20", true, {32, 32}},
        {"E1x and EAx fine slides, once", "--cell 0:0:C-2:1:E13 --cell 0:1:C-2:1:EA4", false, {425, 425, 425}},
        {"ECx cut", "--cell 0:0:C-2:1:EC2", true, {64, 64, 0, 0}},
        {"a finetune of 2 steps", "--finetune 1:2 --cell 0:0:C-2:1:000", false, {422}},
    };
    for (const Case& c : cases) {
        // A fresh song for each case keeps slides and vibrato of one from reaching the next. The
        // length of the wanted list sets how many ticks run.
        Song s("--channels 4 " + c.cells);
        EXPECT_EQ(s.run(c.volume ? g_volume : g_period, 0, int(c.want.size())), c.want) << c.what;
    }
}

TEST(DigiCore, E3xPlaysBackwards) {
    // the saw (256 bytes, looped over its last 128) backwards on channel 0, forwards on 1: E30
    // once, E31 then its loop
    for (char y : {'0', '1'}) {
        // Channel 1 plays the same note without the effect and serves as the forward copy to
        // compare with. Song is not used here because the work area has to be handed over between
        // digi_init and digi_start.
        std::vector<uint8_t> m = make_digi(std::string("--channels 4 --cell 0:1:C-2:3:000 --cell 0:0:C-2:3:E3") + y);
        ASSERT_EQ(digi_init(m.data(), uint32_t(m.size())), 0);
        // Must outlive the comparison below, which reads the reversed sample through the recorded
        // pointer.
        std::vector<int8_t> work(digi_backward_size());
        ASSERT_EQ(work.size(), 32u + 3000u + 256u) << "every sample reversed";
        digi_set_backward(work.data());
        digi_start();
        g_played.clear();
        digi_tick();
        ASSERT_EQ(g_played.size(), 2u);
        EXPECT_EQ(g_played[0].len, 256u);
        EXPECT_EQ(g_played[0].loop_len, y == '1' ? 128u : 0u);
        // Byte 0 of the backward sample has to be byte 255 of the forward one, and so on through
        // the whole sample, not just its loop.
        for (int k = 0; k < 256; k++) ASSERT_EQ(g_played[0].data[k], g_played[1].data[255 - k]) << k;
    }
    // a song without E3x asks for no work area; without one E3x plays forwards
    Song plain("--channels 4 --cell 0:0:C-2:3:000");
    EXPECT_EQ(digi_backward_size(), 0u);
    // Song hands over no work area. The loop length of 128, where a backward E30 gives 0, also
    // shows that the area of the loop above, freed by now, is no longer in use after a new
    // digi_init.
    Song forwards("--channels 4 --cell 0:0:C-2:3:E30");
    digi_tick();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].len, 256u);
    EXPECT_EQ(g_played[0].loop_len, 128u);
}

TEST(DigiCore, SpeedTempoDelaysAndTheSongEnd) {
    // F03 then F96, a row delayed twice over (EE2), a break to row 2 of the next position, which
    // jumps back to the first: the end
    Song s("--channels 4 --patterns 2 --order 0,1 --cell 0:0:0:0:0:F03 --cell 0:1:1:0:0:F96 "
           "--cell 0:1:0:0:0:EE2 --cell 0:2:0:0:0:D02 --cell 1:3:0:0:0:B00");
    // Six-field cells name the pattern first. Row 0 takes ticks 1 to 3, row 1 takes three times
    // three, ticks 4 to 12, and row 2 takes ticks 13 to 15. The status already shows the next row
    // after the last tick of the current one.
    digi_status st;
    for (int i = 0; i < 3; i++) digi_tick();
    digi_get_status(&st);
    EXPECT_EQ(st.row, 1);
    EXPECT_EQ(st.speed, 3);
    digi_tick();
    // F96 is hexadecimal, 150 in decimal, and takes effect on the first tick of row 1.
    EXPECT_EQ(g_bpm, 150);
    for (int i = 0; i < 7; i++) digi_tick();
    digi_get_status(&st);
    EXPECT_EQ(st.row, 1) << "the row plays three times";
    digi_tick();
    digi_get_status(&st);
    EXPECT_EQ(st.row, 2);
    for (int i = 0; i < 3; i++) digi_tick();
    digi_get_status(&st);
    EXPECT_EQ(st.position, 1);
    EXPECT_EQ(st.row, 2);
    EXPECT_TRUE(g_ends.empty());
    // Rows 2 and 3 of the second position, three ticks each; the jump on row 3 then leads back to
    // position 0 and reports the end once.
    for (int i = 0; i < 6; i++) digi_tick();
    digi_get_status(&st);
    EXPECT_EQ(st.position, 0);
    EXPECT_EQ(g_ends.size(), 1u);
}

TEST(DigiCore, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = make_digi("--demo");
    ASSERT_EQ(digi_identify(good.data(), uint32_t(good.size())), 0);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    auto patch = [&](size_t at, uint8_t v) { auto b = good; b[at] = v; return b; };
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    // Eight-channel and four-channel files share the M.K. tag, so the length has to tell them
    // apart: a pattern of 64 rows with 4-byte cells takes 2048 bytes for eight channels and 1024
    // for four.
    const std::vector<uint8_t> wow = make_digi("--mod wow");
    // 1084 bytes of header, one pattern, 3288 bytes of samples: as long as four channels make it
    const std::vector<uint8_t> four(wow.begin(), wow.begin() + 1084 + 1024 + 3288);
    const Case cases[] = {
        {"empty", {}},
        {"an M.K. file of four channels", four},
        {"an M.K. file cut inside its patterns", std::vector<uint8_t>(wow.begin(), wow.begin() + 2000)},
        {"the header cut short", cut(1000)},
        {"not DIGI Booster", patch(0, 'X')},
        {"no channels", patch(25, 0)},
        {"nine channels", patch(25, 9)},
        {"a position past the patterns", patch(48, 3)},
        {"the pattern cut short", cut(1572 + 70)},
        {"a pattern size short of its cells", patch(1573, 64)},
    };
    for (const Case& c : cases) EXPECT_EQ(digi_identify(c.bytes.data(), uint32_t(c.bytes.size())), -1) << c.what;
    // The samples lie at the end of the file, so losing the last 100 bytes leaves header and
    // patterns whole.
    const std::vector<uint8_t> short_samples = cut(good.size() - 100);
    EXPECT_EQ(digi_identify(short_samples.data(), uint32_t(short_samples.size())), 0) << "samples may end early";
}

}  // namespace
