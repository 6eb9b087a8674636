// Tests of the DigiBooster Pro replay core, compiled for the host: the modules come from
// scripts/make_dbm.py, the hardware calls are recorded and the effects checked tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../support/core_fixture.h"

extern "C" {
#include "dbmreplay.h"
}

namespace {

struct Played {
    int voice;
    uint32_t len, loop_len;
    const int8_t *data, *loop;
};
std::vector<Played> g_played;
std::vector<int> g_stops;
int g_ends;
uint16_t g_period[DBM_MAX_VOICES], g_volume[DBM_MAX_VOICES], g_left[DBM_MAX_VOICES], g_right[DBM_MAX_VOICES], g_bpm;
int g_filter = -1;

}  // namespace

extern "C" {
void dbm_hw_play(int v, const int8_t* d, uint32_t len, const int8_t* loop, uint32_t loop_len) {
    g_played.push_back({v, len, loop_len, d, loop});
}
void dbm_hw_stop(int v) { g_stops.push_back(v); }
void dbm_hw_set(int v, uint16_t p, uint16_t vol, uint16_t l, uint16_t r) {
    if (p) g_period[v] = p;
    g_volume[v] = vol;
    g_left[v] = l;
    g_right[v] = r;
}
void dbm_hw_tempo(uint16_t bpm) { g_bpm = bpm; }
void dbm_hw_filter(int on) { g_filter = on; }
void dbm_hw_song_end(void) { g_ends++; }
}

namespace {

std::vector<uint8_t> make_dbm(const std::string& options) { return core_fixture("make_dbm.py", options); }

struct Song {
    std::vector<uint8_t> bytes;
    std::vector<int8_t> work;
    explicit Song(const std::string& options, int song = 0) : bytes(make_dbm(options)) {
        work.resize(dbm_work_size(bytes.data(), uint32_t(bytes.size())));
        EXPECT_FALSE(work.empty()) << options;
        EXPECT_EQ(dbm_init(bytes.data(), uint32_t(bytes.size()), work.data()), 0) << options;
        dbm_start(song);
        g_played.clear();
        g_stops.clear();
        g_ends = 0;
    }
    std::vector<uint16_t> run(const uint16_t* what, int v, int n) { return core_ticks(dbm_tick, what, v, n); }
};

TEST(DbmCore, NotesInstrumentsAndSamples) {
    // C-4 plays at the instrument's rate: 3546895 / 8363 = 424, an octave up half of it, a
    // rate twice as high half again; the sounds as their instruments loop them
    Song s("--channels 3 --rate 3:16726 --cell 0:0:C-4:1 --cell 0:1:C-5:2 --cell 0:2:C-4:3");
    dbm_tick();
    ASSERT_EQ(g_played.size(), 3u);
    EXPECT_EQ(g_period[0], 424);
    EXPECT_EQ(g_period[1], 212);
    EXPECT_EQ(g_period[2], 212);
    EXPECT_EQ(g_played[0].loop_len, 32u) << "the square, looped whole";
    EXPECT_EQ(g_played[1].len, 3000u) << "the noise, once";
    EXPECT_EQ(g_played[1].loop_len, 0u);
    EXPECT_EQ(g_played[2].len, 256u) << "the saw's attack and loop";
    EXPECT_EQ(g_played[2].loop_len, 128u);
    EXPECT_EQ(g_volume[0], 64);
    EXPECT_EQ(g_volume[1], 48);
    EXPECT_EQ(g_left[0], 32);
    EXPECT_EQ(g_right[0], 32);
    EXPECT_STREQ(dbm_format(), "DigiBooster Pro 2.21 (3 channels)");
    EXPECT_STREQ(dbm_title(), "vorlo test");

    // 16-bit samples play by their high bytes; a back-and-forth loop plays forwards, then
    // backwards
    Song wide("--channels 1 --bits 16 --cell 0:0:C-4:1");
    dbm_tick();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].len, 32u);
    EXPECT_EQ(g_played[0].data[0], 100);
    EXPECT_EQ(g_played[0].data[16], -100);
    Song pingpong("--channels 1 --pingpong 1 --cell 0:0:C-4:1");
    dbm_tick();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].len, 64u);
    EXPECT_EQ(g_played[0].loop_len, 64u);
    for (int i = 0; i < 32; i++) EXPECT_EQ(g_played[0].data[63 - i], g_played[0].data[i]) << i;
}

