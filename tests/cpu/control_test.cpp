// Reset, exception entry, branches, calls and returns, stack frames, traps, CHK and
// the SR/CCR/USP instructions with their privilege rule.
#include <gtest/gtest.h>

#include "cpu/step_case.h"

using namespace stepcase;

namespace {

// Suite fixture without per-test state. GoogleTest calls SetUpTestSuite once, ahead of the suite's
// first test, so the opcode table exists by the time an instruction is stepped.
class Control : public ::testing::Test {
protected:
    static void SetUpTestSuite() { op_table_build(); }
};

// Frame bytes of this machine: format/vector word, old SR, return PC.
Bytes frame(uint32_t at, int vector, uint16_t sr, uint32_t pc) {
    // Even vector 255 gives just 0x3FC, so the product stays within the low 12 bits and the top
    // four, the format, remain 0. Vector 35 becomes 0x008C, stored as 00 8C.
    uint16_t fv = uint16_t(vector * 4);
    return {at,
            {uint8_t(fv >> 8), uint8_t(fv), uint8_t(sr >> 8), uint8_t(sr), uint8_t(pc >> 24), uint8_t(pc >> 16),
             uint8_t(pc >> 8), uint8_t(pc)}};
}

// Builds a 32-bit memory value with the high byte first, as the stack holds return addresses and
// saved frame pointers: 0x1002 at 0x7FFC becomes 00 00 10 02.
Bytes long_at(uint32_t at, uint32_t v) {
    return {at, {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}};
}

}  // namespace

TEST_F(Control, reset_takes_stack_and_pc_from_address_0_and_keeps_data_registers) {
    Machine* m = machine_alloc();
    ASSERT_NE(m, nullptr);
    // Two big-endian longs: the initial stack pointer 0x00100000, then the initial PC 0x00000400.
    // They must be in memory before cpu_reset runs, because it loads both from there.
    const uint8_t boot[8] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
    for (int i = 0; i < 8; i++) m->mem[i] = boot[i];
    m->d[3] = 0x33333333;
    m->a[2] = 0x22222222;
    // USP, VBR, the fault code and SR start with values that differ from the expected ones, so a
    // field the reset forgets fails its check. D3 and A2 work the other way round and must come
    // through untouched.
    m->usp = 0x1234;
    m->vbr = 0x8000;
    m->fault = 2;
    m->sr = 0x0015;
    cpu_reset(m);
    EXPECT_EQ(m->a[7], 0x00100000u);
    // The reset ends in supervisor mode, where A7 is the supervisor stack pointer, so A7 and the
    // stored SSP have to agree.
    EXPECT_EQ(m->ssp, 0x00100000u);
    EXPECT_EQ(m->pc, 0x400u);
    // 0x0015 was user mode with X, Z and C set. It must turn into supervisor mode with interrupt
    // mask 7, no tracing and all flags clear.
    EXPECT_EQ(m->sr, 0x2700);
    EXPECT_EQ(m->usp, 0u);
    EXPECT_EQ(m->vbr, 0u);
    EXPECT_EQ(m->fault, 0);
    EXPECT_EQ(m->d[3], 0x33333333u);
    EXPECT_EQ(m->a[2], 0x22222222u);

    // Vector 4 right after the reset: the frame lies below the initial SSP.
    m->mem[0x12] = 0x05;  // the long 0x00000500 at 0x10
    // The vector is fetched from 4 * 4 = 0x10 because the reset put VBR back to 0; the earlier
    // 0x8000 would move the fetch to 0x8010. The PC differs from the reset value so that the saved
    // copy can be told apart.
    m->pc = 0x402;
    exception(m, 4);
    // The frame takes eight bytes, 0x00100000 - 8 = 0x000FFFF8, with the vector word at +0, the
    // old SR at +2 and the PC at +4.
    EXPECT_EQ(m->a[7], 0x000FFFF8u);
    EXPECT_EQ(read16(m, 0xFFFF8), 0x0010);
    EXPECT_EQ(read16(m, 0xFFFFA), 0x2700);
    EXPECT_EQ(read32(m, 0xFFFFC), 0x00000402u);
    EXPECT_EQ(m->pc, 0x500u);
    EXPECT_EQ(m->sr, 0x2700);
    machine_free(m);
}

