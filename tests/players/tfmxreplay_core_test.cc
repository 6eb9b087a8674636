// Tests of the TFMX replay core, compiled for the host: the song pairs come from
// scripts/make_tfmx.py, the hardware calls are recorded and the commands are checked tick by
// tick.
#include <gtest/gtest.h>

#include <unistd.h>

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
#include "tfmxreplay.h"
}

namespace {

// One recorded call of the core into the hardware layer. The tfmx_hw_ functions below append these
// in call order, so a test can check the order of calls as well as their values. The timer and the
// song's end belong to no voice and carry voice -1; data is null for everything but "sample".
struct HwEvent {
    std::string what;  // "sample", "dma", "period", "volume", "timer", "end"
    int voice;
    uint32_t value;    // sample: words; dma: on; period; volume; timer: latch
    const int8_t* data;
};

// Shared by all tests. Song clears it after tfmx_init and before tfmx_start, so it holds what the
// current song caused from its start on. Code that drives the core without a Song keeps appending
// to it.
std::vector<HwEvent> g_events;
// The sample file the core plays from: every location it hands out must lie inside it.
const int8_t* g_smpl = nullptr;
// Set together with g_smpl before each tfmx_init, because the check in tfmx_hw_sample measures
// against both.
uint32_t g_smpl_len = 0;
// The memory of the synthesised waveforms.
int8_t g_sid[TFMX_VOICES * TFMX_SID_BYTES];

}  // namespace

extern "C" {
// Called by the core for each new sample location or length; the bounds check here therefore runs
// in all tests that tick the core, whatever else they look at.
void tfmx_hw_sample(int v, const int8_t* start, uint16_t words) {
    g_events.push_back({"sample", v, words, start});
    // A synthesised waveform plays from g_sid, outside the file, so the end is checked just for
    // starts that lie inside the file. Lengths are in words of two bytes: a start at 4 with 0x100
    // words needs a file of at least 4 + 0x200 = 0x204 bytes. A null g_smpl switches the check
    // off.
    if (g_smpl && start >= g_smpl && start < g_smpl + g_smpl_len) {
        EXPECT_LE(uint32_t(start - g_smpl) + 2u * words, g_smpl_len) << "sample past the file's end";
    }
}
void tfmx_hw_dma(int v, int on) { g_events.push_back({"dma", v, uint32_t(on), nullptr}); }
// Starts several voices at once. It is recorded as one "dma" event of value 1 for each set bit,
// the same form tfmx_hw_dma gives, so the checks need not know which of the two calls the core
// used.
void tfmx_hw_dma_start(uint8_t voices) {
    // Rising voice order: a mask of 5 gives the events of voice 0, then voice 2.
    for (int v = 0; v < TFMX_VOICES; v++)
        if (voices & (1u << v)) g_events.push_back({"dma", v, 1u, nullptr});
}
void tfmx_hw_period(int v, uint16_t p) { g_events.push_back({"period", v, p, nullptr}); }
void tfmx_hw_volume(int v, uint16_t vol) { g_events.push_back({"volume", v, vol, nullptr}); }
void tfmx_hw_timer(uint16_t latch) { g_events.push_back({"timer", -1, latch, nullptr}); }
void tfmx_hw_song_end(void) { g_events.push_back({"end", -1, 0, nullptr}); }
}

