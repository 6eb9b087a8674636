// The Oktalyzer plug-in played end to end through the vorlo program: generated modules of four
// to eight channels (channels of their own and mixed pairs), the format line and song length
// of info, the level of a mixed voice, and the files the plug-in must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/Oktalyzer";
const std::string kScript = std::string(VORLO_SOURCE_DIR) + "/scripts/make_okta.py";

std::string make_okta(const std::string& name, const std::string& options) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "okta_scratch" / (t ? t->name() : "any");
    fs::create_directories(dir);
    std::string path = (dir / name).string();
    ProcResult r = run_command("python3 " + kScript + " " + options + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

WavLevels render(const std::string& module, double seconds) {
    std::string out = module + ".wav";
    ProcResult r = run_vorlo("auto-wav " + module + " " + out + " " + std::to_string(seconds));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
    return wav_levels(out);
}

TEST(OktaPlay, FourToEightChannelsPlayWithTheirFormatLineAndLength) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    struct Case { const char* chans; const char* format; const char* duration; };
    // every sample in both kinds of channel; the demo is 64 lines at speed 6, of which the last
    // 24 go at speed 4 where the eighth channel sets it
    for (const Case& c : {Case{"0,0,0,0", "Oktalyzer (4 channels)", "0:07.6"},
                          Case{"0,1,0,1", "Oktalyzer (6 channels)", "0:07.6"},
                          Case{"1,1,1,1", "Oktalyzer (8 channels)", "0:06.7"}}) {
        std::string m = make_okta(std::string("demo") + c.chans[2] + c.chans[6] + ".okt",
                                  std::string("--demo --chans ") + c.chans + " --mode 1:2 --mode 2:2 --mode 3:2 --mode 4:2");
        WavLevels lv = render(m, 3);
        ASSERT_TRUE(lv.ok) << m;
        EXPECT_EQ(lv.frames, size_t(3 * 48000)) << m;
        EXPECT_GT(lv.rms[0], 0.02) << m;
        EXPECT_GT(lv.rms[1], 0.02) << m;
        ProcResult r = run_vorlo("info " + m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("format: ") + c.format)) << r.out;
        EXPECT_TRUE(contains(r.out, std::string("duration: ") + c.duration)) << r.out;
    }
}

TEST(OktaPlay, AVoiceOfAPairIsHalfAsLoudAsAChannelOfItsOwn) {
    // one square note on the left: on Paula channel 0 alone, then as the first voice of a pair
    const std::string note = " --mode 1:2 --cell 0:0:13:1:0:0";
    WavLevels alone = render(make_okta("alone.okt", "--chans 0,0,0,0" + note), 2);
    WavLevels paired = render(make_okta("paired.okt", "--chans 1,0,0,0" + note), 2);
    ASSERT_TRUE(alone.ok && paired.ok);
    EXPECT_GT(alone.rms[0], 0.1);
    EXPECT_NEAR(paired.rms[0] / alone.rms[0], 0.5, 0.05);
    // a pair of the same note at full volume adds up to one channel's level, not clipped
    WavLevels both = render(make_okta("both.okt", "--chans 1,0,0,0" + note + " --cell 0:1:13:1:0:0"), 2);
    ASSERT_TRUE(both.ok);
    EXPECT_NEAR(both.rms[0] / alone.rms[0], 1.0, 0.05);
}

TEST(OktaPlay, RefusesDamagedFiles) {
    struct Case { const char* name; const char* options; };
    for (const Case& c : {Case{"cut_in_patterns.okt", "--demo --truncate 1300"}, Case{"cut_in_samples_dir.okt", "--demo --truncate 40"}}) {
        const char* o = c.options;
        std::string m = make_okta(c.name, o);
        ProcResult r = run_vorlo("info " + m);
        EXPECT_NE(r.status, 0) << o;
        EXPECT_TRUE(contains(r.err, m + ": the player does not recognise the module")) << r.err;
    }
}

}  // namespace