TEST_F(Control, exception_reads_the_vector_at_vbr_and_clears_a_fault_of_the_frame_writes) {
    Machine* m = machine_alloc();
    ASSERT_NE(m, nullptr);
    // With VBR at 0x10000 the entry for vector 32 lies at 0x10080. A lookup that ignored VBR would
    // read address 0x80 and miss this value.
    write32(m, 0x10000 + 4 * 32, 0x00ABCDE0);
    m->vbr = 0x10000;
    m->sr = 0x2700;
    m->a[7] = 0x2;  // the frame wraps to the top of the space, where long writes fault
    m->pc = 0x1234;
    exception(m, 32);
    EXPECT_EQ(m->pc, 0x00ABCDE0u);
    // 2 - 8 wraps to 0xFFFFFFFA in the 32-bit register, while memory is addressed by the low 24
    // bits, 0xFFFFFA. The vector word and SR still fit below the top; the PC long would start at
    // 0xFFFFFE and run past it, so its bytes are not checked.
    EXPECT_EQ(m->a[7], 0xFFFFFFFAu);
    EXPECT_EQ(m->fault, 0);
    EXPECT_EQ(read16(m, 0xFFFFFA), 0x0080);
    EXPECT_EQ(read16(m, 0xFFFFFC), 0x2700);
    machine_free(m);
}

TEST_F(Control, step_at_the_top_of_the_space_reads_all_ones_and_runs_line_f) {
    Machine* m = fresh_machine();
    ASSERT_NE(m, nullptr);
    m->sr = 0x2700;
    m->a[7] = 0x8000;
    // A word at the last byte of the 24-bit space has no second byte, so the opcode arrives as
    // 0xFFFF. Its top four bits are all ones, which selects the line F exception.
    m->pc = 0xFFFFFF;
    step(m);
    EXPECT_EQ(m->pc, vec(11));
    EXPECT_EQ(read16(m, 0x7FF8), 0x002C);
    // The saved PC is 0xFFFFFF + 2 = 0x01000001: the PC is not cut to 24 bits when it advances or
    // is pushed.
    EXPECT_EQ(read32(m, 0x7FFC), 0x01000001u);
    machine_free(m);
}