TEST(DbmCore, E3xPlaysBackwards) {
    // the saw (256 samples, looped over its last 128) backwards on channel 0, forwards on 1:
    // from its end down to the loop's start, then the loop backwards; the noise once
    // the noise once; E31 plays the saw backwards once, then its loop forwards
    Song s("--channels 4 --cell 0:0:C-4:3:0E30 --cell 0:1:C-4:3 --cell 0:2:C-4:2:0C20:0E31 --cell 0:3:C-4:3:0E31");
    dbm_tick();
    ASSERT_EQ(g_played.size(), 4u);
    EXPECT_EQ(g_played[0].len, 128u);
    EXPECT_EQ(g_played[0].loop_len, 128u);
    EXPECT_EQ(g_played[0].loop, g_played[0].data);
    for (int k = 0; k < 256; k++) ASSERT_EQ(g_played[0].data[k], g_played[1].data[255 - k]) << k;
    EXPECT_EQ(g_played[2].len, 3000u);
    EXPECT_EQ(g_played[2].loop_len, 0u);
    EXPECT_EQ(g_played[3].data, g_played[0].data);
    EXPECT_EQ(g_played[3].len, 256u);
    EXPECT_EQ(g_played[3].loop, g_played[1].data + 128);
    EXPECT_EQ(g_played[3].loop_len, 128u);
    // the reversed copies take work area only where the song asks for them
    const std::vector<uint8_t> plain = make_dbm("--channels 3 --bits 16 --cell 0:0:C-4:3");
    const std::vector<uint8_t> back = make_dbm("--channels 3 --bits 16 --cell 0:0:C-4:3:0E30");
    EXPECT_EQ(dbm_work_size(back.data(), uint32_t(back.size())) - dbm_work_size(plain.data(), uint32_t(plain.size())),
              32u + 3000u + 256u);
}

TEST(DbmCore, SampleOffsets) {
    // where notes of the staircase (196608 samples, one-shot) start: the length they play
    struct Case { const char* what; std::string cells; std::vector<uint32_t> want; };
    const std::vector<Case> cases = {
        {"9xx in 256 samples", "--cell 0:0:C-4:4:0910", {196608 - 0x1000}},
        {"E7x in 65536 samples", "--cell 0:0:C-4:4:0E72", {65536}},
        {"E7x and 9xx add up, in either column", "--cell 0:0:C-4:4:0E71:0910 --cell 1:0:C-4:4:0910:0E71",
         {196608 - 0x11000, 196608 - 0x11000}},
        {"Oxx moves on from the last offset, 000 as the last time; a plain note from the start",
         "--cell 0:0:C-4:4:0910 --cell 1:0:C-4:4:1820 --cell 2:0:C-4:4:1800 --cell 3:0:C-4:4",
         {196608 - 0x1000, 196608 - 0x3000, 196608 - 0x5000, 196608}},
        {"Oxx on a row without a note does nothing", "--cell 0:0:C-4:4 --cell 1:0:---:0:1840 --cell 2:0:C-4:4:1840",
         {196608, 196608 - 0x4000}},
    };
    for (const Case& c : cases) {
        Song s("--channels 1 --long " + c.cells);
        for (int t = 0; t < 6 * 4; t++) dbm_tick();
        std::vector<uint32_t> got;
        for (const Played& p : g_played) got.push_back(p.len);
        EXPECT_EQ(got, c.want) << c.what;
    }
    // an offset past the sound's end silences the channel
    Song past("--channels 1 --long --cell 0:0:C-4:4:0E73");
    dbm_tick();
    EXPECT_TRUE(g_played.empty());
    EXPECT_EQ(g_stops, (std::vector<int>{0}));
}

TEST(DbmCore, E0xSwitchesTheFilter) {
    // on when the song starts, E01 off, E00 on again
    Song s("--channels 1 --cell 0:0:C-4:1:0E01 --cell 1:0:---:0:0E00");
    EXPECT_EQ(g_filter, 1);
    dbm_tick();
    EXPECT_EQ(g_filter, 0);
    for (int t = 0; t < 6; t++) dbm_tick();
    EXPECT_EQ(g_filter, 1);
}

