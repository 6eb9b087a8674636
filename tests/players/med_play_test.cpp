// The MED plug-in played end to end through the vorlo program: generated modules of each
// layout and instrument type, the real MED files of the shared test data, file names that pick
// the plug-in, subsongs, SongEnd and the files the plug-in must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/MED";
const std::string kScript = std::string(VORLO_SOURCE_DIR) + "/scripts/make_med.py";
const fs::path kShared = fs::path(VORLO_SOURCE_DIR) / ".." / "shared" / "modules";

std::string scratch(const std::string& name) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "med_scratch" / (t ? t->name() : "any");
    fs::create_directories(dir);
    return (dir / name).string();
}

std::string make_med(const std::string& name, const std::string& options) {
    std::string path = scratch(name);
    ProcResult r = run_command("python3 " + kScript + " " + options + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// auto-wav of a module; expects the MED plug-in to be chosen and sound on both sides.
ProcResult expect_plays(const std::string& module, double seconds, double min_rms = 0.01) {
    std::string out = module + ".wav";
    ProcResult r = run_vorlo("auto-wav " + module + " " + out + " " + std::to_string(seconds));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
    WavLevels lv = wav_levels(out);
    EXPECT_TRUE(lv.ok) << out;
    EXPECT_EQ(lv.frames, size_t(seconds * 48000)) << module;
    EXPECT_GT(lv.rms[0], min_rms) << module;
    EXPECT_GT(lv.rms[1], min_rms) << module;
    return r;
}

TEST(MedPlay, GeneratedModulesOfEveryLayoutPlay) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    // sampled, synthetic and hybrid instruments on both sides, in each layout
    for (const char* f : {"mmd0", "mmd1", "mmd2", "mmd3"}) {
        expect_plays(make_med(std::string("demo_") + f + ".med", std::string("--demo --format ") + f), 3);
    }
    expect_plays(make_med("demo16.med", "--demo --format mmd3 --sample16 --stereo"), 3);
    expect_plays(make_med("demobpm.med", "--demo --format mmd1 --bpm --tempo 140 --lines 48"), 3);
}

TEST(MedPlay, FiveToEightTracksAreMixedIntoTheFourChannels) {
    for (const char* o : {"--tracks 8 --flags 0x40", "--format mmd2 --tracks 5", "--format mmd1 --tracks 6 --flags 0x40"}) {
        std::string m = make_med("wide" + std::to_string(std::string(o).size()) + ".med", std::string("--demo ") + o);
        ProcResult r = expect_plays(m, 4);
        // every channel plays the mixing buffers at the mixing period
        for (int c = 0; c < 4; c++) {
            EXPECT_TRUE(contains(r.err + r.out, "ch" + std::to_string(c) + ": ")) << r.err;
        }
        EXPECT_TRUE(contains(r.err + r.out, "per=250 vol=64")) << o << "\n" << r.err << r.out;
    }
}

TEST(MedPlay, MixingModeSongsPlaceTheirTracksBetweenTheSides) {
    // one track of a square: its pan makes the share of each side (a straight line, half and
    // half at the centre); a song without the mixing mode plays track 0 on the left alone
    struct Case {
        const char* options;
        double right_over_left;  // -1: left silent
    };
    const Case cases[] = {
        {"--mix", 1.0}, {"--mix --pans -16", 0.0}, {"--mix --pans 16", -1}, {"--mix --pans -8", 1.0 / 3},
        {"", 0.0},
        // command 2E moves a track of a stereo mix; a mono mix keeps it at the centre
        {"--mix --pans 0 --cell 0:0:C-2:1:2E:F0", 0.0}, {"--mix --cell 0:0:C-2:1:2E:F0", 1.0},
    };
    for (const Case& c : cases) {
        std::string m = make_med("pan" + std::to_string(&c - cases) + ".med",
                                 std::string("--format mmd3 --cell 0:0:C-2:1:0:0 ") + c.options);
        std::string out = m + ".wav";
        ProcResult r = run_vorlo("auto-wav " + m + " " + out + " 2");
        ASSERT_EQ(r.status, 0) << r.err;
        WavLevels lv = wav_levels(out);
        ASSERT_TRUE(lv.ok) << c.options;
        if (c.right_over_left < 0) {
            EXPECT_EQ(lv.rms[0], 0.0) << c.options;
            EXPECT_GT(lv.rms[1], 0.05) << c.options;
        } else {
            EXPECT_GT(lv.rms[0], 0.05) << c.options;
            EXPECT_NEAR(lv.rms[1] / lv.rms[0], c.right_over_left, 0.02) << c.options;
        }
    }
    // a mixed song keeps the tempo of a latch that is no whole number of mixed samples: 64
    // lines of 6 ticks at tempo 54 (latch 8670) last 4.693 s, as on Paula, not 4.709 s
    std::regex re("duration: 0:([0-9]+\\.[0-9]+)");
    for (const char* mix : {"", "--mix "}) {
        std::string m = make_med(std::string("tempo54") + (mix[0] ? "mix" : "") + ".med",
                                 std::string("--format mmd3 --tempo 54 --cell 0:0:C-2:1:0:0 ") + mix);
        ProcResult r = run_vorlo("info " + m);
        std::smatch mt;
        ASSERT_TRUE(std::regex_search(r.out, mt, re)) << r.out;
        EXPECT_NEAR(std::stod(mt[1]), 64 * 6 * 8670 / 709379.0, 0.005) << mix;
    }
    // eight tracks of the same square hard left: the side has two channels' room (the sum
    // held at the limit of each), twice what one channel holds
    {
        std::string cells = "--format mmd3 --mix --tracks 8 --pans -16,-16,-16,-16,-16,-16,-16,-16";
        for (int t = 0; t < 8; t++) cells += " --cell 0:" + std::to_string(t) + ":C-2:1:0:0";
        std::string m = make_med("loud8.med", cells);
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 2");
        ASSERT_EQ(r.status, 0) << r.err;
        WavLevels lv = wav_levels(m + ".wav");
        EXPECT_GT(lv.rms[0], 0.7);
        EXPECT_EQ(lv.rms[1], 0.0);
    }
    // sixteen tracks of the mixing mode, and twelve of the 5-8 channel mode, all heard
    expect_plays(make_med("mix16.med", "--demo --format mmd3 --mix --tracks 16"), 3);
    expect_plays(make_med("wide12.med", "--demo --format mmd1 --tracks 12 --flags 0x40"), 3);
}

// The MED files of the survey collection, where they lie: the length info gives against
// libxmp 4.7.1's, and where vorlo meets it, each side's level over 30 s within 15 % of
// libxmp's Paula mixer (xmprender -A -P 100 -t 30).
TEST(MedPlay, RealFilesOfTheSurveyCollection) {
    const fs::path dir = kShared / "survey" / "med";
    struct Case {
        const char* file;
        double seconds;     // libxmp 4.7.1, but where a song stops itself with FFE
        double level[2];    // libxmp's RMS of each side (0: not compared)
        const char* why;
    };
    const Case cases[] = {
        {"SAMPLES.med", 302.299, {0.2615, 0.0531}, "MMD1, track volumes"},
        {"hold.med", 7.680, {0.0609, 0}, "hold and decay"},
        {"instruments.mmd3", 13.333, {0.1364, 0.1364}, "BPM 32 at 3 lines a beat, one tick a line: two interrupts a tick; two instruments switched off"},
        {"med3_compat_tempo.med", 3.954, {0.1191, 0.0985}, "MED 2.00, tempo slider 10, then commands F11, F09, F08, F06"},
        {"med4_compat_tempo.med", 3.954, {0.1191, 0.0985}, "the same song as a MED 3.00 file"},
        {"med3song.med", 5.445, {0, 0}, "MED 2.00 without samples"},
        {"med_hold_1exx.med", 6.040, {0.3354, 0.3328}, "hold with pattern delay"},
        {"med_hold_2.med", 21.553, {0.2895, 0.2864}, "hold and decay, command 8"},
        {"med_hold_3xx.med", 3.580, {0.2777, 0.2755}, "hold with tone portamento"},
        {"med_hold_3xx_5xy.med", 3.240, {0.2959, 0.2681}, "hold with tone portamento and volume slide"},
        {"med_hold_default_volume.med", 1.056, {0.2119, 0}, "an instrument without a note"},
        {"med_hold_ff1_om300.med", 8.910, {0.2430, 0.2411}, "hold with FF1-FF3"},
        {"med_synth_diff_speeds.med", 1.980, {0.2785, 0.2763}, "a synthetic sound of four waveform pointers, a fade at speed 3"},
        {"memories of anna.mmd1", 416.117, {0, 0}, "twelve tracks in the 5-8 channel mode"},
        {"new dimension.med", 332.500, {0.0914, 0}, "MMD1, BPM mode"},
        {"reverse_mmd3.med", 12.000, {0.0295, 0.0295}, "the mixing mode, one track, notes played backwards"},
        {"ss2defpitch.med", 1.920, {0.1738, 0.1738}, "the mixing mode, notes of default pitch"},
        {"stereo.med", 11.531, {0, 0}, "the mixing mode, stereo samples, pans moved by 2E"},
        {"OSS.r-type", 56.320, {0, 0}, "MMD3 of sixteen tracks in the mixing mode"},
        // FFE stops the song; both references play on to the end of the sequence (322.285 s
        // and 204.943 s)
        {"Take_M_In_2020fix.med", 315.459, {0, 0}, "BPM 140, FFE at the start of its last block"},
        {"RustEater_2022_FIX3.med", 202.277, {0, 0}, "BPM 178, FFE in the middle of its last block"},
    };
    std::regex re("duration: ([0-9]+):([0-9]+\\.[0-9]+)");
    for (const Case& c : cases) {
        fs::path path = dir / c.file;
        if (!fs::exists(path)) GTEST_SKIP() << "no survey collection at " << dir;
        std::string copy = scratch(std::string("real_") + c.file);
        fs::copy_file(path, copy, fs::copy_options::overwrite_existing);
        ProcResult r = run_vorlo("info '" + copy + "'");
        ASSERT_EQ(r.status, 0) << c.file << "\n" << r.err;
        std::smatch mt;
        ASSERT_TRUE(std::regex_search(r.out, mt, re)) << c.file << "\n" << r.out;
        EXPECT_NEAR(std::stod(mt[1]) * 60 + std::stod(mt[2]), c.seconds, 0.5) << c.file << " (" << c.why << ")";
        if (c.level[0] == 0 && c.level[1] == 0) continue;
        r = run_vorlo("auto-wav '" + copy + "' '" + copy + ".wav' 30");
        ASSERT_EQ(r.status, 0) << r.err;
        WavLevels lv = wav_levels(copy + ".wav");
        ASSERT_TRUE(lv.ok) << c.file;
        for (int s = 0; s < 2; s++) {
            if (c.level[s] == 0) continue;
            EXPECT_NEAR(lv.rms[s] / c.level[s], 1.0, 0.15) << c.file << " side " << s << " (" << c.why << ")";
        }
    }
}

TEST(MedPlay, FileNamesPickThePlugin) {
    std::string demo = make_med("names.med", "--demo");
    for (const char* n : {"song.med", "SONG.MMD0", "mmd1.song", "med.song", "omed.tune", "tune.mmd3"}) {
        std::string path = scratch(n);
        fs::copy_file(demo, path, fs::copy_options::overwrite_existing);
        expect_plays(path, 1);
    }
}

TEST(MedPlay, RealModulesOfTheSharedTestData) {
    fs::path transition = kShared / "transition.med";
    if (!fs::exists(transition)) GTEST_SKIP() << "no shared test modules at " << kShared;
    std::string copy = scratch("transition.med");
    fs::copy_file(transition, copy, fs::copy_options::overwrite_existing);
    expect_plays(copy, 10, 0.05);
}

TEST(MedPlay, OldSongFilesPlay) {
    expect_plays(make_med("old.med", "--format med3 --cell 0:0:C-2:1:0:0 --cell 0:1:C-2:5:0:0"), 2);
    expect_plays(make_med("old4.med", "--format med4 --tracks 6 --lines 48 --cell 0:0:C-2:1:0:0"
                                      " --cell 0:1:C-2:5:0:0"), 2);
    fs::path song = kShared / "Song.med", med2 = kShared / "med2test.med";
    if (!fs::exists(song) || !fs::exists(med2)) GTEST_SKIP() << "no shared test modules at " << kShared;
    // MED 2.00 with its samples: three minutes and twelve seconds, as its 25 blocks take at 50 Hz
    std::string copy = scratch("Song.med");
    fs::copy_file(song, copy, fs::copy_options::overwrite_existing);
    expect_plays(copy, 10, 0.05);
    ProcResult r = run_vorlo("info " + copy);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "duration: 3:12.0")) << r.out;
    // MED 1.12 keeps its samples in files of their own: accepted, and silent
    copy = scratch("med2test.med");
    fs::copy_file(med2, copy, fs::copy_options::overwrite_existing);
    r = run_vorlo("auto-wav " + copy + " " + copy + ".wav 2");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
    WavLevels lv = wav_levels(copy + ".wav");
    EXPECT_TRUE(lv.ok);
    EXPECT_EQ(lv.rms[0] + lv.rms[1], 0.0);
}

