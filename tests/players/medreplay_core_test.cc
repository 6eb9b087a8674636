// Tests of the MED replay core, compiled for the host: the modules come from
// scripts/make_med.py, the hardware calls are recorded and the effects are checked tick by tick.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include "medreplay.h"
}

namespace {

struct HwEvent {
    std::string what;  // "play", "queue", "stop", "commit", "filter", "timer", "end"
    int voice;
    uint32_t value;    // play/queue: length in bytes; filter: on; timer: latch
    const int8_t* data;
    const int8_t* loop;
    uint32_t loop_len;
};

std::vector<HwEvent> g_events;

}  // namespace

extern "C" {
void med_hw_play(int v, const int8_t* d, uint32_t len, const int8_t* loop, uint32_t loop_len) {
    g_events.push_back({"play", v, len, d, loop, loop_len});
}
void med_hw_queue(int v, const int8_t* loop, uint32_t loop_len) {
    g_events.push_back({"queue", v, loop_len, loop, loop, loop_len});
}
void med_hw_stop(int v) { g_events.push_back({"stop", v, 0, nullptr, nullptr, 0}); }
void med_hw_period(int, uint16_t) {}
void med_hw_volume(int, uint16_t) {}
void med_hw_commit(void) {}
void med_hw_filter(int on) { g_events.push_back({"filter", -1, uint32_t(on), nullptr, nullptr, 0}); }
void med_hw_timer(uint16_t latch) { g_events.push_back({"timer", -1, latch, nullptr, nullptr, 0}); }
void med_hw_song_end(void) { g_events.push_back({"end", -1, 0, nullptr, nullptr, 0}); }
void med_hw_pan(int v, int pan) { g_events.push_back({"pan", v, uint32_t(pan + 16), nullptr, nullptr, 0}); }
}

