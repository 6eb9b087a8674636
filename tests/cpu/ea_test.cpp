// Effective-address formation: brief and full extension words of the indexed modes,
// and the shared word-load, control-address and byte-address routines.
#include <gtest/gtest.h>

#include <vector>

#include "cpu/operand.h"
#include "cpu/step_case.h"

using namespace stepcase;

namespace {

// The routines are called directly, so the PC starts on the first extension word and no opcode
// precedes it. The address lies above the vector table, which fills 0 to 0x3FF.
constexpr uint32_t kPc = 0x700;

struct IdxCase {
    const char* what;
    bool pc_relative;  // ea_pc_idx instead of ea_an_idx
    // Address register number for ea_an_idx; not used when pc_relative is set.
    int an;
    std::vector<Reg> regs;
    std::vector<uint16_t> words;  // extension words at kPc
    std::vector<std::pair<uint32_t, uint32_t>> longs;  // memory for the indirect forms
    uint32_t want;
    // Checked through the PC, which must have moved by two bytes for each extension word.
    uint32_t words_used;
    uint8_t fault = 0;
};

class Ea : public ::testing::Test {
protected:
    static void SetUpTestSuite() { op_table_build(); }
    void SetUp() override {
        m = fresh_machine();
        ASSERT_NE(m, nullptr);
        m->sr = 0x2700;
        // Gives an exception frame room in memory; the illegal-mode test measures its A7 from this
        // value.
        m->a[7] = 0x8000;
        m->pc = kPc;
    }
    void TearDown() override { machine_free(m); }
    // A fresh machine for the next case of a table.
    void renew() {
        // Frees the current machine before SetUp overwrites the pointer. The table tests call this
        // ahead of their first row too, and the last machine is left to the fixture's own
        // TearDown.
        TearDown();
        SetUp();
    }
    void words(std::initializer_list<uint16_t> ws) {
        // Stores from the current PC on without moving it, so set m->pc first; the routine under
        // test then starts at the first of these words.
        uint32_t at = m->pc;
        for (uint16_t w : ws) {
            write16(m, at, w);
            at += 2;
        }
    }
    Machine* m = nullptr;
};

}  // namespace

TEST_F(Ea, indexed_modes_brief_and_full_extension_words) {
    // Brief words add base, index and displacement: 0x20000 - 0x8000 - 1 = 0x17FFF for D3.W. In
    // the indirect forms the index goes in before or after the memory read. Pre-indexed: the long
    // at 0x4000 + 0x10 + 4 = 0x4014 is 0x60000, and the outer displacement -1 gives 0x5FFFF.
    // Post-indexed: the long at 0x4000 is 0x50000, then -2 from D1.W and 4 give 0x50002. In PC
    // rows the base is the first extension word even when a displacement word follows: 0x700 +
    // 0x100 = 0x800.
    const IdxCase cases[] = {
        {"brief D2.L, displacement 5", false, 6, {{A6, 0x10000}, {D2, 0xFF}}, {0x2805}, {}, 0x10104, 1},
        {"brief D3.W sign-extended, displacement -1", false, 1, {{A1, 0x20000}, {D3, 0xFFFF8000}}, {0x30FF}, {},
         0x17FFF, 1},
        {"brief A3.W scaled by 4", false, 1, {{A1, 0x5000}, {A3, 0x00010003}}, {0xB410}, {}, 0x501C, 1},
        {"brief D4.L scaled by 8, displacement -16", false, 0, {{A0, 0x3000}, {D4, 0x100}}, {0x4EF0}, {}, 0x37F0,
         1},
        {"full: D1.L index, long base displacement", false, 2, {{A2, 0x30000}, {D1, 0x10}},
         {0x1930, 0x0034, 0x5678}, {}, 0x375688, 3},
        {"full: base suppressed, word base displacement, D0.L scaled by 2", false, 3, {{A3, 0x9999}, {D0, 0x100}},
         {0x0BA0, 0xFFF0}, {}, 0x1F0, 2},
        {"full: index suppressed, pre-indexed, long outer displacement", false, 0, {{A0, 0}},
         {0x8173, 0x0000, 0x1000, 0x0000, 0x0005}, {{0x1000, 0x00040000}}, 0x40005, 5},
        {"full: index suppressed, post-indexed, long outer displacement", false, 0, {{A0, 0}},
         {0x8177, 0x0000, 0x2000, 0x0000, 0x0007}, {{0x2000, 0x00050000}}, 0x50007, 5},
        {"full: post-indexed adds the index after the read", false, 2, {{A2, 0x4000}, {D1, 0xFFFE}},
         {0x1116, 0x0004}, {{0x4000, 0x00050000}}, 0x50002, 2},
        {"full: pre-indexed reads at base + displacement + index", false, 2, {{A2, 0x4000}, {D1, 4}},
         {0x1122, 0x0010, 0xFFFF}, {{0x4014, 0x00060000}}, 0x5FFFF, 3},
        {"full: index suppressed with post-indexing reads the long at the base", false, 2, {{A2, 0x4000}},
         {0x0155}, {{0x4000, 0x00050000}}, 0x50000, 1},
        {"full: a faulted indirect read gives the all-ones address", false, 0, {{A0, 0x00FFFFFE}}, {0x0151}, {},
         0xFFFFFFFF, 1, 2},
        {"PC brief: base is the extension word's address", true, 0, {{D2, 0xFF}}, {0x2805}, {}, 0x804, 1},
        {"PC full: word base displacement from the extension word", true, 0, {}, {0x0160, 0x0100}, {}, 0x800, 2},
        {"PC full: base suppressed", true, 0, {}, {0x01E0, 0x1234}, {}, 0x1234, 2},
    };
    for (const auto& c : cases) {
        renew();
        for (const auto& r : c.regs) reg(m, r.r) = r.v;
        for (size_t i = 0; i < c.words.size(); i++) write16(m, kPc + 2 * uint32_t(i), c.words[i]);
        for (const auto& l : c.longs) write32(m, l.first, l.second);
        uint32_t got = c.pc_relative ? ea_pc_idx(m) : ea_an_idx(m, c.an);
        EXPECT_EQ(got, c.want) << c.what;
        // Too few or too many words consumed would make the next instruction start in the wrong
        // place, even with a correct address.
        EXPECT_EQ(m->pc, kPc + 2 * c.words_used) << c.what;
        EXPECT_EQ(m->fault, c.fault) << c.what;
    }
}