namespace {

namespace fs = std::filesystem;

// The process id in the name keeps test processes that run at the same time out of each other's
// files.
struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("vorlo_tfmx_core_" + std::to_string(::getpid()));
    ~ScratchDir() {
        // The overload with an error code is used so that a failed removal cannot throw out of the
        // destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// Reads the whole file. One that cannot be opened gives an empty vector, not an error, so a failed
// generator run shows up in the expectations of the caller.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Pair {
    std::vector<uint8_t> mdat;
    std::vector<uint8_t> smpl;
};

// Runs make_tfmx.py with the given options; returns the song file and its samples.
Pair make_tfmx(const std::string& options) {
    // Static, so the directory is made once, lasts through all tests and is removed when the
    // process exits.
    static ScratchDir scratch;
    // Numbers the pairs, so each call writes files of its own.
    static int n = 0;
    fs::create_directories(scratch.path);
    fs::path out = scratch.path / ("mdat.t" + std::to_string(n++));
    // The options pass through the shell as they are: a value with spaces, such as a pattern of
    // several longs, needs its own quotes inside the string.
    std::string cmd = "python3 " VORLO_SOURCE_DIR "/scripts/make_tfmx.py " + options + " '" + out.string() + "'";
    // A failed run does not stop the function, which has to return a Pair; the command in the
    // message tells which options were refused.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    // Dropping the five characters "mdat." leaves the common suffix: mdat.t3 belongs with smpl.t3.
    fs::path smpl = out.parent_path() / ("smpl." + out.filename().string().substr(5));
    return {slurp(out), slurp(smpl)};
}

// One voice: the macro given (hex longs) played by a note on voice 0 of pattern 0. The note is
// 0x98 (C, period 428) with relative volume 15 and waits 0xFF pattern steps; the song ends
// after that at trackstep line 1.
std::string one_note(const std::string& macro, const std::string& pattern_tail = "F3FF0000 F0000000",
                     const std::string& note = "9800F0FF") {
    // The macro comes last and becomes macro 0, so a caller can append further options to the
    // result; a " --macro" added there becomes macro 1. In the note 9800F0FF the bytes are the
    // note, the macro, relative volume F with voice 0, and the wait.
    return "--song 0,1,0 --step 0000 --step 'EFFE 0001 0000 0000' --pattern '" + note + " " +
           pattern_tail + "' --macro '" + macro + "'";
}

// A song pair loaded into the core and started.
struct Song {
    // Held as a member because the core is given pointers into these bytes; they have to outlive
    // the ticks.
    Pair files;
    // The core has one global state, so building a Song replaces whatever was loaded before, even
    // while an earlier Song still exists.
    explicit Song(const std::string& options, int song = 0) : files(make_tfmx(options)) {
        g_smpl = reinterpret_cast<const int8_t*>(files.smpl.data());
        g_smpl_len = uint32_t(files.smpl.size());
        tfmx_sid_memory(g_sid);
        EXPECT_EQ(tfmx_init(files.mdat.data(), uint32_t(files.mdat.size()), g_smpl, g_smpl_len), 0) << options;
        // Cleared between init and start: calls made while loading are dropped, while those of
        // tfmx_start, such as the first timer latch, stay countable.
        g_events.clear();
        tfmx_start(song);
    }
    // The sample bytes go away with this object, so the bounds check must not compare against them
    // any longer.
    ~Song() { g_smpl = nullptr; }
    tfmx_status status() const {
        tfmx_status s;
        tfmx_get_status(&s);
        return s;
    }
    // Runs n ticks and keeps the status after each: element 0 is the state after the first tick of
    // this call, not of the song.
    std::vector<tfmx_status> ticks(int n) {
        std::vector<tfmx_status> out;
        for (int i = 0; i < n; i++) {
            tfmx_tick();
            out.push_back(status());
        }
        return out;
    }
    // The default of -2 matches every voice; -1 could not serve for that, since the timer and end
    // events use it as their voice.
    int count(const std::string& what, int voice = -2) const {
        int k = 0;
        for (const HwEvent& e : g_events)
            if (e.what == what && (voice == -2 || e.voice == voice)) k++;
        return k;
    }
    // The sample location voice v had when its DMA last started.
    const int8_t* sample_at_dma_start(int v) const {
        // Walks the events in order, remembering the newest location and copying it at each DMA
        // start. A location set after the last start does not count, and the result is null if the
        // voice was not started.
        const int8_t* at = nullptr;
        const int8_t* started = nullptr;
        for (const HwEvent& e : g_events) {
            if (e.voice != v) continue;
            if (e.what == "sample") at = e.data;
            if (e.what == "dma" && e.value == 1) started = at;
        }
        return started;
    }
    // Searches from the newest event back; null if there is none. The pointer goes into g_events
    // and is invalid once another event is recorded, so use it before the next tick.
    const HwEvent* last(const std::string& what, int voice) const {
        for (auto it = g_events.rbegin(); it != g_events.rend(); ++it)
            if (it->what == what && it->voice == voice) return &*it;
        return nullptr;
    }
};

// Picks one voice out of the snapshots, so that a whole curve over time compares with a literal
// list in one expectation.
std::vector<int> volumes(const std::vector<tfmx_status>& s, int v) {
    std::vector<int> out;
    for (const tfmx_status& x : s) out.push_back(x.volume[v]);
    return out;
}

std::vector<int> periods(const std::vector<tfmx_status>& s, int v) {
    std::vector<int> out;
    for (const tfmx_status& x : s) out.push_back(x.period[v]);
    return out;
}

TEST(TfmxCoreIdentify, HeaderFormsAndOtherFiles) {
    struct Case { const char* id; int result; };
    const Case cases[] = {
        {"TFMX-SONG ", 0}, {"TFMX_SONG ", 0}, {"tfmxsong", 0}, {"TFMX ", 0},
        {"TFMX-SONX ", -1}, {"MMD0", -1}, {"TFHD", -1},
    };
    for (const Case& c : cases) {
        // The whole demo song is built with the other identifier, so the result depends on the
        // header text and not on a missing body.
        Pair p = make_tfmx(std::string("--demo --id '") + c.id + "'");
        EXPECT_EQ(tfmx_identify(p.mdat.data(), uint32_t(p.mdat.size())), c.result) << c.id;
    }
    Pair p = make_tfmx("--demo");
    // One byte less than the 0x200 bytes of the header, with an otherwise valid song.
    EXPECT_EQ(tfmx_identify(p.mdat.data(), 0x1FF), -1) << "shorter than the header";
    EXPECT_EQ(tfmx_identify(nullptr, 0), -1);
}

TEST(TfmxCoreSongs, SongTableEntriesThatPlay) {
    // entry 0: lines 0-1; 1: a copy of 0 (left out); 2: empty entry 0,0 (left out);
    // 3: lines 2-2; 4: end before start (left out); 5: past the trackstep (left out);
    // 6: a line naming a pattern the file does not have (left out)
    std::string steps = "--step 0000 --step 'EFFE 0001 0000 0000' --step 0000 --step 0500";
    Song s("--song 0,1,0 --song 0,1,0 --song 0,0,0 --song 2,2,3 --song 2,1,0 --song 2,9,0 --song 3,3,0 " + steps +
           " --pattern '9800F003 F0000000' --macro '07000000'");
    EXPECT_EQ(tfmx_song_count(), 2);
    tfmx_start(1);
    EXPECT_EQ(s.status().trackstep, 2);
    EXPECT_EQ(s.status().speed, 3);
}

// The title is expected without the spaces around it. The three Songs exist side by side, and each
// query answers for the one built last.
TEST(TfmxCoreSongs, TextAndKind) {
    Song s("--demo --text '  Turrican   '");
    EXPECT_STREQ(tfmx_title(), "Turrican");
    EXPECT_EQ(tfmx_kind(), TFMX_KIND_15);
    Song pro(one_note("1A000000 07000000"));
    EXPECT_EQ(tfmx_kind(), TFMX_KIND_PRO) << "a command of TFMX Pro";
    Song seven("--seven");
    EXPECT_EQ(tfmx_kind(), TFMX_KIND_7V);
}

TEST(TfmxCoreSongs, DamagedFilesAreRefusedOrPlayInsideTheFile) {
    for (const char* o : {"--demo", "--seven", "--demo --unpacked"}) {
        Pair p = make_tfmx(o);
        // Cuts the file at every length through the header and a little beyond, then at every
        // third byte to keep the run time down.
        for (uint32_t cut = 0; cut <= p.mdat.size(); cut += (cut < 0x220 ? 1 : 3)) {
            // an exact-size copy: reading past its end is caught by the sanitizers
            std::vector<uint8_t> part(p.mdat.begin(), p.mdat.begin() + cut);
            // The empty cut is passed as a null pointer, since data() of an empty vector may be
            // either null or not.
            const uint8_t* data = part.empty() ? nullptr : part.data();
            g_smpl = reinterpret_cast<const int8_t*>(p.smpl.data());
            g_smpl_len = uint32_t(p.smpl.size());
            // Refusing a cut file is a valid outcome. One that is accepted has to play: every song
            // runs 300 ticks, with the sanitizers watching the song data and tfmx_hw_sample
            // watching the sample ranges.
            if (tfmx_init(data, cut, g_smpl, g_smpl_len) != 0) continue;
            for (int song = 0; song < tfmx_song_count(); song++) {
                tfmx_start(song);
                for (int t = 0; t < 300; t++) tfmx_tick();
            }
        }
        // offsets of the tables out of range
        for (uint32_t at : {0x1D0u, 0x1D4u, 0x1D8u}) {
            std::vector<uint8_t> bad = p.mdat;
            // Overwrites the top byte of a big-endian offset, which then points to 0x7F000000 or
            // beyond, far past the end of the file.
            bad[at] = 0x7F;
            EXPECT_EQ(tfmx_init(bad.data(), uint32_t(bad.size()), g_smpl, g_smpl_len), 1) << o << " offset at " << at;
        }
    }
    // The sample vector it pointed into is gone after the loop.
    g_smpl = nullptr;
}

TEST(TfmxCoreNotes, NoteStartsTheMacroWhichStartsTheSample) {
    // off; begin 4; 0x100 words; volume 15 * 3 + 16 = 61; note; on; wait 3; stop
    Song s(one_note("00000000 02000004 03000100 0D000010 08000000 01000000 04000003 07000000"));
    s.ticks(1);  // the pattern starts the note; its macro begins in the next tick
    // In t[0] the macro runs from the off to the note, which ends the tick; t[1] goes on with the
    // DMA start and reads the wait.
    std::vector<tfmx_status> t = s.ticks(8);
    EXPECT_EQ(t[0].dma[0], 0) << "DMA off, the macro waits a tick";
    EXPECT_EQ(t[1].dma[0], 1);
    EXPECT_EQ(t[1].period[0], 428);
    EXPECT_EQ(t[1].volume[0], 61);
    // The step is that of the command to be read next: counted from 0 the wait is command 6, so 7
    // is shown while it holds.
    EXPECT_EQ(t[1].macro_step[0], 7) << "at the wait";
    EXPECT_EQ(t[4].macro_step[0], 7);
    EXPECT_EQ(t[5].macro_step[0], 8) << "the wait of 3 holds the macro for three ticks more";
    const HwEvent* e = s.last("sample", 0);
    // An assertion that leaves the test, because the lines after it use the pointer.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->data, g_smpl + 4);
    EXPECT_EQ(e->value, 0x100u);
}

}  // namespace

