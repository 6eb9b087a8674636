// One-instruction cases for the generic handlers: code words, registers, SR and
// memory before; registers, SR, PC and memory after. Every exception vector n points
// to vec(n), so the PC after a case tells which vector was raised.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vorlo/cpu.h"

namespace stepcase {

inline constexpr uint16_t X = SR_X, N = SR_N, Z = SR_Z, V = SR_V, C = SR_C;
inline constexpr uint32_t kCode = 0x1000;
inline constexpr uint32_t vec(int n) { return 0x40000u + 0x100u * uint32_t(n); }

// Register numbers: 0-7 D0-D7, 8-15 A0-A7, then USP and SSP.
enum : int { D0 = 0, D1, D2, D3, D4, D5, D6, D7, A0, A1, A2, A3, A4, A5, A6, A7, USP, SSP };

struct Reg {
    int r;
    uint32_t v;
};

struct Bytes {
    uint32_t addr;
    std::vector<uint8_t> b;
};

struct StepCase {
    const char* what;
    std::vector<uint16_t> code;  // placed at `at`
    std::vector<Reg> regs_in;
    uint16_t sr_in;
    std::vector<Bytes> mem_in;
    std::vector<Reg> regs_out;
    uint16_t sr_out;
    uint32_t pc_out;
    std::vector<Bytes> mem_out;
    uint32_t at = kCode;
    uint8_t fault = 0;  // m->fault after the step
};

inline uint32_t& reg(Machine* m, int r) {
    if (r < 8) return m->d[r];
    if (r < 16) return m->a[r - 8];
    return r == USP ? m->usp : m->ssp;
}

// A fresh machine with the vector table filled; op_table must be built.
inline Machine* fresh_machine() {
    Machine* m = machine_alloc();
    if (!m) return nullptr;
    for (int n = 0; n < 256; n++) write32(m, 4u * uint32_t(n), vec(n));
    return m;
}

inline void run_case(const StepCase& c) {
    Machine* m = fresh_machine();
    ASSERT_NE(m, nullptr);
    for (size_t i = 0; i < c.code.size(); i++) write16(m, c.at + 2 * uint32_t(i), c.code[i]);
    for (const auto& b : c.mem_in)
        for (size_t i = 0; i < b.b.size(); i++) m->mem[(b.addr + i) & 0xFFFFFF] = b.b[i];
    for (const auto& r : c.regs_in) reg(m, r.r) = r.v;
    m->sr = c.sr_in;
    m->pc = c.at;
    step(m);
    EXPECT_EQ(m->pc, c.pc_out) << c.what;
    EXPECT_EQ(m->sr, c.sr_out) << c.what;
    EXPECT_EQ(m->fault, c.fault) << c.what;
    for (const auto& r : c.regs_out) EXPECT_EQ(reg(m, r.r), r.v) << c.what << " (register " << r.r << ")";
    for (const auto& b : c.mem_out)
        for (size_t i = 0; i < b.b.size(); i++)
            EXPECT_EQ(m->mem[(b.addr + i) & 0xFFFFFF], b.b[i])
                << c.what << " (byte at " << std::hex << b.addr + i << ")";
    machine_free(m);
}

}  // namespace stepcase