TEST_F(Ea, word_loads_for_every_mode) {
    struct Case {
        const char* what;
        uint16_t op;
        std::vector<uint16_t> words;
        uint32_t a2_after;
        uint16_t want;
    };
    // A2 = 0x2000 with the words 0x1111 at 0x1FFE, 0x2222 at 0x2000, 0x3333 at 0x2010;
    // D2 = 0xAAAABBBB, D3 = 0x10.
    const Case cases[] = {
        {"Dn low word", 0x0002, {}, 0x2000, 0xBBBB},
        {"An low word", 0x000A, {}, 0x2000, 0x2000},
        {"(An)", 0x0012, {}, 0x2000, 0x2222},
        {"(An)+ grows An by 2", 0x001A, {}, 0x2002, 0x2222},
        {"-(An) shrinks An by 2 first", 0x0022, {}, 0x1FFE, 0x1111},
        {"(d16,An)", 0x002A, {0x0010}, 0x2000, 0x3333},
        {"(d8,An,D3.W)", 0x0032, {0x3000}, 0x2000, 0x3333},
        {"abs.W sign-extends 0xFFFE to the top of the space", 0x0038, {0xFFFE}, 0x2000, 0xABCD},
        {"abs.L", 0x0039, {0x0000, 0x2010}, 0x2000, 0x3333},
        {"#imm", 0x003C, {0x4321}, 0x2000, 0x4321},
    };
    for (const auto& c : cases) {
        renew();
        // Set again for each row, because renew replaces the machine and the (An)+ and -(An) rows
        // change A2.
        m->a[2] = 0x2000;
        m->d[2] = 0xAAAABBBB;
        m->d[3] = 0x10;
        write16(m, 0x1FFE, 0x1111);
        write16(m, 0x2000, 0x2222);
        write16(m, 0x2010, 0x3333);
        write16(m, 0xFFFFFE, 0xABCD);
        for (size_t i = 0; i < c.words.size(); i++) write16(m, kPc + 2 * uint32_t(i), c.words[i]);
        // The load has to come before the two checks below, which look at its side effects on the
        // PC and A2.
        EXPECT_EQ(ea_load_w(m, c.op), c.want) << c.what;
        EXPECT_EQ(m->pc, kPc + 2 * uint32_t(c.words.size())) << c.what;
        EXPECT_EQ(m->a[2], c.a2_after) << c.what;
    }
}

