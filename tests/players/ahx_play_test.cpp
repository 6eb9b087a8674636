// The AHX plug-in played end to end through the vorlo program: the generated demo song, the
// file names that pick the plug-in, the AHX and HVL songs of the shared test data with the
// lengths hvl2wav plays them for, subsongs, and the files the plug-in must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/AHX";
const fs::path kSurvey = fs::path(VORLO_SOURCE_DIR) / ".." / "shared" / "modules" / "survey" / "ahx";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test writes its songs into a folder of its own in the build tree.
class AhxPlay : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::path(VORLO_BINARY_DIR) / "ahx_scratch" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(dir);
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // A copy of the file from under another name in the test's folder.
    std::string copy_as(const fs::path& from, const std::string& name) const {
        fs::copy_file(from, dir / name, fs::copy_options::overwrite_existing);
        return file(name);
    }
    // A song written by make_ahx.py with the given options.
    std::string song(const std::string& name, const std::string& options) const {
        std::string path = file(name);
        ProcResult r = run_command("python3 " VORLO_SOURCE_DIR "/scripts/make_ahx.py " + options + " " + path);
        EXPECT_EQ(r.status, 0) << r.err;
        return path;
    }
};

// auto-wav of a module; expects the AHX plug-in to be chosen and sound on both sides.
void expect_plays(const std::string& module, double seconds) {
    WavLevels lv;
    ProcResult r = run_vorlo("auto-wav " + module + " " + module + ".wav " + std::to_string(seconds));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
    lv = wav_levels(module + ".wav");
    EXPECT_TRUE(lv.ok) << module;
    EXPECT_EQ(lv.frames, size_t(seconds * 48000)) << module;
    EXPECT_GT(lv.rms[0], 0.01) << module;
    EXPECT_GT(lv.rms[1], 0.01) << module;
}

TEST_F(AhxPlay, NamesAndContentsPickThePlugin) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    std::string demo = song("demo.ahx", "--demo");
    // by name, and by the "THX" at its start under a name no rule covers
    for (const char* n : {"song.ahx", "SONG.THX", "ahx.song", "thx.tune", "tune.hvl", "no_extension"})
        expect_plays(copy_as(demo, n), 2);
}

TEST_F(AhxPlay, HvlVoicesAreMixedAndPanned) {
    // six voices of a square, the first two hard left and right: both sides sound, and the
    // format and title lines come from the plug-in
    std::string hvl = song("six.hvl", "--json '{\"format\": \"hvl\", \"channels\": 6, \"title\": \"six\","
                                          " \"instruments\": [{\"plist\": [[0, 3, 3, 0, 0, 32, 0]]}],"
                                          " \"positions\": [[[1,0],[1,0],[0,0],[0,0],[1,0],[1,0]]],"
                                          " \"tracks\": {\"1\": [[0, 37, 1, 0, 0]]}}'");
    expect_plays(hvl, 1);
    ProcResult r = run_vorlo("info " + hvl);
    EXPECT_TRUE(contains(r.out, "format: HivelyTracker")) << r.out;
    EXPECT_TRUE(contains(r.out, "title: six")) << r.out;
    // one voice hard left: the right side stays silent
    std::string left = song("left.hvl", "--json '{\"format\": \"hvl\", \"channels\": 5,"
                                            " \"instruments\": [{\"plist\": [[0, 3, 3, 0, 0, 32, 0]]}],"
                                            " \"tracks\": {\"1\": [[0, 37, 1, 7, 128]]}}'");
    r = run_vorlo("auto-wav " + left + " " + left + ".wav 1");
    ASSERT_EQ(r.status, 0) << r.err;
    WavLevels lv = wav_levels(left + ".wav");
    EXPECT_GT(lv.rms[0], 0.05);
    EXPECT_LT(lv.rms[1], 0.001);
}

TEST_F(AhxPlay, TheLedFilterIsOffUnlessForced) {
    // a 4-byte square at period 214 (a 4 kHz tone) keeps its level: the plug-in switches the
    // LED filter off; --led-filter on still puts it in (measured: 0.33 and 0.19 of full scale)
    std::string tone = song("tone.ahx", "--json '{\"instruments\": [{\"wavelength\": 0, \"plist\": [[0, 3, 3, 0, 0, 32, 0]]}],"
                                            " \"tracks\": {\"1\": [[0, 49, 1, 0, 0]]}}'");
    double rms[2] = {0, 0};
    const char* options[2] = {"", "--led-filter on "};
    for (int i = 0; i < 2; i++) {
        std::string out = tone + std::to_string(i) + ".wav";
        ProcResult r = run_vorlo("render --force --max-seconds 2 " + std::string(options[i]) + "-o " + out + " " + tone);
        ASSERT_EQ(r.status, 0) << r.err;
        WavLevels lv = wav_levels(out);
        ASSERT_TRUE(lv.ok);
        rms[i] = lv.rms[0];
    }
    EXPECT_GT(rms[0], 1.5 * rms[1]) << rms[0] << " " << rms[1];
}

TEST_F(AhxPlay, SurveySongsPlayForHvl2wavsLengths) {
    if (!fs::exists(kSurvey)) GTEST_SKIP() << "no shared test modules at " << kSurvey;
    // hvl2wav's lengths (it stops at the song end): one subsong each
    struct Case { const char* file; const char* duration; };
    const Case cases[] = {
        {"karma.ahx", "duration: 3:14.5"},      {"chiprolled.hvl", "duration: 3:39.5"},
        {"illuminated.hvl", "duration: 0:57.6"}, {"sunspots.hvl", "duration: 0:45.9"},
        {"yoake_no_myoujou.hvl", "duration: 2:41.2"},
    };
    for (const Case& c : cases) {
        fs::path m = kSurvey / c.file;
        ProcResult r = run_vorlo("info " + m.string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, c.duration)) << c.file << "\n" << r.out;
        EXPECT_TRUE(contains(r.out, "subsongs: 0-0")) << r.out;
    }
    expect_plays(copy_as(kSurvey / "karma.ahx", "karma.ahx"), 10);
}

TEST_F(AhxPlay, SubsongsAndSongEnd) {
    // the demo: three positions of 16 rows at speed 4 and 6, the subsong from position 2
    std::string demo = song("sub.ahx", "--demo");
    ProcResult r = run_vorlo("info " + demo);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "subsongs: 0-1")) << r.out;
    EXPECT_TRUE(contains(r.out, "subsong 0 duration: 0:04.320")) << r.out;
    EXPECT_TRUE(contains(r.out, "subsong 1 duration: 0:01.280")) << r.out;
    r = run_vorlo("auto-wav " + demo + " " + demo + ".wav 5");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "- 120 SongEnd              1 calls")) << r.err;
}

TEST_F(AhxPlay, RefusesWhatItCannotPlay) {
    std::string cut = song("cut.ahx", "--demo --truncate 60");
    std::string text = file("text.ahx");
    {
        std::string body = "THX";
        for (int i = 0; i < 100; i++) body += " not a module, only words.";
        FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    for (const std::string& m : {cut, text}) {
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 1");
        EXPECT_EQ(r.status, 1) << m;
        EXPECT_TRUE(contains(r.err, "module not recognised and init failed; aborting")) << m << "\n" << r.err;
    }
}

}  // namespace
