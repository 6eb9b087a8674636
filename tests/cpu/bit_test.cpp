// Bit operations, TAS, shifts, multiply/divide, BCD, MOVEM, CMPM, ADDX/SUBX, and the
// opcode words that the generic handlers receive.
#include <gtest/gtest.h>

#include "cpu/ops.h"
#include "cpu/step_case.h"

using namespace stepcase;

namespace {

// Shares one filled opcode table among the tests that step whole instructions.
class Generic : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so op_table is ready when the
    // tests use it.
    static void SetUpTestSuite() { op_table_build(); }
};

Bytes long_at(uint32_t at, uint32_t v) {
    // Longs lie in memory with the high byte first: long_at(0x7FFC, 0x1004) is 00 00 10 04 from
    // 0x7FFC upwards.
    return {at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}};
}

}  // namespace

// Z is the inverse of the bit as it was before any change, so BSET on a clear bit sets Z. The bit
// number counts modulo 32 in a data register and modulo 8 in a byte operand: 35 means bit 3 of D0,
// and 11 means bit 3 of a memory byte. TAS differs: it takes N and Z from the old byte, clears V
// and C, keeps X, and then sets bit 7.
TEST_F(Generic, bit_operations_and_tas_set_z_from_the_tested_bit) {
    // A row lists the name, opcode words, registers, SR and memory before, then registers, SR, PC
    // and memory after. Code starts at 0x1000, so a PC of 0x1004 means two words were used. In the
    // BCHG (d16,PC) row the displacement is relative to its own word at 0x1004, giving 0x1014;
    // reading it before the bit number would miss that byte. The BTST #12 row picks 0x10EF because
    // bit 12 of the word is 1 while bit 4 of 0xEF is 0. Byte steps through A7 are 2, which keeps
    // the stack pointer even.
    const StepCase cases[] = {
        {"BTST #3,D0 clears Z", {0x0800, 0x0003}, {{D0, 0x12345678}}, 0x2704, {}, {}, 0x2700, 0x1004, {}},
        {"BTST #2,D0 sets Z", {0x0800, 0x0002}, {{D0, 0x12345678}}, 0x2700, {}, {}, 0x2704, 0x1004, {}},
        {"BSET #5,D0 on 0 sets the bit and Z", {0x08C0, 0x0005}, {{D0, 0}}, 0x2700, {}, {{D0, 0x20}}, 0x2704,
         0x1004, {}},
        {"BTST D1,D0 with D1 = 35 tests bit 3", {0x0300}, {{D0, 0x08}, {D1, 35}}, 0x2704, {}, {}, 0x2700, 0x1002,
         {}},
        {"BTST D1,(A0) with D1 = 11 tests bit 3 of the byte", {0x0310}, {{A0, 0x2000}, {D1, 11}}, 0x2704,
         {{0x2000, {0x08}}}, {}, 0x2700, 0x1002, {}},
        {"BCLR #63,D0 clears bit 31", {0x0880, 0x003F}, {{D0, 0x80000001}}, 0x2704, {}, {{D0, 1}}, 0x2700,
         0x1004, {}},
        {"BCHG #7,(A7)+ changes the byte and moves A7 by 2", {0x085F, 0x0007}, {{A7, 0x7000}}, 0x2700,
         {{0x7000, {0x01}}}, {{A7, 0x7002}}, 0x2704, 0x1004, {{0x7000, {0x81}}}},
        {"BSET D2,(d16,A0) takes the bit number modulo 8", {0x05E8, 0x0010}, {{A0, 0x2000}, {D2, 9}}, 0x2700,
         {}, {}, 0x2704, 0x1004, {{0x2010, {0x02}}}},
        {"BCHG #0,(d16,PC): bit number first, then the displacement", {0x087A, 0x0000, 0x0010}, {}, 0x2700,
         {{0x1014, {0xFE}}}, {}, 0x2704, 0x1006, {{0x1014, {0xFF}}}},
        {"BTST D0,#imm with D0 = 11 tests bit 3 of the immediate byte and changes only Z", {0x013C, 0xFF08},
         {{D0, 11}, {A7, 0x8000}}, 0x270F, {}, {{A7, 0x8000}}, 0x270B, 0x1004, {}},
        {"BTST #1,#imm takes the immediate word after the bit number", {0x083C, 0x0001, 0x00FD},
         {{A7, 0x8000}}, 0x2700, {}, {{A7, 0x8000}}, 0x2704, 0x1006, {}},
        {"BTST #12,#imm tests bit 4 of the low byte, not bit 12 of the word", {0x083C, 0x000C, 0x10EF}, {},
         0x271B, {}, {}, 0x271F, 0x1006, {}},
        {"BSET whose address step faults ends without a write or a flag change", {0x08F0, 0x0000, 0x0151},
         {{A0, 0x00FFFFFE}}, 0x2700, {}, {}, 0x2700, 0x1006, {{0xFFFFFF, {0x00}}}, kCode, FAULT_TOP},
        {"TAS on 0x00 sets Z and leaves 0x80", {0x4AD0}, {{A0, 0x2000}}, 0x2713, {{0x2000, {0x00}}}, {}, 0x2714,
         0x1002, {{0x2000, {0x80}}}},
        {"TAS D0 on 0x80 sets N", {0x4AC0}, {{D0, 0x12345680}}, 0x2700, {}, {{D0, 0x12345680}}, 0x2708, 0x1002,
         {}},
        {"TAS -(A7) moves A7 by 2", {0x4AE7}, {{A7, 0x7002}}, 0x2704, {{0x7000, {0x7F}}}, {{A7, 0x7000}}, 0x2700,
         0x1002, {{0x7000, {0xFF}}}},
        {"TAS whose address step faults does nothing", {0x4AF0, 0x0151}, {{A0, 0x00FFFFFE}}, 0x2700, {}, {},
         0x2700, 0x1004, {{0xFFFFFF, {0x00}}}, kCode, FAULT_TOP},
    };
    for (const auto& c : cases) run_case(c);
}

