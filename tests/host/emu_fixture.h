// Small helpers for tests that drive the emulated OS and host from host code: a fresh
// machine, strings in emulated memory, and a scratch directory on the host.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "vorlo/bus.h"
#include "vorlo/hostpath.h"
#include "vorlo/machine.h"

struct MachineDeleter {
    void operator()(Machine* m) const { machine_free(m); }
};
using MachinePtr = std::unique_ptr<Machine, MachineDeleter>;

inline void put_emu_string(Machine* m, uint32_t addr, const std::string& s) {
    for (size_t i = 0; i < s.size(); i++) write8(m, addr + uint32_t(i), uint8_t(s[i]));
    write8(m, addr + uint32_t(s.size()), 0);
}

inline std::string get_emu_string(Machine* m, uint32_t addr, size_t max = 4096) {
    std::string s;
    for (size_t i = 0; i < max; i++) {
        char c = char(read8(m, addr + uint32_t(i)));
        if (!c) break;
        s += c;
    }
    return s;
}

// A temporary directory, removed with everything in it at the end of the test. It also
// serves as the executable's directory, so its vorlo_data/ is the data directory.
class ScratchDir {
public:
    ScratchDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vorlo-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        root_ = tmpl;
        std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", root_.c_str());
    }
    ~ScratchDir() {
        exe_dir_override[0] = '\0';
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }

    // Writes a file (creating its directories) and returns its full path.
    std::string write(const std::string& rel, const std::string& bytes) const {
        std::filesystem::path p = path(rel);
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

private:
    std::string root_;
};
