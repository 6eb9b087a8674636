// Tests of the Oktalyzer replay core, compiled for the host: the modules come from
// scripts/make_okta.py, the hardware calls are recorded and the effects checked tick by tick.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include "oktreplay.h"
}

namespace {

// One recorded call of the replay core, kept in the order made. Which fields count depends on
// what: events without a voice, filter and end, carry -1, and the filter's on value travels in
// len, so a filter event with len 1 means switched on.
struct HwEvent {
    std::string what;  // "play", "release", "stop", "filter", "end"
    int voice;
    uint32_t len;      // play: first part; release: the part
    const int8_t* data;
    uint32_t loop_len;
};

std::vector<HwEvent> g_events;
// The latest period and volume per voice, overwritten by each call and not logged. Song does not
// clear them, so an entry says something about a test just after the core has written that voice.
uint16_t g_period[OKT_MAX_VOICES], g_volume[OKT_MAX_VOICES];

}  // namespace

extern "C" {
// The pointer to the loop is dropped here, so the tests can check how long a loop is but not where
// it starts.
void okt_hw_play(int v, const int8_t* d, uint32_t len, const int8_t*, uint32_t loop_len) {
    g_events.push_back({"play", v, len, d, loop_len});
}
void okt_hw_release(int v, const int8_t* part, uint32_t len) { g_events.push_back({"release", v, len, part, 0}); }
void okt_hw_stop(int v) { g_events.push_back({"stop", v, 0, nullptr, 0}); }
void okt_hw_period(int v, uint16_t p) { g_period[v] = p; }
void okt_hw_volume(int v, uint16_t vol) { g_volume[v] = vol; }
// Left out of the log on purpose of the counts: an event here would shift the indexes and sizes of
// g_events that the tests assert.
void okt_hw_commit(void) {}
void okt_hw_filter(int on) { g_events.push_back({"filter", -1, uint32_t(on), nullptr, 0}); }
void okt_hw_song_end(void) { g_events.push_back({"end", -1, 0, nullptr, 0}); }
}

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes running side by side apart. The destructor takes
// the error_code form of remove_all, since an exception leaving a destructor would end the
// program.
struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("vorlo_okt_core_" + std::to_string(::getpid()));
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Options go to the shell unquoted so that they split into separate arguments; the path alone is
// quoted. The scratch directory is static: made on the first call, shared by later calls under
// rising file numbers and removed at process exit. A failing script is a non-fatal expectation,
// and a missing file then comes back as an empty vector.
std::vector<uint8_t> make_okta(const std::string& options) {
    static ScratchDir scratch;
    static int n = 0;
    fs::create_directories(scratch.path);
    fs::path out = scratch.path / ("m" + std::to_string(n++) + ".okt");
    std::string cmd = "python3 " VORLO_SOURCE_DIR "/scripts/make_okta.py " + options + " '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A module loaded and started; the module's bytes stay alive with it.
struct Song {
    std::vector<uint8_t> bytes;
    explicit Song(const std::string& options) : bytes(make_okta(options)) {
        g_events.clear();
        EXPECT_EQ(okt_init(bytes.data(), uint32_t(bytes.size())), 0) << options;
        okt_start();
        // Whatever okt_init and okt_start recorded is dropped, so g_events[0] is the first call
        // made by a tick.
        g_events.clear();
    }
    // Runs n ticks, collecting voice v's period and volume after each.
    std::vector<uint16_t> periods(int v, int n) {
        // Element i is the value after tick i + 1 of this call; a second call goes on from where
        // the song stands.
        std::vector<uint16_t> out;
        for (int i = 0; i < n; i++) {
            okt_tick();
            out.push_back(g_period[v]);
        }
        return out;
    }
    std::vector<uint16_t> volumes(int v, int n) {
        std::vector<uint16_t> out;
        for (int i = 0; i < n; i++) {
            okt_tick();
            out.push_back(g_volume[v]);
        }
        return out;
    }
};

// Samples 1 to 4 get mode 2, the one that sounds in paired and unpaired voices alike. The trailing
// space lets a test append its cells directly.
const std::string kFour = "--chans 0,0,0,0 --mode 1:2 --mode 2:2 --mode 3:2 --mode 4:2 ";

TEST(OktCore, ChannelFlagsGiveTheVoices) {
    struct Case { const char* chans; int voices; };
    // Each flag of 1 adds a voice to the basic four: "0,1,0,1" gives 4 + 2 = 6. The flags stand at
    // even indexes of the string, with commas between them.
    for (const Case& c : {Case{"0,0,0,0", 4}, Case{"1,0,0,0", 5}, Case{"0,1,0,1", 6}, Case{"1,1,1,1", 8}}) {
        Song s(std::string("--chans ") + c.chans);
        EXPECT_EQ(okt_voices(), c.voices) << c.chans;
        for (int ch = 0; ch < 4; ch++)
            EXPECT_EQ(okt_paired(ch), c.chans[2 * ch] == '1') << c.chans << " channel " << ch;
    }
}

TEST(OktCore, NotesStartTheirSampleWithItsParts) {
    // square: 32 bytes looped whole; noise: 2000 one-shot; saw: attack 128, loop 256, release 128
    Song s(kFour + "--cell 0:0:13:1:0:0 --cell 0:1:1:2:0:0 --cell 0:2:36:3:0:0 --cell 0:3:13:5:0:0");
    okt_tick();
    // The four voices each leave one event, in voice order, so the index of an event is also its
    // voice here.
    ASSERT_EQ(g_events.size(), 4u);
    EXPECT_EQ(g_events[0].what, "play");
    EXPECT_EQ(g_events[0].len, 32u);
    EXPECT_EQ(g_events[0].loop_len, 32u) << "repeat lengths count words";
    EXPECT_EQ(g_events[1].len, 2000u);
    EXPECT_EQ(g_events[1].loop_len, 0u);
    EXPECT_EQ(g_events[2].len, 384u) << "attack and the first loop run";
    EXPECT_EQ(g_events[2].loop_len, 256u);
    EXPECT_EQ(g_events[3].what, "stop") << "an empty sample silences the voice";
    // Twelve notes halve the period: note 1 gives 856 and note 13 gives 428. Note 36 is the top of
    // the range at 113.
    EXPECT_EQ(g_period[0], 428);
    EXPECT_EQ(g_period[1], 856);
    EXPECT_EQ(g_period[2], 113);
    EXPECT_EQ(g_volume[0], 64);
    EXPECT_EQ(g_volume[1], 48) << "the sample's volume";
}

TEST(OktCore, SampleModesSayWhereASampleSounds) {
    // voice 0 of "1,0,0,0" is mixed, voice 2 plays alone on Paula channel 1
    struct Case { int mode; bool mixed, alone; };
    for (const Case& c : {Case{0, true, false}, Case{1, false, true}, Case{2, true, true}}) {
        Song s("--chans 1,0,0,0 --mode 1:" + std::to_string(c.mode) + " --cell 0:0:13:1:0:0 --cell 0:2:13:1:0:0");
        okt_tick();
        // A sample whose mode does not fit the voice still leaves an event, a stop, so the count
        // is two in each mode.
        ASSERT_EQ(g_events.size(), 2u);
        EXPECT_EQ(g_events[0].what, c.mixed ? "play" : "stop") << "mode " << c.mode << " mixed";
        EXPECT_EQ(g_events[1].what, c.alone ? "play" : "stop") << "mode " << c.mode << " alone";
    }
}

TEST(OktCore, EffectsTickByTick) {
    using P = std::vector<uint16_t>;
    struct Case { const char* what; std::string cells; bool volume; P want; };
    // Lines last 6 ticks unless --speed says otherwise. For effects 10 and 12 with 0x35 the low
    // digit raises note 13 by 5 to period 320; effect 10 also lowers it by the high digit, 3 notes
    // to 508. Effect 17 with 12 goes from note 13 to 25 (214), then stops at note 36 (113). For
    // effect 31, 0x44 takes 4 off per tick after the line's first, 0x5F adds 15 up to the limit of
    // 64, and 0x64 and 0x7F do the same once a line.
    const std::vector<Case> cases = {
        {"1: period down every tick", "--cell 0:0:13:1:1:10", false, {418, 408, 398, 388, 378, 368}},
        {"2: period up every tick", "--cell 0:0:13:1:2:10", false, {438, 448, 458, 468, 478, 488}},
        {"1: held at the highest note's period", "--cell 0:0:35:1:1:10", false, {113, 113, 113}},
        {"10: L N H", "--cell 0:0:13:1:10:0x35", false, {508, 428, 320, 508, 428, 320}},
        {"11: N H N L", "--cell 0:0:13:1:11:0x35", false, {428, 320, 428, 508, 428, 320}},
        {"12: H H N", "--cell 0:0:13:1:12:0x35", false, {320, 320, 428, 320, 320, 428}},
        {"13: a note down every tick", "--cell 0:0:13:1:13:2", false, {480, 538, 604, 678, 762, 856}},
        {"17: a note up every tick", "--cell 0:0:13:1:17:12", false, {214, 113, 113}},
        {"21: notes down once a line", "--speed 2 --cell 0:0:13:1:21:1 --cell 1:0:0:0:21:1", false, {453, 453, 480, 480, 480}},
        {"30: notes up once a line", "--speed 2 --cell 0:0:13:1:30:1 --cell 1:0:0:0:30:1", false, {404, 404, 381, 381, 381}},
        {"31: volume", "--cell 0:0:13:1:31:20 --cell 1:0:0:0:31:0x50", true, {20, 20, 20, 20, 20, 20, 20, 4, 0}},
        {"31: fast fades every tick", "--volume 1:32 --cell 0:0:13:1:31:0x44 --cell 1:0:0:0:31:0x5F", true,
         {32, 28, 24, 20, 16, 12, 12, 27, 42, 57, 64}},
        {"31: slow fades once a line", "--speed 2 --volume 1:32 --cell 0:0:13:1:31:0x64 --cell 1:0:0:0:31:0x64 "
                                       "--cell 2:0:0:0:31:0x7F",
         true, {28, 28, 24, 24, 39, 39, 39}},
    };
    for (const Case& c : cases) {
        Song s(kFour + c.cells);
        P got = c.volume ? s.volumes(0, int(c.want.size())) : s.periods(0, int(c.want.size()));
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(OktCore, PairsShareTheirVolume) {
    Song s("--chans 1,0,0,0 --cell 0:0:13:1:0:0 --cell 0:1:13:4:0:0 --cell 1:1:0:0:31:20 --cell 2:0:0:0:31:0x42");
    okt_tick();
    EXPECT_EQ(g_volume[0], 64) << "a note in a pair keeps the pair's volume";
    EXPECT_EQ(g_volume[1], 64);
    for (int i = 0; i < 6; i++) okt_tick();
    EXPECT_EQ(g_volume[0], 20) << "set by the partner";
    EXPECT_EQ(g_volume[1], 20);
    for (int i = 0; i < 6; i++) okt_tick();  // the fade of line 2 starts after its first tick
    EXPECT_EQ(g_volume[0], 20) << "a fast fade waits for the line's second tick";
    for (int i = 0; i < 5; i++) okt_tick();
    EXPECT_EQ(g_volume[0], 10) << "a fade moves both";
    EXPECT_EQ(g_volume[1], 10);
}

TEST(OktCore, ReleaseSpeedFilterAndJumps) {
    Song s(kFour + "--patterns 3 --order 0,1,2 --lines 4 --cell 0:0:0:13:3:0:0 --cell 0:1:0:0:0:27:0 "
                   "--cell 0:1:1:0:0:15:1 --cell 0:2:2:0:0:28:2 --cell 1:3:0:0:0:25:2 --cell 2:3:3:0:0:25:1");
    okt_tick();
    for (int i = 0; i < 6; i++) okt_tick();
    ASSERT_EQ(g_events.size(), 3u);
    EXPECT_EQ(g_events[1].what, "release");
    EXPECT_EQ(g_events[1].len, 128u) << "the rest of the sample after the loop";
    // The release part follows the attack of 128 bytes and the loop of 256, hence offset 384.
    EXPECT_EQ(g_events[1].data, g_events[0].data + 384);
    EXPECT_EQ(g_events[2].what, "filter");
    EXPECT_EQ(g_events[2].len, 1u);
    okt_status st;
    for (int i = 0; i < 6; i++) okt_tick();  // line 2: speed 2
    okt_get_status(&st);
    EXPECT_EQ(st.speed, 2);
    for (int i = 0; i < 3; i++) okt_tick();  // lines 2 and 3, then the next position
    okt_get_status(&st);
    EXPECT_EQ(st.position, 1);
    for (int i = 0; i < 8; i++) okt_tick();  // position 1 jumps to position 2 from its last line
    okt_get_status(&st);
    EXPECT_EQ(st.position, 2);
    EXPECT_EQ(st.line, 0);
    g_events.clear();
    for (int i = 0; i < 8; i++) okt_tick();  // position 2 jumps back to position 1: the song's end
    okt_get_status(&st);
    EXPECT_EQ(st.position, 1);
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].what, "end");
}

TEST(OktCore, TheSongEndsAfterItsLastPosition) {
    // Three positions of two lines at one tick each make 6 ticks. There are no cells, so the log
    // stays empty until the end is reported on the sixth.
    Song s(kFour + "--lines 2 --speed 1 --patterns 2 --order 1,0,1");
    for (int i = 0; i < 5; i++) okt_tick();
    EXPECT_TRUE(g_events.empty());
    okt_tick();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].what, "end");
    okt_status st;
    okt_get_status(&st);
    EXPECT_EQ(st.position, 0) << "and starts over";
    EXPECT_EQ(st.pattern, 1);
}