// In the register forms, bits 11-9 hold a count, where 0 stands for 8, or the number of a data
// register when bit 5 is set. A count from a register is taken modulo 64, so 65 shifts by one and
// 64 by nothing. The memory forms work on a word and move it by one bit.
TEST_F(Generic, shifts_take_count_size_and_kind_from_the_opcode) {
    // LSR.W by 8 turns 0xABCD into 0x00AB, and the last bit out, bit 7 of 0xCD, is 1, so C and X
    // are set (0x2711). Register results replace just the operand's own bytes, leaving 0x1234
    // above it. ROXL with a count of 0 still sets C from X, giving 0x2719 for a negative word.
    const StepCase cases[] = {
        {"LSR.W with count field 0 shifts by 8", {0xE048}, {{D0, 0x1234ABCD}}, 0x2700, {}, {{D0, 0x123400AB}},
         0x2711, 0x1002, {}},
        {"LSL.L D1,D0 with D1 = 65 shifts by 1", {0xE3A8}, {{D0, 0x80000001}, {D1, 65}}, 0x2700, {},
         {{D0, 0x00000002}}, 0x2711, 0x1002, {}},
        {"ASL.B #2 of 0xC0 keeps the upper bytes", {0xE500}, {{D0, 0xFFFFFFC0}}, 0x2700, {}, {{D0, 0xFFFFFF00}},
         0x2717, 0x1002, {}},
        {"ROXL.W D1,D0 with D1 = 64 counts 0: C = X", {0xE370}, {{D0, 0x8000}, {D1, 64}}, 0x2710, {},
         {{D0, 0x8000}}, 0x2719, 0x1002, {}},
        {"ROR.L #1 of 1", {0xE298}, {{D0, 1}}, 0x2700, {}, {{D0, 0x80000000}}, 0x2709, 0x1002, {}},
        {"ASR.B #3 of 0x80 with X set", {0xE600}, {{D0, 0x80}}, 0x2710, {}, {{D0, 0xF0}}, 0x2708, 0x1002, {}},
        {"ASL (A0) shifts a memory word by one", {0xE1D0}, {{A0, 0x2000}}, 0x2700, {{0x2000, {0x40, 0x00}}}, {},
         0x270A, 0x1002, {{0x2000, {0x80, 0x00}}}},
        {"LSR -(A0)", {0xE2E0}, {{A0, 0x2002}}, 0x2700, {{0x2000, {0x00, 0x01}}}, {{A0, 0x2000}}, 0x2715, 0x1002,
         {{0x2000, {0x00, 0x00}}}},
        {"ROXR.W (d16,A0) shifts X in", {0xE4E8, 0x0010}, {{A0, 0x2000}}, 0x2710, {{0x2010, {0x00, 0x02}}}, {},
         0x2708, 0x1004, {{0x2010, {0x80, 0x01}}}},
    };
    for (const auto& c : cases) run_case(c);
}

