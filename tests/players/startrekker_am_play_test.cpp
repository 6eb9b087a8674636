// Startrekker modules with AM synthesis sounds played end to end through the vorlo program:
// the companion NAME.nt found beside the module, the format line, and modules whose companion
// is missing, damaged or cut short (they play as plain modules, or with what the file holds).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker";
const std::string kScript = std::string(VORLO_SOURCE_DIR) + "/scripts/make_stam.py";

std::string make_stam(const std::string& name, const std::string& options) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "stam_scratch" / (t ? t->name() : "any");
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

TEST(StartrekkerAmPlay, TheCompanionsSoundsPlayAndNameTheFormat) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    std::string m = make_stam("demo.mod", "--demo");
    ProcResult r = run_vorlo("info " + m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "format: Startrekker AM")) << r.out;
    WavLevels lv = render(m, 3);
    ASSERT_TRUE(lv.ok) << m;
    // the AM sounds play on both sides (channels 1 and 4 left, 2 and 3 right)
    EXPECT_GT(lv.rms[0], 0.05) << m;
    EXPECT_GT(lv.rms[1], 0.05) << m;
}

TEST(StartrekkerAmPlay, ACompanionNamedWithoutTheModulesExtensionIsFound) {
    std::string m = make_stam("short.mod", "--demo");
    fs::path plain = fs::path(m).replace_extension(".nt");
    fs::rename(m + ".nt", plain);
    ProcResult r = run_vorlo("info " + m);
    EXPECT_TRUE(contains(r.out, "format: Startrekker AM")) << r.out;
}

TEST(StartrekkerAmPlay, MissingOrDamagedCompanionsLeaveAPlainModule) {
    // channel 1 (left) carries AM sounds only; channel 3 (right) a plain sample
    struct Case { const char* name; const char* options; };
    for (const Case& c : {Case{"none.mod", "--demo --no-nt"},
                          Case{"tag.mod", "--demo --nt-tag 'ST1.3 ModuleInfo'"},
                          Case{"header.mod", "--demo --nt-truncate 100"}}) {
        std::string m = make_stam(c.name, c.options);
        ProcResult r = run_vorlo("info " + m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(contains(r.out, "Startrekker AM")) << c.name << "\n" << r.out;
        // a companion the module may go without is looked for quietly
        EXPECT_FALSE(contains(r.err, "cannot open")) << c.name << "\n" << r.err;
        WavLevels lv = render(m, 2);
        ASSERT_TRUE(lv.ok) << m;
        EXPECT_LT(lv.rms[0], 0.001) << c.name;
        EXPECT_GT(lv.rms[1], 0.01) << c.name;
    }
}

TEST(StartrekkerAmPlay, ACompanionCutInsideABlockPlaysTheSoundsItHolds) {
    // the demo's four blocks end at 144 + 4 * 120 bytes: cut inside the second, the first
    // plays in full and the second with the words before the cut
    std::string m = make_stam("cut.mod", "--demo --nt-truncate 290");
    ProcResult r = run_vorlo("info " + m);
    EXPECT_TRUE(contains(r.out, "format: Startrekker AM")) << r.out;
    WavLevels lv = render(m, 2);
    ASSERT_TRUE(lv.ok) << m;
    EXPECT_GT(lv.rms[0], 0.05) << m;
}

}  // namespace
