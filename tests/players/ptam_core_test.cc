// Tests of Startrekker's AM synthesis compiled for the host: the envelope, waves and periods
// of the core tick by tick, the companion's parser on whole, damaged and cut files, and the
// sounds played through the ProTracker replay on modules written by scripts/make_stam.py.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/test_dir.h"

extern "C" {
#include "ptam.h"
#include "ptreplay.h"
}

namespace {

namespace fs = std::filesystem;

// What the replay last wrote to each Paula channel.
struct Paula {
    // Each entry keeps its value until the next write to that register, so a test can read a
    // channel after a tick that wrote nothing to it. The values also survive from one test to the
    // next, because nothing resets them.
    const int8_t* location[4] = {};
    uint16_t length[4] = {}, period[4] = {}, volume[4] = {};
} g_paula;

}  // namespace

extern "C" {
// The replay core calls these by their C names, so they need C linkage. The calls with empty
// bodies still have to exist for the link; the tests here look at the four channel registers
// alone.
void pt_hw_dmacon(uint16_t) {}
void pt_hw_location(int ch, const int8_t* d) { g_paula.location[ch] = d; }
void pt_hw_length(int ch, uint16_t w) { g_paula.length[ch] = w; }
void pt_hw_period(int ch, uint16_t p) { g_paula.period[ch] = p; }
void pt_hw_volume(int ch, uint16_t v) { g_paula.volume[ch] = v; }
void pt_hw_filter(int) {}
void pt_hw_tempo(uint16_t) {}
void pt_hw_timer(uint16_t) {}
void pt_hw_song_end(void) {}
}