namespace {

// The start of the macros below: off (the program goes on), sample at 4 of 0x100 words,
// volume 15 * 3 + 16 = 61.
const std::string kStart = "00000000 02000004 03000100 0D000010 ";

struct CommandCase {
    const char* name;
    std::string options;
    int ticks;
    // A plain function pointer, so the lambdas of the tables cannot capture anything; they see the
    // Song, the snapshots and the global events.
    void (*check)(Song& s, const std::vector<tfmx_status>& t);
};


// Runs each case: the lead ticks first (1: the tick in which the pattern starts the note,
// whose macro begins in the next tick), then the ticks the case looks at.
template <size_t N>
void run_cases(const CommandCase (&cases)[N], int lead) {
    // Each case gets its own Song, so no state of the core is carried from one case into the next,
    // and a failed case does not keep the later ones from running.
    for (const CommandCase& c : cases) {
        SCOPED_TRACE(c.name);
        Song s(c.options);
        s.ticks(lead);
        // The events are not cleared after the lead ticks: counts in a check cover the whole song
        // from its start, while t begins after the lead.
        std::vector<tfmx_status> t = s.ticks(c.ticks);
        c.check(s, t);
    }
}

// Built at start-up in order of definition, so kStart has to stay above. t[0] is the tick in which
// macro 0 begins; an 08 or 04 ends the tick, and what follows it shows from t[1]. Step numbers
// count the longs of a macro from 0: in the loop case 05020001 goes back to step 1 twice, so
// 12000001 runs three times and the length is 0x10 + 3 = 19 words.
const CommandCase kMacroCases[] = {
    {"01 DMA on, 08 note", one_note(kStart + "08000000 01000000 07000000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[1].dma[0], 1);
         EXPECT_EQ(t[1].period[0], 428);
     }},
    {"08 note transposed and fine-tuned", one_note(kStart + "08020080 01000000 07000000"), 2,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[1].period[0], 381 * 3 / 2); }},
    {"09 note set", one_note(kStart + "091E0000 07000000"), 2,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[1].period[0], 303); }},
    {"17 period set", one_note(kStart + "17000100 07000000"), 2,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[1].period[0], 256); }},
    {"0D volume added, 0E volume set", one_note(kStart + "08000000 0E000020 07000000"), 2,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].volume[0], 61);
         EXPECT_EQ(t[1].volume[0], 32);
     }},
    {"0F envelope: 2 every second tick down to 0x30", one_note(kStart + "08000000 0F020130 07000000"), 12,
     [](Song&, const std::vector<tfmx_status>& t) {
         // The note ends t[0], the envelope is read in t[1] and first takes 2 off in t[2], then
         // again every second tick.
         EXPECT_EQ(volumes(t, 0), (std::vector<int>{61, 61, 59, 59, 57, 57, 55, 55, 53, 53, 51, 51}));
     }},
    {"0C vibrato: a triangle of period 8 from the rising zero, in 2048ths of the period",
     one_note(kStart + "08000000 0C040020 07000000"), 9,
     [](Song&, const std::vector<tfmx_status>& t) {
         // The swing grows by 0x20 a tick: 428 * (2048 + 32) / 2048 = 434, then with 64 it is 441.
         // It rises for two ticks, half the 4 given, and from there turns every four ticks.
         EXPECT_EQ(periods(t, 0), (std::vector<int>{428, 434, 441, 434, 428, 421, 414, 421, 428})) << "08 ends the tick";
     }},
    {"0A clears the effects", one_note(kStart + "08000000 0C040002 0A000000 07000000"), 4,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(periods(t, 0), (std::vector<int>{428, 428, 428, 428})); }},
    {"0B portamento to the next note", one_note(kStart + "08000000 04000000 0B010008 08020000 07000000"), 10,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[1].period[0], 428);
         EXPECT_LT(t[2].period[0], 428);
         EXPECT_GT(t[2].period[0], 381);
         // The slide from 428 to 381 must not overshoot its target; 0 stands for a period not set
         // yet.
         for (const tfmx_status& x : t) EXPECT_TRUE(x.period[0] == 0 || x.period[0] >= 381);
         EXPECT_EQ(t[9].period[0], 381);
     }},
    {"05 loop: the section plays count + 1 times", one_note("03000010 12000001 05020001 07000000"), 1,
     [](Song& s, const std::vector<tfmx_status>&) { EXPECT_EQ(s.last("sample", 0)->value, 19u); }},
    {"06 jump into another macro", one_note("06010001") + " --macro '0E000011 0E000012 07000000'", 1,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[0].volume[0], 0x12); }},
    {"15 gosub, 16 return, 20 signal", one_note("15010000 0E000022 07000000") + " --macro '20010055 16000000'", 1,
     [](Song&, const std::vector<tfmx_status>& t) {
         // Macro 1 sets signal 1 and returns to the command after the gosub, all within one tick,
         // so both values show in t[0].
         EXPECT_EQ(t[0].signal[1], 0x55);
         EXPECT_EQ(t[0].volume[0], 0x22);
     }},
    {"1C split key: note below the key jumps", one_note("1C200003 0E000010 07000000 0E000020 07000000"), 1,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[0].volume[0], 0x20); }},
    {"1D split volume: volume below jumps", one_note("0E000010 1D200004 0E000030 07000000 0E000020 07000000"), 1,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[0].volume[0], 0x20); }},
    {"1E volume and note", one_note("1E02FE10 07000000"), 1,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].volume[0], 61);
         // The 02 transposes the played note by two semitones, from 428 to 381.
         EXPECT_EQ(t[0].period[0], 381);
     }},
    {"21 plays a macro on another voice", one_note("21010100 07000000") + " --macro '0E000033 07000000'", 1,
     [](Song&, const std::vector<tfmx_status>& t) {
         // The macro started on voice 1 has already run in the tick of the command that started
         // it.
         EXPECT_EQ(t[0].volume[1], 0x33);
         EXPECT_EQ(t[0].macro[1], 1);
     }},
    {"14 waits for the key up of pattern command F5", one_note("14000000 0E000020 07000000", "F5000000 F3FF0000 F0000000", "9800F002"), 5,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(volumes(t, 0), (std::vector<int>{0, 0, 0, 32, 32})); }},
    {"10 loops until key up", one_note("12000001 10000000 0E000020 07000000", "F5000000 F3FF0000 F0000000", "9800F002"), 5,
     [](Song& s, const std::vector<tfmx_status>& t) {
         // The note with wait 2 holds the pattern for three steps, so F5 is read in the tick of
         // t[2], after the macro had its turn; the macro sees the key up in t[3].
         EXPECT_EQ(volumes(t, 0), (std::vector<int>{0, 0, 0, 32, 32}));
         // Command 12 sets the sample length on each pass, and each setting is recorded, so the
         // events count the passes.
         EXPECT_GT(s.count("sample", 0), 3) << "the loop ran in each tick before";
     }},
    {"13 with 0: DMA off at once, effects kept", one_note("08000000 01000000 0C040020 04000000 13000000 07000000"), 4,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[1].dma[0], 1);
         EXPECT_EQ(t[2].dma[0], 0);
         EXPECT_NE(t[3].period[0], t[2].period[0]) << "the vibrato runs on";
     }},
    {"00 with a nonzero byte: off as the next tick begins, the macro goes on",
     one_note("01000000 04000000 00010000 0E000020 07000000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) {
         // t[0] starts the DMA and waits. The 00 read in t[1] leaves it on and lets the volume be
         // set in the same tick; the off shows in t[2].
         EXPECT_EQ(t[0].dma[0], 1);
         EXPECT_EQ(t[1].dma[0], 1);
         EXPECT_EQ(t[1].volume[0], 32);
         EXPECT_EQ(t[2].dma[0], 0);
     }},
    {"01 starts DMA when the tick's work is done: the sample set after it plays",
     one_note("02000004 03000100 01000000 02000044 03000010 07000000"), 1,
     [](Song& s, const std::vector<tfmx_status>&) {
         // Command 01 just marks the voice. The start comes after the macro has stopped, when 0x44
         // has replaced 4.
         EXPECT_EQ(s.sample_at_dma_start(0), g_smpl + 0x44);
     }},
    {"00 with a nonzero byte starts a marked DMA at once, with the sample set so far",
     one_note("02000004 03000100 01000000 00010000 02000044 03000010 07000000"), 1,
     [](Song& s, const std::vector<tfmx_status>&) {
         // Here the release carries out the marked start before the macro moves on, so 4 is what
         // starts and 0x44 comes too late for it.
         EXPECT_EQ(s.sample_at_dma_start(0), g_smpl + 4);
     }},
    {"00 with a nonzero byte: the sound ends with its loop, what is set meanwhile plays at the next start",
     one_note("02000004 03000100 01000000 04000000 00010000 02000044 03000010 04000000 01000000 07000000"), 3,
     [](Song& s, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[2].dma[0], 1);
         EXPECT_EQ(s.sample_at_dma_start(0), g_smpl + 0x44);
         // Counts one-word samples that lie elsewhere than at the start of the file, where the
         // one-shot command 19 puts its silence.
         int silent_word_latched = 0;
         for (const HwEvent& e : g_events)
             if (e.what == "sample" && e.voice == 0 && e.value == 1 && e.data != g_smpl) silent_word_latched++;
         EXPECT_EQ(silent_word_latched, 1) << "the silent word follows the loop that plays out";
     }},
    {"00 with 0 after 01: the marked start still happens", one_note("02000004 03000100 01000000 00000000 07000000"), 2,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[1].dma[0], 1); }},
    {"18 sample loop, 19 one-shot", one_note("02000004 03000100 18000040 07000000"), 1,
     [](Song& s, const std::vector<tfmx_status>&) {
         // The loop start moves by 0x40 bytes from 4 to 0x44, and the length shrinks by the same
         // 0x20 words, from 0x100 to 0xE0, so the end stays put.
         EXPECT_EQ(s.last("sample", 0)->data, g_smpl + 0x44);
         EXPECT_EQ(s.last("sample", 0)->value, 0xE0u);
     }},
    {"19 one-shot: the silent start of the sample file", one_note("02000004 03000100 19000000 07000000"), 1,
     [](Song& s, const std::vector<tfmx_status>&) {
         EXPECT_EQ(s.last("sample", 0)->data, g_smpl);
         EXPECT_EQ(s.last("sample", 0)->value, 1u);
     }},
    {"19 one-shot ends a running sweep of the start", one_note("02000004 11020010 04000001 19000000 07000000"), 6,
     [](Song& s, const std::vector<tfmx_status>&) {
         // The sweep would set a new start in each of the later ticks; that the last sample is
         // still the silent one shows it has ended.
         EXPECT_EQ(s.last("sample", 0)->data, g_smpl);
         EXPECT_EQ(s.last("sample", 0)->value, 1u);
     }},
    {"11 sample start added once, and swept", one_note("02000004 11000010 07000000") , 1,
     [](Song& s, const std::vector<tfmx_status>&) { EXPECT_EQ(s.last("sample", 0)->data, g_smpl + 0x14); }},
    {"11 sweep: a step at once, then one a tick, turning after its time", one_note("02000004 11020010 07000000"), 3,
     [](Song&, const std::vector<tfmx_status>&) {
         // 0x04 comes from command 02 and 0x14 from the step that command 11 makes at once; the
         // other three are the sweep in the three ticks, the last one already going back.
         std::vector<long> starts;
         for (const HwEvent& e : g_events)
             if (e.what == "sample" && e.voice == 0) starts.push_back(long(e.data - g_smpl));
         EXPECT_EQ(starts, (std::vector<long>{0x04, 0x14, 0x24, 0x34, 0x24}));
     }},
    {"1A waits for the sample to play", one_note("02000004 03001000 17000100 01000000 1A000000 0E000020 07000000"), 60,
     [](Song&, const std::vector<tfmx_status>& t) {
         // 0x1000 words at period 256: 2097152 clocks, 29.6 ticks of 70935
         EXPECT_EQ(t[28].volume[0], 0);
         // Ticks 28 and 31 leave a margin on both sides of the computed 29.6.
         EXPECT_EQ(t[31].volume[0], 32);
     }},
};