TEST(DbmCore, EffectsTickByTick) {
    using V = std::vector<uint16_t>;
    enum What { PERIOD, VOLUME, LEFT };
    struct Case { const char* what; std::string cells; What of; V want; };
    const std::vector<Case> cases = {
        {"0xy arpeggio", "--cell 0:0:C-4:1:0037", PERIOD, {424, 357, 283, 424, 357, 283}},
        {"1xx slide up, not on the first tick", "--cell 0:0:C-4:1:0104", PERIOD, {424, 420, 416, 412}},
        {"2xx slide down, then 200 goes on at the same speed", "--cell 0:0:C-4:1:0202 --cell 1:0:---:0:0200",
         PERIOD, {424, 426, 428, 430, 432, 434, 434, 436}},
        {"1Fx fine slide, once", "--cell 0:0:C-4:1:01F3", PERIOD, {421, 421, 421}},
        {"3xx tone portamento, 16 a tick", "--cell 0:0:C-4:1 --cell 1:0:D-4:0:0310", PERIOD,
         {424, 424, 424, 424, 424, 424, 424, 408, 392, 378, 378}},
        {"4xy vibrato: speed 8, depth 2", "--cell 0:0:C-4:1:0482", PERIOD, {424, 424, 427, 428, 427, 424}},
        {"Axy volume slide", "--cell 0:0:C-4:1:0A04", VOLUME, {64, 60, 56, 52}},
        {"AxF fine volume slide up, once", "--cell 0:0:C-4:1:0C20:0A4F", VOLUME, {36, 36, 36}},
        {"Cxx volume", "--cell 0:0:C-4:1:0C20", VOLUME, {32, 32}},
        {"ECx cut", "--cell 0:0:C-4:1:0EC2", VOLUME, {64, 64, 0, 0}},
        {"EDx delays the note", "--cell 0:0:C-4:1:0C10 --cell 1:0:C-4:1:0ED2", VOLUME, {16, 16, 16, 16, 16, 16, 16, 16, 64}},
        {"Gxx global volume scales every channel", "--cell 0:0:C-4:1:1020", VOLUME, {32}},
        {"Hxy global volume slide", "--cell 0:0:C-4:1:1020:1108", VOLUME, {32, 24, 16}},
        {"key off without an envelope silences", "--cell 0:0:C-4:1 --cell 1:0:OFF:0", VOLUME, {64, 64, 64, 64, 64, 64, 0}},
        {"Kxx key off at tick 2", "--cell 0:0:C-4:1:1402", VOLUME, {64, 64, 0}},
        {"8xx panning: 00 is the left only", "--cell 0:0:C-4:1:0800", LEFT, {64}},
        {"E8x panning", "--cell 0:0:C-4:1:0E8F", LEFT, {0}},
        {"Pxy panning slide, 15 to the right a tick", "--cell 0:0:C-4:1:19F0", LEFT, {32, 28, 24, 20, 17, 13}},
        {"the instrument's panning", "--pan 1:-64 --cell 0:0:C-4:1", LEFT, {48}},
        {"E50 mutes the channel", "--cell 0:0:C-4:1:0E50", VOLUME, {0}},
    };
    for (const Case& c : cases) {
        Song s("--channels 2 " + c.cells);
        const uint16_t* of = c.of == PERIOD ? g_period : c.of == VOLUME ? g_volume : g_left;
        EXPECT_EQ(s.run(of, 0, int(c.want.size())), c.want) << c.what;
    }
    // both effect columns of a cell act
    Song both("--channels 1 --cell 0:0:C-4:1:0104:0A04");
    EXPECT_EQ(both.run(g_period, 0, 3), (V{424, 420, 416}));
    Song again("--channels 1 --cell 0:0:C-4:1:0104:0A04");
    EXPECT_EQ(again.run(g_volume, 0, 3), (V{64, 60, 56}));
}

TEST(DbmCore, Envelopes) {
    using V = std::vector<uint16_t>;
    // volume: 64 down to 32 over 4 ticks, held at point 1 until the release, then down to 0
    Song sus("--channels 1 --venv 1:3:1:0:0:0,64/4,32/8,0 --cell 0:0:C-4:1 --cell 2:0:OFF:0");
    EXPECT_EQ(sus.run(g_volume, 0, 18), (V{64, 56, 48, 40, 32, 32, 32, 32, 32, 32, 32, 32, 32, 24, 16, 8, 0, 0}));
    // a loop between points 1 and 2 goes on after the release
    Song loop("--channels 1 --venv 1:5:0:1:2:0,0/2,64/4,32 --cell 0:0:C-4:1 --cell 1:0:OFF:0");
    EXPECT_EQ(loop.run(g_volume, 0, 10), (V{0, 32, 64, 48, 64, 48, 64, 48, 64, 48}));
    // an envelope that is switched off plays the plain volume
    Song off("--channels 1 --venv 1:0:0:0:0:0,0/4,0 --cell 0:0:C-4:1");
    EXPECT_EQ(off.run(g_volume, 0, 3), (V{64, 64, 64}));
    // Lxx moves the envelope
    Song set("--channels 1 --venv 1:1:0:0:0:0,64/8,0 --cell 0:0:C-4:1 --cell 1:0:---:0:1502");
    EXPECT_EQ(set.run(g_volume, 0, 8), (V{64, 56, 48, 40, 32, 24, 48, 40}));
    // panning from the left to the right and back
    Song pan("--channels 1 --penv 1:1:0:0:0:0,-128/2,128/4,0 --cell 0:0:C-4:1");
    EXPECT_EQ(pan.run(g_left, 0, 6), (V{64, 32, 0, 16, 32, 32}));
}

