// Startrekker modules with AM synthesis sounds played end to end through the vorlo program:
// the companion NAME.nt found beside the module, the format line, and modules whose companion
// is missing, damaged or cut short (they play as plain modules, or with what the file holds).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixture_script.h"

namespace {

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker";

std::string make_stam(const std::string& name, const std::string& options) {
    return run_fixture_script("make_stam.py", "stam_scratch", name, options);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

WavLevels render(const std::string& module, double seconds) { return render_through(kPlayer, module, seconds); }

TEST(StartrekkerAmPlay, TheCompanionsSoundsPlayAndNameTheFormat) {
    ASSERT_TRUE(std::filesystem::exists(kPlayer)) << "the build writes the plug-in";
    std::string m = make_stam("demo.mod", "--demo");
    ProcResult r = run_vorlo("info " + m);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.out, "format: Startrekker AM")) << r.out;
    WavLevels lv = render(m, 3);
    ASSERT_TRUE(lv.ok) << m;
    // the AM sounds play on both sides (channels 1 and 4 left, 2 and 3 right)
    EXPECT_GT(lv.rms[0], 0.05) << m;
    EXPECT_GT(lv.rms[1], 0.05) << m;
}

TEST(StartrekkerAmPlay, ACompanionNamedWithoutTheModulesExtensionIsFound) {
    std::string m = make_stam("short.mod", "--demo");
    std::filesystem::path plain = std::filesystem::path(m).replace_extension(".nt");
    std::filesystem::rename(m + ".nt", plain);
    ProcResult r = run_vorlo("info " + m);
    EXPECT_TRUE(has(r.out, "format: Startrekker AM")) << r.out;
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
        EXPECT_FALSE(has(r.out, "Startrekker AM")) << c.name << "\n" << r.out;
        // a companion the module may go without is looked for quietly
        EXPECT_FALSE(has(r.err, "cannot open")) << c.name << "\n" << r.err;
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
    EXPECT_TRUE(has(r.out, "format: Startrekker AM")) << r.out;
    WavLevels lv = render(m, 2);
    ASSERT_TRUE(lv.ok) << m;
    EXPECT_GT(lv.rms[0], 0.05) << m;
}

}  // namespace
