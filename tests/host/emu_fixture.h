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
#include <random>
#include <string>

#include <cstring>
#include <iterator>
#include <vector>

#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/cpu.h"
#include "vorlo/hostpath.h"
#include "vorlo/machine.h"
#include "vorlo/memmap.h"
#include "vorlo/os.h"
#include "support/machine_ptr.h"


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
        std::random_device rd;
        for (;;) {
            std::filesystem::path p = std::filesystem::temp_directory_path() /
                                      ("vorlo-test-" + std::to_string(rd()) + std::to_string(rd()));
            if (std::filesystem::create_directory(p)) {
                root_ = p.generic_string();
                break;
            }
        }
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

inline std::vector<uint8_t> read_host_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Path of a 68000 test program built into the build tree.
inline std::string m68k_program(const std::string& name) {
    return std::string(VORLO_BINARY_DIR) + "/m68k/" + name + ".hunk";
}

// The machine after a reset: cleared memory, libraries, chipset, host area.
inline void reset_machine(Machine* m) {
    static const bool table_built = (op_table_build(), true);
    (void)table_built;
    std::memset(m->mem, 0, MEM_SIZE);
    m->engine_rate = 48000;
    libs_init(m);
    custom_paula_init(m);
    cia_init(m);
    deli_init(m);
}

// Loads a test program at the playback load base; its first address (0 on failure).
inline uint32_t load_m68k_program(Machine* m, const std::string& name) {
    std::vector<uint8_t> data = read_host_file(m68k_program(name));
    if (data.empty()) return 0;
    return hunk_load(m, data.data(), uint32_t(data.size()), MAP_LOAD_PLAY);
}

// Condition codes of a saved status register.
inline bool sr_z(uint32_t sr) { return (sr & 0x4) != 0; }
inline bool sr_n(uint32_t sr) { return (sr & 0x8) != 0; }
