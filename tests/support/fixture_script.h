// Modules written by one of the fixture scripts of scripts/, for the tests that play them
// through the vorlo program, and their renders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

// Runs scripts/<script> with options, writing <build>/<scratch>/<test name>/<name>; returns
// that path.
inline std::string run_fixture_script(const std::string& script, const std::string& scratch,
                                      const std::string& name, const std::string& options) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path dir = std::filesystem::path(VORLO_BINARY_DIR) / scratch / (t ? t->name() : "any");
    std::filesystem::create_directories(dir);
    std::string path = (dir / name).string();
    ProcResult r = run_command("python3 " + std::string(VORLO_SOURCE_DIR) + "/scripts/" + script + " " + options +
                               " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

// auto-wav of seconds of module, expected to be played by the plug-in at player; the levels.
inline WavLevels render_through(const std::string& player, const std::string& module, double seconds) {
    std::string out = module + ".wav";
    ProcResult r = run_vorlo("auto-wav " + module + " " + out + " " + std::to_string(seconds));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("-> " + player), std::string::npos) << r.err;
    return wav_levels(out);
}
