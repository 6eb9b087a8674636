// The DigiBooster plug-in played end to end through the vorlo program: generated modules of
// one to eight channels, packed and unpacked, the real file of the shared test data, the
// format line, title and length of info, and the files the plug-in must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/EightChannel";
const fs::path kShared = fs::path(VORLO_SOURCE_DIR) / ".." / "shared" / "modules" / "survey" / "digibooster";

std::string make_digi(const std::string& name, const std::string& options) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "digi_scratch" / (t ? t->name() : "any");
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    ProcResult r = run_command("python3 " VORLO_SOURCE_DIR "/scripts/make_digi.py " + options + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DigiPlay, ModulesPlayWithTheirFormatLineTitleAndLength) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    struct Case { const char* name; const char* options; const char* format; bool left, right; };
    const Case cases[] = {
        {"eight.digi", "--demo", "DigiBooster V1.6 (8 channels)", true, true},
        {"six.digi", "--demo --unpacked --channels 6", "DigiBooster V1.6 (6 channels)", true, true},
        {"one.digi", "--demo --channels 1", "DigiBooster V1.6 (1 channel)", true, false},
        {"eight.wow", "--demo --mod wow", "Mod's Grave (8 channels)", true, true},
        // no name rule: the players' checks choose
        {"eight.flt", "--demo --mod flt8", "Startrekker FLT8 (8 channels)", true, true},
        // the multichannel tags of ProTracker's layout, up to the widest
        {"six.mod", "--demo --tag 6CHN --channels 6", "6CHN (6 channels)", true, true},
        {"five.mod", "--demo --tag 5CHN --channels 5", "5CHN (5 channels)", true, true},
        {"tag-okta.mod", "--demo --tag OKTA --channels 8", "OKTA (8 channels)", true, true},
        {"wide.mod", "--demo --tag 32CH --channels 32", "32CH (32 channels)", true, true},
    };
    for (const Case& c : cases) {
        std::string m = make_digi(c.name, c.options);
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 3");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
        WavLevels lv = wav_levels(m + ".wav");
        ASSERT_TRUE(lv.ok) << m;
        EXPECT_EQ(lv.frames, size_t(3 * 48000));
        EXPECT_EQ(lv.rms[0] > 0.02, c.left) << m;
        EXPECT_EQ(lv.rms[1] > 0.02, c.right) << m << " (channel 0 is on the left)";
        r = run_vorlo("info " + m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("format: ") + c.format)) << r.out;
        EXPECT_TRUE(contains(r.out, "title: vorlo test")) << r.out;
        // 32 rows at speed 6, 32 at speed 4 (set in channel 3), or 64 at speed 6 without it
        EXPECT_TRUE(contains(r.out, std::string("duration: ") + (c.name[0] == 'o' ? "0:07.6" : "0:06.4"))) << r.out;
    }
}

TEST(DigiPlay, RealModulesOfTheSharedTestData) {
    struct Case { fs::path file; const char* format; const char* title; const char* duration; };
    // the lengths of the references: 3:53.880 and 2:48.000
    const Case cases[] = {
        {kShared / "yyde2.digi", "DigiBooster V1.4 (8 channels)", "yyde2", "duration: 3:53.8"},
        {kShared / ".." / "eight-channel" / "acidfunk.wow", "Mod's Grave (8 channels)", "Music Sequenced", "duration: 2:4"},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.file)) GTEST_SKIP() << "no shared test modules at " << c.file;
        ProcResult r = run_vorlo("info '" + c.file.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("format: ") + c.format)) << r.out;
        EXPECT_TRUE(contains(r.out, c.title)) << r.out;
        EXPECT_TRUE(contains(r.out, c.duration)) << r.out;
    }
}

// freedroid's starpaws.mod, a "6CHN" file of FastTracker: its length as both references give it
// (openmpt123 2:58.096, xmp 178.144 s) and its sides. Channels 0..5 sit left, right, right,
// left, left, right, as xmp places them; over the first 30 seconds xmp's left side is 1.80
// times its right (openmpt123's 1.77), ours 1.80.
TEST(DigiPlay, FreedroidSixChannelModule) {
    const fs::path file = "/usr/share/games/freedroid/sound/starpaws.mod";
    if (!fs::exists(file)) GTEST_SKIP() << "freedroid's data is not installed";
    ProcResult r = run_vorlo("info " + file.string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "format: 6CHN (6 channels)")) << r.out;
    EXPECT_TRUE(contains(r.out, "/players/EightChannel")) << r.out;
    EXPECT_TRUE(contains(r.out, "duration: 2:58.1")) << r.out;
    const std::string wav = (fs::path(VORLO_BINARY_DIR) / "digi_scratch" / "starpaws.wav").string();
    fs::create_directories(fs::path(wav).parent_path());
    r = run_vorlo("auto-wav " + file.string() + " " + wav + " 30");
    EXPECT_EQ(r.status, 0) << r.err;
    WavLevels lv = wav_levels(wav);
    ASSERT_TRUE(lv.ok);
    ASSERT_GT(lv.rms[1], 0.02);
    EXPECT_NEAR(lv.rms[0] / lv.rms[1], 1.80, 0.1);
}

TEST(DigiPlay, RefusesDamagedFiles) {
    struct Case { const char* name; const char* options; };
    for (const Case& c : {Case{"cut_in_header.digi", "--demo --truncate 1000"},
                          Case{"cut_in_pattern.digi", "--demo --truncate 1700"},
                          Case{"cut_in_pattern.mod", "--demo --tag 6CHN --channels 6 --truncate 1500"},
                          Case{"too_wide.mod", "--demo --tag 33CH --channels 32"}}) {
        std::string m = make_digi(c.name, c.options);
        ProcResult r = run_vorlo("info " + m);
        EXPECT_NE(r.status, 0) << c.options;
        EXPECT_TRUE(contains(r.err, c.name)) << r.err;
    }
}

}  // namespace