// Multiplication uses the low words and replaces the whole register. Division puts the remainder
// in the high word and the quotient in the low word, so 10 / 3 gives 0x00010003. A quotient that
// does not fit leaves the register as it was and adds V to the flags, as 0x271D becoming 0x271F
// shows. Neither group changes X.
TEST_F(Generic, multiply_and_divide_results_flags_and_overflow) {
    // Signed division truncates toward zero and the remainder takes the sign of the dividend: -7 /
    // 2 is -3 with -1 left, packed as 0xFFFFFFFD. The range is lopsided, so -0x8000 fits and
    // +0x8000 does not. 0x80000000 by -1 needs care because that quotient overflows a 32-bit int
    // in C++. Division by zero pushes eight bytes, with the address of the next instruction,
    // 0x1004, in the upper four.
    const StepCase cases[] = {
        {"MULU.W D1,D0 of 0xFFFF by 0xFFFF", {0xC0C1}, {{D0, 0xAAAAFFFF}, {D1, 0xFFFF}}, 0x2713, {},
         {{D0, 0xFFFE0001}}, 0x2718, 0x1002, {}},
        {"MULS.W #-2,D0 with low word 3", {0xC1FC, 0xFFFE}, {{D0, 0x12340003}}, 0x2700, {}, {{D0, 0xFFFFFFFA}},
         0x2708, 0x1004, {}},
        {"MULU.W #0 sets Z", {0xC0FC, 0x0000}, {{D0, 5}}, 0x2700, {}, {{D0, 0}}, 0x2704, 0x1004, {}},
        {"DIVU.W #0,D0: vector 5, D0 and flags unchanged", {0x80FC, 0x0000}, {{D0, 10}, {A7, 0x8000}}, 0x270F,
         {}, {{D0, 10}, {A7, 0x7FF8}}, 0x270F, vec(5), {long_at(0x7FFC, 0x1004)}},
        {"DIVU.W #2 of 0x00020001 overflows: only V", {0x80FC, 0x0002}, {{D0, 0x00020001}}, 0x271D, {},
         {{D0, 0x00020001}}, 0x271F, 0x1004, {}},
        {"DIVU.W #3 of 10", {0x80FC, 0x0003}, {{D0, 10}}, 0x271F, {}, {{D0, 0x00010003}}, 0x2710, 0x1004, {}},
        {"DIVU.W quotient 0 sets Z", {0x80FC, 0x0002}, {{D0, 1}}, 0x2700, {}, {{D0, 0x00010000}}, 0x2704, 0x1004,
         {}},
        {"DIVS.W #-1 of 0x80000000 overflows", {0x81FC, 0xFFFF}, {{D0, 0x80000000}}, 0x2700, {},
         {{D0, 0x80000000}}, 0x2702, 0x1004, {}},
        {"DIVS.W #2 of -7: quotient -3, remainder -1", {0x81FC, 0x0002}, {{D0, 0xFFFFFFF9}}, 0x2700, {},
         {{D0, 0xFFFFFFFD}}, 0x2708, 0x1004, {}},
        {"DIVS.W #2 of -65536 gives the quotient -0x8000", {0x81FC, 0x0002}, {{D0, 0xFFFF0000}}, 0x2700, {},
         {{D0, 0x00008000}}, 0x2708, 0x1004, {}},
        {"DIVS.W #2 of 0x10000 overflows: +0x8000 does not fit", {0x81FC, 0x0002},
         {{D0, 0x00010000}}, 0x2700, {}, {{D0, 0x00010000}}, 0x2702, 0x1004, {}},
    };
    for (const auto& c : cases) run_case(c);
}

