// Tests of the Future Composer replay core, compiled for the host: the songs come from
// scripts/make_fc.py, the hardware calls are recorded, and each command is checked tick by tick
// against what the reference players were measured to do with the same song (the figures of
// players/fc/findings.txt).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "players/fc_songs.h"
#include "support/proc.h"

extern "C" {
#include "fcreplay.h"
}

namespace {

struct HwEvent {
    std::string what;  // "start", "queue", "end"
    int voice;
    const int8_t* data;
    uint16_t words;
    const int8_t* loop;
    uint16_t loop_words;
};

std::vector<HwEvent> g_events;

}  // namespace

extern "C" {
void fc_hw_start(int v, const int8_t* data, uint16_t words, const int8_t* loop, uint16_t loop_words) {
    g_events.push_back({"start", v, data, words, loop, loop_words});
}
void fc_hw_queue(int v, const int8_t* loop, uint16_t loop_words) {
    g_events.push_back({"queue", v, loop, loop_words, loop, loop_words});
}
void fc_hw_period(int, uint16_t) {}
void fc_hw_volume(int, uint16_t) {}
void fc_hw_commit(void) {}
void fc_hw_song_end(void) { g_events.push_back({"end", -1, nullptr, 0, nullptr, 0}); }
}

namespace {

// Runs make_fc.py with the given options; returns the song's bytes.
std::vector<uint8_t> make_fc(const std::string& options) {
    static int serial = 0;
    std::string out = std::string(VORLO_BINARY_DIR) + "/fc_core_" + std::to_string(::getpid()) + "_" +
                      std::to_string(serial++) + ".fc";
    ProcResult r = run_command("python3 " VORLO_SOURCE_DIR "/scripts/make_fc.py " + options + " " + out);
    EXPECT_EQ(r.status, 0) << options << ": " << r.err;
    std::string bytes = slurp_file(out);
    std::remove(out.c_str());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A song in a heap block of exactly its size (so the sanitizers see any read past it), loaded
// into the core and started.
struct Song {
    std::unique_ptr<uint8_t[]> bytes;
    uint32_t size;
    explicit Song(const std::vector<uint8_t>& image) : bytes(new uint8_t[image.size()]), size(uint32_t(image.size())) {
        std::memcpy(bytes.get(), image.data(), image.size());
        EXPECT_EQ(fc_init(bytes.get(), size), 0);
        g_events.clear();
        fc_start();
    }
    explicit Song(const std::string& options) : Song(make_fc(options)) {}
    static fc_status status() {
        fc_status s;
        fc_get_status(&s);
        return s;
    }
    std::vector<fc_status> ticks(int n) {
        std::vector<fc_status> out;
        for (int i = 0; i < n; i++) {
            fc_tick();
            out.push_back(status());
        }
        return out;
    }
    static int count(const std::string& what) {
        int n = 0;
        for (const HwEvent& e : g_events) n += e.what == what;
        return n;
    }
};

std::vector<int> periods(const std::vector<fc_status>& s) {
    std::vector<int> out;
    for (const fc_status& x : s) out.push_back(x.period[0]);
    return out;
}

std::vector<int> volumes(const std::vector<fc_status>& s) {
    std::vector<int> out;
    for (const fc_status& x : s) out.push_back(x.volume[0]);
    return out;
}

// ",00" n times: value bytes of a sequence.
std::string zeros(int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += ",00";
    return s;
}

std::vector<int> tail(std::vector<int> head, const std::vector<int>& more) {
    head.insert(head.end(), more.begin(), more.end());
    return head;
}

// One note at row 0 of voice 0 (pattern 0), the other voices silent, 6 ticks a row.
std::string one_note(int note, const std::string& more = "", int info = 0) {
    return more + " --cell 0:0:" + std::to_string(note) + ":" + std::to_string(info) +
           " --pos 0,0,0,1,0,0,1,0,0,1,0,0,6";
}

TEST(FcCoreIdentify, TellsTheTwoVersionsApart) {
    std::vector<uint8_t> v13 = make_fc(one_note(36)), v14 = make_fc("--version 14" + one_note(36));
    EXPECT_EQ(fc_identify(v13.data(), uint32_t(v13.size())), FC_VERSION_13);
    EXPECT_EQ(fc_identify(v14.data(), uint32_t(v14.size())), FC_VERSION_14);
    std::vector<uint8_t> text(4000, 'x');
    EXPECT_EQ(fc_identify(text.data(), uint32_t(text.size())), -1);
    EXPECT_EQ(fc_identify(nullptr, 0), -1);
}

// Damaged and cut files are refused at the check and at init; the bytes live in blocks of
// their exact size, so a read outside the file shows in the sanitizer build.
TEST(FcCoreIdentify, RefusesDamagedAndTruncatedFiles) {
    for (int version : {13, 14}) {
        std::vector<uint8_t> good = make_fc("--version " + std::to_string(version) +
                                            " --sample 1:ramp:40:8:16" + one_note(36));
        const uint32_t head = version == 14 ? 180 : 100;
        struct Case { const char* what; uint32_t keep; int field; uint32_t value; };
        const Case cases[] = {
            {"the header cut", 60, -1, 0},
            {"cut inside the sequences", head + 5, -1, 0},
            {"cut inside the patterns", head + 13 + 40, -1, 0},
            {"cut inside the sample data", uint32_t(good.size()) - 3, -1, 0},
            {"no positions", 0, 4, 0},
            {"sequences past the end", 0, 4, 0x100000},
            {"patterns past the end", 0, 8, 0x100000},
            {"pattern length wraps around", 0, 12, 0xFFFFFFF0u},
            {"frequency sequences past the end", 0, 16, uint32_t(good.size()) + 1},
            {"volume sequence length past the end", 0, 28, 0x7FFFFFFF},
            {"sample data past the end", 0, 32, uint32_t(good.size())},
        };
        for (const Case& c : cases) {
            std::vector<uint8_t> bad = good;
            if (c.keep) bad.resize(c.keep);
            if (c.field >= 0)
                for (int i = 0; i < 4; i++) bad[size_t(c.field + i)] = uint8_t(c.value >> (24 - 8 * i));
            std::unique_ptr<uint8_t[]> block(new uint8_t[bad.size()]);
            std::memcpy(block.get(), bad.data(), bad.size());
            EXPECT_EQ(fc_identify(block.get(), uint32_t(bad.size())), -1) << version << ": " << c.what;
            EXPECT_EQ(fc_init(block.get(), uint32_t(bad.size())), -1) << version << ": " << c.what;
        }
        // a sample whose words run past the sample data
        std::vector<uint8_t> bad = good;
        bad[40 + 6 + 0] = 0x7F;
        EXPECT_EQ(fc_identify(bad.data(), uint32_t(bad.size())), -1) << version << ": sample length";
    }
}

// Every command of the frequency and volume sequences, and the effects of the pattern, on one
// note: the periods and volumes of the first ticks as the references played them.
TEST(FcCoreCommands, EachCommandPlaysAsMeasured) {
    struct Case {
        const char* what;
        std::string options;
        std::vector<int> period;  // empty: not checked
        std::vector<int> volume;
    };
    const std::vector<Case> cases = {
        {"a note's period", one_note(36), {214, 214, 214}, {64, 64, 64}},
        {"volume program, one step a tick", one_note(36, " --vol 0:01,00,00,00,00,40,30,20,10,e1"), {},
         {64, 48, 32, 16, 16, 16}},
        {"volume speed 3", one_note(36, " --vol 0:03,00,00,00,00,40,30,20,10,e1"), {},
         {64, 64, 64, 48, 48, 48, 32, 32, 32, 16, 16}},
        {"volume speed 0 keeps the first value", one_note(36, " --vol 0:00,00,00,00,00,40,30,20,10,e1"), {},
         std::vector<int>(300, 64)},
        {"volume sustain 3 (E8)", one_note(36, " --vol 0:01,00,00,00,00,40,e8,03,20,10,e1"), {},
         {64, 64, 64, 64, 32, 16, 16}},
        {"sustain at speed 2", one_note(36, " --vol 0:02,00,00,00,00,40,e8,03,20,10,e1"), {},
         {64, 64, 64, 64, 64, 64, 32, 32, 16, 16}},
        {"volume loop to byte 7 (E0)", one_note(36, " --vol 0:01,00,00,00,00,40,30,20,10,e0,07"), {},
         {64, 48, 32, 16, 32, 16, 32, 16, 32}},
        {"volume bend -4, 5 steps (EA)", one_note(36, " --vol 0:01,00,00,00,00,40,ea,fc,05,10,e1"), {},
         {64, 60, 60, 56, 56, 52, 52, 48, 48, 44, 16, 16}},
        {"volume bend at speed 2", one_note(36, " --version 14 --vol 0:02,00,00,00,00,40,ea,fc,05,10,e1"), {},
         {64, 64, 60, 60, 56, 56, 52, 52, 48, 48, 44, 44, 16, 16}},
        {"sound set again restarts the volume (E2)",
         one_note(36, " --vol 0:01,00,00,00,00,40,30,20,10,08,e1 --freq 0:e2,00,00,00,00,e2,00,00,e1"), {},
         {64, 48, 32, 64, 48, 32, 16, 8, 8}},
        {"frequency sustain 3 (E8)",
         one_note(36, " --vol 0:01,00,00,00,00,40,30,20,10,08,e1 --freq 0:e2,00,00,e8,03,e2,00,00,e1"), {},
         {64, 48, 32, 16, 64, 48, 32, 16, 8}},
        {"transposes of the frequency sequence", one_note(36, " --freq 0:e2,00,00,0c,01,e1"), {214, 113, 202, 202}, {}},
        {"a fixed note ignores note and transposes",
         " --freq 0:e2,00,a4,e1 --cell 0:0:12:0 --pos 0,5,0,1,0,0,1,0,0,1,0,0,6", {214, 214}, {}},
        {"the position's transpose", " --cell 0:0:24:0 --pos 0,12,0,1,0,0,1,0,0,1,0,0,6", {214, 214}, {}},
        {"a jump to another frequency sequence (E7)", one_note(36, " --freq 0:e2,00,00,e7,01 --freq 1:0c,18,e1"),
         {214, 113, 3424, 3424}, {}},
        {"a sequence without an end runs on into the next",
         one_note(36, " --freq 0:e2,00" + zeros(62) + " --freq 1:0c,e1"), tail(std::vector<int>(62, 214), {113, 113}), {}},
        {"vibrato speed 1 depth 4", one_note(36, " --vol 0:01,00,01,04,00,40,e1"),
         {212, 210, 208, 206, 206, 208, 210, 212, 214, 216, 218, 220, 222, 222, 220}, {}},
        {"vibrato speed 2 depth 4", one_note(36, " --vol 0:01,00,02,04,00,40,e1"),
         {210, 206, 206, 210, 214, 218, 222, 222, 218, 214, 210, 206}, {}},
        {"vibrato speed 3 depth 16 two octaves down", one_note(24, " --vol 0:01,00,03,10,00,40,e1"),
         {416, 404, 392, 380, 368, 364, 376, 388, 400, 412, 424, 436, 448, 460, 472, 484, 492, 480}, {}},
        {"vibrato speed 4 depth 8 three octaves down", one_note(12, " --vol 0:01,00,04,08,00,40,e1"),
         {824, 792, 792, 824, 856, 888, 920, 920, 888, 856}, {}},
        {"vibrato at the top note stops at period 113", one_note(48, " --vol 0:01,00,01,04,00,40,e1"),
         {113, 113, 113, 113, 113, 113, 113, 113, 113, 114, 115, 116, 117, 117, 116}, {}},
        {"vibrato delay 5", one_note(36, " --vol 0:01,00,01,04,05,40,e1"),
         {214, 214, 214, 214, 214, 212, 210, 208, 206, 206, 208}, {}},
        {"a vibrato set by the frequency sequence starts at its lowest point (E3)",
         one_note(36, " --vol 0:01,00,00,00,00,40,e1 --freq 0:e2,00,00,e3,02,04,00,e1"),
         {214, 206, 210, 214, 218, 222, 222, 218}, {}},
        {"E3 during a vibrato", one_note(36, " --vol 0:01,00,01,04,00,40,e1 --freq 0:e2,00,00,00,00,e3,02,08,00,e1"),
         {212, 210, 208, 198, 202, 206, 210, 214, 218, 222, 226, 230}, {}},
        {"portamento down in pitch, speed 1, off at row 4",
         one_note(36, " --cell 0:1:0:0x01 --cell 0:4:0:0x40", 0x80),
         {213, 212, 211, 210, 209, 208, 207, 206, 205, 204, 203, 202, 201, 200, 199, 198, 197, 196, 195, 194, 193,
          192, 191, 190, 190, 190, 190},
         {}},
        {"portamento up in period, speed 1", one_note(36, " --cell 0:1:0:0x21", 0x80),
         {215, 216, 217, 218, 219, 220, 221, 222}, {}},
        {"portamento speed 5 three octaves down", one_note(12, " --cell 0:1:0:0x05", 0x80),
         {851, 846, 841, 836, 831, 826}, {}},
        {"portamento in 1.4: every second tick of the song",
         " --version 14 --cell 0:0:24:0 --cell 0:1:36:0x80 --cell 0:2:0:0x03 --pos 0,0,0,1,0,0,1,0,0,1,0,0,3",
         {428, 428, 428, 214, 211, 211, 208, 208, 205, 205, 202, 202, 199}, {}},
        {"pitch bend +2, 10 steps (EA, 1.4)",
         one_note(36, " --version 14 --freq 0:e2,00,00,ea,02,0a,00,e1"),
         {214, 212, 212, 210, 210, 208, 208, 206, 206, 204, 204, 202, 202, 200}, {}},
        {"pitch bend -2, 5 steps, then held", one_note(36, " --version 14 --freq 0:e2,00,00,ea,fe,05,00,e1"),
         {214, 216, 216, 218, 218, 220, 220, 222, 222, 224, 224, 224, 224}, {}},
        {"EA in a 1.3 song is a fixed note", one_note(36, " --freq 0:e2,00,00,ea,02,0a,00,e1"),
         {214, 240, 190, 120, 214, 214}, {}},
    };
    for (const Case& c : cases) {
        Song s(c.options);
        size_t n = std::max(c.period.size(), c.volume.size());
        std::vector<fc_status> t = s.ticks(int(n));
        if (!c.period.empty()) {
            EXPECT_EQ(periods(t), c.period) << c.what;
        }
        if (!c.volume.empty()) {
            EXPECT_EQ(volumes(t), c.volume) << c.what;
        }
    }
}

// The notes' periods, measured note by note with a looped square sample (openmpt123 for the
// low octave at 60-71, which tfmx2wav plays at 1712).
TEST(FcCoreNotes, PeriodTableAsMeasured) {
    struct Case { int note; int period; };
    const Case cases[] = {{1, 1616}, {11, 906}, {12, 856}, {24, 428}, {47, 113}, {48, 113}, {59, 113},
                          {60, 3424}, {71, 1812}, {72, 1712}, {84, 856}, {119, 113}, {127, 113}};
    for (const Case& c : cases) {
        Song s(one_note(c.note));
        EXPECT_EQ(s.ticks(1)[0].period[0], c.period) << c.note;
    }
}

// Sounds: a sample starts with its loop behind it; a waveform changed without a restart (E4)
// queues behind the one playing; 1.0-1.3 songs have 47 waveforms of their own as sounds 10-56,
// 1.4 songs carry theirs.
TEST(FcCoreSounds, SamplesLoopsAndWaveforms) {
    {
        Song s(one_note(36, " --sample 1:ramp:40:8:16 --freq 0:e2,01,00,e4,0a,00,e4,38,00,e1"));
        s.ticks(3);
        ASSERT_EQ(g_events.size(), 3u);
        const HwEvent& start = g_events[0];
        EXPECT_EQ(start.what, "start");
        EXPECT_EQ(start.words, 40);
        EXPECT_EQ(start.loop, start.data + 8);
        EXPECT_EQ(start.loop_words, 16);
        EXPECT_EQ(g_events[1].what, "queue");
        EXPECT_EQ(g_events[1].words, 16) << "waveform 10: 32 bytes";
        EXPECT_EQ(g_events[2].words, 24) << "waveform 56: 48 bytes";
        EXPECT_EQ(Song::status().sound[0], 56);
    }
    {
        Song s(one_note(36, " --version 14 --wave 0:7f,80,7f,80 --wave 1:01,02 --freq 0:e2,0b,00,e1"));
        s.ticks(1);
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].words, 1);
        EXPECT_EQ(g_events[0].data[0], 1) << "waveform 1 follows waveform 0 in the file";
        EXPECT_EQ(g_events[0].loop, g_events[0].data);
    }
    {
        // a sample pack (1.4): E9 starts its part, and the volume program again
        Song s(one_note(36, " --version 14 --pack 0:2 --vol 0:01,00,00,00,00,40,30,20,e1"
                            " --freq 0:e9,00,00,00,e9,00,01,00,e9,00,07,00,e9,05,00,00,e1"));
        std::vector<fc_status> t = s.ticks(5);
        ASSERT_EQ(g_events.size(), 2u) << "parts that are not there start nothing";
        EXPECT_EQ(g_events[0].words, 32);
        EXPECT_EQ(g_events[1].words, 64);
        EXPECT_EQ(g_events[1].data, g_events[0].data + 64) << "the second part follows the first";
        EXPECT_EQ(g_events[1].loop_words, 64);
        EXPECT_EQ(volumes(t), (std::vector<int>{64, 64, 64, 64, 48})) << "each E9 starts the volume program";
        // in 1.0-1.3 songs E9 is a fixed note and no command
        Song old(one_note(36, " --pack 0:2 --freq 0:e2,00,00,e9,00,01,00,e1"));
        t = old.ticks(4);
        EXPECT_EQ(Song::count("start"), 1);
        EXPECT_EQ(periods(t), (std::vector<int>{214, 254, 214, 202}));
    }
    {
        // a sound number past the table, and a volume sequence past the table: nothing plays
        Song s(one_note(36, " --freq 0:e2,63,00,e1", 40));
        s.ticks(2);
        EXPECT_EQ(Song::count("start"), 0);
    }
}

