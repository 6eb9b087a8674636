// Modules written by one of the fixture scripts of scripts/ for the replay cores' own tests
// (which run without the vorlo program), and the values a core writes tick by tick.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The bytes scripts/<script> writes with options (through a file of this process's own).
inline std::vector<uint8_t> core_fixture(const std::string& script, const std::string& options) {
    namespace fs = std::filesystem;
    static int n = 0;
    const fs::path dir = fs::temp_directory_path() / ("vorlo_core_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / ("m" + std::to_string(n++));
    const std::string cmd =
        "python3 " VORLO_SOURCE_DIR "/scripts/" + script + " " + options + " '" + out.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    fs::remove(out);
    return bytes;
}

// n ticks of a core; after each the value of voice v in the array the hardware calls fill.
template <class Tick>
std::vector<uint16_t> core_ticks(Tick tick, const uint16_t* what, int v, int n) {
    std::vector<uint16_t> out;
    for (int i = 0; i < n; i++) {
        tick();
        out.push_back(what[v]);
    }
    return out;
}