// Z is cleared by a nonzero result and otherwise left alone, so a chain over several bytes ends
// with Z set only if it was set beforehand and every byte came out zero. X enters as the incoming
// carry or borrow and leaves equal to C.
TEST_F(Generic, abcd_sbcd_adjust_decimal_digits_and_keep_z_on_zero) {
    // For 0x99 + 0x01 the binary sum is 0x9A; adding 6 for the low digit gives 0xA0, and adding
    // 0x60 for the high digit gives 0x100, so 0x00 remains with C and X set. Subtraction mirrors
    // this: 0x00 - 0x01 is 0xFF, less 6 and less 0x60 is 0x99, with a borrow. In the A7 row the
    // source 0x34 is read at 0x7002 and the destination 0x12 at 0x7000.
    const StepCase cases[] = {
        {"ABCD 0x99 + 0x01: 0x00 with a decimal carry, Z unchanged", {0xC101}, {{D0, 0x99}, {D1, 0x01}}, 0x2704,
         {}, {{D0, 0x00}}, 0x2715, 0x1002, {}},
        {"ABCD 0x19 + 0x22 + X = 0x42 clears Z", {0xC101}, {{D0, 0x19}, {D1, 0x22}}, 0x2714, {}, {{D0, 0x42}},
         0x2700, 0x1002, {}},
        {"ABCD 0x45 + 0x45 = 0x90 sets N, keeps V", {0xC101}, {{D0, 0xFFFFFF45}, {D1, 0x45}}, 0x2702, {},
         {{D0, 0xFFFFFF90}}, 0x270A, 0x1002, {}},
        {"ABCD -(A7),-(A7) moves A7 by 2 for each operand", {0xCF0F}, {{A7, 0x7004}}, 0x2700,
         {{0x7000, {0x12, 0x00, 0x34}}}, {{A7, 0x7000}}, 0x2700, 0x1002, {{0x7000, {0x46}}}},
        {"SBCD 0x00 - 0x01: 0x99 with a borrow", {0x8101}, {{D0, 0x00}, {D1, 0x01}}, 0x2704, {}, {{D0, 0x99}},
         0x2719, 0x1002, {}},
        {"SBCD 0x42 - 0x13 = 0x29", {0x8101}, {{D0, 0x42}, {D1, 0x13}}, 0x2704, {}, {{D0, 0x29}}, 0x2700, 0x1002,
         {}},
        {"SBCD 0x10 - 0x00 - X = 0x09", {0x8101}, {{D0, 0x10}, {D1, 0x00}}, 0x2710, {}, {{D0, 0x09}}, 0x2700,
         0x1002, {}},
        {"SBCD 0x25 - 0x25 = 0 keeps Z", {0x8101}, {{D0, 0x25}, {D1, 0x25}}, 0x2704, {}, {{D0, 0x00}}, 0x2704,
         0x1002, {}},
        {"SBCD -(A1),-(A0)", {0x8109}, {{A0, 0x3001}, {A1, 0x2001}}, 0x2700, {{0x2000, {0x05}}, {0x3000, {0x50}}},
         {{A0, 0x3000}, {A1, 0x2000}}, 0x2700, 0x1002, {{0x3000, {0x45}}}},
    };
    for (const auto& c : cases) run_case(c);
}

// Digits above nine are not decimal, yet their results are fixed too, so a rewrite of the
// adjustment that agrees on valid digits can still fail here.
TEST_F(Generic, abcd_sbcd_adjust_nibbles_above_nine_as_the_68000_does) {
    // 0x87 + 0x0D is 0x94, and the low-digit step makes 0x9A; no 0x60 follows, so comparing the
    // adjusted byte with 0x99 would be wrong. For 0xB2 - 0xAD the plain difference is 0x05 and
    // taking 6 gives 0xFF: the borrow comes from the low-digit step, sets C and X, and brings no
    // 0x60 correction. In 0x0C - 0x78 - X the byte itself borrows, so 0x93 loses 0x60 and ends as
    // 0x33.
    const StepCase cases[] = {
        {"ABCD 0x7D + 0x1B + X = 0x9F without a decimal carry", {0xC101}, {{D0, 0x7D}, {D1, 0x1B}}, 0x2714, {},
         {{D0, 0x9F}}, 0x2708, 0x1002, {}},
        {"ABCD 0x87 + 0x0D = 0x9A without a decimal carry", {0xC101}, {{D0, 0x87}, {D1, 0x0D}}, 0x2700, {},
         {{D0, 0x9A}}, 0x2708, 0x1002, {}},
        {"ABCD 0xCC + 0xBE = 0xF0 with a decimal carry", {0xC101}, {{D0, 0xCC}, {D1, 0xBE}}, 0x2700, {},
         {{D0, 0xF0}}, 0x2719, 0x1002, {}},
        {"SBCD 0x10 - 0x0D - X = 0xFC with a borrow", {0x8101}, {{D0, 0x10}, {D1, 0x0D}}, 0x2710, {},
         {{D0, 0xFC}}, 0x2719, 0x1002, {}},
        {"SBCD 0xB2 - 0xAD = 0xFF with a borrow", {0x8101}, {{D0, 0xB2}, {D1, 0xAD}}, 0x2700, {}, {{D0, 0xFF}},
         0x2719, 0x1002, {}},
        {"SBCD 0x0C - 0x78 - X = 0x33 with a borrow", {0x8101}, {{D0, 0x0C}, {D1, 0x78}}, 0x2710, {},
         {{D0, 0x33}}, 0x2711, 0x1002, {}},
    };
    for (const auto& c : cases) run_case(c);
}

