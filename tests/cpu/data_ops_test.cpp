// The data movement and arithmetic families, one instruction per case: hand-assembled
// words at 0x1000, registers and memory before, registers, flags and memory after.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cpu/step_case.h"
#include "vorlo/cpu.h"

namespace {

using namespace stepcase;

// A case of the data families: flags beside the interrupt mask 7 of supervisor
// mode, and the PC after the instruction's own words.
struct DataCase {
    const char* what;
    // The length matters as well as the contents: the expected PC is computed from the number of
    // words, so an extension word left out here also shifts that expectation.
    std::vector<uint16_t> code;
    // Plain numbers 0 to 7 select data registers, while address registers go by their names, so
    // {0, 5} puts 5 in D0.
    std::vector<Reg> regs_in;
    // Condition code bits alone. The value is ORed into 0x2700, so a bit from the upper byte would
    // alter the mode or tracing of the case.
    uint16_t flags_in;
    std::vector<Bytes> mem_in;
    std::vector<Reg> regs_out;
    uint16_t flags_out;
    std::vector<Bytes> mem_out;
    // Expected fault code after the step. It defaults to 0, so a row without this field also
    // requires that no fault is left behind.
    uint8_t fault = 0;
};

class DataOps : public ::testing::Test {
protected:
    static void SetUpTestSuite() { op_table_build(); }

