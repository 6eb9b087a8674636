// The DigiBooster Pro plug-in played end to end through the vorlo program: generated modules
// of one to many channels, 8- and 16-bit, the real files of the shared test data, the format
// line, title, songs and length of info, and the files the plug-in must refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/fixture_script.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/DigiBoosterPro";
const fs::path kShared = fs::path(VORLO_SOURCE_DIR) / ".." / "shared" / "modules" / "survey" / "digibooster";

std::string make_dbm(const std::string& name, const std::string& options) {
    return run_fixture_script("make_dbm.py", "dbm_scratch", name, options);
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DbmPlay, ModulesPlayAtTheirPanning) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    struct Case { const char* name; const char* options; const char* format; double left, right; };
    const Case cases[] = {
        // the square at full volume in the middle: half of it on each side
        {"middle.dbm", "--channels 1 --cell 0:0:C-4:1", "DigiBooster Pro 2.21 (1 channel)", 0.19, 0.19},
        {"left.dbm", "--channels 1 --pan 1:-128 --cell 0:0:C-4:1", "DigiBooster Pro 2.21 (1 channel)", 0.38, 0},
        {"wide.dbm", "--channels 2 --bits 16 --cell 0:1:C-4:1:08FF", "DigiBooster Pro 2.21 (2 channels)", 0, 0.38},
        {"demo.dbm", "--demo --channels 8", "DigiBooster Pro 2.21 (8 channels)", -1, -1},
        // no name rule: the players' checks choose
        {"many.digipro", "--demo --channels 70", "DigiBooster Pro 2.21 (70 channels)", -1, -1},
    };
    for (const Case& c : cases) {
        std::string m = make_dbm(c.name, c.options);
        WavLevels lv = render_through(kPlayer, m, 3);
        ASSERT_TRUE(lv.ok) << m;
        EXPECT_EQ(lv.frames, size_t(3 * 48000));
        for (int side = 0; side < 2; side++) {
            double want = side ? c.right : c.left;
            if (want < 0) EXPECT_GT(lv.rms[side], 0.02) << m << " side " << side;
            else EXPECT_NEAR(lv.rms[side], want, 0.03) << m << " side " << side;
        }
        ProcResult r = run_vorlo("info " + m);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, std::string("format: ") + c.format)) << r.out;
        EXPECT_TRUE(has(r.out, "title: vorlo test")) << r.out;
    }
}

TEST(DbmPlay, SongsAndLengths) {
    // two songs: one pattern of 64 rows at speed 6 (7.68 s), then three of them
    std::string m = make_dbm("two.dbm", "--channels 2 --cell 0:0:C-4:1 --song 0,0,0");
    ProcResult r = run_vorlo("info " + m);
    EXPECT_EQ(r.status, 0) << r.err;
    for (const char* line : {"subsongs: 0-1", "subsong 0 duration: 0:07.6", "subsong 1 duration: 0:23.0"})
        EXPECT_TRUE(has(r.out, line)) << r.out;
}

TEST(DbmPlay, RealModulesOfTheSharedTestData) {
    struct Case { fs::path file; const char* format; const char* title; const char* duration; };
    // the lengths of the references: 2:40.434 and 1:19.526 (xmp), 2:40.361 and 1:19.519 (openmpt)
    const Case cases[] = {
        {kShared / "supersael.dbm", "DigiBooster Pro 2.21 (12 channels)", "title: supersael(tm)", "duration: 2:40."},
        {kShared / "the waiter.dbm", "DigiBooster Pro 2.20 (8 channels)", "", "duration: 1:19."},
    };
    for (const Case& c : cases) {
        if (!fs::exists(c.file)) GTEST_SKIP() << "no shared test modules at " << c.file;
        ProcResult r = run_vorlo("info '" + c.file.string() + "'");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(has(r.out, std::string("format: ") + c.format)) << r.out;
        EXPECT_TRUE(has(r.out, c.title)) << r.out;
        EXPECT_TRUE(has(r.out, c.duration)) << r.out;
    }
}

TEST(DbmPlay, RefusesDamagedFiles) {
    struct Case { const char* name; const char* options; };
    for (const Case& c : {Case{"cut_in_header.dbm", "--demo --truncate 40"},
                          Case{"cut_in_pattern.dbm", "--demo --truncate 300"}}) {
        std::string m = make_dbm(c.name, c.options);
        ProcResult r = run_vorlo("info " + m);
        EXPECT_NE(r.status, 0) << c.options;
        EXPECT_TRUE(has(r.err, c.name)) << r.err;
    }
}

}  // namespace