// The register list is read in two directions. For -(An), bit 15 is D0 and bit 0 is A7; for the
// other modes bit 0 is D0 and bit 15 is A7. Hence 0x8001 selects D0 and A7 in the first case, and
// 0x0101 selects D0 and A0 in the second. Either way the lowest-numbered register lands at the
// lowest address, and the flags stay as they were.
TEST_F(Generic, movem_orders_the_registers_by_mode) {
    // Two cases list the address register itself. Stored through -(A7), A7 goes to memory with its
    // value from before the instruction, 0x8000. Loaded through (A0)+, the 0x1234 read for A0 is
    // lost, because the final address 0x2004 is written last. In the PC-relative case the
    // displacement word lies at 0x1004, after the list, so the data begin at 0x1014.
    const StepCase cases[] = {
        {"MOVEM.L D0/A7,-(A7) writes A7's old value above D0", {0x48E7, 0x8001},
         {{D0, 0x11111111}, {A7, 0x8000}}, 0x2700, {}, {{A7, 0x7FF8}}, 0x2700, 0x1004,
         {long_at(0x7FF8, 0x11111111), long_at(0x7FFC, 0x8000)}},
        {"MOVEM.W (A0)+,D0/A0 sign-extends; A0 takes the final address", {0x4C98, 0x0101}, {{A0, 0x2000}}, 0x2700,
         {{0x2000, {0x80, 0x00, 0x12, 0x34}}}, {{D0, 0xFFFF8000}, {A0, 0x2004}}, 0x2700, 0x1004, {}},
        {"MOVEM.L D0-D2,(d16,A0): list word first, then the displacement", {0x48E8, 0x0007, 0x0010},
         {{A0, 0x2000}, {D0, 0xD0D0D0D0}, {D1, 0xD1D1D1D1}, {D2, 0xD2D2D2D2}}, 0x2700, {}, {{A0, 0x2000}}, 0x2700,
         0x1006, {long_at(0x2010, 0xD0D0D0D0), long_at(0x2014, 0xD1D1D1D1), long_at(0x2018, 0xD2D2D2D2)}},
        {"MOVEM.W D1/A2,-(A0) stores low words, A2 highest", {0x48A0, 0x4020},
         {{A0, 0x3000}, {D1, 0xAAAA1111}, {A2, 0xBBBB2222}}, 0x2700, {}, {{A0, 0x2FFC}}, 0x2700, 0x1004,
         {{0x2FFC, {0x11, 0x11, 0x22, 0x22}}}},
        {"MOVEM.L (d16,PC),D0/A6", {0x4CFA, 0x4001, 0x0010}, {}, 0x2700,
         {long_at(0x1014, 0x01020304), long_at(0x1018, 0x05060708)}, {{D0, 0x01020304}, {A6, 0x05060708}}, 0x2700,
         0x1006, {}},
        {"MOVEM.L A0-A1,abs.W", {0x48F8, 0x0300, 0x2000}, {{A0, 0xA0A0A0A0}, {A1, 0xA1A1A1A1}}, 0x2700, {}, {},
         0x2700, 0x1006, {long_at(0x2000, 0xA0A0A0A0), long_at(0x2004, 0xA1A1A1A1)}},
        {"MOVEM.W (A0),D3/A3 sign-extends into address registers too", {0x4C90, 0x0808}, {{A0, 0x2000}}, 0x2700,
         {{0x2000, {0x7F, 0xFF, 0xFF, 0xFE}}}, {{D3, 0x00007FFF}, {A3, 0xFFFFFFFE}, {A0, 0x2000}}, 0x2700, 0x1004,
         {}},
    };
    for (const auto& c : cases) run_case(c);
}