    // Inside the test bodies the unqualified run_case finds this member, which hides the function
    // of the same name in stepcase.
    static void run_case(const DataCase& c) {
        // The qualified name is needed to reach the shared runner instead of calling this method
        // again. The casts are needed too, because the OR yields an int and brace initialization
        // rejects narrowing it. The PC is start plus two bytes per word, so a four-word subi.l
        // ends at 0x1008; an instruction that jumps can't be described by this type.
        stepcase::run_case({c.what, c.code, c.regs_in, uint16_t(0x2700 | c.flags_in), c.mem_in, c.regs_out,
                            uint16_t(0x2700 | c.flags_out), kCode + 2 * uint32_t(c.code.size()), c.mem_out, kCode,
                            c.fault});
    }
};

TEST_F(DataOps, move_moveq_and_movea) {
    // MOVE sets N and Z from the value, clears V and C and leaves X alone, while MOVEA touches no
    // flag. Byte accesses through A7 move it by 2 to keep the stack even. In 4(a0,d1.w) the index
    // is the sign-extended low word, so 0x2000 + 0x10 + 4 = 0x2014. The read at 0xFFFFFF reports a
    // fault yet completes: 0xFFFF lands in the low word and sets N.
    const DataCase cases[] = {
        {"moveq #5,d0 clears N Z V C and keeps X", {0x7005}, {}, X | N | Z | V | C, {}, {{0, 5}}, X, {}},
        {"moveq #-1,d1 sets N", {0x72FF}, {}, Z, {}, {{1, 0xFFFFFFFF}}, N, {}},
        {"move.l d0,d2", {0x2400}, {{0, 5}}, V | C, {}, {{2, 5}}, 0, {}},
        {"move.b #$42,d3 keeps the upper bytes", {0x163C, 0x0042}, {{3, 0xAABBCCDD}}, N, {}, {{3, 0xAABBCC42}}, 0, {}},
        {"move.w d0,(a0) stores big-endian", {0x3080}, {{0, 5}, {A0, 0x2000}}, 0, {}, {}, 0, {{0x2000, {0, 5}}}},
        {"move.l (a1)+,(a2)+ copies and advances both", {0x24D9}, {{A1, 0x2000}, {A2, 0x3000}}, 0,
         {{0x2000, {0x81, 0x22, 0x33, 0x44}}}, {{A1, 0x2004}, {A2, 0x3004}}, N, {{0x3000, {0x81, 0x22, 0x33, 0x44}}}},
        {"move.l d0,-(a0)", {0x2100}, {{0, 0xDEADBEEF}, {A0, 0x2004}}, 0, {}, {{A0, 0x2000}}, N,
         {{0x2000, {0xDE, 0xAD, 0xBE, 0xEF}}}},
        {"move.b d0,(a7)+ moves A7 by 2", {0x1EC0}, {{0, 0x41}, {A7, 0x3000}}, 0, {}, {{A7, 0x3002}}, 0,
         {{0x3000, {0x41}}}},
        {"move.b -(a7),d0 moves A7 by 2", {0x1027}, {{A7, 0x3000}}, 0, {{0x2FFE, {0x55}}}, {{0, 0x55}, {A7, 0x2FFE}},
         0, {}},
        {"move.l #imm,abs.w", {0x21FC, 0x1234, 0x5678, 0x4000}, {}, 0, {}, {}, 0, {{0x4000, {0x12, 0x34, 0x56, 0x78}}}},
        {"move.w abs.w $FFFE reads the top of the space", {0x3038, 0xFFFE}, {}, 0, {{0xFFFFFE, {0xAB, 0xCD}}},
         {{0, 0xABCD}}, N, {}},
        {"move.l 4(a0,d1.w),d2 uses the low word of D1", {0x2430, 0x1004}, {{A0, 0x2000}, {1, 0xFFFF0010}}, 0,
         {{0x2014, {1, 2, 3, 4}}}, {{2, 0x01020304}}, 0, {}},
        {"move.w a0,d0 takes the low word of A0", {0x3008}, {{A0, 0x12348000}, {0, 0xFFFFFFFF}}, 0, {},
         {{0, 0xFFFF8000}}, N, {}},
        {"move.w at 0xFFFFFF faults and reads all ones", {0x3010}, {{A0, 0x00FFFFFF}, {0, 0x12340000}}, 0, {},
         {{0, 0x1234FFFF}}, N, {}, FAULT_TOP},
        {"movea.w #$8000,a0 sign-extends, no flags", {0x307C, 0x8000}, {}, X | Z | C, {}, {{A0, 0xFFFF8000}},
         X | Z | C, {}},
        {"movea.l d0,a0", {0x2040}, {{0, 0x80000001}}, 0, {}, {{A0, 0x80000001}}, 0, {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST_F(DataOps, add_sub_and_quick_forms) {
    // Additions and subtractions on data copy the carry into X, clearing it too, as subq.l #1 does
    // when it starts with X set. With an address register as destination no flag changes and all
    // 32 bits take part whatever the size: addq.w #8 turns 0x0000FFFF into 0x00010007. Its count
    // field is 0, which stands for 8. adda.w extends 0xFFFF to -1, so 0x10 becomes 0x0F.
    const DataCase cases[] = {
        {"add.b d1,d0 wraps to zero with carry", {0xD001}, {{0, 0x123456FF}, {1, 1}}, 0, {}, {{0, 0x12345600}},
         X | Z | C, {}},
        {"add.l d0,d1 overflows", {0xD280}, {{0, 1}, {1, 0x7FFFFFFF}}, 0, {}, {{1, 0x80000000}}, N | V, {}},
        {"add.l d0,d1 carries", {0xD280}, {{0, 1}, {1, 0xFFFFFFFF}}, 0, {}, {{1, 0}}, X | Z | C, {}},
        {"add.w d1,(a0)+ writes back and advances", {0xD358}, {{1, 1}, {A0, 0x2000}}, 0, {{0x2000, {0xFF, 0xFF}}},
         {{A0, 0x2002}}, X | Z | C, {{0x2000, {0, 0}}}},
        {"sub.b d0,d1 borrows", {0x9200}, {{0, 1}, {1, 0}}, 0, {}, {{1, 0xFF}}, X | N | C, {}},
        {"sub.l d0,d1 overflows", {0x9280}, {{0, 1}, {1, 0x80000000}}, 0, {}, {{1, 0x7FFFFFFF}}, V, {}},
        {"subi.l #$10000,abs.w", {0x04B8, 0x0001, 0x0000, 0x1234}, {}, 0, {{0x1234, {0, 0, 0, 5}}}, {}, X | N | C,
         {{0x1234, {0xFF, 0xFF, 0x00, 0x05}}}},
        {"subi.b #1,(a0)", {0x0410, 0x0001}, {{A0, 0x2000}}, 0, {{0x2000, {0}}}, {}, X | N | C, {{0x2000, {0xFF}}}},
        {"addi.w #1,8(a0) overflows", {0x0668, 0x0001, 0x0008}, {{A0, 0x2000}}, 0, {{0x2008, {0x7F, 0xFF}}}, {},
         N | V, {{0x2008, {0x80, 0x00}}}},
        {"addq.w #8,a0 changes all of A0 and no flag", {0x5048}, {{A0, 0x0000FFFF}}, Z | N, {}, {{A0, 0x00010007}},
         Z | N, {}},
        {"subq.l #1,d0 reaches zero", {0x5380}, {{0, 1}}, X, {}, {{0, 0}}, Z, {}},
        {"addq.b #1,abs.l carries", {0x5239, 0x0012, 0x3456}, {}, 0, {{0x123456, {0xFF}}}, {}, X | Z | C,
         {{0x123456, {0x00}}}},
        {"adda.w sign-extends the source", {0xD0C0}, {{0, 0x0000FFFF}, {A0, 0x10}}, Z, {}, {{A0, 0x0F}}, Z, {}},
        {"suba.l", {0x91C0}, {{0, 0x20}, {A0, 0x10}}, 0, {}, {{A0, 0xFFFFFFF0}}, 0, {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST_F(DataOps, compares_change_no_operand_and_keep_x) {
    // Compares subtract the source from the destination and drop the result, and unlike SUB they
    // leave X as it was. For cmpi.b, 0x7F - 0x80 is 127 + 128 = 255, which doesn't fit a signed
    // byte and also borrows, giving N, V and C. The base for 6(pc) is the extension word at
    // 0x1002, so the operand is at 0x1008.
    const DataCase cases[] = {
        {"cmpa.w #$FFFF,a0 sign-extends to equal", {0xB0FC, 0xFFFF}, {{A0, 0xFFFFFFFF}}, X, {}, {{A0, 0xFFFFFFFF}},
         X | Z, {}},
        {"cmpa.l d0,a0 borrows", {0xB1C0}, {{0, 2}, {A0, 1}}, 0, {}, {{A0, 1}}, N | C, {}},
        {"cmpi.b #$80,d0 overflows", {0x0C00, 0x0080}, {{0, 0x7F}}, X, {}, {{0, 0x7F}}, X | N | V | C, {}},
        {"cmp.l 6(pc),d0 reads relative to the extension word", {0xB0BA, 0x0006}, {{0, 5}}, 0,
         {{0x1008, {0, 0, 0, 5}}}, {{0, 5}}, Z, {}},
        {"cmp.w a0,d0 uses the low word of A0", {0xB048}, {{A0, 0x00018000}, {0, 0x8000}}, 0, {}, {}, Z, {}},
        {"tst.b (a7)+ moves A7 by 2", {0x4A1F}, {{A7, 0x3000}}, V | C, {{0x3000, {0}}}, {{A7, 0x3002}}, Z, {}},
        {"tst.l d0", {0x4A80}, {{0, 0x80000000}}, X, {}, {}, X | N, {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST_F(DataOps, logic_forms) {
    // N and Z come from the result at the operand size, V and C are cleared and X is kept. The
    // sizes show in not.w, where 0x1234FFFF sets Z because its low word becomes 0 although the
    // register does not.
    const DataCase cases[] = {
        {"and.l (a0),d1", {0xC290}, {{1, 0xFF00FF00}, {A0, 0x2000}}, V | C, {{0x2000, {0x0F, 0x0F, 0xF0, 0xF0}}},
         {{1, 0x0F00F000}}, 0, {}},
        {"or.w d1,(a0)", {0x8350}, {{1, 0x8000}, {A0, 0x2000}}, 0, {{0x2000, {0x00, 0x01}}}, {}, N,
         {{0x2000, {0x80, 0x01}}}},
        {"eor.b d0,-(a7) moves A7 by 2", {0xB127}, {{0, 0xFF}, {A7, 0x3000}}, 0, {{0x2FFE, {0x0F}}},
         {{A7, 0x2FFE}}, N, {{0x2FFE, {0xF0}}}},
        {"ori.b #$0F,d0", {0x0000, 0x000F}, {{0, 0xABCDEF80}}, 0, {}, {{0, 0xABCDEF8F}}, N, {}},
        {"andi.l #$FF00FF00,d0", {0x0280, 0xFF00, 0xFF00}, {{0, 0x12345678}}, X | N, {}, {{0, 0x12005600}}, X, {}},
        {"eori.w #$FFFF,(a0)", {0x0A50, 0xFFFF}, {{A0, 0x2000}}, 0, {{0x2000, {0x00, 0xFF}}}, {}, N,
         {{0x2000, {0xFF, 0x00}}}},
        {"not.w d0 keeps the upper word", {0x4640}, {{0, 0x1234FFFF}}, 0, {}, {{0, 0x12340000}}, Z, {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST_F(DataOps, neg_negx_clr) {
    // NEGX computes 0 - operand - X and can clear Z but not set it, so that Z covers a whole
    // multi-word number. The first two rows differ in the incoming Z alone: 0 - 0xFF - 1 leaves a
    // zero byte with a borrow, and Z stays as it was. 0x7FFF with X gives -32768, which still fits
    // a word, so V stays clear; negating 0x80 does not fit and sets V.
    const DataCase cases[] = {
        {"negx.b of $FF with X gives 0, keeps Z set", {0x4000}, {{0, 0xFF}}, X | Z, {}, {{0, 0}}, X | Z | C, {}},
        {"negx.b of $FF with X gives 0, keeps Z clear", {0x4000}, {{0, 0xFF}}, X, {}, {{0, 0}}, X | C, {}},
        {"negx.w of $7FFF with X", {0x4040}, {{0, 0x7FFF}}, X, {}, {{0, 0x8000}}, X | N | C, {}},
        {"negx.l of 0 without X leaves Z", {0x4080}, {{0, 0}}, Z, {}, {{0, 0}}, Z, {}},
        {"negx.l of 0 with X borrows and clears Z", {0x4080}, {{0, 0}}, X | Z, {}, {{0, 0xFFFFFFFF}}, X | N | C, {}},
        {"negx.b of $80 overflows", {0x4000}, {{0, 0x80}}, 0, {}, {{0, 0x80}}, X | N | V | C, {}},
        {"neg.l of $80000000", {0x4480}, {{0, 0x80000000}}, 0, {}, {{0, 0x80000000}}, X | N | V | C, {}},
        {"neg.b of 0 clears C and X", {0x4400}, {{0, 0x100}}, X | C, {}, {{0, 0x100}}, Z, {}},
        {"clr.w (a0)", {0x4250}, {{A0, 0x2000}}, X | N | V | C, {{0x2000, {0x12, 0x34, 0x56}}}, {}, X | Z,
         {{0x2000, {0, 0, 0x56}}}},
        {"clr.l d0", {0x4280}, {{0, 0xFFFFFFFF}}, 0, {}, {{0, 0}}, Z, {}},
        {"clr.b d0 keeps the upper bytes", {0x4200}, {{0, 0x12345678}}, 0, {}, {{0, 0x12345600}}, Z, {}},
    };
    for (const auto& c : cases) run_case(c);
}

TEST_F(DataOps, ext_swap_exg_lea_pea) {
    // EXT widens in steps: ext.w fills bits 15-8 and keeps the upper word, ext.l extends the low
    // word, and extb.l goes from byte to long at once. SWAP takes N and Z from all 32 bits. EXG,
    // LEA and PEA change no flag, and LEA yields the address without reading it: 0x1000 + 0x10 * 4
    // + 2 = 0x1042.
    const DataCase cases[] = {
        {"ext.w", {0x4880}, {{0, 0x12345680}}, 0, {}, {{0, 0x1234FF80}}, N, {}},
        {"ext.w of a positive byte to zero", {0x4880}, {{0, 0x12345600}}, N, {}, {{0, 0x12340000}}, Z, {}},
        {"ext.l", {0x48C0}, {{0, 0x12348000}}, 0, {}, {{0, 0xFFFF8000}}, N, {}},
        {"extb.l", {0x49C0}, {{0, 0x12345680}}, 0, {}, {{0, 0xFFFFFF80}}, N, {}},
        {"swap", {0x4840}, {{0, 0x12345678}}, V | C, {}, {{0, 0x56781234}}, 0, {}},
        {"swap sets N from bit 31", {0x4840}, {{0, 0x0000FFFF}}, 0, {}, {{0, 0xFFFF0000}}, N, {}},
        {"exg d0,a1", {0xC189}, {{0, 1}, {A1, 2}}, Z, {}, {{0, 2}, {A1, 1}}, Z, {}},
        {"exg d2,d3", {0xC543}, {{2, 1}, {3, 2}}, 0, {}, {{2, 2}, {3, 1}}, 0, {}},
        {"exg a2,a3", {0xC54B}, {{A2, 1}, {A3, 2}}, 0, {}, {{A2, 2}, {A3, 1}}, 0, {}},
        {"lea $10(pc),a3", {0x47FA, 0x0010}, {}, 0, {}, {{A3, 0x1012}}, 0, {}},
        {"lea 2(a0,d1.l*4),a1", {0x43F0, 0x1C02}, {{A0, 0x1000}, {1, 0x10}}, 0, {}, {{A1, 0x1042}}, 0, {}},
        {"pea (a0)", {0x4850}, {{A0, 0x12345678}, {A7, 0x3000}}, 0, {}, {{A7, 0x2FFC}}, 0,
         {{0x2FFC, {0x12, 0x34, 0x56, 0x78}}}},
    };
    for (const auto& c : cases) run_case(c);
}

}  // namespace

TEST(DataOpsBus, clr_reads_its_custom_register_once_before_writing) {
    // This test is not part of the DataOps fixture, so that suite's setup doesn't cover it and it
    // has to build the table itself, for instance when it runs alone.
    op_table_build();
    Machine* m = machine_alloc();
    // CLR.W $DFF006.L: the read of VHPOSR steps the beam counters once; the write is ignored
    const uint16_t words[] = {0x4279, 0x00DF, 0xF006};
    for (int i = 0; i < 3; i++) write16(m, kCode + 2 * uint32_t(i), words[i]);
    m->pc = kCode;
    step(m);
    // Both counters at exactly 1 are the evidence for a single read. A CLR that skipped the read
    // would not have stepped them.
    EXPECT_EQ(m->beam_v, 1u);
    EXPECT_EQ(m->beam_h, 1u);
    EXPECT_EQ(m->pc, kCode + 6);
    // Z has to come from the zero that CLR writes, not from the register value it read. The mask
    // leaves X out of the check.
    EXPECT_EQ(m->sr & 0x0F, SR_Z);
    machine_free(m);
}