TEST(OktCore, DamagedFilesAreRefused) {
    const std::vector<uint8_t> good = make_okta("--demo");
    // The unchanged module has to pass first, or the refusals below would prove nothing about the
    // damage.
    ASSERT_EQ(okt_identify(good.data(), uint32_t(good.size())), 0);
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<Case> cases;
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
    // Works on a copy, so the damage of one case does not reach the next; at must lie inside the
    // file.
    auto patch = [&](size_t at, uint8_t v) { auto b = good; b[at] = v; return b; };
    cases.push_back({"empty", {}});
    cases.push_back({"the magic only", cut(8)});
    cases.push_back({"not OKTASONG", patch(4, 'X')});
    // The directory's data runs from byte 32 to 1184, so 200 falls inside it.
    cases.push_back({"cut inside the sample directory", cut(200)});
    cases.push_back({"cut inside the patterns", cut(1300)});
    // SLEN is the fourth chunk: 8 + (8 + 8) + (8 + 1152) + (8 + 2) bytes in, its value 2 on
    cases.push_back({"no patterns", patch(8 + 16 + 1160 + 10 + 9, 0)});
    cases.push_back({"more patterns than the file has", patch(8 + 16 + 1160 + 10 + 9, 5)});
    // the first position of PATT
    cases.push_back({"a position past the patterns", patch(8 + 16 + 1160 + 10 + 10 + 10 + 8, 7)});
    for (const Case& c : cases)
        EXPECT_EQ(okt_identify(c.bytes.data(), uint32_t(c.bytes.size())), -1) << c.what;
    // the samples may end early: what the file holds of the last one plays
    const std::vector<uint8_t> short_sample = cut(good.size() - 100);
    EXPECT_EQ(okt_identify(short_sample.data(), uint32_t(short_sample.size())), 0);
}

}  // namespace