TEST(DbmCore, SpeedTempoSongsAndTheEnd) {
    // F03 then F96, a row delayed twice over (EE2), a break to row 2 of the next position,
    // which jumps back to the first: the end
    Song s("--channels 2 --patterns 2 --order 0,1 --cell 0:0:---:0:0F03 --cell 1:0:---:0:0F96 "
           "--cell 1:1:---:0:0EE2 --cell 2:0:---:0:0D02 --cell 1/3:0:---:0:0B00");
    dbm_status st;
    for (int i = 0; i < 3; i++) dbm_tick();
    dbm_get_status(&st);
    EXPECT_EQ(st.row, 1);
    EXPECT_EQ(st.speed, 3);
    dbm_tick();
    EXPECT_EQ(g_bpm, 150);
    for (int i = 0; i < 8; i++) dbm_tick();
    dbm_get_status(&st);
    EXPECT_EQ(st.row, 2) << "the row played three times";
    for (int i = 0; i < 3; i++) dbm_tick();
    dbm_get_status(&st);
    EXPECT_EQ(st.position, 1);
    EXPECT_EQ(st.row, 2);
    EXPECT_EQ(g_ends, 0);
    for (int i = 0; i < 6; i++) dbm_tick();
    dbm_get_status(&st);
    EXPECT_EQ(st.position, 0);
    EXPECT_EQ(g_ends, 1);

    // patterns of their own lengths; the positions running out end the song
    Song rows("--channels 1 --rows 3 --patterns 2 --order 1,0");
    for (int i = 0; i < 6 * 6; i++) dbm_tick();
    EXPECT_EQ(g_ends, 1);

    // a second song of its own positions
    Song two("--channels 1 --patterns 2 --order 0 --song 1,0 --cell 1/0:0:C-5:1", 1);
    EXPECT_EQ(dbm_songs(), 2);
    dbm_tick();
    dbm_get_status(&st);
    EXPECT_EQ(st.pattern, 1);
    EXPECT_EQ(g_period[0], 212);
}

TEST(DbmCore, PatternBytes) {
    // a cell for a channel past the module's is skipped; bytes past the last row are never
    // read (real files carry some)
    Song s("--channels 1 --rows 2 --raw-pattern 020341010103500100010151001f");
    dbm_tick();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_period[0], 212) << "C#-5 of channel 2 skipped, C-5 played";
    for (int i = 0; i < 6; i++) dbm_tick();
    ASSERT_EQ(g_played.size(), 2u);
    EXPECT_EQ(g_period[0], 200);
}

TEST(DbmCore, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = make_dbm("--demo --channels 6");
    ASSERT_EQ(dbm_identify(good.data(), uint32_t(good.size())), 0);
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    auto patch = [&](size_t at, uint8_t v) { auto b = good; b[at] = v; return b; };
    // the layout: "DBM0" and version (8), NAME (8 + 44), INFO (8 + 10) at 60, SONG at 78
    const size_t info = 68, song = 86;
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case cases[] = {
        {"empty", {}},
        {"not DBM0", patch(3, '1')},
        {"cut inside the header", cut(40)},
        {"cut before the patterns", cut(200)},
        {"no channels", patch(info + 9, 0)},
        {"129 channels", [&] { auto b = good; b[info + 8] = 0; b[info + 9] = 129; return b; }()},
        {"no songs", patch(info + 5, 0)},
        {"no patterns", patch(info + 7, 0)},
        {"a position past the patterns", patch(song + 47, 7)},
        {"a song without positions", patch(song + 45, 0)},
        {"a hunk longer than the file", patch(12, 0x7F)},
        {"a cell past its pattern's data", make_dbm("--channels 1 --rows 2 --raw-pattern 010341")},
        {"a pattern of no rows", make_dbm("--channels 1 --rows 0")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dbm_identify(c.bytes.data(), uint32_t(c.bytes.size())), -1) << c.what;
        EXPECT_EQ(dbm_work_size(c.bytes.data(), uint32_t(c.bytes.size())), 0u) << c.what;
    }
    const std::vector<uint8_t> short_samples = cut(good.size() - 100);
    EXPECT_EQ(dbm_identify(short_samples.data(), uint32_t(short_samples.size())), 0) << "samples may end early";
}

}  // namespace