TEST_F(Ea, pc_relative_word_load_counts_from_the_displacement_word) {
    words({0x0010});
    write16(m, kPc + 0x10, 0x5A5A);
    EXPECT_EQ(ea_load_w(m, 0x003A), 0x5A5A);
    EXPECT_EQ(m->pc, kPc + 2);
    m->pc = kPc;
    // 0x700 + 0x0E + 2 = 0x710, the same word as in the first half, so both PC-relative modes must
    // find 0x5A5A.
    words({0x2002});  // (d8,PC,D2.W), displacement 2
    m->d[2] = 0x0E;
    EXPECT_EQ(ea_load_w(m, 0x003B), 0x5A5A);
}

TEST_F(Ea, control_addresses) {
    m->a[5] = 0x1000;
    words({0x000A});
    EXPECT_EQ(ea_addr_control(m, 0x002D), 0x100Au);
    EXPECT_EQ(m->pc, kPc + 2);
    m->pc = kPc;
    words({0xFFFE});
    EXPECT_EQ(ea_addr_control(m, 0x002D), 0xFFEu);
    m->pc = kPc;
    words({0xFFFE});
    // The address comes back sign-extended to 32 bits and isn't cut to the 24-bit bus.
    EXPECT_EQ(ea_addr_control(m, 0x0038), 0xFFFFFFFEu);
    m->pc = kPc;
    words({0x00AB, 0xCDEF});
    EXPECT_EQ(ea_addr_control(m, 0x0039), 0x00ABCDEFu);
    EXPECT_EQ(m->pc, kPc + 4);
    m->pc = kPc;
    words({0x0100});
    EXPECT_EQ(ea_addr_control(m, 0x003A), kPc + 0x100);
    m->a[3] = 0x4444;
    // Plain (An) takes no extension word, so the PC needs no reset before this call.
    EXPECT_EQ(ea_addr_control(m, 0x0013), 0x4444u);
}

TEST_F(Ea, byte_addresses_step_a7_by_two) {
    m->a[7] = 0x8000;
    m->a[6] = 0x6000;
    // The extra parentheses keep the comma between the template arguments from splitting the
    // macro's arguments. The calls build on each other: A7 goes from 0x8000 to 0x8002 and back.
    // Postincrement returns the old value and predecrement the new one, so both give 0x8000.
    EXPECT_EQ((ea_locate<M_AINC, 1>(m, 7)), 0x8000u);  // (A7)+
    EXPECT_EQ(m->a[7], 0x8002u);
    EXPECT_EQ((ea_locate<M_AINC, 1>(m, 6)), 0x6000u);  // (A6)+
    EXPECT_EQ(m->a[6], 0x6001u);
    EXPECT_EQ((ea_locate<M_ADEC, 1>(m, 7)), 0x8000u);  // -(A7)
    EXPECT_EQ(m->a[7], 0x8000u);
    EXPECT_EQ((ea_locate<M_ADEC, 1>(m, 6)), 0x6000u);  // -(A6)
    EXPECT_EQ(m->a[6], 0x6000u);
    EXPECT_EQ(m->pc, kPc);
}

TEST_F(Ea, invalid_modes_raise_the_illegal_instruction_exception_and_give_0) {
    struct Case {
        const char* what;
        int routine;  // 0 ea_load_w, 1 ea_addr_control
        uint16_t op;
    };
    const Case cases[] = {
        {"word load, mode 7 register 5", 0, 0x003D},
        {"word load, mode 7 register 7", 0, 0x003F},
        {"control, Dn", 1, 0x0000},
        {"control, (An)+", 1, 0x0018},
        {"control, -(An)", 1, 0x0020},
        {"control, #imm", 1, 0x003C},
    };
    for (const auto& c : cases) {
        renew();
        // Flags that aren't all zero, so the last check can show that the exception left them
        // alone.
        m->sr = 0x2705;
        uint32_t got = c.routine == 0 ? ea_load_w(m, c.op) : ea_addr_control(m, c.op);
        EXPECT_EQ(got, 0u) << c.what;
        // A return value of 0 could also be a valid result; the PC at vector 4's target, 0x40400,
        // is what shows that the exception was raised.
        EXPECT_EQ(m->pc, vec(4)) << c.what;
        EXPECT_EQ(m->a[7], 0x7FF8u) << c.what;
        EXPECT_EQ(read32(m, 0x7FFC), kPc) << c.what << ": nothing fetched before the exception";
        EXPECT_EQ(m->sr, 0x2705) << c.what;
    }
}