// ADDX and SUBX leave Z alone on a zero result, as the decimal operations do, while CMPM sets it
// afresh and keeps X. All three access the source operand first, which matters when both operands
// go through A7: CMPM.B reads 0x7000 and then 0x7002.
TEST_F(Generic, cmpm_addx_subx_step_their_address_registers_and_chain_z) {
    // The borrow must take X into account: 5 - 5 - 1 wraps to 0xFFFFFFFF with C and X set,
    // although the operands are equal. Likewise 0xFFFF + 0 + X carries out with a zero word, and
    // the 0x1234 above it stays. In the overflow case 0x7F + 0 + X becomes 0x80, so N and V are
    // set and X is cleared.
    const StepCase cases[] = {
        {"CMPM.B (A7)+,(A7)+ moves A7 by 2 twice, X kept", {0xBF0F}, {{A7, 0x7000}}, 0x2710,
         {{0x7000, {0x05, 0x00, 0x05}}}, {{A7, 0x7004}}, 0x2714, 0x1002, {}},
        {"CMPM.L (A0)+,(A1)+ compares destination minus source", {0xB388}, {{A0, 0x2000}, {A1, 0x3000}}, 0x2700,
         {long_at(0x2000, 1), long_at(0x3000, 0)}, {{A0, 0x2004}, {A1, 0x3004}}, 0x2709, 0x1002, {}},
        {"CMPM.W overflow", {0xB348}, {{A0, 0x2000}, {A1, 0x3000}}, 0x2700, {{0x2000, {0x00, 0x01}}, {0x3000, {0x80, 0x00}}},
         {{A0, 0x2002}, {A1, 0x3002}}, 0x2702, 0x1002, {}},
        {"SUBX.B of zeros with X: 0xFF, C X N set, Z cleared", {0x9101}, {{D0, 0xAAAAAA00}, {D1, 0}}, 0x2714, {},
         {{D0, 0xAAAAAAFF}}, 0x2719, 0x1002, {}},
        {"ADDX.L of zeros without X keeps Z set", {0xD181}, {{D0, 0}, {D1, 0}}, 0x2704, {}, {{D0, 0}}, 0x2704,
         0x1002, {}},
        {"ADDX.L of zeros without X keeps Z clear", {0xD181}, {{D0, 0}, {D1, 0}}, 0x2700, {}, {{D0, 0}}, 0x2700,
         0x1002, {}},
        {"ADDX.W carry out with a zero result keeps Z", {0xD141}, {{D0, 0x1234FFFF}, {D1, 0}}, 0x2714, {},
         {{D0, 0x12340000}}, 0x2715, 0x1002, {}},
        {"ADDX.B overflow", {0xD101}, {{D0, 0x7F}, {D1, 0}}, 0x2710, {}, {{D0, 0x80}}, 0x270A, 0x1002, {}},
        {"SUBX.B -(A7),-(A7) moves A7 by 2 for each operand", {0x9F0F}, {{A7, 0x7004}}, 0x2700,
         {{0x7000, {0x03, 0x00, 0x01}}}, {{A7, 0x7000}}, 0x2700, 0x1002, {{0x7000, {0x02}}}},
        {"ADDX.L -(A1),-(A0)", {0xD189}, {{A0, 0x3008}, {A1, 0x2008}}, 0x2700,
         {long_at(0x2004, 0x7FFFFFFF), long_at(0x3004, 1)}, {{A0, 0x3004}, {A1, 0x2004}}, 0x270A, 0x1002,
         {long_at(0x3004, 0x80000000)}},
        {"SUBX.L borrow with X counts the X", {0x9181}, {{D0, 5}, {D1, 5}}, 0x2714, {}, {{D0, 0xFFFFFFFF}},
         0x2719, 0x1002, {}},
    };
    for (const auto& c : cases) run_case(c);
}

