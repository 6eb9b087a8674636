// The one machine fixture of the tests: a Machine after the program's own reset
// (vorlo_reset: cleared memory, libraries, chip set, CIAs, player host area), or one
// with the chip set alone for the chip-set tests; strings in emulated memory, the
// 68000 test programs built by the cross toolchain, and a scratch directory that
// serves as the executable's directory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/machine_ptr.h"
#include "support/proc.h"
#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/hostpath.h"
#include "vorlo/machine.h"
#include "vorlo/memmap.h"

// ---- a machine ----

// The machine after a reset, with the opcode table built.
inline void reset_machine(Machine* m) {
    op_table_build();
    vorlo_reset(m);
}

// A freshly allocated, zero-filled Machine with the chip set and the CIAs reset and
// nothing else laid out (no libraries, no host area, DMA off).
inline MachinePtr new_machine() {
    MachinePtr m(machine_alloc());
    custom_paula_init(m.get());
    cia_init(m.get());
    return m;
}

// ---- emulated memory ----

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

// Writes a segment of bytes into chip memory.
inline void put_bytes(Machine* m, uint32_t addr, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) m->mem[addr + i] = b[i];
}

// Condition codes of a saved status register.
inline bool sr_z(uint32_t sr) { return (sr & 0x4) != 0; }
inline bool sr_n(uint32_t sr) { return (sr & 0x8) != 0; }

// ---- Paula ----

// Programs channel x through the registers (location, length in words, period, volume).
inline void program_channel(Machine* m, int x, uint32_t lc, uint16_t len_words, uint16_t per,
                            uint16_t vol) {
    uint32_t base = 0xDFF0A0 + 0x10u * uint32_t(x);
    write32(m, base, lc);
    write16(m, base + 4, len_words);
    write16(m, base + 6, per);
    write16(m, base + 8, vol);
}

inline void dma_on(Machine* m, int x) { write16(m, 0xDFF096, uint16_t(0x8200 | (1u << x))); }

// ---- host files and the 68000 test programs ----

inline std::vector<uint8_t> read_host_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Path of a 68000 test program built into the build tree.
inline std::string m68k_program(const std::string& name) {
    return std::string(VORLO_BINARY_DIR) + "/m68k/" + name + ".hunk";
}

// Loads a test program at the playback load base; its first address (0 on failure).
inline uint32_t load_m68k_program(Machine* m, const std::string& name) {
    std::vector<uint8_t> data = read_host_file(m68k_program(name));
    if (data.empty()) return 0;
    return hunk_load(m, data.data(), uint32_t(data.size()), MAP_LOAD_PLAY);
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

// ---- the test class ----

// A test with a machine after a reset in m.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m = machine_alloc();
        ASSERT_NE(m, nullptr);
        reset_machine(m);
    }
    void TearDown() override { machine_free(m); }

    // Loads build/m68k/<name>.hunk at the playback load base; returns the entry.
    uint32_t load_program(const char* name) {
        uint32_t entry = load_m68k_program(m, name);
        EXPECT_EQ(entry, MAP_LOAD_PLAY) << "test program " << m68k_program(name);
        return entry;
    }

    void put_string(uint32_t addr, const char* s) { put_emu_string(m, addr, s); }
    std::string get_string(uint32_t addr, size_t max = 256) { return get_emu_string(m, addr, max); }

    Machine* m = nullptr;
};

// Builds big-endian longword images (hunk files, tag lists) for fixtures.
struct Longs {
    std::vector<uint8_t> bytes;
    Longs& operator<<(uint32_t v) {
        bytes.push_back(uint8_t(v >> 24));
        bytes.push_back(uint8_t(v >> 16));
        bytes.push_back(uint8_t(v >> 8));
        bytes.push_back(uint8_t(v));
        return *this;
    }
    const uint8_t* data() const { return bytes.data(); }
    uint32_t size() const { return uint32_t(bytes.size()); }
};