namespace {

// The arguments follow the order of a companion block's words, with the unused word before rs left
// out. Wave, octave, fall and vibrato stay 0 from the value initialization, so a test that needs
// them sets them before am_start.
am_instrument make(int16_t l0, int16_t a1l, int16_t a1s, int16_t a2l, int16_t a2s, int16_t sl, int16_t ds,
                   int16_t st, int16_t rs) {
    am_instrument s{};
    s.used = 1;
    s.l0 = l0; s.a1l = a1l; s.a1s = a1s; s.a2l = a2l; s.a2s = a2s;
    s.sl = sl; s.ds = ds; s.st = st; s.rs = rs;
    return s;
}

TEST(AmCore, EnvelopeLevelsTickByTick) {
    // levels holds one envelope level for each tick, starting with the first am_step. In the first
    // case the decay reaches 64 on tick 6, three more ticks at 64 follow for st = 2, and the
    // release then takes 32 a tick down to 0.
    struct Case { const char* what; am_instrument ins; std::vector<int> levels; };
    const Case cases[] = {
        {"attack, second attack, decay, sustain of 2 ticks and one more, release",
         make(0, 128, 64, 256, 64, 64, 64, 2, 32), {64, 128, 192, 256, 192, 128, 64, 64, 64, 64, 32, 0, 0}},
        {"a step past the target stops on it", make(10, 100, 60, 40, 50, 40, 1, 0, 0), {70, 100, 50, 40, 40, 40}},
        {"a phase already at its target still takes its tick", make(256, 256, 9, 256, 9, 0, 128, 0, 0),
         {256, 256, 128, 0, 0}},
        {"a speed of 0 holds the level for good", make(100, 256, 0, 256, 64, 0, 64, 0, 64), {100, 100, 100, 100}},
        {"a release speed of 0 keeps the sustain level", make(200, 200, 1, 200, 1, 200, 1, 1, 0),
         {200, 200, 200, 200, 200, 200, 200}},
    };
    for (const Case& c : cases) {
        am_voice v;
        am_start(&v, &c.ins);
        std::vector<int> got;
        for (size_t t = 0; t < c.levels.size(); t++) {
            uint16_t p, vol;
            am_step(&v, 428, 64, &p, &vol);
            got.push_back(v.level);
            // The division drops the fraction: at channel volume 64 a level of 70 gives 4480 / 256
            // = 17, and a level of 100 gives 25.
            EXPECT_EQ(vol, v.level * 64 / 256) << c.what << " tick " << t;
        }
        EXPECT_EQ(got, c.levels) << c.what;
    }
}

TEST(AmCore, VolumeScalesWithTheChannelsVolume) {
    // Start, attack, decay and sustain levels are all 256, so the envelope is at full level on the
    // first tick and the result depends on the channel's volume alone.
    am_instrument s = make(256, 256, 1, 256, 1, 256, 1, 100, 0);
    struct Case { uint16_t channel, want; };
    // A channel volume of 80 is past Paula's maximum and has to come out as 64; the other values
    // pass through unchanged.
    for (Case c : {Case{64, 64}, Case{32, 32}, Case{0, 0}, Case{80, 64}}) {
        am_voice v;
        am_start(&v, &s);
        uint16_t p, vol;
        am_step(&v, 428, c.channel, &p, &vol);
        EXPECT_EQ(vol, c.want) << c.channel;
    }
}

TEST(AmCore, PeriodFollowsOctaveFallAndVibrato) {
    struct Case {
        const char* what;
        uint16_t period;
        uint8_t fq;
        int16_t fall, vib_amp, vib_speed;
        // One period for each tick. The octave shift comes first and the fall adds up on top of
        // it: 428 with fq 2 is 1712, then 1728, 1744 and so on with a fall of 16. From 120 a fall
        // of -8 would give 112, which is held at 113. A vibrato speed of 64 runs through a whole
        // cycle in four ticks.
        std::vector<int> periods;
    };
    const Case cases[] = {
        {"each octave doubles the period", 428, 1, 0, 0, 0, {856, 856, 856}},
        {"the lowest octave", 428, 5, 0, 0, 0, {428 * 32, 428 * 32}},
        {"the fall adds to the lengthened period from the first tick", 428, 2, 16, 0, 0, {1728, 1744, 1760, 1776}},
        {"a negative fall raises the pitch", 428, 0, -8, 0, 0, {420, 412, 404}},
        {"the period never falls below Paula's shortest", 120, 0, -8, 0, 0, {113, 113, 113}},
        {"the vibrato goes up by amplitude / 4 first, then down", 428, 0, 0, 64, 64, {428, 443, 428, 413, 428}},
    };
    for (const Case& c : cases) {
        // The envelope stays at full level for the whole run, so nothing but the period settings
        // below differs between the cases.
        am_instrument s = make(256, 256, 1, 256, 1, 256, 1, 100, 0);
        s.fq = c.fq;
        s.fall = c.fall;
        s.vib_amp = c.vib_amp;
        s.vib_speed = c.vib_speed;
        am_voice v;
        am_start(&v, &s);
        std::vector<int> got;
        for (size_t t = 0; t < c.periods.size(); t++) {
            uint16_t p, vol;
            am_step(&v, c.period, 64, &p, &vol);
            got.push_back(p);
        }
        EXPECT_EQ(got, c.periods) << c.what;
    }
}

TEST(AmCore, WavesHaveTheirShapes) {
    std::vector<int8_t> w(AM_WAVES_BYTES);
    am_make_waves(w.data());
    // The waves lie one after another in a single buffer, in the order of their AM_WAVE_ numbers.
    // The noise comes last because it is longer than the other three, and AmSong::wave relies on
    // this layout.
    const int8_t* sine = w.data();
    const int8_t* saw = sine + AM_WAVE_BYTES;
    const int8_t* pulse = saw + AM_WAVE_BYTES;
    const int8_t* noise = pulse + AM_WAVE_BYTES;
    EXPECT_EQ(sine[0], 0);
    EXPECT_EQ(sine[8], 127);
    EXPECT_EQ(sine[24], -127);
    // The second half mirrors the first with its sign changed, which together with sine[0] = 0
    // also fixes sine[16] at 0.
    for (int i = 0; i < 16; i++) EXPECT_EQ(sine[i], -sine[i + 16]) << i;
    EXPECT_EQ(saw[0], -128);
    EXPECT_EQ(saw[31], 120);
    // 31 steps of 8 lead from -128 to 120, so the ramp never passes the range of a signed byte.
    for (int i = 1; i < 32; i++) EXPECT_EQ(saw[i] - saw[i - 1], 8) << i;
    for (int i = 0; i < 32; i++) EXPECT_EQ(pulse[i], i < 16 ? 127 : -128) << i;
    // noise: both signs, about zero on average, no repeat of its first 32 bytes
    int low = 0, high = 0;
    long sum = 0;
    for (int i = 0; i < AM_NOISE_BYTES; i++) {
        // The comparisons count as 0 or 1. With evenly spread bytes about a quarter would fall on
        // each side, so the limit of an eighth leaves room for an uneven but still noisy wave.
        low += noise[i] < -64;
        high += noise[i] > 64;
        sum += noise[i];
    }
    EXPECT_GT(low, AM_NOISE_BYTES / 8);
    EXPECT_GT(high, AM_NOISE_BYTES / 8);
    EXPECT_LT(std::labs(sum) / AM_NOISE_BYTES, 16);
    // Compares the first 32 bytes with each later block of 32. The bound keeps the last block
    // inside the noise: its end is at most AM_NOISE_BYTES.
    for (int k = 1; k < AM_NOISE_BYTES / 32; k++)
        EXPECT_NE(std::vector<int8_t>(noise, noise + 32), std::vector<int8_t>(noise + 32 * k, noise + 32 * k + 32)) << k;
}

// A companion image: the header and one block for each entry of blocks (empty: no AM sound).
std::vector<uint8_t> companion(const std::vector<std::vector<int16_t>>& blocks, const char* tag = "ST1.3 ModuleINFO") {
    // Copies exactly 16 characters without the terminator, so a tag passed in must be at least
    // that long.
    std::vector<uint8_t> nt(tag, tag + 16);
    // The rest of the header gets a filler other than 0, which the parser has to accept.
    nt.resize(AM_HEADER_BYTES, 0x18);
    for (const auto& words : blocks) {
        // The block starts out as zeros: an empty entry keeps no AM mark and so is no sound, and
        // words left out at the end read as 0.
        std::vector<uint8_t> b(AM_BLOCK_BYTES, 0);
        if (!words.empty()) {
            b[0] = 'A';
            b[1] = 'M';
            for (size_t k = 0; k < words.size(); k++) {
                // Words are stored high byte first. The cast to unsigned before the shift gives
                // the two's complement bytes of negative values, so -8 becomes FF F8. Word k lies
                // at byte 6 + 2 * k, which puts the fall (k = 11) at byte 28.
                b[6 + 2 * k] = uint8_t(uint16_t(words[k]) >> 8);
                b[7 + 2 * k] = uint8_t(words[k]);
            }
        }
        nt.insert(nt.end(), b.begin(), b.end());
    }
    return nt;
}

// The words of a block from byte 6: l0 a1l a1s a2l a2s sl ds st (unused) rs wave fall vamp vspd fq
const std::vector<int16_t> kSaw = {10, 20, 30, 40, 50, 60, 70, 80, -1, 90, 1, -8, 3, 4, 2};

TEST(AmParse, ReadsTheBlocksOfTheCompanion) {
    std::vector<uint8_t> nt = companion({kSaw, {}, {1000, -5, 300, 0, 0, 0, 0, 0, -1, 0, 9, 0, 0, 0, 7}});
    // Instruments are numbered from 1, hence the extra entry: the first block goes to set[1].
    am_instrument set[AM_INSTRUMENTS + 1];
    // The result counts the sounds found, not the blocks. The empty second block is skipped in the
    // count but still takes its number, so the third block lands in set[3].
    ASSERT_EQ(am_parse(nt.data(), uint32_t(nt.size()), set), 2);
    const am_instrument& a = set[1];
    EXPECT_TRUE(a.used);
    EXPECT_EQ(a.l0, 10); EXPECT_EQ(a.a1l, 20); EXPECT_EQ(a.a1s, 30); EXPECT_EQ(a.a2l, 40);
    EXPECT_EQ(a.a2s, 50); EXPECT_EQ(a.sl, 60); EXPECT_EQ(a.ds, 70); EXPECT_EQ(a.st, 80);
    // The release speed is read from behind the unused word; a parser that did not step over that
    // word would give -1 here.
    EXPECT_EQ(a.rs, 90); EXPECT_EQ(a.wave, AM_WAVE_SAW); EXPECT_EQ(a.fall, -8);
    EXPECT_EQ(a.vib_amp, 3); EXPECT_EQ(a.vib_speed, 4); EXPECT_EQ(a.fq, 2);
    EXPECT_FALSE(set[2].used);
    // values past the tracker's ranges are held to them
    const am_instrument& c = set[3];
    // 1000 and 300 come down to the maximum level and -5 goes up to 0. Below, wave 9 becomes the
    // noise and octave 7 the highest one allowed.
    EXPECT_EQ(c.l0, AM_LEVEL_MAX); EXPECT_EQ(c.a1l, 0); EXPECT_EQ(c.a1s, AM_LEVEL_MAX);
    EXPECT_EQ(c.wave, AM_WAVE_NOISE); EXPECT_EQ(c.fq, AM_FQ_MAX);
    // The array was not initialized, so this holds only if the parser also clears the instruments
    // that have no block.
    for (int i = 4; i <= AM_INSTRUMENTS; i++) EXPECT_FALSE(set[i].used) << i;
}

TEST(AmParse, RefusesWhatIsNoCompanion) {
    struct Case { const char* what; std::vector<uint8_t> nt; };
    std::vector<uint8_t> good = companion({kSaw});
    const Case cases[] = {
        {"empty", {}},
        {"shorter than its header", std::vector<uint8_t>(good.begin(), good.begin() + AM_HEADER_BYTES - 1)},
        {"another tag", companion({kSaw}, "ST1.3 ModuleInfo")},
        {"no version digit", companion({kSaw}, "ST1.x ModuleINFO")},
        {"a module, not its companion", companion({kSaw}, "M.K.............")},
    };
    for (const Case& c : cases) {
        am_instrument set[AM_INSTRUMENTS + 1];
        // Marked as used beforehand, to show that a refused file clears the set instead of leaving
        // old sounds in it.
        set[1].used = 1;
        EXPECT_EQ(am_parse(c.nt.data(), uint32_t(c.nt.size()), set), -1) << c.what;
        EXPECT_FALSE(set[1].used) << c.what;
    }
    am_instrument set[AM_INSTRUMENTS + 1];
    // A null pointer is refused even when the length claims that there is data.
    EXPECT_EQ(am_parse(nullptr, 1000, set), -1);
}

TEST(AmParse, CutFilesKeepWhatTheyHoldAndReadNothingPastTheirEnd) {
    // every length of a file of two sounds, each copied to a buffer of exactly that size (the
    // sanitizers catch a read past it)
    std::vector<uint8_t> whole = companion({kSaw, kSaw});
    // Starts at a bare header, which is a valid companion with no sounds; a file shorter than that
    // is refused.
    for (size_t n = AM_HEADER_BYTES; n <= whole.size(); n++) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + long(n));
        am_instrument set[AM_INSTRUMENTS + 1];
        int count = am_parse(cut.data(), uint32_t(cut.size()), set);
        size_t second = AM_HEADER_BYTES + AM_BLOCK_BYTES;
        // A sound counts as soon as the two bytes of its AM mark are in the file, even if all its
        // fields are cut off.
        EXPECT_EQ(count, n >= second + 2 ? 2 : n >= AM_HEADER_BYTES + 2 ? 1 : 0) << n;
        // the fields the file ends before read as 0
        if (n == second + 28) {
            // With 28 bytes of the second block left, the wave at bytes 26 and 27 is the last
            // whole word; the fall at byte 28 and the octave at byte 34 are gone. The first sound
            // must not be affected.
            EXPECT_EQ(set[2].wave, AM_WAVE_SAW);
            EXPECT_EQ(set[2].fall, 0);
            EXPECT_EQ(set[2].fq, 0);
            EXPECT_EQ(set[1].fq, 2);
        }
    }
}