TEST(TfmxCoreCommands, MacroCommands) { run_cases(kMacroCases, 1); }

// The synthesised waveform of voice 0 as it stands: its first n bytes, in hexadecimal.
std::string sid_buffer(int n) {
    std::string out;
    char hex[4];
    for (int i = 0; i < n; i++) {
        // Without the cast a byte of 0x80 or more would be widened with its sign and print as
        // eight digits, of which the buffer keeps three.
        std::snprintf(hex, sizeof hex, "%02x", uint8_t(g_sid[i]));
        out += hex;
    }
    return out;
}

// The source waveform of the synthesis: eight bytes 01..08 at 0x100 of the sample file, played
// through a buffer of 16 bytes with the source mask 7.
std::string sid_note(const std::string& commands) {
    // Macro 0 sets the source to 0x100 and the buffer to 0x10 bytes with mask 7, then runs the
    // commands under test before it starts the DMA.
    return one_note("22000100 23100007 " + commands + " 01000000 07000000") + " --sample-at 0x100=0102030405060708";
}

// Each case: the buffer after every tick from the one in which the macro starts.
struct SidCase {
    const char* name;
    std::string options;
    std::vector<std::string> buffers;
};

// The position moves by the step before each byte is read, and the mask wraps it. With step 0x100
// the first byte is source byte 1, which is 02, and the eighth is 8 & 7 = 0, which is 01. With
// 0x80 the positions are 0.5, 1, 1.5, giving 01 02 02. After 29 01 the step is gone, the position
// stays at 0 and the whole buffer is 01.
const SidCase kSidCases[] = {
    {"24 a step of half a source byte; 23 plays the buffer", sid_note("24000080"),
     {"01020203030404050506060707080801"}},
    {"25 moves the step by rate/256 each tick after the first", sid_note("24000100 25004000"),
     {"02030405060708010203040506070801", "02030406070801030405060801020305",
      "02040507080203050608010304060701"}},
    {"25 with a time turns the direction round", sid_note("24000100 25014000"),
     {"02030405060708010203040506070801", "02030406070801030405060801020305",
      "02030405060708010203040506070801"}},
    {"26 accelerates the step after every byte", sid_note("24000100 26001000"),
     {"02030405060801030406080103050701"}},
    {"27 moves the acceleration each tick", sid_note("24000100 27001000"),
     {"02030405060708010203040506070801", "02030405060801030406080103050701"}},
    {"29 keeps the buffer; its settings stay for the next 22", sid_note("24000100 04000001 29000000 24000080 04000001 22000100"),
     {"02030405060708010203040506070801", "02030405060708010203040506070801",
      "02030405060708010203040506070801", "02030405060708010203040506070801",
      "01020203030404050506060707080801"}},
    {"29 01 forgets the settings", sid_note("24000100 04000001 29010000 22000100 23100007"),
     {"02030405060708010203040506070801", "02030405060708010203040506070801",
      "01010101010101010101010101010101"}},
};