TEST_F(Control, branches_calls_and_returns_follow_their_displacements) {
    // Row order is name, opcode words, registers, SR and memory before, then registers, SR, PC and
    // memory after, and optionally a start address in place of 0x1000. Displacements of all sizes
    // count from the opcode address plus 2: BRA.W with 0x0100 goes to 0x1002 + 0x100 = 0x1102, and
    // BRA.L at 0x3FFE to 0x4000 + 0x10000 = 0x14000. A branch not taken must still step over its
    // extension words.
    const StepCase cases[] = {
        {"BRA.B +4", {0x6004}, {}, 0x2700, {}, {}, 0x2700, 0x1006, {}},
        {"BRA.B -2 lands on itself", {0x60FE}, {}, 0x2700, {}, {}, 0x2700, 0x1000, {}},
        {"BRA.W from the displacement word's address", {0x6000, 0x0100}, {}, 0x2700, {}, {}, 0x2700, 0x1102, {}},
        {"BRA.W backwards", {0x6000, 0xFFFE}, {}, 0x2700, {}, {}, 0x2700, 0x1000, {}},
        {"BRA.L (displacement byte 0xFF) at 0x3FFE", {0x60FF, 0x0001, 0x0000}, {}, 0x2700, {}, {}, 0x2700,
         0x14000, {}, 0x3FFE},
        {"BEQ.B taken with Z", {0x6710}, {}, 0x2704, {}, {}, 0x2704, 0x1012, {}},
        {"BEQ.B not taken", {0x6710}, {}, 0x2700, {}, {}, 0x2700, 0x1002, {}},
        {"BNE.W not taken skips its displacement", {0x6600, 0x0040}, {}, 0x2704, {}, {}, 0x2704, 0x1004, {}},
        {"BNE.L not taken skips its long", {0x66FF, 0x0000, 0x0040}, {}, 0x2704, {}, {}, 0x2704, 0x1006, {}},
        {"BGT taken with N = V", {0x6E04}, {}, 0x270A, {}, {}, 0x270A, 0x1006, {}},
        {"BLT not taken with N = V", {0x6D04}, {}, 0x270A, {}, {}, 0x270A, 0x1002, {}},
        {"BSR.B pushes the address after the opcode", {0x6110}, {{A7, 0x8000}}, 0x2700, {}, {{A7, 0x7FFC}},
         0x2700, 0x1012, {long_at(0x7FFC, 0x1002)}},
        {"BSR.W pushes the address after the displacement", {0x6100, 0x0020}, {{A7, 0x8000}}, 0x2700, {},
         {{A7, 0x7FFC}}, 0x2700, 0x1022, {long_at(0x7FFC, 0x1004)}},
        {"BSR.L", {0x61FF, 0x0000, 0x0100}, {{A7, 0x8000}}, 0x2700, {}, {{A7, 0x7FFC}}, 0x2700, 0x1102,
         {long_at(0x7FFC, 0x1006)}},
        {"DBF on low word 0 wraps it and does not branch", {0x51C8, 0xFFFE}, {{D0, 0x00010000}}, 0x2700, {},
         {{D0, 0x0001FFFF}}, 0x2700, 0x1004, {}},
        {"DBF counts down and branches", {0x51C9, 0xFFFC}, {{D1, 0xAAAA0003}}, 0x2700, {}, {{D1, 0xAAAA0002}},
         0x2700, 0x0FFE, {}},
        {"DBEQ with Z set falls through without counting", {0x57C8, 0xFFFC}, {{D0, 5}}, 0x2704, {}, {{D0, 5}},
         0x2704, 0x1004, {}},
        {"SEQ D0 with Z sets the low byte", {0x57C0}, {{D0, 0x12345600}}, 0x2704, {}, {{D0, 0x123456FF}}, 0x2704,
         0x1002, {}},
        {"SNE D0 with Z clears the low byte", {0x56C0}, {{D0, 0x123456AB}}, 0x2704, {}, {{D0, 0x12345600}},
         0x2704, 0x1002, {}},
        {"ST (A0)", {0x50D0}, {{A0, 0x2000}}, 0x2700, {{0x2000, {0x12}}}, {}, 0x2700, 0x1002, {{0x2000, {0xFF}}}},
        {"SF -(A7) moves A7 by 2", {0x51E7}, {{A7, 0x8000}}, 0x2700, {{0x7FFE, {0xAA}}}, {{A7, 0x7FFE}}, 0x2700,
         0x1002, {{0x7FFE, {0x00}}}},
        {"JMP (A0)", {0x4ED0}, {{A0, 0x3000}}, 0x2700, {}, {}, 0x2700, 0x3000, {}},
        {"JMP (d16,PC) from the displacement word", {0x4EFA, 0x0010}, {}, 0x2700, {}, {}, 0x2700, 0x1012, {}},
        {"JSR abs.L pushes the address after the extension words", {0x4EB9, 0x0000, 0x3000}, {{A7, 0x8000}},
         0x2700, {}, {{A7, 0x7FFC}}, 0x2700, 0x3000, {long_at(0x7FFC, 0x1006)}},
        {"JSR (d8,A0,D0.W)", {0x4EB0, 0x0004}, {{A0, 0x3000}, {D0, 0xFFFF0010}, {A7, 0x8000}}, 0x2700, {},
         {{A7, 0x7FFC}}, 0x2700, 0x3014, {long_at(0x7FFC, 0x1004)}},
        {"RTS", {0x4E75}, {{A7, 0x7FFC}}, 0x2700, {long_at(0x7FFC, 0x2000)}, {{A7, 0x8000}}, 0x2700, 0x2000, {}},
        {"RTD #8", {0x4E74, 0x0008}, {{A7, 0x7FFC}}, 0x2700, {long_at(0x7FFC, 0x2000)}, {{A7, 0x8008}}, 0x2700,
         0x2000, {}},
        {"RTR popping 0x00FF sets all eight low bits", {0x4E77}, {{A7, 0x7FFA}}, 0x2700,
         {{0x7FFA, {0x00, 0xFF, 0x00, 0x00, 0x20, 0x00}}}, {{A7, 0x8000}}, 0x27FF, 0x2000, {}},
    };
    // DBF counts in the low word alone: 0xAAAA0003 becomes 0xAAAA0002 and branches to 0x1002 - 4 =
    // 0x0FFE, while a low word of 0 wraps to 0xFFFF and ends the loop. RTD adds its operand after
    // popping the return address, 0x7FFC + 4 + 8 = 0x8008.
    for (const auto& c : cases) run_case(c);
}