// A file that cannot be opened gives an empty vector and no error here; for a companion, the
// am_parse check in AmSong then fails.
std::vector<uint8_t> read_file(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A module and its companion from make_stam.py, played by the replay with the AM sounds
// attached.
struct AmSong {
    std::vector<uint8_t> mod, nt;
    std::vector<int8_t> waves = std::vector<int8_t>(AM_WAVES_BYTES);
    am_instrument set[AM_INSTRUMENTS + 1];
    explicit AmSong(const std::string& options) {
        // One directory serves all songs of the run. The files are named after the running test,
        // so a second AmSong in the same test would overwrite the first one's files.
        static TestDir scratch("ptam_core");
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        fs::path out = scratch.path / (std::string(t->name()) + ".mod");
        // The options stay unquoted because the shell has to split them into separate arguments;
        // the output path is quoted as one.
        std::string cmd = "python3 " VORLO_SOURCE_DIR "/scripts/make_stam.py " + options + " '" + out.string() + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        mod = read_file(out);
        nt = read_file(out.string() + ".nt");
        am_make_waves(waves.data());
        EXPECT_GT(am_parse(nt.data(), uint32_t(nt.size()), set), 0);
        // Attached before pt_start, so that the sounds are in place when the first row plays.
        ptam_attach(set, waves.data());
        int v = pt_identify(mod.data(), uint32_t(mod.size()), nullptr);
        EXPECT_EQ(v, PT_VARIANT_FLT4);
        EXPECT_EQ(pt_init(mod.data(), uint32_t(mod.size()), v), 0);
        pt_start(0);
    }
    // The replay gives Paula pointers into waves, which ends with this object, so the sounds are
    // detached before the next test plays anything.
    ~AmSong() { ptam_attach(nullptr, nullptr); }
    const int8_t* wave(int w) const { return waves.data() + AM_WAVE_BYTES * w; }
};

TEST(AmReplay, AnAmSoundPlaysItsWaveWithItsEnvelopeAndOctave) {
    // speed 2: a row every second tick
    AmSong s("--speed 2 --am 1:l0=64,a1l=256,a1s=64,a2l=256,sl=128,ds=64,st=1,rs=64,wave=1,fq=1 "
             "--cell 0:0:428:1:0:0 --cell 4:0:340:0:0:0");
    std::vector<int> volumes, periods;
    for (int t = 0; t < 10; t++) {
        pt_tick();
        volumes.push_back(g_paula.volume[0]);
        periods.push_back(g_paula.period[0]);
        if (t == 0) {
            EXPECT_EQ(g_paula.location[0], s.wave(AM_WAVE_SAW));
            // Paula counts lengths in words of two bytes, so the 32 bytes of the wave are 16
            // words.
            EXPECT_EQ(g_paula.length[0], AM_WAVE_BYTES / 2);
        }
    }
    // levels 128 192 256, 256 (the second attack is at its target), 192 128, the sustain
    // 128 128; the note of row 4 (340: 339 in the period table) starts the envelope again
    EXPECT_EQ(volumes, (std::vector<int>{32, 48, 64, 64, 48, 32, 32, 32, 32, 48}));
    // Octave 1 doubles both notes: 428 gives 856 and 339 gives 678. Row 4 begins at tick 8 because
    // a row lasts two ticks.
    EXPECT_EQ(periods, (std::vector<int>{856, 856, 856, 856, 856, 856, 856, 856, 678, 678}));
}

TEST(AmReplay, PlainSamplesAndInstrumentsWithoutANoteTakeTheChannelBack) {
    // instrument 2 is a plain square sample: it plays as ever; instrument 1 set without a note
    // silences the channel until the next note
    AmSong s("--speed 1 --sample 2 --am 1:l0=256,sl=256,wave=2 --cell 0:0:428:1:0:0 "
             "--cell 1:0:428:2:0:0 --cell 2:0:428:1:0:0 --cell 3:0:0:1:0:0 --cell 4:0:0:0:0:0 "
             "--cell 5:0:254:0:0:0");
    struct Want { uint16_t volume, period; bool am_wave; };
    // One entry for each row. On rows 3 and 4 the volume is 0 while period and wave stay as they
    // were; the note on row 5 names no instrument and sounds again with the AM instrument set on
    // row 3.
    const Want want[] = {{64, 428, true}, {64, 428, false}, {64, 428, true}, {0, 428, true}, {0, 428, true},
                         {64, 254, true}};
    // At speed 1 each tick plays a new row, so t is also the row number.
    for (size_t t = 0; t < std::size(want); t++) {
        pt_tick();
        EXPECT_EQ(g_paula.volume[0], want[t].volume) << "row " << t;
        EXPECT_EQ(g_paula.period[0], want[t].period) << "row " << t;
        // Compared as a truth value, so row 1 also proves that the plain sample has replaced the
        // wave's address.
        EXPECT_EQ(g_paula.location[0] == s.wave(AM_WAVE_PULSE), want[t].am_wave) << "row " << t;
    }
}

TEST(AmReplay, WithoutItsCompanionTheModulePlaysAsBefore) {
    AmSong s("--speed 1 --am 1:l0=256,wave=0 --cell 0:0:428:1:0:0");
    // The constructor has already attached the sounds and started the song, so they are removed
    // here and the song is started again from its first row.
    ptam_attach(nullptr, nullptr);
    pt_start(0);
    pt_tick();
    // the instrument has no sample in the module: silence at the module's volume
    EXPECT_NE(g_paula.location[0], s.wave(AM_WAVE_SINE));
    EXPECT_EQ(g_paula.period[0], 428);
    EXPECT_EQ(g_paula.volume[0], 64);
}

}  // namespace