TEST(TfmxCoreCommands, SynthesisedWaveform) {
    for (const SidCase& c : kSidCases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left, so an unwritten buffer cannot pass for a right one.
        std::memset(g_sid, 0, sizeof g_sid);
        Song s(c.options);
        // The lead tick, in which the pattern starts the note; buffers[0] belongs to the next one.
        s.ticks(1);
        for (size_t i = 0; i < c.buffers.size(); i++) {
            s.ticks(1);
            EXPECT_EQ(sid_buffer(16), c.buffers[i]) << "tick " << i;
        }
        const HwEvent* e = s.last("sample", 0);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->data, g_sid);
        // 16 bytes are 8 words.
        EXPECT_EQ(e->value, 8u);
    }
}

// A pattern on track 0 at one step a tick; macro 0 starts the sample, macro 1 sets volume 0x20.
std::string pattern_song(const std::string& pattern, const std::string& more = "") {
    // The extra options stand before the macros, so a pattern added there becomes pattern 1 while
    // the macro numbers stay 0 and 1. Macro 0 adds nothing to the volume, which is then three
    // times the relative volume: 45 for F, 30 for A.
    return "--song 0,1,0 --step 0000 --step 'EFFE 0001 0000 0000' --pattern '" + pattern + "' " + more +
           " --macro '02000004 03000100 0D000000 08000000 01000000 07000000' --macro '0E000020 07000000'";
}