TEST_F(Control, link_unlk_traps_and_chk_build_the_expected_frames) {
    // LINK pushes the old frame register, points it at the pushed copy, then adds the displacement
    // to A7: 0x8000 - 4 = 0x7FFC, and 0x7FFC - 8 = 0x7FF4. UNLK starts from A6, so the 0x7000 in
    // A7 plays no part. A trap from user mode saves A7 as USP before it pushes on the supervisor
    // stack, and the frame keeps the SR from before the switch, 0xD7FF, while the live SR becomes
    // 0x371F.
    const StepCase cases[] = {
        {"LINK.W A6,#-8", {0x4E56, 0xFFF8}, {{A6, 0x12345678}, {A7, 0x8000}}, 0x2700, {},
         {{A6, 0x7FFC}, {A7, 0x7FF4}}, 0x2700, 0x1004, {long_at(0x7FFC, 0x12345678)}},
        {"LINK.L A5,#-0x10000", {0x480D, 0xFFFF, 0x0000}, {{A5, 0xAABBCCDD}, {A7, 0x20000}}, 0x2700, {},
         {{A5, 0x1FFFC}, {A7, 0x0FFFC}}, 0x2700, 0x1006, {long_at(0x1FFFC, 0xAABBCCDD)}},
        {"UNLK A6", {0x4E5E}, {{A6, 0x7FFC}, {A7, 0x7000}}, 0x2700, {long_at(0x7FFC, 0x9000)},
         {{A6, 0x9000}, {A7, 0x8000}}, 0x2700, 0x1002, {}},
        {"TRAP #3 in user mode builds the frame on the supervisor stack", {0x4E43},
         {{A7, 0x6000}, {SSP, 0x8000}}, 0x0000, {}, {{A7, 0x7FF8}, {USP, 0x6000}}, 0x2000, vec(35),
         {frame(0x7FF8, 35, 0x0000, 0x1002)}},
        {"TRAP clears T1, T0 and bits 7-5, keeps M, the mask and the flags", {0x4E40},
         {{A7, 0x6000}, {SSP, 0x8000}}, 0xD7FF, {}, {{A7, 0x7FF8}, {USP, 0x6000}}, 0x371F, vec(32),
         {frame(0x7FF8, 32, 0xD7FF, 0x1002)}},
        {"TRAPV with V set", {0x4E76}, {{A7, 0x8000}}, 0x2702, {}, {{A7, 0x7FF8}}, 0x2702, vec(7),
         {frame(0x7FF8, 7, 0x2702, 0x1002)}},
        {"TRAPV with V clear", {0x4E76}, {{A7, 0x8000}}, 0x2700, {}, {{A7, 0x8000}}, 0x2700, 0x1002, {}},
        {"CHK.W #5,D0 with D0 = 6 clears N, frame PC after the immediate", {0x41BC, 0x0005},
         {{D0, 6}, {A7, 0x8000}}, 0x270F, {}, {{A7, 0x7FF8}}, 0x2707, vec(6), {frame(0x7FF8, 6, 0x2707, 0x1004)}},
        {"CHK.W #5,D0 with a negative low word sets N", {0x41BC, 0x0005}, {{D0, 0x0000FFFF}, {A7, 0x8000}},
         0x2700, {}, {{A7, 0x7FF8}}, 0x2708, vec(6), {frame(0x7FF8, 6, 0x2708, 0x1004)}},
        {"CHK.W D1,D0 within bounds changes nothing", {0x4181}, {{D0, 0xFFFF0005}, {D1, 5}, {A7, 0x8000}},
         0x270F, {}, {{A7, 0x8000}}, 0x270F, 0x1002, {}},
        {"ILLEGAL: vector 4, frame PC after the opcode", {0x4AFC}, {{A7, 0x8000}}, 0x2704, {}, {{A7, 0x7FF8}},
         0x2704, vec(4), {frame(0x7FF8, 4, 0x2704, 0x1002)}},
        {"line F: vector 11", {0xF123}, {{A7, 0x8000}}, 0x2700, {}, {{A7, 0x7FF8}}, 0x2700, vec(11),
         {frame(0x7FF8, 11, 0x2700, 0x1002)}},
        {"line A on a machine without an OS gateway: vector 10", {0xA123}, {{A7, 0x8000}}, 0x2700, {},
         {{A7, 0x7FF8}}, 0x2700, vec(10), {frame(0x7FF8, 10, 0x2700, 0x1002)}},
    };
    // CHK updates N before the frame is built, so the stacked SR already shows it: 0x270F is saved
    // as 0x2707 when the value is too large. Both the bound and the value are signed words, which
    // makes 0xFFFF count as -1 and trap. A value equal to the bound passes.
    for (const auto& c : cases) run_case(c);
}

