// Tests of the AHX / HivelyTracker replay core, compiled for the host: the modules come from
// scripts/make_ahx.py, the hardware calls are recorded, and the expected values are what
// hvl2wav plays for the same files (measured one byte and one tick at a time; the findings
// are in players/ahx/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include "ahxreplay.h"
}

namespace {

struct Hw {
    int song_ends = 0;
    int ticks_at_end = -1;
    int ticks = 0;
    uint16_t latch = 0;
    int restarts[AHX_MAX_VOICES] = {};
};
Hw g_hw;

}  // namespace

extern "C" {
void ahx_hw_wave(int v, const int8_t*, uint16_t, int restart) {
    if (restart) g_hw.restarts[v]++;
}
void ahx_hw_period(int, uint16_t) {}
void ahx_hw_volume(int, uint16_t) {}
void ahx_hw_pan(int, int) {}
void ahx_hw_commit(void) {}
void ahx_hw_timer(uint16_t latch) { g_hw.latch = latch; }
void ahx_hw_song_end(void) {
    if (!g_hw.song_ends++) g_hw.ticks_at_end = g_hw.ticks;   // the ticks the song lasted
}
}

namespace {

// The bytes make_ahx.py writes for the song given as JSON (to standard output: no files).
std::vector<uint8_t> make_ahx(const std::string& json) {
    std::string cmd = "python3 " VORLO_SOURCE_DIR "/scripts/make_ahx.py --json '" + json + "' -";
    std::vector<uint8_t> bytes;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return bytes;
    for (int c; (c = std::fgetc(p)) != EOF;) bytes.push_back(uint8_t(c));
    EXPECT_EQ(::pclose(p), 0) << cmd;
    return bytes;
}

// One instrument (JSON object text) playing note on row 0 of channel 0, with a row command.
std::string one_note(const std::string& instrument, int note = 37, int cmd = 0, int data = 0,
                     const std::string& song = "") {
    return "{" + song + "\"instruments\": [" + instrument + "], \"tracks\": {\"1\": [[0, " + std::to_string(note) +
           ", 1, " + std::to_string(cmd) + ", " + std::to_string(data) + "]]}}";
}

ahx_status current() {
    ahx_status s;
    ahx_get_status(&s);
    return s;
}

// A song read by the core and started; ticks(n) runs n ticks and gives the state after each.
struct Song {
    std::vector<uint8_t> mod;
    explicit Song(const std::string& json, int song = 0) : mod(make_ahx(json)) {
        EXPECT_EQ(ahx_init(mod.data(), uint32_t(mod.size())), 0) << json;
        g_hw = Hw();
        ahx_start(song);
    }
    ahx_status status() const { return current(); }
    std::vector<ahx_status> ticks(int n) {
        std::vector<ahx_status> out(size_t(n > 0 ? n : 0));
        for (ahx_status& after : out) {
            ahx_tick();
            g_hw.ticks++;
            after = current();
        }
        return out;
    }
    // The ticks played before the song says it has ended (at most limit).
    int ticks_to_end(int limit = 20000) {
        while (!g_hw.song_ends && g_hw.ticks < limit) ticks(1);
        return g_hw.ticks_at_end;
    }
};

std::vector<int> volumes(const std::vector<ahx_status>& s, int v = 0) {
    std::vector<int> out;
    for (const ahx_status& x : s) out.push_back(x.voice[v].volume);
    return out;
}

std::vector<int> bytes_of(const int8_t* p, int n) { return std::vector<int>(p, p + n); }

// The same cycle, whatever the phase it was read at.
bool same_cycle(std::vector<int> a, const std::vector<int>& b) {
    for (size_t s = 0; s < a.size(); s++) {
        if (a == b) return true;
        std::rotate(a.begin(), a.begin() + 1, a.end());
    }
    return false;
}

const char* kSquare = "{\"plist\": [[0, 3, 3, 0, 0, 32, 0]]}";   // a square of relation 32

TEST(AhxCoreWaves, TrianglesAndSawtoothsAtEachWavelength) {
    // read from hvl2wav one byte at a time (period 3424, 46 output samples a byte)
    struct Case { int wave, wavelength; std::vector<int> bytes; };
    const Case cases[] = {
        {1, 0, {0, 127, 0, -128}},
        {1, 1, {-128, -64, 0, 64, 127, 64, 0, -64}},
        {1, 2, {64, 32, 0, -32, -64, -96, -128, -96, -64, -32, 0, 32, 64, 96, 127, 96}},
        {2, 0, {42, 127, -128, -43}},
        {2, 1, {88, 124, -128, -92, -56, -20, 16, 52}},
        {2, 2, {-26, -9, 8, 25, 42, 59, 76, 93, 110, 127, -128, -111, -94, -77, -60, -43}},
    };
    for (const Case& c : cases) {
        int8_t out[128];
        if (c.wave == 1) ahx_make_triangle(out, c.wavelength);
        else ahx_make_sawtooth(out, c.wavelength);
        EXPECT_TRUE(same_cycle(bytes_of(out, 4 << c.wavelength), c.bytes)) << c.wave << " " << c.wavelength;
    }
    // the long ones: a triangle steps by 4 at 128 bytes, a sawtooth by 2 up to 126
    int8_t t[128], s[128];
    ahx_make_triangle(t, 5);
    ahx_make_sawtooth(s, 5);
    EXPECT_EQ(*std::max_element(t, t + 128), 127);
    EXPECT_EQ(*std::min_element(t, t + 128), -128);
    EXPECT_EQ(t[1] - t[0], 4);
    EXPECT_EQ(s[127], 126);
    EXPECT_EQ(s[1] - s[0], 2);
}

TEST(AhxCoreWaves, SquareWidthsFollowTheRelationAtTheWavelengthsResolution) {
    // high bytes of one cycle, as hvl2wav plays relation r at wavelength w
    struct Case { int wavelength, relation, high; };
    const Case cases[] = {
        {5, 1, 2},   {5, 16, 32}, {5, 31, 62}, {5, 32, 64}, {5, 33, 62}, {5, 48, 32}, {5, 63, 2},
        {4, 15, 14}, {4, 17, 16}, {4, 33, 32}, {4, 40, 24}, {4, 63, 2},
        {3, 2, 0},   {3, 4, 2},   {3, 31, 14}, {3, 40, 12},
        {2, 4, 0},   {2, 8, 2},   {2, 40, 6},
        {1, 15, 0},  {1, 16, 2},  {1, 32, 4},  {1, 63, 2},
        {0, 31, 0},  {0, 32, 2},  {0, 63, 2},
    };
    for (const Case& c : cases) {
        int8_t out[128];
        ahx_make_square(out, c.wavelength, c.relation);
        int len = 4 << c.wavelength;
        int high = int(std::count(out, out + len, 127));
        EXPECT_EQ(high, c.high) << "wavelength " << c.wavelength << " relation " << c.relation;
        EXPECT_EQ(int(std::count(out, out + len, -128)), len - high);
    }
}

TEST(AhxCoreWaves, NoiseSitsAtTheTopRailHalfTheTime) {
    // hvl2wav's noise, 4000 bytes read at period 3424: 48 % of them +127, the others spread
    // evenly over the byte range (the lower rail no more often than any other value)
    Song s(one_note("{\"plist\": [[0, 0, 4, 0, 0, 0, 0]]}", 2));
    int top = 0, bottom = 0, n = 0;
    long sum = 0;
    for (const ahx_status& t : s.ticks(100)) {
        ASSERT_EQ(t.voice[0].waveform, 4);
        for (int i = 0; i < t.voice[0].wave_len; i++, n++) {
            int b = t.voice[0].wave[i];
            top += b == 127;
            bottom += b == -128;
            if (b != 127) sum += b;
        }
    }
    EXPECT_NEAR(double(top) / n, 0.49, 0.04);
    EXPECT_LT(double(bottom) / n, 0.01);
    EXPECT_NEAR(double(sum) / (n - top), 0.0, 8.0);
}

TEST(AhxCoreWaves, FilterSettingsLowPassHighPassAndOff) {
    int8_t tri[128], out[128];
    ahx_make_triangle(tri, 5);
    ahx_filter_wave(out, tri, 128, 32);
    EXPECT_TRUE(std::equal(tri, tri + 128, out)) << "32 passes the wave";
    // hvl2wav's triangle through setting 1 (the heaviest low-pass) peaks at 119, through 33
    // (the lightest high-pass) at 43, through 48 hardly anything is left
    struct Case { int filter, peak, slack; };
    const Case cases[] = {{1, 119, 6}, {8, 125, 4}, {31, 127, 2}, {33, 43, 8}, {48, 8, 8}};
    for (const Case& c : cases) {
        ahx_filter_wave(out, tri, 128, c.filter);
        int peak = 0;
        for (int i = 0; i < 128; i++) peak = std::max(peak, std::abs(int(out[i])));
        EXPECT_NEAR(peak, c.peak, c.slack) << "filter " << c.filter;
    }
    // whole cycles of hvl2wav's sawtooth through a filter, byte by byte (read at period 3424):
    // setting 25 (and 57, its high pass) exactly, a fitted one within a byte value or two
    int8_t saw[128];
    ahx_make_sawtooth(saw, 5);
    auto worst_error = [](const int8_t* got, const std::vector<int>& want) {
        int best = 1 << 30;
        for (int r = 0; r < 128; r++) {
            int worst = 0;
            for (int i = 0; i < 128; i++) worst = std::max(worst, std::abs(got[(i + r) & 127] - want[size_t(i)]));
            best = std::min(best, worst);
        }
        return best;
    };
    auto cycle = [](std::vector<int> head, int rest_from, int rest_step) {
        for (int i = int(head.size()); i < 128; i++) head.push_back(rest_from + rest_step * i);
        return head;
    };
    struct Cycle { int filter; std::vector<int> want; int slack; };
    const Cycle cycles[] = {
        {25, cycle({0, -126, -125}, -128, 2), 0},   // -122, -120, ... 126
        {57, cycle({-128, 0, 127, 2, -1}, 0, 0), 0},
        {40, cycle({-128, -128, -112, -23, 24, 60, 75, 75, 57, 38, 26, 18, 10, 3, 0, -3, -4, -5, -4, -3, -2, -1},
                   0, 0), 1},
    };
    for (const Cycle& c : cycles) {
        ahx_filter_wave(out, saw, 128, c.filter);
        EXPECT_LE(worst_error(out, c.want), c.slack) << "filter " << c.filter;
    }
    // a low-pass keeps the cycle's shape: the sum of a low and a high pass of one setting is
    // close to the wave
    int8_t lo[128], hi[128];
    ahx_filter_wave(lo, tri, 128, 12);
    ahx_filter_wave(hi, tri, 128, 12 + 32);
    int worst = 0;
    for (int i = 0; i < 128; i++) worst = std::max(worst, std::abs(lo[i] + hi[i] - tri[i]));
    EXPECT_LT(worst, 48);
}

TEST(AhxCoreModulation, SquareAndFilterStepsAsHvl2wavPlaysThem) {
    // the relation and the setting of each tick, read from hvl2wav (the square's pulse widths;
    // the filter's level matched to the fixed settings' levels)
    struct Case { const char* instrument; bool filter; std::vector<int> want; };
    const Case cases[] = {
        // relation 24 under limits 44-52, toggled down: it climbs into the limits and swings
        {"{\"wavelength\": 5, \"square\": [44, 52, 1], \"plist\": [[3, 4, 3, 0, 1, 15, 24]]}", false,
         {25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50,
          51, 52, 51, 50, 49, 48, 47, 46, 45, 44, 45}},
        {"{\"wavelength\": 5, \"square\": [44, 52, 0], \"plist\": [[3, 4, 3, 0, 1, 1, 48]]}", false,
         {49, 50, 51, 52, 51, 50, 49, 48, 47, 46, 45, 44, 45, 46}},
        {"{\"wavelength\": 5, \"square\": [44, 52, 3], \"plist\": [[3, 4, 3, 0, 1, 15, 48]]}", false,
         {47, 47, 47, 46, 46, 46, 45, 45, 45, 44, 44, 44, 45}},
        // the filter from 32 over the whole range: speeds 0-3 take 5-2 steps a tick, 4 one,
        // a higher speed s one every s - 3 ticks
        {"{\"wavelength\": 5, \"filter\": [1, 63, 0], \"plist\": [[0, 4, 2, 0, 1, 16, 0]]}", true,
         {37, 42, 47, 52, 57, 62, 59, 54}},
        {"{\"wavelength\": 5, \"filter\": [1, 63, 1], \"plist\": [[0, 4, 2, 0, 1, 16, 0]]}", true,
         {36, 40, 44, 48, 52, 56, 60, 62, 58}},
        {"{\"wavelength\": 5, \"filter\": [1, 63, 3], \"plist\": [[0, 4, 2, 0, 1, 240, 0]]}", true,
         {30, 28, 26, 24}},
        {"{\"wavelength\": 5, \"filter\": [1, 63, 4], \"plist\": [[0, 4, 2, 0, 1, 16, 0]]}", true,
         {33, 34, 35, 36}},
        {"{\"wavelength\": 5, \"filter\": [1, 63, 6], \"plist\": [[0, 4, 2, 0, 1, 16, 0]]}", true,
         {33, 33, 33, 34, 34, 34, 35}},
    };
    for (const Case& c : cases) {
        Song s(one_note(c.instrument, 60));
        std::vector<int> got;
        for (const ahx_status& t : s.ticks(int(c.want.size()))) got.push_back(c.filter ? t.voice[0].filter : t.voice[0].square);
        EXPECT_EQ(got, c.want) << c.instrument;
    }
}

TEST(AhxCorePitch, NotesPlayAtAhxsPeriods) {
    // hvl2wav: a track note n with the list's relative note p plays period index n - 1 + p; a
    // fixed note plays its own index; index 0 sounds at the shortest period
    struct Case { int note; int fixed; int list_note; int period; };
    const Case cases[] = {
        {2, 0, 0, 3424}, {1, 0, 1, 3424}, {13, 0, 12, 906}, {25, 0, 0, 906}, {26, 0, 0, 856},
        {49, 0, 0, 226}, {60, 0, 0, 120}, {60, 0, 1, 113}, {1, 0, 0, 113}, {1, 1, 13, 1712},
        {40, 1, 2, 3232},
    };
    for (const Case& c : cases) {
        std::string ins = "{\"plist\": [[0, 0, 1, " + std::to_string(c.fixed) + ", " + std::to_string(c.list_note) +
                          ", 0, 0]]}";
        Song s(one_note(ins, c.note));
        EXPECT_EQ(s.ticks(2)[1].voice[0].period, c.period) << c.note << " " << c.fixed << " " << c.list_note;
    }
}

std::vector<int> periods_of(const std::vector<ahx_status>& s, size_t from = 0, int v = 0) {
    std::vector<int> out;
    for (size_t i = from; i < s.size(); i++) out.push_back(s[i].voice[v].period);
    return out;
}

TEST(AhxCorePitch, VibratoAndSlidesTickByTick) {
    // hvl2wav's period each tick (note 58: period 135), read from the cycles of a 16-byte
    // triangle; the slides are on row 1 and act on all six of its ticks
    const std::string tri = "\"wavelength\": 2, \"plist\": [[0, 0, 1, 0, 0, 0, 0]]";
    struct Case { std::string instrument; std::string row1; size_t from; std::vector<int> want; };
    const Case cases[] = {
        {"{\"vibrato\": [0, 2, 8], " + tri + "}", "", 0, {135, 137, 138, 137, 135, 132, 131, 132, 135}},
        {"{\"vibrato\": [3, 5, 16], " + tri + "}", "", 0, {135, 135, 135, 135, 144, 135, 125, 135, 144}},
        {"{\"vibrato\": [0, 15, 1], " + tri + "}", "", 12, {162, 163, 164, 164, 164, 164, 164, 163}},
        {"{" + tri + "}", "[1, 0, 0, 1, 2]", 5, {135, 133, 131, 129, 127, 125, 123, 123}},        // 102
        {"{" + tri + "}", "[1, 0, 0, 2, 3]", 5, {135, 138, 141, 144, 147, 150, 153, 153}},        // 203
        {"{" + tri + "}", "[1, 55, 0, 3, 4]", 5, {135, 139, 143, 147, 151, 155, 159, 159}},       // 304
        {"{" + tri + "}", "[1, 0, 0, 14, 18]", 5, {135, 133, 133, 133}},                          // E12
    };
    for (const Case& c : cases) {
        std::string rows = "[[0, 58, 1, 0, 0]" + (c.row1.empty() ? "" : ", " + c.row1) + "]";
        Song s("{\"instruments\": [" + c.instrument + "], \"tracks\": {\"1\": " + rows + "}}");
        std::vector<ahx_status> t = s.ticks(int(c.from + c.want.size()));
        EXPECT_EQ(periods_of(t, c.from), c.want) << c.instrument << " " << c.row1;
    }
}

TEST(AhxCorePitch, ListNotesFollowTheTransposeUnlessEf1KeepsIt) {
    // a held note whose list runs an arpeggio (+1, +5), over positions transposed 0, +12, -5:
    // hvl2wav moves the arpeggio with the positions; EF1 (HVL version 1) keeps the first one
    struct Case { int version; int cmd, data; std::vector<int> want; };
    const Case cases[] = {
        {1, 0, 0, {640, 508, 508, 640, 508, 320, 254, 254, 320, 254, 254, 856, 678}},
        {1, 14, 0xF1, {640, 508, 508, 640, 508, 640, 508, 508, 640, 508, 508, 640, 508}},
        {0, 14, 0xF1, {640, 508, 508, 640, 508, 320, 254, 254, 320, 254, 254, 856, 678}},   // no flags in version 0
    };
    for (const Case& c : cases) {
        Song s("{\"format\": \"hvl\", \"version\": " + std::to_string(c.version) +
               ", \"trl\": 4, \"positions\": [[[1, 0]], [[2, 12]], [[2, -5]]], \"tracks\": {\"1\": [[0, 30, 1, " +
               std::to_string(c.cmd) + ", " + std::to_string(c.data) + "]], \"2\": [[3, 0, 0, 12, 64]]}, "
               "\"instruments\": [{\"wavelength\": 2, \"plist\": [[0, 0, 1, 0, 1, 0, 0], [0, 0, 0, 0, 5, 0, 0], "
               "[0, 5, 0, 0, 0, 0, 0]]}]}");
        std::vector<ahx_status> t = s.ticks(60);
        std::vector<int> got = {t[18].voice[0].period, t[19].voice[0].period, t[20].voice[0].period,
                                t[21].voice[0].period, t[22].voice[0].period, t[24].voice[0].period,
                                t[25].voice[0].period, t[26].voice[0].period, t[27].voice[0].period,
                                t[28].voice[0].period, t[29].voice[0].period, t[48].voice[0].period,
                                t[49].voice[0].period};
        EXPECT_EQ(got, c.want) << c.version << " " << c.cmd;
    }
}

TEST(AhxCoreEnvelope, AttackDecaySustainReleaseTickByTick) {
    // hvl2wav's levels a tick at a time (volume 64 of 64)
    Song s(one_note("{\"plist\": [[0, 3, 3, 0, 0, 32, 0]], \"attack\": [3, 48], \"decay\": [5, 20],"
                    " \"sustain\": 4, \"release\": [6, 40]}"));
    std::vector<int> want = {16, 32, 48, 42, 36, 31, 25, 20, 20, 20, 20, 20, 23, 26, 29, 33, 36, 40, 40, 40};
    EXPECT_EQ(volumes(s.ticks(20)), want);
    Song d(one_note("{\"plist\": [[0, 3, 3, 0, 0, 32, 0]], \"attack\": [10, 64], \"decay\": [10, 32],"
                    " \"sustain\": 10, \"release\": [10, 0]}"));
    std::vector<int> v = volumes(d.ticks(42));
    EXPECT_EQ(std::vector<int>(v.begin(), v.begin() + 10), (std::vector<int>{6, 12, 19, 25, 31, 38, 44, 51, 57, 64}));
    EXPECT_EQ(std::vector<int>(v.begin() + 10, v.begin() + 20),
              (std::vector<int>{60, 57, 54, 51, 48, 44, 41, 38, 35, 32}));
    EXPECT_EQ(v[29], 32);
    EXPECT_EQ(v[39], 0);
}

TEST(AhxCoreVolume, TrackListAndMasterVolumes) {
    // the level of a held square under each command, as hvl2wav plays it (64 = full)
    struct Case { const char* instrument; int cmd, data, volume; };
    const Case cases[] = {
        {"{\"plist\": [[0, 3, 3, 0, 0, 32, 0]]}", 0, 0, 64},
        {"{\"volume\": 32, \"plist\": [[0, 3, 3, 0, 0, 32, 0]]}", 0, 0, 32},
        {"{\"volume\": 32, \"plist\": [[0, 6, 3, 0, 0, 32, 32]]}", 0, 0, 32},   // list C20 replaces it
        {"{\"plist\": [[0, 6, 3, 0, 0, 96, 32]]}", 0, 0, 16},                   // list C60: master 16
        {"{\"volume\": 32, \"plist\": [[0, 6, 3, 0, 0, 96, 32]]}", 0, 0, 8},
        {"{\"plist\": [[0, 6, 3, 0, 0, 192, 32]]}", 0, 0, 32},                  // list CC0: track 32
        {"{\"volume\": 32, \"plist\": [[0, 3, 3, 0, 0, 32, 0]]}", 0xC, 0x20, 32},   // Cxx replaces it
        {"{\"plist\": [[0, 3, 3, 0, 0, 32, 0]]}", 0xC, 0x70, 32},               // C70: all channels
        {"{\"plist\": [[0, 3, 3, 0, 0, 32, 0]]}", 0xC, 0xC0, 32},               // CC0: this channel
        {"{\"plist\": [[0, 6, 3, 0, 0, 32, 32]]}", 0xC, 0xC0, 16},
        {"{\"plist\": [[0, 6, 3, 0, 0, 32, 32]]}", 0xC, 0x10, 32},              // the list comes last
    };
    for (const Case& c : cases) {
        Song s(one_note(c.instrument, 37, c.cmd, c.data));
        EXPECT_EQ(s.ticks(8)[7].voice[0].volume, c.volume) << c.instrument << " " << c.cmd << " " << c.data;
    }
}

TEST(AhxCoreSong, LengthsAndSongEndAsHvl2wavPlaysThem) {
    // ticks played before the song ends
    const std::string I = "\"instruments\": [" + std::string(kSquare) + "], ";
    const std::string two = "\"positions\": [[[1,0],[0,0],[0,0],[0,0]], [[2,0],[0,0],[0,0],[0,0]]], ";
    struct Case { std::string json; int ticks; };
    const Case cases[] = {
        {"{" + I + "\"tracks\": {\"1\": [[0, 37, 1, 0, 0]]}}", 96},           // 16 rows at speed 6
        {"{" + I + "\"tracks\": {\"1\": [[0, 37, 1, 15, 3]]}}", 48},          // F03
        {"{" + I + "\"trl\": 4, \"tracks\": {\"1\": [[0, 37, 1, 15, 0]]}}", 1},  // F00 stops
        {"{" + I + "\"trl\": 4, " + two + "\"restart\": 1, \"tracks\": {\"1\": [[0, 37, 1, 0, 0]]}}", 48},
        // B00 on the last row of position 1: the jump back ends the song on that row's first tick
        {"{" + I + "\"trl\": 4, " + two + "\"tracks\": {\"1\": [[0, 37, 1, 0, 0]], \"2\": [[3, 37, 1, 11, 0]]}}", 43},
        // D02 on row 1 of position 0: position 1 from its row 2
        {"{" + I + "\"trl\": 4, " + two + "\"tracks\": {\"1\": [[1, 37, 1, 13, 2]], \"2\": [[3, 37, 1, 0, 0]]}}", 24},
    };
    for (const Case& c : cases) {
        Song s(c.json);
        EXPECT_EQ(s.ticks_to_end(), c.ticks) << c.json;
    }
}

TEST(AhxCoreSong, SubsongsStartAtTheirPositionsAndSpeedMultiplierSetsTheTimer) {
    const std::string three = "\"trl\": 4, \"subsongs\": [1, 2], \"positions\": [[[1,0],[0,0],[0,0],[0,0]],"
                              " [[1,0],[0,0],[0,0],[0,0]], [[1,0],[0,0],[0,0],[0,0]]], ";
    std::vector<uint8_t> mod = make_ahx("{" + three + "\"instruments\": [" + kSquare + "]}");
    ASSERT_EQ(ahx_init(mod.data(), uint32_t(mod.size())), 0);
    EXPECT_EQ(ahx_subsongs(), 3) << "the main song and the two of the list";
    for (int song = 0; song < 3; song++) {
        Song s("{" + three + "\"instruments\": [" + kSquare + "]}", song);
        EXPECT_EQ(s.status().position, song);
        EXPECT_EQ(s.ticks_to_end(), 24 * (3 - song)) << song;
    }
    // the multiplier: 50, 100, 150, 200 ticks a second
    for (int m = 0; m < 4; m++) {
        Song s(one_note(kSquare, 37, 0, 0, "\"speed\": " + std::to_string(m) + ", "));
        EXPECT_EQ(g_hw.latch, 14187 / (m + 1)) << m;
    }
}

TEST(AhxCoreRead, TitleTrackZeroAndDamagedFiles) {
    std::vector<uint8_t> good = make_ahx(one_note(kSquare, 37, 0, 0, "\"title\": \"my song\", "));
    ASSERT_EQ(ahx_identify(good.data(), uint32_t(good.size())), AHX_FORMAT_AHX);
    ASSERT_EQ(ahx_init(good.data(), uint32_t(good.size())), 0);
    EXPECT_STREQ(ahx_title(), "my song");
    EXPECT_EQ(ahx_voices(), 4);
    // the header's bit 15 clear: track 0 is in the file, so one more track to skip
    std::vector<uint8_t> saved = good;
    saved[6] &= 0x7F;
    EXPECT_EQ(ahx_init(saved.data(), uint32_t(saved.size())), 1) << "the instruments no longer fit";
    // damaged copies
    struct Case { const char* what; size_t at; int value; size_t cut; };
    const Case cases[] = {
        {"cut inside the header", 0, -1, 10},
        {"cut inside the position list", 0, -1, 16},
        {"cut inside the tracks", 0, -1, 40},
        {"cut inside the instrument", 0, -1, good.size() - 12},
        {"no positions", 7, 0, 0},
        {"rows past 64", 10, 65, 0},
        {"more tracks than saved", 11, 9, 0},
        {"more instruments than saved", 12, 5, 0},
        {"a subsong past the positions", 13, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        if (c.value >= 0) bad[c.at] = uint8_t(c.value);
        if (c.cut) bad.resize(c.cut);
        int id = ahx_identify(bad.data(), uint32_t(bad.size()));
        EXPECT_TRUE(id < 0 || ahx_init(bad.data(), uint32_t(bad.size())) == 1) << c.what;
    }
    std::vector<uint8_t> text(400, 'x');
    EXPECT_EQ(ahx_identify(text.data(), uint32_t(text.size())), -1);
}

}  // namespace

namespace {

TEST(AhxCoreHvl, VoicesGainStereoPositionsAndTwoCommandsARow) {
    // six voices, gain 80 %, separation 2; row 0: C20 and F03 at once
    Song s("{\"format\": \"hvl\", \"channels\": 6, \"gain\": 80, \"stereo\": 2, \"instruments\": [" +
           std::string(kSquare) + "], \"tracks\": {\"1\": [[0, 37, 1, 12, 32, 15, 3]]}}");
    EXPECT_EQ(ahx_format(), AHX_FORMAT_HVL);
    EXPECT_EQ(ahx_voices(), 6);
    EXPECT_EQ(ahx_mix_gain(), 80);
    EXPECT_EQ(ahx_stereo_mode(), 2);
    std::vector<ahx_status> t = s.ticks(4);
    EXPECT_EQ(t[3].voice[0].volume, 32) << "C20";
    EXPECT_EQ(t[3].speed, 3) << "F03 beside it";
    // hvl2wav's positions: left, right, right, left, ... at 64 from the centre for separation 2
    const int pans[6] = {-64, 64, 64, -64, -64, 64};
    for (int v = 0; v < 6; v++) EXPECT_EQ(t[0].voice[v].pan, pans[v]) << v;
    // separation 4 is hard left and right; 7xx and the list's 9xx set a voice's own
    struct Case { std::string track; std::string plist; int pan; };
    const Case cases[] = {
        {"[0, 37, 1, 0, 0]", "[0, 3, 3, 0, 0, 32, 0]", -128},
        {"[0, 37, 1, 7, 64]", "[0, 3, 3, 0, 0, 32, 0]", 64},
        {"[0, 37, 1, 7, 192]", "[0, 3, 3, 0, 0, 32, 0]", -64},
        {"[0, 37, 1, 0, 0]", "[9, 3, 3, 0, 0, 32, 16]", 16},
    };
    for (const Case& c : cases) {
        Song h("{\"format\": \"hvl\", \"channels\": 5, \"stereo\": 4, \"instruments\": [{\"plist\": [" + c.plist +
               "]}], \"tracks\": {\"1\": [" + c.track + "]}}");
        EXPECT_EQ(h.ticks(2)[1].voice[0].pan, c.pan) << c.track << " " << c.plist;
    }
}

}  // namespace