// The pattern's first step falls in the lead tick, so t[0] shows the macros it started, and a
// command read in step n shows its notes in t[n].
const CommandCase kPatternCases[] = {
    {"note: macro, relative volume, voice, wait", pattern_song("9800A201 9A00A301 F4000000"), 4,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].volume[2], 30);
         EXPECT_EQ(t[0].period[2], 428);
         EXPECT_EQ(t[1].volume[3], 0) << "the note waits one step more";
         // The first note waits 1 + 1 steps, so the second is read in step 2 and its macro runs in
         // t[2].
         EXPECT_EQ(t[2].volume[3], 30);
     }},
    {"note below 0x80: detune, no wait", pattern_song("1800F010 1A00F100 F4000000"), 1,
     [](Song&, const std::vector<tfmx_status>& t) {
         // The last byte is a detune in 256ths of the period: 428 * 272 / 256 = 454. As there is
         // no wait, the next note starts in the same step.
         EXPECT_EQ(t[0].period[0], 428 * (256 + 16) / 256);
         EXPECT_EQ(t[0].period[1], 381);
     }},
    {"C0-EF: portamento to the note from the next tick, every speed (the macro byte) ticks",
     pattern_song("9800F000 DA02F008 F4000000"), 12,
     [](Song&, const std::vector<tfmx_status>& t) {
         // Each step takes off period * 8 / 256, rounded down: 428 - 13 = 415, 415 - 12 = 403, 403
         // - 12 = 391. The next would be 379, past the target, so it is held at 381.
         EXPECT_EQ(periods(t, 0), (std::vector<int>{428, 415, 415, 403, 403, 391, 391, 381, 381, 381, 381, 381}));
     }},
    {"C0-EF with speed 0: a step every 256 ticks", pattern_song("9800F000 DA00F008 F4000000"), 10,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[1].period[0], 415);
         EXPECT_EQ(t[9].period[0], 415);
     }},
    {"F0 ends the pattern and moves the trackstep on", pattern_song("9800F000 F0000000"), 1,
     [](Song& s, const std::vector<tfmx_status>&) { EXPECT_EQ(s.count("end"), 1) << "past the song's last line"; }},
    {"F1 loop: the block plays count + 1 times", pattern_song("9800F001 F1010000 F4000000"), 6,
     [](Song& s, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(s.count("sample", 0), 4) << "two notes: the macro set begin and length twice";
         // 0xFF is what the status shows for a track that is off.
         EXPECT_EQ(t[5].track_pattern[0], 0xFF);
     }},
    {"F2 jump into another pattern", pattern_song("F2010001", "--pattern 'F4000000 9A00F000 F4000000'"), 1,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[0].period[0], 381); }},
    {"F8 gosub, F9 return", pattern_song("F8010000 9A00F100 F4000000", "--pattern '9800F000 F9000000'"), 3,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].period[0], 428);
         // The return goes to the long after the gosub, so the note on voice 1 follows one step
         // after the one from pattern 1.
         EXPECT_EQ(t[1].period[1], 381);
     }},
    {"F3 waits count + 1 steps", pattern_song("F3020000 9800F000 F4000000"), 4,
     [](Song&, const std::vector<tfmx_status>& t) {
         // The wait of 2 covers steps 0 to 2; the note is read in step 3 and its macro runs in
         // t[3].
         EXPECT_EQ(t[2].period[0], 0);
         EXPECT_EQ(t[3].period[0], 428);
     }},
    {"F4 stops the track", pattern_song("F4000000 9800F000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[2].track_pattern[0], 0xFF);
         EXPECT_EQ(t[2].period[0], 0);
     }},
    {"F6 vibrato on a voice", pattern_song("9800F000 F6040020 F4000000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[0].period[0], 434); }},
    {"F7 envelope on a voice", pattern_song("9800F000 F7020000 F4000000"), 4,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(volumes(t, 0), (std::vector<int>{45, 45, 43, 43})) << "2 every second tick, a tick later than a macro's"; }},
    {"FA fades the master volume by 1 every speed quarter ticks", pattern_song("9800F000 FA030028 F4000000"), 6,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].master_volume, 64);
         EXPECT_EQ(t[1].master_volume, 63);
         EXPECT_EQ(t[2].master_volume, 62);
         // The quarters left over add up: 4 give one step with 1 left, 5 one with 2 left, 6 two
         // with none left, and then it begins again, so t[4] has 59.
         EXPECT_EQ(t[3].master_volume, 60) << "4 quarters a tick at speed 3: +1, +1, +2";
         EXPECT_EQ(t[4].volume[0], 45 * 59 / 64);
     }},
    {"FB starts a pattern on another track", pattern_song("FB010105 F4000000", "--pattern '9800F100 F4000000'"), 2,
     [](Song&, const std::vector<tfmx_status>& t) {
         // Track 1 is worked after track 0, so it picks the pattern up in the step that started
         // it; note 0x18 + 5 gives 320.
         EXPECT_EQ(t[0].period[1], 320) << "transposed by 5, in the same step: a later track";
     }},
    {"FC portamento on a voice", pattern_song("9800F000 FC010008 F4000000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[1].period[0], 428); }},
    {"FD locks a voice against notes", pattern_song("FD000010 9800F000 F4000000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[2].period[0], 0); }},
    {"FE and FF", pattern_song("FF000000 9800F000 FE000000 9A00F000"), 3,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].period[0], 428);
         EXPECT_EQ(t[2].period[0], 428);
         // FF passes without taking a step, and FE ends the track before the second note is
         // reached.
         EXPECT_EQ(t[2].track_pattern[0], 0xFF);
     }},
};