// Checks the table itself without executing anything. Many entries are neighbours on both sides of
// a mode boundary, so a mode set that is one too wide or too narrow shows up.
TEST_F(Generic, opcode_words_reach_the_handlers_of_their_mode_sets) {
    struct Entry {
        uint16_t word;
        op_handler h;
    };
    // MOVEM shows the pattern: loading accepts (An)+ (0x4CD8) and rejects -(An) (0x4CE0), while
    // storing does the reverse (0x48E0 and 0x48D8). BTST takes an immediate operand (0x013C) but
    // BCHG does not (0x017C). The shift templates name kind, direction, bytes and whether the
    // count is in a register: 0xEFBF has direction bit 1, size field 2 and bit 5 set, hence
    // SHIFT_RO, 1, 4, true.
    const Entry entries[] = {
        {0x0100, op_btst_dyn},       {0x0108, op_illegal},        {0x013C, op_btst_dyn},
        {0x017C, op_illegal},        {0x017A, op_bchg_dyn},       {0x01FB, op_bset_dyn},
        {0x083C, op_btst_stat},      {0x087C, op_illegal},        {0x087B, op_bchg_stat},
        {0x08B9, op_bclr_stat},      {0x0848, op_illegal},        {0x4AF9, op_tas},
        {0x4AFA, op_illegal},        {0x4AFC, op_illegal},        {0x4AC8, op_illegal},
        {0x51C8, op_dbcc},           {0x50F9, op_scc},            {0x50FA, op_illegal},
        {0x4ED0, op_jmp},            {0x4ED8, op_illegal},        {0x4EBB, op_jsr},
        {0x4EBC, op_illegal},        {0x44FC, op_move_to_ccr},    {0x44C8, op_illegal},
        {0x46FC, op_move_to_sr},     {0x40FC, op_illegal},        {0x40F9, op_move_from_sr},
        {0x40FA, op_illegal},        {0x42C0, op_move_from_ccr},  {0x41BC, op_chk_w},
        {0x4188, op_illegal},        {0x4100, op_illegal},        {0x4CD8, op_movem_from_mem_l},
        {0x48D8, op_illegal},        {0x48E0, op_movem_to_mem_l}, {0x4CE0, op_illegal},
        {0x4CBB, op_movem_from_mem_w}, {0x48BA, op_illegal},      {0x4C00, op_illegal},
        {0xE0C0, op_illegal},        {0xE0D0, op_shift_mem<SHIFT_AS, 0>},      {0xE7F9, op_shift_mem<SHIFT_RO, 1>},
        {0xE0FA, op_illegal},        {0xE8C0, op_illegal},        {0xE000, op_shift_dn<SHIFT_AS, 0, 1, false>},
        {0xEFBF, op_shift_dn<SHIFT_RO, 1, 4, true>},
        {0xE248, op_shift_dn<SHIFT_LS, 0, 2, false>}, {0xE5A9, op_shift_dn<SHIFT_LS, 1, 4, true>},
        {0xE550, op_shift_dn<SHIFT_ROX, 1, 2, false>},       {0xC100, op_abcd},           {0xC10F, op_abcd},
        {0x8100, op_sbcd},           {0x9100, op_subx<1>},           {0xD18F, op_addx<4>},
        {0xB108, op_cmpm<1>},           {0xBF8F, op_cmpm<4>},           {0x80FC, op_divu_w},
        {0x80C8, op_illegal},        {0x81FC, op_divs_w},         {0xC0FC, op_mulu_w},
        {0xC1FC, op_muls_w},         {0x6000, op_bcc},            {0x6FFF, op_bcc},
        {0x4E40, op_trap},           {0x4E4F, op_trap},           {0x4E50, op_link_w},
        {0x4808, op_link_l},         {0x4E58, op_unlk},           {0x4E60, op_move_an_to_usp},
        {0x4E68, op_move_usp_to_an}, {0x4E70, op_reset},          {0x4E71, op_nop},
        {0x4E72, op_stop},           {0x4E73, op_rte},            {0x4E74, op_rtd},
        {0x4E75, op_rts},            {0x4E76, op_trapv},          {0x4E77, op_rtr},
        {0x4E7A, op_illegal},        {0x4848, op_illegal},        {0x003C, op_ori_to_ccr},
        {0x007C, op_ori_to_sr},      {0x023C, op_andi_to_ccr},    {0x027C, op_andi_to_sr},
        {0x0A3C, op_eori_to_ccr},    {0x0A7C, op_eori_to_sr},
    };
    // The full 16-bit word is the index. Handlers are compared by address, so a template instance
    // of the wrong size fails as surely as a different operation.
    for (const auto& e : entries) EXPECT_EQ(op_table[e.word], e.h) << std::hex << e.word;
}