TEST_F(Control, rte_pops_the_frame_checks_the_format_and_is_privileged) {
    // The eight frame bytes are popped before the stacks change over: SSP receives 0x7FF8 + 8 =
    // 0x8000, and A7 then takes USP if the popped SR has S clear. The popped SR loses bit 11 and
    // bits 7-5, so 0xFFFF becomes 0xF71F. A nonzero format pops nothing; the new frame goes to
    // 0x7FF8 - 8 = 0x7FF0.
    const StepCase cases[] = {
        {"RTE to user mode: SSP takes the popped A7, A7 takes USP", {0x4E73}, {{A7, 0x7FF8}, {USP, 0x6000}},
         0x2700, {frame(0x7FF8, 4, 0x0004, 0x2000)}, {{A7, 0x6000}, {SSP, 0x8000}}, 0x0004, 0x2000, {}},
        {"RTE staying in supervisor mode masks the status word", {0x4E73}, {{A7, 0x7FF8}, {USP, 0x6000}}, 0x2700,
         {frame(0x7FF8, 0, 0xFFFF, 0x2000)}, {{A7, 0x8000}, {USP, 0x6000}}, 0xF71F, 0x2000, {}},
        {"RTE with format word 0x1010 raises vector 14 on top of the intact frame", {0x4E73}, {{A7, 0x7FF8}},
         0x2700, {{0x7FF8, {0x10, 0x10, 0x27, 0x00, 0x00, 0x00, 0x20, 0x00}}}, {{A7, 0x7FF0}}, 0x2700, vec(14),
         {frame(0x7FF0, 14, 0x2700, 0x1002), {0x7FF8, {0x10, 0x10, 0x27, 0x00, 0x00, 0x00, 0x20, 0x00}}}},
        {"RTE in user mode: vector 8, the frame holds the RTE itself", {0x4E73}, {{A7, 0x6000}, {SSP, 0x8000}},
         0x0000, {}, {{A7, 0x7FF8}, {USP, 0x6000}}, 0x2000, vec(8), {frame(0x7FF8, 8, 0x0000, 0x1000)}},
    };
    // The user-mode RTE row expects a saved PC of 0x1000, the address of the instruction, where
    // the other privileged instructions save 0x1002. Changing one of these must not change the
    // other.
    for (const auto& c : cases) run_case(c);
}