TEST(TfmxCoreCommands, PatternCommands) { run_cases(kPatternCases, 1); }

// Trackstep lines given; pattern 0 plays a note and waits 3 steps, pattern 1 ends at once.
std::string trackstep_song(const std::string& song, const std::string& steps) {
    // The note with wait 3 takes four steps, so at one step a tick a line with pattern 0 lasts
    // four ticks.
    return "--song " + song + " " + steps +
           " --pattern '9800F003 F0000000' --pattern 'F0000000' --macro '0E000020 08000000 07000000'";
}

// Run without lead ticks: t[0] is the song's first tick, in which the first line is read and its
// notes start, and their macros follow in t[1].
const CommandCase kTrackstepCases[] = {
    {"lines follow each other; the wrap is the song's end", trackstep_song("0,1,0", "--step 0000 --step 0005"), 10,
     [](Song& s, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].trackstep, 0);
         EXPECT_EQ(t[4].trackstep, 1);
         EXPECT_EQ(t[5].period[0], 320) << "transposed by 5, its macro a tick later";
         EXPECT_EQ(s.count("end"), 1);
     }},
    {"EFFE0000 stops the song", trackstep_song("0,1,0", "--step 0000 --step 'EFFE 0000'"), 6,
     [](Song& s, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[5].stopped, 1);
         EXPECT_EQ(s.count("end"), 1);
     }},
    {"EFFE0001 loops count times, then goes on", trackstep_song("0,2,0", "--step 0000 --step 'EFFE 0001 0000 0002' --step 0000"), 40,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[4 * 3 - 1].trackstep, 0) << "the third time";
         EXPECT_EQ(t[4 * 3].trackstep, 2);
     }},
    {"EFFE0001 with count 0 loops for ever: the song's end", trackstep_song("0,2,0", "--step 0000 --step 'EFFE 0001 0000 0000' --step 0000"), 20,
     [](Song& s, const std::vector<tfmx_status>&) { EXPECT_EQ(s.count("end"), 4) << "in the ticks 4, 8, 12 and 16"; }},
    {"every track off or looping for ever: the end, once, in the step after",
     "--song 0,0,0 --step '0000 0100' --pattern '9800F001 F4000000' --pattern '9A00F100 F1000000' --macro '07000000'", 8,
     [](Song& s, const std::vector<tfmx_status>& t) {
         // Track 0 meets its F4 in step 2, while track 1 has been repeating with F1 of count 0;
         // from then on nothing new can come, and the step after reports it.
         EXPECT_EQ(t[2].ended, 0);
         EXPECT_EQ(t[3].ended, 1);
         EXPECT_EQ(s.count("end"), 1);
     }},
    {"EFFE0003: the seven-voice share sets 12500 / (100 + x) beats per minute",
     trackstep_song("0,3,0", "--step 'EFFE 0003 FF00 00EE' --step 'EFFE 0003 FF00 0018' --step 'EFFE 0003 FF00 0080' --step 0000"), 1,
     [](Song&, const std::vector<tfmx_status>& t) {
         std::vector<uint32_t> latches;
         for (const HwEvent& e : g_events)
             if (e.what == "timer") latches.push_back(e.value);
         // the song's 50 Hz, then x = -18 (152 BPM), 24 (100 BPM), -128 held at -32 (183 BPM)
         EXPECT_EQ(latches, (std::vector<uint32_t>{14187, 1773447 / 152, 1773447 / 100, 1773447 / 183}));
         EXPECT_EQ(t[0].cia_latch, 1773447 / 183);
     }},
    {"EFFE0002 sets speed and tempo", trackstep_song("0,1,0", "--step 'EFFE 0002 0003 007D' --step 0000"), 1,
     [](Song& s, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[0].speed, 3);
         EXPECT_EQ(t[0].cia_latch, 1773447 / 125);
         // One latch comes from the start of the song, one from the command.
         EXPECT_EQ(s.count("timer"), 2);
     }},
    {"EFFE0004 fades the master volume", trackstep_song("0,1,0", "--step 'EFFE 0004 0002 0000' --step 0000"), 9,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[8].master_volume, 46) << "2 a tick at speed 2, nine ticks"; }},
    {"80 keeps the running pattern, FF switches the track off, FE stops a voice",
     trackstep_song("0,1,0", "--step '0000 0000' --step '8000 FE00'"), 6,
     [](Song&, const std::vector<tfmx_status>& t) {
         EXPECT_EQ(t[4].track_pattern[0], 0);
         EXPECT_EQ(t[4].track_pattern[1], 0xFF);
         EXPECT_EQ(t[4].dma[0], 0);
     }},
    {"tempo of the song table: speed, or beats per minute", trackstep_song("0,1,150", "--step 0000 --step 0000"), 1,
     [](Song&, const std::vector<tfmx_status>& t) { EXPECT_EQ(t[0].cia_latch, 1773447 / 150); }},
};

// No lead here, because the first tick itself is under test: it carries out the command lines.
TEST(TfmxCoreCommands, TrackstepCommands) { run_cases(kTrackstepCases, 0); }

}  // namespace