namespace {

namespace fs = std::filesystem;

// One folder per process (a normal and a sanitizer build may run these at once), removed when
// the process ends.
struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("vorlo_med_core_" + std::to_string(::getpid()));
    ~ScratchDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Runs make_med.py with the given options; returns the module's bytes.
std::vector<uint8_t> make_med(const std::string& options) {
    static ScratchDir scratch;
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path& dir = scratch.path;
    fs::create_directories(dir);
    fs::path out = dir / (std::string(t->test_suite_name()) + "_" + t->name() + ".med");
    std::string cmd = "python3 " VORLO_SOURCE_DIR "/scripts/make_med.py " + options + " '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A module loaded into the core and started.
struct Song {
    std::vector<uint8_t> mod;
    explicit Song(const std::string& options, int song = 0) : mod(make_med(options)) {
        EXPECT_EQ(med_init(mod.data(), uint32_t(mod.size())), 0) << options;
        g_events.clear();
        med_start(song);
    }
    med_status status() const {
        med_status s;
        med_get_status(&s);
        return s;
    }
    // Runs n ticks; returns the status after each.
    std::vector<med_status> ticks(int n) {
        std::vector<med_status> out;
        for (int i = 0; i < n; i++) {
            med_tick();
            out.push_back(status());
        }
        return out;
    }
    int count(const std::string& what, int voice = -2) const {
        int n = 0;
        for (const HwEvent& e : g_events)
            if (e.what == what && (voice == -2 || e.voice == voice)) n++;
        return n;
    }
};

std::vector<int> volumes(const std::vector<med_status>& s, int v) {
    std::vector<int> out;
    for (const med_status& x : s) out.push_back(x.volume[v]);
    return out;
}

std::vector<int> periods(const std::vector<med_status>& s, int v) {
    std::vector<int> out;
    for (const med_status& x : s) out.push_back(x.period[v]);
    return out;
}

TEST(MedCoreIdentify, AcceptsEveryLayoutAndRefusesOtherFiles) {
    for (const char* f : {"mmd0", "mmd1", "mmd2", "mmd3"}) {
        std::vector<uint8_t> m = make_med(std::string("--format ") + f);
        EXPECT_EQ(med_identify(m.data(), uint32_t(m.size())), 0) << f;
    }
    std::vector<uint8_t> m = make_med("");
    EXPECT_EQ(med_identify(m.data(), 100), -1) << "truncated before the song";
    std::vector<uint8_t> bad = m;
    bad[3] = '4';
    EXPECT_EQ(med_identify(bad.data(), uint32_t(bad.size())), -1) << "unknown version";
    std::vector<uint8_t> text(4000, 'x');
    EXPECT_EQ(med_identify(text.data(), uint32_t(text.size())), -1);
    bad = m;
    bad[16] = 0x7F;  // block table far past the end
    EXPECT_EQ(med_identify(bad.data(), uint32_t(bad.size())), -1);
    EXPECT_EQ(med_init(bad.data(), uint32_t(bad.size())), 1);
}

TEST(MedCoreIdentify, CountsVoicesAndRefusesWideSongs) {
    struct Case { const char* options; int voices; };
    const Case cases[] = {
        {"", 4},
        {"--tracks 8", 4},                     // MMD0 without the 5-8 channel flag: four tracks play
        {"--tracks 8 --flags 0x40", 8},
        {"--format mmd2 --tracks 6", 6},
        {"--format mmd1 --tracks 2", 2},
        {"--format mmd3 --tracks 16", 16},
        {"--format mmd1 --tracks 12 --flags 0x40", 12},
        {"--tracks 6 --mix", 6},               // the mixing mode plays every track
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> m = make_med(c.options);
        ASSERT_EQ(med_init(m.data(), uint32_t(m.size())), 0) << c.options;
        EXPECT_EQ(med_voices(0), c.voices) << c.options;
    }
    std::vector<uint8_t> wide = make_med("--format mmd2 --tracks 17");
    EXPECT_EQ(med_identify(wide.data(), uint32_t(wide.size())), -1);
}

TEST(MedCoreTiming, TempoModesSetTheTimer) {
    struct Case { const char* options; uint16_t latch; };
    const Case cases[] = {
        {"--tempo 33", 468190 / 33},            // tracker-compatible: 50 Hz
        {"--tempo 100", 468190 / 100},
        {"--tempo 6", 468190 / 32},             // slider values 1-10 stand for tracker speeds
        {"--tempo 1", 468190 / 195},
        {"--tempo 9", 468190 / 22},
        {"--tempo 10", 468190 / 20},
        {"--tempo 11", 468190 / 20},            // a song's own 11-19 start as 20
        {"--tempo 19", 468190 / 20},
        {"--tempo 21", 468190 / 21},
        {"--bpm --tempo 125", 7093790 / 500},   // 125 BPM, four lines a beat: 50 Hz
        {"--bpm --tempo 120 --lpb 8", 7093790 / 960},
        {"--tempo 5 --tracks 8 --flags 0x40", 1773447 / 131},  // the 5-8 channel table
        {"--tempo 33 --tracks 8 --flags 0x40", 1773447 / 99},
        // 9.6 ticks a second is beyond one CIA latch: two interrupts a tick
        {"--bpm --tempo 32 --lpb 3 --tpl 1", 7093790 / 96 / 2},
    };
    for (const Case& c : cases) {
        Song s(c.options);
        ASSERT_FALSE(g_events.empty());
        EXPECT_EQ(s.status().cia_latch, c.latch) << c.options;
        EXPECT_EQ(s.count("timer"), 1) << c.options;
    }
    // command F sets 11-19 at their own rates
    for (int t : {0x11, 0x13}) {
        char cell[32];
        std::snprintf(cell, sizeof cell, "--cell 0:0:C-2:1:F:%02X", t);
        Song s(cell);
        s.ticks(1);
        EXPECT_EQ(s.status().cia_latch, 468190 / t) << cell;
    }
}

TEST(MedCoreTiming, SlowBpmTicksTakeSeveralInterrupts) {
    Song s("--bpm --tempo 32 --lpb 3 --tpl 1 --lines 16");
    std::vector<med_status> t = s.ticks(8);
    const int lines[] = {1, 1, 2, 2, 3, 3, 4, 4};  // the first tick plays on the first interrupt
    for (int i = 0; i < 8; i++) EXPECT_EQ(t[size_t(i)].line, lines[i]) << "interrupt " << i;
    Song fast("--bpm --tempo 125 --tpl 1 --lines 16");
    EXPECT_EQ(fast.ticks(2)[1].line, 2) << "one interrupt a tick";
}

TEST(MedCoreTiming, LinesAndBlocksFollowTheSequence) {
    // two blocks of 16 lines, sequence 0,1,0 at 3 ticks a line
    Song s("--lines 16 --blocks 2 --seq 0,1,0 --tpl 3");
    std::vector<med_status> t = s.ticks(3 * 16 * 3 - 1);
    EXPECT_EQ(t[0].line, 0);
    EXPECT_EQ(t[2].line, 1) << "the third tick ends the line";
    EXPECT_EQ(t[3 * 16 - 1].block, 1);
    EXPECT_EQ(t[3 * 16 - 1].seq_pos, 1);
    EXPECT_EQ(s.count("end"), 0);
    s.ticks(1);
    EXPECT_EQ(s.count("end"), 1) << "the sequence wrapped";
    EXPECT_EQ(s.status().seq_pos, 0);
}

TEST(MedCoreNotes, NoteStartsItsSampleAtItsPitch) {
    struct Case { const char* options; int period; };
    const Case cases[] = {
        {"--cell 0:0:C-2:1:0:0", 428},
        {"--cell 0:0:C-1:1:0:0", 856},
        {"--cell 0:0:A-2:1:0:0", 254},
        {"--cell 0:0:C-2:1:0:0 --transpose 12", 214},
        {"--format mmd1 --cell 0:0:C-2:1:15:FF", 431},   // finetune -1 for this note
        {"--format mmd1 --cell 0:0:C-4:1:0:0", 214},   // past B-3: an octave lower
        {"--format mmd1 --cell 0:0:G-5:1:0:0", 143},
        {"--cell 0:0:A-3:1:0:0 --transpose 3", 214},
        // note byte 0x80: the instrument's default pitch
        {"--format mmd1 --default-pitch A-2 --cell 0:0:*:1:0:0", 254},
        {"--format mmd3 --default-pitch C-1 --cell 0:0:*:1:0:0", 856},
        // MMD3 songs of the mixing mode: C-3 at C-1's period, and no folding above B-3
        {"--format mmd3 --mix --cell 0:0:C-3:1:0:0", 856},
        {"--format mmd3 --mix --cell 0:0:C-6:1:0:0", 107},
        {"--format mmd3 --mix --cell 0:0:C-1:1:0:0", 856},   // nothing lower than C-1
        {"--format mmd2 --mix --cell 0:0:C-3:1:0:0", 214},
    };
    for (const Case& c : cases) {
        Song s(c.options);
        std::vector<med_status> t = s.ticks(1);
        EXPECT_EQ(t[0].period[0], c.period) << c.options;
        EXPECT_EQ(t[0].volume[0], 64) << c.options;
        ASSERT_EQ(s.count("play", 0), 1) << c.options;
    }
    Song s("--cell 0:0:C-2:1:0:0");
    s.ticks(1);
    for (const HwEvent& p : g_events) {
        if (p.what != "play") continue;
        EXPECT_EQ(p.value, 256u) << "the square runs to its loop end";
        EXPECT_EQ(p.loop_len, 256u);
        EXPECT_EQ(p.loop, p.data);
    }
}

// One effect per case: the cells of the line and the volumes or periods of voice 0 on the
// first ticks (tpl 6).
struct EffectCase {
    const char* name;
    const char* options;
    bool check_volume;
    std::vector<int> expect;
};

TEST(MedCoreNotes, DefaultPitchWithoutOneIsTheTracksLastNote) {
    // line 1 names the default pitch of instrument 1, after a C-2 of instrument 2 on line 0
    for (const char* pitch : {"", "--default-pitch A-2 "}) {
        Song s(std::string("--format mmd1 ") + pitch + "--cell 0:0:C-2:2:0:0 --cell 1:0:*:1:0:0");
        std::vector<med_status> t = s.ticks(7);
        EXPECT_EQ(t[6].period[0], pitch[0] ? 254 : 428) << pitch;
        EXPECT_EQ(s.count("play", 0), 2) << pitch;
    }
    Song none("--format mmd1 --cell 0:0:*:1:0:0");
    none.ticks(1);
    EXPECT_EQ(none.count("play", 0), 0) << "no pitch to play";
}

TEST(MedCoreEffects, TickByTick) {
    const EffectCase cases[] = {
        {"set volume, decimal", "--cell 0:0:C-2:1:C:20", true, {20, 20, 20}},
        {"set volume, hex", "--flags 0x10 --cell 0:0:C-2:1:C:20", true, {32, 32, 32}},
        {"volume slide on every tick", "--cell 0:0:C-2:1:D:02", true, {62, 60, 58, 56, 54, 52}},
        {"volume slide, tracker ticks", "--flags 0x20 --cell 0:0:C-2:1:D:02", true, {64, 62, 60, 58, 56, 54}},
        {"volume slide up", "--cell 0:0:C-2:1:C:10 --cell 1:0:---:0:D:30", true,
         {10, 10, 10, 10, 10, 10, 13, 16}},
        {"fine volume down once", "--format mmd1 --cell 0:0:C-2:1:1B:05", true, {59, 59, 59}},
        {"cut note", "--format mmd1 --cell 0:0:C-2:1:18:03", true, {64, 64, 64, 0, 0, 0}},
        {"slide up", "--cell 0:0:C-2:1:1:04", false, {424, 420, 416}},
        {"slide down, tracker ticks", "--flags 0x20 --cell 0:0:C-2:1:2:04", false, {428, 432, 436}},
        {"fine slide up once", "--format mmd1 --cell 0:0:C-2:1:11:03", false, {425, 425, 425}},
        {"arpeggio", "--cell 0:0:C-2:1:0:47", false, {428, 340, 286, 428}},
        {"portamento", "--cell 0:0:C-2:1:0:0 --cell 1:0:D-2:1:3:10", false,
         {428, 428, 428, 428, 428, 428, 428, 412, 396, 381, 381}},
        {"vibrato", "--cell 0:0:C-2:1:4:48", false, {428, 428, 440, 450}},
        {"tremolo", "--cell 0:0:C-2:1:C:32 --cell 1:0:---:0:7:48", true,
         {32, 32, 32, 32, 32, 32, 32, 32, 38, 43}},
    };
    for (const EffectCase& c : cases) {
        Song s(c.options);
        std::vector<med_status> t = s.ticks(int(c.expect.size()));
        std::vector<int> got = c.check_volume ? volumes(t, 0) : periods(t, 0);
        EXPECT_EQ(got, c.expect) << c.name << ": " << c.options;
    }
}

TEST(MedCoreEffects, NoteTimingCommands) {
    {
        Song s("--format mmd1 --cell 0:0:C-2:1:1F:20");  // delay two ticks
        s.ticks(2);
        EXPECT_EQ(s.count("play", 0), 0);
        s.ticks(1);
        EXPECT_EQ(s.count("play", 0), 1);
    }
    {
        Song s("--format mmd1 --cell 0:0:C-2:1:1F:02");  // retrigger every second tick
        s.ticks(6);
        EXPECT_EQ(s.count("play", 0), 3);
    }
    {
        Song s("--cell 0:0:C-2:1:F:F1");  // play twice in the line
        s.ticks(6);
        EXPECT_EQ(s.count("play", 0), 2);
    }
    {
        Song s("--cell 0:0:C-2:1:F:F2");  // start half a line late
        s.ticks(3);
        EXPECT_EQ(s.count("play", 0), 0);
        s.ticks(1);
        EXPECT_EQ(s.count("play", 0), 1);
    }
    {
        Song s("--format mmd1 --cell 0:0:C-2:5:19:02");  // start 512 bytes in
        s.ticks(1);
        const int8_t* begin = nullptr;
        for (const HwEvent& e : g_events)
            if (e.what == "play") begin = e.data;
        ASSERT_NE(begin, nullptr);
        // the sine ramp's loop starts 2048 bytes in: the start is 1536 bytes before it
        for (const HwEvent& e : g_events)
            if (e.what == "play") {
                EXPECT_EQ(e.loop - e.data, 2048 - 512);
            }
    }
    {
        Song s("--cell 0:0:C-2:1:F:FF --cell 0:1:C-2:1:0:0");  // stop the note
        s.ticks(1);
        EXPECT_EQ(s.count("play", 1), 1);
        EXPECT_GE(s.count("stop", 0), 2) << "start-up and the command";
    }
}

TEST(MedCoreEffects, HoldAndDecay) {
    {
        // the tick on which a note of hold 2 stops
        struct Case { const char* options; int stop_tick; };
        const Case cases[] = {
            {"--hold 2 --cell 0:0:C-2:1:0:0", 2},   // the second tick after it started
            // hold lines (instruments without a note) keep the note going to the hold on the last
            {"--hold 2 --cell 0:0:C-2:1:0:0 --cell 1:0:---:1:0:0", 6 + 2},
            // a hold line after a line played twice (1E01) adds one line's ticks, not two
            {"--format mmd1 --hold 2 --cell 0:0:C-2:1:0:0 --cell 0:1:---:0:1E:01 --cell 1:0:---:1:0:0", 2 + 6},
        };
        for (const Case& c : cases) {
            Song s(c.options);
            int stops = s.count("stop", 0);
            s.ticks(c.stop_tick);
            EXPECT_EQ(s.count("stop", 0), stops) << c.options;
            s.ticks(1);
            EXPECT_EQ(s.count("stop", 0), stops + 1) << c.options;
        }
    }
    {
        // a portamento line of command 3 (with or without an instrument) is a hold line too;
        // one of command 5 is not, but with an instrument it brings the released note back
        // to play on unreleased
        struct Case { const char* next; int stops_in_line_0; int stops_by_line_3; };
        const Case cases[] = {
            {"E-2:1:3:10", 0, 1},    // held through line 0, its own hold on line 1
            {"E-2:0:3:10", 0, 1},
            {"E-2:1:5:10", 1, 1},    // released on line 0, then plays on
            {"E-2:1:1:10", 1, 2},    // any other note: released, and the new note's hold
        };
        for (const Case& c : cases) {
            std::string options = std::string("--format mmd1 --hold 2 --cell 0:0:C-2:1:0:0 --cell 1:0:") + c.next;
            Song s(options);
            int stops = s.count("stop", 0);
            s.ticks(6);
            EXPECT_EQ(s.count("stop", 0) - stops, c.stops_in_line_0) << options;
            s.ticks(6 * 3);
            EXPECT_EQ(s.count("stop", 0) - stops, c.stops_by_line_3) << options;
        }
    }
    {
        // command 08 on the note's line: decay 4 after a hold of 1
        Song s("--cell 0:0:C-2:1:8:41");
        std::vector<med_status> t = s.ticks(5);
        EXPECT_EQ(volumes(t, 0), (std::vector<int>{64, 60, 56, 52, 48}));
    }
    {
        // an instrument without a note sets its default volume (instrument 2: 48), the
        // sound of instrument 1 playing on
        Song s("--cell 0:0:C-2:1:0:0 --cell 1:0:---:2:0:0 --cell 2:0:---:1:0:0");
        std::vector<med_status> t = s.ticks(13);
        EXPECT_EQ(t[5].volume[0], 64);
        EXPECT_EQ(t[6].volume[0], 48);
        EXPECT_EQ(t[12].volume[0], 64);
        EXPECT_EQ(s.count("play", 0), 1);
    }
}

TEST(MedCoreEffects, SequenceCommands) {
    {
        Song s("--blocks 3 --seq 0,1,2 --cell 0:0:---:0:F:00");  // next block at once
        s.ticks(6);
        EXPECT_EQ(s.status().seq_pos, 1);
        EXPECT_EQ(s.status().line, 0);
    }
    {
        Song s("--format mmd1 --blocks 2 --seq 0,1 --cell 0:0:---:0:1D:05");  // next block, line 5
        s.ticks(6);
        EXPECT_EQ(s.status().seq_pos, 1);
        EXPECT_EQ(s.status().line, 5);
    }
    {
        Song s("--blocks 2 --seq 0,1 --cell 1:0:0:---:0:B:00");  // jump back: the song ends
        s.ticks(6 * 64);
        EXPECT_EQ(s.status().seq_pos, 1);
        s.ticks(6);
        EXPECT_EQ(s.status().seq_pos, 0);
        EXPECT_EQ(s.count("end"), 1);
    }
    {
        Song s("--cell 2:0:---:0:F:FE");  // stop the song
        s.ticks(6 * 3);
        EXPECT_TRUE(s.status().stopped);
        EXPECT_EQ(s.count("end"), 1);
        s.ticks(12);
        EXPECT_EQ(s.status().line, 2) << "a stopped song stays";
    }
    {
        Song s("--format mmd1 --cell 1:0:---:0:16:00 --cell 2:0:---:0:16:02");  // lines 1-2 twice more
        std::vector<int> lines;
        for (const med_status& t : s.ticks(6 * 8)) if (t.tick == 0) lines.push_back(t.line);
        EXPECT_EQ(lines, (std::vector<int>{1, 2, 1, 2, 1, 2, 3, 4}));
    }
    {
        Song s("--format mmd1 --cell 0:0:---:0:1E:02");  // line 0 three times
        s.ticks(6 * 3);
        EXPECT_EQ(s.status().line, 1);
        EXPECT_EQ(s.status().tick, 0);
    }
    {
        Song s("--cell 0:0:---:0:9:03 --cell 1:0:---:0:F:F9 --cell 2:0:---:0:F:F8");
        s.ticks(3);
        EXPECT_EQ(s.status().line, 1) << "three ticks a line";
        EXPECT_EQ(s.status().tpl, 3);
        s.ticks(6);
        std::vector<uint32_t> filter;
        for (const HwEvent& e : g_events) if (e.what == "filter") filter.push_back(e.value);
        EXPECT_EQ(filter, (std::vector<uint32_t>{0, 1, 0})) << "song flag off, then on, then off";
    }
    {
        Song s("--cell 0:0:---:0:F:40");  // tempo 64
        s.ticks(1);
        EXPECT_EQ(s.status().cia_latch, 468190 / 64);
    }
}

TEST(MedCoreInstruments, SyntheticProgramsRun) {
    Song s("--cell 0:0:C-2:3:0:0");
    std::vector<med_status> t = s.ticks(8);
    ASSERT_EQ(s.count("play", 0), 1);
    // volume program: 40, wait 3, then down 2 a tick
    EXPECT_EQ(volumes(t, 0), (std::vector<int>{40, 40, 40, 40, 38, 36, 34, 32}));
    // waveform program: an arpeggio of 0, 7, 12 semitones around the note
    EXPECT_EQ(periods(t, 0)[0], 428);
    EXPECT_EQ(periods(t, 0)[1], 286);
    EXPECT_EQ(periods(t, 0)[2], 214);
    EXPECT_EQ(periods(t, 0)[3], 428);
    // it switches between its two waveforms
    EXPECT_GE(s.count("queue", 0), 2);
    const HwEvent* play = nullptr;
    for (const HwEvent& e : g_events) if (e.what == "play") play = &e;
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->value, 32u);
    EXPECT_EQ(play->loop, play->data) << "a waveform loops on itself";
}

TEST(MedCoreInstruments, ProgramChangesMoveAtTheListsSpeed) {
    // volume program at speed 3: the fade of 2 moves once every third tick, through the
    // list's halt as well
    Song s("--synth-speeds 3,1 --cell 0:0:C-2:3:0:0");
    std::vector<int> got = volumes(s.ticks(40), 0);
    std::vector<int> steps;
    for (size_t i = 1; i < got.size(); i++)
        if (got[i] != got[i - 1]) steps.push_back(int(i));
    ASSERT_GE(steps.size(), 6u);
    for (size_t i = 1; i < steps.size(); i++) {
        EXPECT_EQ(steps[i] - steps[i - 1], 3) << "tick " << steps[i];
        EXPECT_EQ(got[size_t(steps[i])], got[size_t(steps[i - 1])] - 2) << "tick " << steps[i];
    }
}

TEST(MedCoreInstruments, MixingModeSongsPlaySamplesBackwards) {
    // instrument 2: a noise burst played once; 5: a ramp of 4096 bytes looped over its second half
    struct Case { const char* options; int inst; bool backwards; };
    const Case cases[] = {
        {"--format mmd1 --mix", 2, true},
        {"--format mmd3 --mix", 5, true},
        {"--format mmd1", 2, false},          // the command belongs to the mixing mode
    };
    for (const Case& c : cases) {
        std::string inst = std::to_string(c.inst);
        // line 18: 20 00 without a note leaves the note of line 16 playing forwards
        std::string options = std::string(c.options) + " --cell 0:0:C-2:" + inst + ":0:0 --cell 8:0:C-2:" + inst +
                              ":20:00 --cell 16:0:C-2:" + inst + ":0:0 --cell 18:0:---:0:20:00";
        Song s(options);
        std::vector<int8_t> rev(med_reverse_size());
        EXPECT_EQ(rev.empty(), !c.backwards) << options;
        med_reverse_memory(rev.data());
        med_start(0);
        g_events.clear();
        s.ticks(6 * 19);
        std::vector<const HwEvent*> plays;
        for (const HwEvent& e : g_events) if (e.what == "play") plays.push_back(&e);
        ASSERT_EQ(plays.size(), 3u) << options;
        const int8_t* fwd = plays[0]->data;
        EXPECT_EQ(plays[2]->data, fwd) << options;
        if (!c.backwards) {
            EXPECT_EQ(plays[1]->data, fwd) << options;
            continue;
        }
        uint32_t len = plays[0]->value, rep = 0, replen = 0;
        if (plays[0]->loop_len) {
            replen = plays[0]->loop_len;
            rep = uint32_t(plays[0]->loop - fwd);
            len = rep + replen;
        }
        // line 8: from the last byte backwards; a looped sample goes round its loop backwards
        const HwEvent* b = plays[1];
        for (uint32_t k = 0; k < 8; k++) EXPECT_EQ(b->data[k], fwd[len - 1 - k]) << options;
        EXPECT_EQ(b->value, replen ? replen : len) << options;
        EXPECT_EQ(b->loop_len, replen) << options;
        if (replen) {
            EXPECT_EQ(b->loop, b->data) << options;
        }
    }
}

TEST(MedCoreInstruments, HybridPlaysItsSampleUnderItsProgram) {
    Song s("--cell 0:0:C-2:4:0:0");
    std::vector<med_status> t = s.ticks(12);
    ASSERT_EQ(s.count("play", 0), 1);
    EXPECT_EQ(s.count("queue", 0), 0) << "no waveforms to switch";
    for (const HwEvent& e : g_events)
        if (e.what == "play") {
            EXPECT_EQ(e.value, 256u);
        }
    EXPECT_EQ(t[0].volume[0], 64);
    EXPECT_LT(t[11].volume[0], 64) << "the program fades it";
    bool wobbles = false;
    for (const med_status& x : t) wobbles |= x.period[0] != 428;
    EXPECT_TRUE(wobbles) << "its vibrato";
}

TEST(MedCoreInstruments, WideSamplesBecomeEightBits) {
    std::vector<uint8_t> plain = make_med("");
    for (const char* o : {"--sample16", "--stereo", "--sample16 --stereo"}) {
        Song s(std::string("--format mmd3 ") + o + " --cell 0:0:C-2:1:0:0");
        s.ticks(1);
        const HwEvent* play = nullptr;
        for (const HwEvent& e : g_events) if (e.what == "play") play = &e;
        ASSERT_NE(play, nullptr) << o;
        EXPECT_EQ(play->value, 256u) << o;
        EXPECT_EQ(play->loop_len, 256u) << o;
        std::vector<int8_t> got(play->data, play->data + 4);
        EXPECT_EQ(got, (std::vector<int8_t>{100, 100, 100, 100})) << o;
        EXPECT_EQ(play->data[16], -100) << o;
        // a second initialisation finds plain 8-bit data
        ASSERT_EQ(med_init(s.mod.data(), uint32_t(s.mod.size())), 0);
        med_start(0);
        g_events.clear();
        med_tick();
        for (const HwEvent& e : g_events) {
            if (e.what == "play") {
                EXPECT_EQ(e.data[16], -100) << o;
            }
        }
    }
}

TEST(MedCoreInstruments, MultiOctaveSamplesPlayThePartOfTheNotesOctave) {
    // part k of the fixture: 4 cycles of 16 << k bytes, 64 << k bytes from offset 64 * (2^k - 1);
    // every part plays at the periods of the second octave
    struct Case { int octaves; const char* note; uint32_t offset; uint32_t length; int period; };
    const Case cases[] = {
        {5, "C-1", 960, 1024, 428},   // the lowest octave: the last, longest part
        {5, "D-3", 192, 256, 381},
        {5, "C-5", 0, 64, 428},       // the highest octave: the first part
        {3, "C-1", 192, 256, 428},
        {3, "B-3", 0, 64, 227},
        {3, "C-4", 0, 64, 214},       // above the highest octave: the first part, an octave up
        {2, "G-2", 0, 64, 286},
    };
    for (const Case& c : cases) {
        std::string options = "--format mmd1 --octaves " + std::to_string(c.octaves) + " --cell 0:0:" + c.note + ":1:0:0";
        Song s(options);
        std::vector<med_status> t = s.ticks(1);
        EXPECT_EQ(t[0].period[0], c.period) << options;
        const HwEvent* play = nullptr;
        for (const HwEvent& e : g_events)
            if (e.what == "play") play = &e;
        ASSERT_NE(play, nullptr) << options;
        const int8_t* sample = reinterpret_cast<const int8_t*>(s.mod.data()) + 52 + 6;  // the first instrument
        EXPECT_EQ(play->data - sample, long(c.offset)) << options;
        EXPECT_EQ(play->value, c.length) << options;
        EXPECT_EQ(play->loop, play->data) << options;   // the loop of the first part, scaled
        EXPECT_EQ(play->loop_len, c.length) << options;
    }
}

TEST(MedCoreSongs, MixingModeAndTrackPans) {
    struct Case { const char* options; int mixed; std::vector<int> pans; };
    const Case cases[] = {
        {"--format mmd3", 0, {0, 0, 0, 0}},
        {"--format mmd3 --mix", 1, {0, 0, 0, 0}},                       // no table: centred
        {"--format mmd2 --mix --pans -16,16,-4,20", 1, {-16, 16, -4, 16}},  // held to -16..16
        {"--format mmd3 --pans -16,16,-4,4", 0, {0, 0, 0, 0}},          // pans only when mixed
        {"--format mmd1 --mix", 1, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> m = make_med(c.options);
        ASSERT_EQ(med_init(m.data(), uint32_t(m.size())), 0) << c.options;
        EXPECT_EQ(med_mixed(0), c.mixed) << c.options;
        for (int t = 0; t < 4; t++) EXPECT_EQ(med_pan(0, t), c.pans[size_t(t)]) << c.options << " track " << t;
        EXPECT_EQ(med_pan(0, 4), 0) << c.options << ": past the table";
    }
}

TEST(MedCoreEffects, TrackPanCommand) {
    // 2E: a signed pan byte, held to -16..16 (recorded + 16)
    struct Case { const char* cell; uint32_t pan; };
    const Case cases[] = {{"2E:F0", 0}, {"2E:00", 16}, {"2E:0A", 26}, {"2E:7F", 32}, {"2E:80", 0}};
    for (const Case& c : cases) {
        Song s(std::string("--format mmd3 --mix --cell 0:1:C-2:1:") + c.cell);
        s.ticks(1);
        ASSERT_EQ(s.count("pan", 1), 1) << c.cell;
        for (const HwEvent& e : g_events) {
            if (e.what != "pan") continue;
            EXPECT_EQ(e.value, c.pan) << c.cell;
        }
    }
}

TEST(MedCoreSongs, MultiSongFileHasSubsongs) {
    std::vector<uint8_t> m = make_med("--format mmd2 --songs 3");
    ASSERT_EQ(med_init(m.data(), uint32_t(m.size())), 0);
    EXPECT_EQ(med_song_count(), 3);
    for (int song = 0; song < 3; song++) {
        med_start(song);
        med_status st;
        med_get_status(&st);
        EXPECT_EQ(st.tempo, 33 + song) << "each song has its own tempo";
    }
    std::vector<uint8_t> one = make_med("--format mmd1");
    ASSERT_EQ(med_init(one.data(), uint32_t(one.size())), 0);
    EXPECT_EQ(med_song_count(), 1);
}

TEST(MedCoreSongs, BlockLengthsOtherThan64) {
    for (int lines : {1, 16, 100, 256}) {
        Song s("--format mmd1 --lines " + std::to_string(lines) + " --tpl 1");
        s.ticks(lines - 1);
        EXPECT_EQ(s.count("end"), 0) << lines;
        s.ticks(1);
        EXPECT_EQ(s.count("end"), 1) << lines;
    }
}

// ---- the song files of MED 1.12 and MED 2.00 ----

// Runs a started song for n ticks; returns the status and the filter switches of each tick.
struct OldRun {
    std::vector<med_status> status;
    std::vector<uint32_t> filters;
};
OldRun old_run(const std::string& options, int n) {
    Song s(options);
    OldRun r;
    r.status = s.ticks(n);
    for (const HwEvent& e : g_events)
        if (e.what == "filter") r.filters.push_back(e.value);
    return r;
}

void expect_same_run(const OldRun& a, const OldRun& b, const std::string& what, bool sound) {
    ASSERT_EQ(a.status.size(), b.status.size());
    EXPECT_EQ(a.filters, b.filters) << what;
    for (size_t i = 0; i < a.status.size(); i++) {
        const med_status &x = a.status[i], &y = b.status[i];
        ASSERT_EQ(x.seq_pos, y.seq_pos) << what << " tick " << i;
        ASSERT_EQ(x.line, y.line) << what << " tick " << i;
        ASSERT_EQ(x.tpl, y.tpl) << what << " tick " << i;
        ASSERT_EQ(x.cia_latch, y.cia_latch) << what << " tick " << i;
        if (!sound) continue;
        for (int v = 0; v < 4; v++) {
            ASSERT_EQ(x.period[v], y.period[v]) << what << " voice " << v << " tick " << i;
            ASSERT_EQ(x.volume[v], y.volume[v]) << what << " voice " << v << " tick " << i;
        }
    }
}

TEST(MedCoreOldSongs, PlayAsTheirMmd0Twins) {
    // the same song written as MMD0 and as the old files, commands in each version's numbering
    // the old files play six ticks a line whatever their "sliding" word holds
    const std::string song = " --seq 0,1,0 --tpl 6 --tempo 40 --transpose 2 --cell 0:0:C-2:1:0:0"
                             " --cell 4:0:---:0:C:20 --cell 9:0:E-2:5:1:02 --cell 1:2:1:G-1:1:2:03"
                             " --cell 1:3:3:C-3:2:0:0 --cell 1:40:0:A-2:1:F:03 --cell 1:63:2:---:0:F:00";
    struct Case { const char* format; const char* old_cmd; const char* mmd0_cmd; };
    const Case cases[] = {
        {"med3", "", ""},
        {"med2", "", ""},
        {"med3", " --cell 20:0:---:0:3:05 --cell 21:0:---:0:3:05", " --cell 20:0:---:0:4:85 --cell 21:0:---:0:4:85"},
        {"med3", " --cell 24:1:C-2:5:E:01 --cell 30:1:---:0:E:00", " --cell 24:1:C-2:5:F:F9 --cell 30:1:---:0:F:F8"},
        {"med3", " --cell 24:1:C-2:5:0:0 --cell 25:1:---:0:D:04", " --cell 24:1:C-2:5:0:0 --cell 25:1:---:0:D:04"},
        {"med2", " --cell 24:1:C-2:5:0:0 --cell 25:1:---:0:E:03", " --cell 24:1:C-2:5:0:0 --cell 25:1:---:0:D:03"},
        {"med2", " --cell 24:1:C-2:5:0:0 --cell 25:1:---:0:D:03", " --cell 24:1:C-2:5:0:0 --cell 25:1:---:0:D:30"},
        {"med3", " --cell 24:1:C-2:5:9:03", " --cell 24:1:C-2:5:0:0"},   // 4-B do nothing
        {"med4", "", ""},
        // blocks of other sizes: a track mask of two nibbles, masks and flags of 128 lines
        {"med4", " --tracks 6 --lines 128 --cell 70:5:C-3:2:0:0", " --tracks 6 --lines 128 --cell 70:5:C-3:2:0:0"},
    };
    for (const Case& c : cases) {
        std::string what = std::string(c.format) + c.old_cmd;
        OldRun old = old_run(std::string("--format ") + c.format + song + c.old_cmd, 3 * 64 * 5);
        OldRun twin = old_run("--format mmd0" + song + c.mmd0_cmd, 3 * 64 * 5);
        // MED 1.12 keeps its samples in files of their own: only the timing can match
        expect_same_run(old, twin, what, std::string(c.format) != "med2");
    }
}

TEST(MedCoreOldSongs, SamplesPlayFromTheFileWithTheirLoops) {
    for (const char* f : {"med3", "med4"}) {
        SCOPED_TRACE(f);
        Song s(std::string("--format ") + f + " --cell 0:0:C-2:1:0:0 --cell 0:1:C-2:5:0:0 --cell 0:2:C-2:2:0:0");
        s.ticks(1);
        const int8_t* begin = reinterpret_cast<const int8_t*>(s.mod.data());
        const int8_t* end = begin + s.mod.size();
        std::vector<HwEvent> plays;
        for (const HwEvent& e : g_events)
            if (e.what == "play") plays.push_back(e);
        ASSERT_EQ(plays.size(), 3u);
        for (const HwEvent& p : plays) {
            EXPECT_TRUE(p.data >= begin && p.data + p.value <= end) << "voice " << p.voice;
        }
        EXPECT_EQ(plays[0].value, 256u);                  // the square up to its loop end
        EXPECT_EQ(plays[0].loop, plays[0].data);
        EXPECT_EQ(plays[1].value, 4096u);                 // the ramp, looped over its second half
        EXPECT_EQ(plays[1].loop, plays[1].data + 2048);
        EXPECT_EQ(plays[1].loop_len, 2048u);
        EXPECT_EQ(plays[2].value, 3000u);                 // the noise burst, not looped
        EXPECT_EQ(plays[2].loop_len, 0u);
    }
}

// Offset of the sequence of a generated MED 2.00 file: after 32 names ended by zeros and three
// masks of 32 instruments, each followed by its values.
size_t med3_sequence_offset(const std::vector<uint8_t>& m) {
    size_t p = 4;
    for (int i = 0; i < 32; i++) {
        while (m.at(p)) p++;
        p++;
    }
    for (int size : {1, 2, 2}) {
        uint32_t mask = uint32_t(m.at(p)) << 24 | uint32_t(m.at(p + 1)) << 16 | uint32_t(m.at(p + 2)) << 8 | m.at(p + 3);
        p += 4 + size_t(size) * size_t(__builtin_popcount(mask));
    }
    return p + 4;  // the number of blocks and the song length
}

TEST(MedCoreOldSongs, DamagedFilesAreRefused) {
    for (const char* f : {"med2", "med3", "med4"}) {
        std::vector<uint8_t> m = make_med(std::string("--format ") + f + " --blocks 2 --seq 0,1 --cell 1:5:0:C-2:1:C:20");
        ASSERT_EQ(med_identify(m.data(), uint32_t(m.size())), 0) << f;
        // every part of the file is needed: the blocks end the MED 1.12 file, the samples the other
        for (size_t len = 0; len < m.size(); len += (len < 64 ? 1 : 37)) {
            std::vector<uint8_t> cut(m.begin(), m.begin() + long(len));
            ASSERT_EQ(med_identify(cut.data(), uint32_t(cut.size())), -1) << f << " cut at " << len;
            ASSERT_EQ(med_init(cut.data(), uint32_t(cut.size())), 1) << f << " cut at " << len;
        }
        std::vector<uint8_t> last(m.begin(), m.end() - 1);
        EXPECT_EQ(med_identify(last.data(), uint32_t(last.size())), -1) << f;
    }
    std::vector<uint8_t> m = make_med("--format med3 --blocks 2 --seq 0,1 --cell 1:5:0:C-2:1:C:20");
    size_t seq = med3_sequence_offset(m);
    ASSERT_EQ(m[seq - 3], 2);   // the fixture's two blocks
    struct Damage { const char* what; size_t at; uint8_t value; };
    const Damage cases[] = {
        {"a sequence entry past the blocks", seq + 1, 2},
        {"no blocks", seq - 3, 0},
        {"more blocks than a song holds", seq - 4, 1},
        {"an empty sequence", seq - 1, 0},
        {"a block of no tracks", seq + 2 + 10 + 16 + 8, 0},
        {"packed data past the end", seq + 2 + 10 + 16 + 8 + 2, 0xFF},
    };
    for (const Damage& d : cases) {
        std::vector<uint8_t> bad = m;
        bad.at(d.at) = d.value;
        EXPECT_EQ(med_identify(bad.data(), uint32_t(bad.size())), -1) << d.what;
        EXPECT_EQ(med_init(bad.data(), uint32_t(bad.size())), 1) << d.what;
    }
    // MED 3.00: the first block follows the colours (the last 0x099A, then four words) and
    // 17 bytes of settings
    std::vector<uint8_t> m4 = make_med("--format med4 --blocks 2 --seq 0,1 --cell 1:5:0:C-2:1:C:20");
    const uint8_t colour[] = {0x09, 0x9A};
    size_t block = size_t(std::search(m4.begin(), m4.end(), colour, colour + 2) - m4.begin()) + 2 + 8 + 17;
    ASSERT_EQ(m4.at(block + 1), 4);   // its tracks
    const Damage cases4[] = {
        {"a block of 9 tracks", block + 1, 9},
        {"a control part shorter than its fields", block, 2},
        {"packed data past the end", block + 4, 0xFF},
        {"a sample longer than the file", m4.size() - 4102, 0x01},   // the ramp's length
    };
    for (const Damage& d : cases4) {
        std::vector<uint8_t> bad = m4;
        bad.at(d.at) = d.value;
        EXPECT_EQ(med_identify(bad.data(), uint32_t(bad.size())), -1) << d.what;
        EXPECT_EQ(med_init(bad.data(), uint32_t(bad.size())), 1) << d.what;
    }
}

}  // namespace