TEST(MedPlay, SubsongRangeAndSongEnd) {
    std::string multi = make_med("multi.med", "--demo --format mmd2 --songs 3");
    ProcResult r = run_vorlo("ep-info " + kPlayer + " " + multi);
    EXPECT_TRUE(contains(r.out + r.err, "SubSongRange")) << r.out << r.err;
    // one block of 64 lines at 50 Hz ticks: the song restarts after 7.68 s
    std::string one = make_med("short.med", "--demo");
    r = run_vorlo("auto-wav " + one + " " + one + ".wav 9");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "- 120 SongEnd              1 calls")) << r.err;
    r = run_vorlo("auto-wav " + one + " " + one + ".wav 7");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "- 120 SongEnd")) << r.err;
}

// RMS (both sides) of the first frames of a WAV file vorlo wrote (44-byte header).
double opening_rms(const std::string& path, size_t frames) {
    std::string b = slurp_file(path);
    if (b.size() < 44 + frames * 4) return -1;
    double sum = 0;
    for (size_t i = 0; i < frames * 2; i++) {
        int16_t v = int16_t(uint16_t(uint8_t(b[44 + 2 * i]) | uint8_t(b[45 + 2 * i]) << 8));
        sum += double(v) * v;
    }
    return std::sqrt(sum / double(frames * 2)) / 32768.0;
}