// Rows, positions and their speed; the note 0x49 ends a pattern early; past the last position
// the song ends and starts over.
TEST(FcCoreSong, PositionsSpeedAndSongEnd) {
    {
        // no speed in the song: three ticks a row
        Song s(" --cell 0:0:36:0 --pos 0,0,0,1,0,0,1,0,0,1,0,0,0");
        std::vector<fc_status> t = s.ticks(3 * 32 + 1);
        EXPECT_EQ(t[0].speed, 3);
        EXPECT_EQ(t[2].row, 1);
        EXPECT_EQ(t[3].row, 2);
        EXPECT_EQ(Song::count("end"), 1) << "one position of 32 rows";
        EXPECT_EQ(t[3 * 32].position, 0);
    }
    {
        // the second position sets speed 2; pattern 0 ends at row 4 with the note 0x49
        Song s(" --cell 0:4:0x49:0 --pos 0,0,0,1,0,0,1,0,0,1,0,0,5 --pos 1,0,0,1,0,0,1,0,0,1,0,0,2");
        std::vector<fc_status> t = s.ticks(5 * 4 + 1);
        EXPECT_EQ(t[5 * 4 - 1].position, 0);
        EXPECT_EQ(t[5 * 4].position, 1);
        EXPECT_EQ(t[5 * 4].speed, 2);
        t = s.ticks(2 * 32);
        EXPECT_EQ(Song::count("end"), 1);
    }
    {
        // the sound transpose moves the instrument: info 0 + 1 plays volume sequence 1
        Song s(" --vol 1:01,00,00,00,00,20,e1 --cell 0:0:36:0 --pos 0,0,1,1,0,0,1,0,0,1,0,0,6");
        EXPECT_EQ(s.ticks(1)[0].volume[0], 32);
    }
}

// The development songs, where present: each plays to its end in the number of ticks
// openmpt123 gives as its length (50 ticks a second); the end comes at the tick after it.
TEST(FcCoreSong, DevelopmentSongsEndWhereTheReferenceEnds) {
    int found = 0;
    for (const FcDevSong& song : kFcDevSongs) {
        std::string image = slurp_file(fc_dev_song_path(song));
        if (image.empty()) continue;
        found++;
        Song s(std::vector<uint8_t>(image.begin(), image.end()));
        ASSERT_EQ(fc_identify(s.bytes.get(), s.size), FC_VERSION_13) << song.file;
        int ticks = 0;
        while (Song::count("end") == 0 && ticks < 100000) {
            fc_tick();
            ticks++;
        }
        EXPECT_EQ(ticks, int(song.seconds * 50 + 0.5) + 1) << song.file;
    }
    if (!found) GTEST_SKIP() << "no development songs";
}

}  // namespace