TEST_F(Control, sr_ccr_and_usp_writes_follow_the_sr_and_ccr_rules) {
    // Writes to the full SR are masked with 0xF71F, whichever instruction makes them. When the
    // result has S clear, A7 is stored in SSP and loaded from USP: ANDI with 0xDFFF turns 0x2700
    // into 0x0700 and swaps 0x8000 for 0x6000. If S stays set, neither stack pointer moves. STOP
    // does not halt here; the PC goes on to 0x1004.
    const StepCase cases[] = {
        {"NOP", {0x4E71}, {}, 0x2715, {}, {}, 0x2715, 0x1002, {}},
        {"RESET in supervisor mode only completes", {0x4E70}, {}, 0x2700, {}, {}, 0x2700, 0x1002, {}},
        {"STOP #$2000 writes SR and continues", {0x4E72, 0x2000}, {{A7, 0x8000}}, 0x2700, {}, {{A7, 0x8000}},
         0x2000, 0x1004, {}},
        {"STOP #0 leaves supervisor mode", {0x4E72, 0x0000}, {{A7, 0x8000}, {USP, 0x6000}}, 0x2700, {},
         {{A7, 0x6000}, {SSP, 0x8000}}, 0x0000, 0x1004, {}},
        {"ORI #$FFFF,SR gives 0xF71F without a stack exchange", {0x007C, 0xFFFF}, {{A7, 0x8000}, {USP, 0x6000}},
         0x2700, {}, {{A7, 0x8000}, {USP, 0x6000}}, 0xF71F, 0x1004, {}},
        {"ANDI #$DFFF,SR switches A7 to the user stack", {0x027C, 0xDFFF}, {{A7, 0x8000}, {USP, 0x6000}}, 0x2700,
         {}, {{A7, 0x6000}, {SSP, 0x8000}}, 0x0700, 0x1004, {}},
        {"EORI #$2001,SR", {0x0A7C, 0x2001}, {{A7, 0x8000}, {USP, 0x6000}}, 0x2700, {},
         {{A7, 0x6000}, {SSP, 0x8000}}, 0x0701, 0x1004, {}},
        {"MOVE D0,SR clears bit 11 and bits 7-5", {0x46C0}, {{D0, 0xFFFF}}, 0x2700, {}, {}, 0xF71F, 0x1002, {}},
        {"MOVE from SR to D0", {0x40C0}, {{D0, 0xAAAAAAAA}}, 0x2715, {}, {{D0, 0xAAAA2715}}, 0x2715, 0x1002, {}},
        {"MOVE from SR to -(A0)", {0x40E0}, {{A0, 0x2002}}, 0x2700, {}, {{A0, 0x2000}}, 0x2700, 0x1002,
         {{0x2000, {0x27, 0x00}}}},
        {"MOVE to CCR keeps the upper byte and bits 7-5", {0x44C0}, {{D0, 0x1234}}, 0x2700, {}, {}, 0x2734, 0x1002,
         {}},
        {"MOVE #$FF,CCR is allowed in user mode", {0x44FC, 0x00FF}, {{A7, 0x6000}}, 0x0000, {}, {{A7, 0x6000}},
         0x00FF, 0x1004, {}},
        {"MOVE from CCR to (A0) is zero-extended", {0x42D0}, {{A0, 0x2000}}, 0x271F, {{0x2000, {0xAA, 0xAA}}}, {},
         0x271F, 0x1002, {{0x2000, {0x00, 0x1F}}}},
        {"ORI #$E0,CCR keeps bits 7-5", {0x003C, 0x00E0}, {}, 0x2701, {}, {}, 0x27E1, 0x1004, {}},
        {"ANDI #$FB,CCR clears Z", {0x023C, 0x00FB}, {}, 0x2714, {}, {}, 0x2710, 0x1004, {}},
        {"EORI #$1F,CCR", {0x0A3C, 0x001F}, {}, 0x2705, {}, {}, 0x271A, 0x1004, {}},
        {"MOVE A0,USP", {0x4E60}, {{A0, 0x5000}}, 0x2700, {}, {{USP, 0x5000}}, 0x2700, 0x1002, {}},
        {"MOVE USP,A1", {0x4E69}, {{USP, 0x5000}}, 0x2700, {}, {{A1, 0x5000}}, 0x2700, 0x1002, {}},
    };
    // CCR writes replace all eight low bits without the SR mask, so 0x1234 stores 0x34 and 0x01 OR
    // 0xE0 gives 0xE1. The upper byte, with the mode and interrupt mask, must stay as it was,
    // which is why these writes need no privilege.
    for (const auto& c : cases) run_case(c);
}

TEST_F(Control, privileged_instructions_in_user_mode_raise_vector_8_before_fetching) {
    // Every frame holds the address right after the opcode word.
    const std::vector<std::vector<uint16_t>> words = {
        {0x46FC, 0x2700},  // MOVE #imm,SR
        {0x40C0},          // MOVE SR,D0
        {0x007C, 0x0700},  // ORI #,SR
        {0x027C, 0x0000},  // ANDI #,SR
        {0x0A7C, 0x2000},  // EORI #,SR
        {0x4E60},          // MOVE A0,USP
        {0x4E68},          // MOVE USP,A0
        {0x4E70},          // RESET
        {0x4E72, 0x2000},  // STOP
    };
    // Several entries carry an immediate word although it must not be consumed: a saved PC of
    // 0x1004 would mean that the operand was fetched before the privilege check.
    for (const auto& code : words) {
        // D0 and A0 are destinations of MOVE SR,D0 and MOVE USP,A0, so their unchanged values show
        // that the instruction had no effect before the exception. Z survives the entry, which
        // takes SR from 0x0004 to 0x2004, and the frame holds the old 0x0004.
        StepCase c{"privileged in user mode", code, {{A7, 0x6000}, {SSP, 0x8000}, {D0, 0x11111111}, {A0, 0x2222}},
                   0x0004, {}, {{A7, 0x7FF8}, {USP, 0x6000}, {D0, 0x11111111}, {A0, 0x2222}}, 0x2004, vec(8),
                   {frame(0x7FF8, 8, 0x0004, 0x1002)}};
        run_case(c);
    }
}