TEST(MedPlay, TheFirstTickSoundsAtTheStart) {
    // ticks of 104 ms (BPM 32, three lines a beat), two interrupts each: the note of the first
    // line is heard within the first 40 ms (at once on Paula, after half an interrupt of
    // silence in the mixing mode), and the song ends after its 64 ticks (6.67 s), not later
    for (const char* o : {"--format mmd1", "--format mmd3 --mix"}) {
        std::string m = make_med("first_tick.med", std::string(o) + " --bpm --tempo 32 --lpb 3 --tpl 1 --cell 0:0:C-2:1:0:0");
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 1");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_GT(opening_rms(m + ".wav", 1920), 0.05) << o;
        r = run_vorlo("info " + m);
        EXPECT_TRUE(contains(r.out, "duration: 0:06.6")) << o << "\n" << r.out;
    }
}

TEST(MedPlay, RefusesWhatItCannotPlay) {
    std::string text = scratch("text.med");
    {
        std::string body;
        for (int i = 0; i < 300; i++) body += "MMD0 this is not a module, only words. ";
        FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    const std::string files[] = {text, make_med("wide.med", "--format mmd2 --tracks 17")};
    for (const std::string& m : files) {
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 1");
        EXPECT_EQ(r.status, 1) << m;
        EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
        EXPECT_TRUE(contains(r.err, "module not recognised and init failed; aborting")) << m << "\n" << r.err;
    }
}

}  // namespace
