// A freshly reset emulated machine for the OS and player-host tests: the memory
// image cleared, the opcode table built, the libraries laid out; and helpers that
// load the 68000 test programs built by the cross toolchain.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/proc.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/machine.h"
#include "vorlo/memmap.h"
#include "vorlo/os.h"

class MachineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { op_table_build(); }
    void SetUp() override {
        m = machine_alloc();
        ASSERT_NE(m, nullptr);
        libs_init(m);
    }
    void TearDown() override { machine_free(m); }

    // Loads build/m68k/<name>.hunk at the playback load base; returns the entry.
    uint32_t load_program(const char* name) {
        std::string path = std::string(VORLO_BINARY_DIR) + "/m68k/" + name + ".hunk";
        std::string bytes = slurp_file(path);
        EXPECT_FALSE(bytes.empty()) << "missing test program " << path;
        uint32_t entry = hunk_load(m, reinterpret_cast<const uint8_t*>(bytes.data()),
                                   uint32_t(bytes.size()), MAP_LOAD_PLAY);
        EXPECT_EQ(entry, MAP_LOAD_PLAY) << path;
        return entry;
    }

    void put_string(uint32_t addr, const char* s) {
        for (size_t k = 0; k <= std::strlen(s); k++) write8(m, addr + uint32_t(k), uint8_t(s[k]));
    }
    std::string get_string(uint32_t addr, size_t max = 256) {
        std::string s;
        for (size_t k = 0; k < max; k++) {
            char c = char(read8(m, addr + uint32_t(k)));
            if (!c) break;
            s += c;
        }
        return s;
    }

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
