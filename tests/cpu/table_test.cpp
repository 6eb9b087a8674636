// The opcode table against the opcode map: handlers and words per family, the
// single handlers' word counts, the words at the edges of the map, and step.
#include <gtest/gtest.h>

#include <set>

#include "cpu/ops.h"
#include "vorlo/cpu.h"

namespace {

// Fills op_table once, before the first test of the suite runs. The tests only read the table and
// change no entry in it, so one build serves them all and they may run in any order.
class OpTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { op_table_build(); }
};

// Bits 6 and 7 of the opcode. In the rows tested here 0, 1 and 2 stand for byte, word and long,
// while 3 marks a neighbouring instruction: 0xD040 gives 1 and is ADD.W, 0xD0C0 gives 3 and is
// ADDA.W. The family predicates compare with 3 to keep the two apart.
int size_field(uint32_t w) { return (w >> 6) & 3; }

// One instruction family: a predicate that picks its region of the opcode map, and the number of
// distinct handlers and of opcode words expected there once illegal words and the handlers in
// others are left out. A foreign handler that strays into the region without being listed in
// others raises both counts.
struct Family {
    const char* name;
    // Takes the word as uint32_t because the loop variable has to reach 0x10000 to end, which a
    // 16-bit type cannot hold.
    bool (*in_rows)(uint32_t w);
    std::set<op_handler> others;  // single handlers that share the rows
    size_t handlers;
    size_t words;
};

// The expected counts follow from the addressing modes. A byte source has 11 modes and 53
// encodings: six modes with 8 registers each, plus abs.W, abs.L, two PC-relative modes and
// immediate. Word and long add An, which makes 12 and 61. For add, a source into Dn gives 53*8 +
// 2*61*8 = 1400 words and 11+12+12 = 35 handlers; Dn into memory gives 42*8*3 = 1008 words and 7*3
// = 21 handlers. Together that is 2408 and 56.
TEST_F(OpTable, data_families_have_one_handler_per_size_and_mode) {
    const std::set<op_handler> none;
    // Byte moves pair 53 sources with 50 destinations, 2650 words. Word and long also allow An on
    // both sides, 61 * 58 = 3538 words each. With one handler per pair of modes that makes 11*8 +
    // 2*12*9 = 304 handlers. Where another instruction is encoded inside a family's rows, as ABCD
    // and EXG are within those of AND, its handlers go into others.
    const Family families[] = {
        {"move", [](uint32_t w) { return w >= 0x1000 && w <= 0x3FFF; }, none, 304, 2650 + 2 * 3538},
        {"moveq", [](uint32_t w) { return (w & 0xF100) == 0x7000; }, none, 1, 2048},
        {"add", [](uint32_t w) { return (w & 0xF000) == 0xD000 && size_field(w) != 3; }, {op_addx<1>, op_addx<2>, op_addx<4>}, 56, 2408},
        {"sub", [](uint32_t w) { return (w & 0xF000) == 0x9000 && size_field(w) != 3; }, {op_subx<1>, op_subx<2>, op_subx<4>}, 56, 2408},
        {"cmp", [](uint32_t w) { return (w & 0xF100) == 0xB000 && size_field(w) != 3; }, none, 35, 1400},
        {"eor", [](uint32_t w) { return (w & 0xF100) == 0xB100 && size_field(w) != 3; }, {op_cmpm<1>, op_cmpm<2>, op_cmpm<4>}, 24, 1200},
        {"and", [](uint32_t w) { return (w & 0xF000) == 0xC000 && size_field(w) != 3; },
         {op_abcd, op_exg_dn_dn, op_exg_an_an, op_exg_dn_an}, 54, 2280},
        {"or", [](uint32_t w) { return (w & 0xF000) == 0x8000 && size_field(w) != 3; }, {op_sbcd}, 54, 2280},
        {"adda", [](uint32_t w) { return (w & 0xF000) == 0xD000 && size_field(w) == 3; }, none, 24, 976},
        {"suba", [](uint32_t w) { return (w & 0xF000) == 0x9000 && size_field(w) == 3; }, none, 24, 976},
        {"cmpa", [](uint32_t w) { return (w & 0xF000) == 0xB000 && size_field(w) == 3; }, none, 24, 976},
        {"addq", [](uint32_t w) { return (w & 0xF100) == 0x5000 && size_field(w) != 3; }, none, 26, 1328},
        {"subq", [](uint32_t w) { return (w & 0xF100) == 0x5100 && size_field(w) != 3; }, none, 26, 1328},
        {"ori", [](uint32_t w) { return (w & 0xFF00) == 0x0000 && size_field(w) != 3; },
         {op_ori_to_ccr, op_ori_to_sr}, 24, 150},
        {"andi", [](uint32_t w) { return (w & 0xFF00) == 0x0200 && size_field(w) != 3; },
         {op_andi_to_ccr, op_andi_to_sr}, 24, 150},
        {"subi", [](uint32_t w) { return (w & 0xFF00) == 0x0400 && size_field(w) != 3; }, none, 24, 150},
        {"addi", [](uint32_t w) { return (w & 0xFF00) == 0x0600 && size_field(w) != 3; }, none, 24, 150},
        {"eori", [](uint32_t w) { return (w & 0xFF00) == 0x0A00 && size_field(w) != 3; },
         {op_eori_to_ccr, op_eori_to_sr}, 24, 150},
        {"cmpi", [](uint32_t w) { return (w & 0xFF00) == 0x0C00 && size_field(w) != 3; }, none, 24, 150},
        {"negx", [](uint32_t w) { return (w & 0xFF00) == 0x4000 && size_field(w) != 3; }, none, 24, 150},
        {"clr", [](uint32_t w) { return (w & 0xFF00) == 0x4200 && size_field(w) != 3; }, none, 24, 150},
        {"neg", [](uint32_t w) { return (w & 0xFF00) == 0x4400 && size_field(w) != 3; }, none, 24, 150},
        {"not", [](uint32_t w) { return (w & 0xFF00) == 0x4600 && size_field(w) != 3; }, none, 24, 150},
        {"tst", [](uint32_t w) { return (w & 0xFF00) == 0x4A00 && size_field(w) != 3; }, none, 24, 150},
        {"shift dn", [](uint32_t w) { return (w & 0xF000) == 0xE000 && size_field(w) != 3; }, none, 48, 3072},
    };
    // Handlers claimed by the families checked so far. It is declared outside the loop so that
    // sharing between two families is noticed.
    std::set<op_handler> seen;
    for (const auto& f : families) {
        std::set<op_handler> handlers;
        size_t words = 0;
        for (uint32_t w = 0; w < 0x10000; w++) {
            op_handler h = op_table[w];
            // A legal word that wrongly became op_illegal is skipped here too, so it shows up as a
            // words total that is too low, even if its handler is still found through other
            // registers.
            if (!f.in_rows(w) || h == op_illegal || f.others.count(h)) continue;
            handlers.insert(h);
            words++;
        }
        EXPECT_EQ(handlers.size(), f.handlers) << f.name;
        EXPECT_EQ(words, f.words) << f.name;
        // second is false when the handler was already in seen. Two families pointing at the same
        // handler could each still have the right counts, so this check is what tells them apart.
        for (op_handler h : handlers) EXPECT_TRUE(seen.insert(h).second) << f.name << " shares a handler";
    }
}

// Each handler is counted over the whole map, not just its own rows, so a word it gains anywhere
// else also changes the total. Counts do not tell where the words lie; the edge test pins single
// positions.
TEST_F(OpTable, single_handlers_cover_their_encodings) {
    struct Single {
        const char* name;
        op_handler h;
        size_t words;
    };
    // The counts are products of operand choices. LEA has 28 control operands for 8 address
    // registers, 224; Scc has 16 conditions over 50 operands, 800; a memory shift has 42 memory
    // operands. BTST with the bit number in a register accepts an immediate operand and BCHG does
    // not, hence 424 against 416: one word less for each of the 8 data registers.
    const Single singles[] = {
        {"line A", op_line_a, 4096},     {"line F", op_line_f, 4096},   {"bcc", op_bcc, 4096},
        {"dbcc", op_dbcc, 128},          {"scc", op_scc, 800},          {"lea", op_lea, 224},
        {"pea", op_pea, 28},             {"jmp", op_jmp, 28},           {"jsr", op_jsr, 28},
        {"link.l", op_link_l, 8},        {"link.w", op_link_w, 8},      {"unlk", op_unlk, 8},
        {"ext.w", op_ext_w, 8},          {"ext.l", op_ext_l, 8},        {"extb.l", op_extb_l, 8},
        {"swap", op_swap, 8},            {"exg dn,dn", op_exg_dn_dn, 64}, {"exg an,an", op_exg_an_an, 64},
        {"exg dn,an", op_exg_dn_an, 64},
        {"cmpm.b", op_cmpm<1>, 64},      {"cmpm.w", op_cmpm<2>, 64},    {"cmpm.l", op_cmpm<4>, 64},
        {"addx.b", op_addx<1>, 128},     {"addx.w", op_addx<2>, 128},   {"addx.l", op_addx<4>, 128},
        {"subx.b", op_subx<1>, 128},     {"subx.w", op_subx<2>, 128},   {"subx.l", op_subx<4>, 128},
        {"abcd", op_abcd, 128},          {"sbcd", op_sbcd, 128},
        {"asr mem", op_shift_mem<SHIFT_AS, 0>, 42},   {"asl mem", op_shift_mem<SHIFT_AS, 1>, 42},
        {"lsr mem", op_shift_mem<SHIFT_LS, 0>, 42},   {"lsl mem", op_shift_mem<SHIFT_LS, 1>, 42},
        {"roxr mem", op_shift_mem<SHIFT_ROX, 0>, 42}, {"roxl mem", op_shift_mem<SHIFT_ROX, 1>, 42},
        {"ror mem", op_shift_mem<SHIFT_RO, 0>, 42},   {"rol mem", op_shift_mem<SHIFT_RO, 1>, 42},
        {"mulu.w", op_mulu_w, 424},
        {"muls.w", op_muls_w, 424},      {"divu.w", op_divu_w, 424},    {"divs.w", op_divs_w, 424},
        {"chk.w", op_chk_w, 424},        {"tas", op_tas, 50},           {"trap", op_trap, 16},
        {"btst #", op_btst_stat, 53},    {"bchg #", op_bchg_stat, 52},  {"bclr #", op_bclr_stat, 52},
        {"bset #", op_bset_stat, 52},    {"btst dn", op_btst_dyn, 424}, {"bchg dn", op_bchg_dyn, 416},
        {"bclr dn", op_bclr_dyn, 416},   {"bset dn", op_bset_dyn, 416},
        {"movem.w to memory", op_movem_to_mem_w, 34},   {"movem.l to memory", op_movem_to_mem_l, 34},
        {"movem.w from memory", op_movem_from_mem_w, 36}, {"movem.l from memory", op_movem_from_mem_l, 36},
        {"move from sr", op_move_from_sr, 50}, {"move from ccr", op_move_from_ccr, 50},
        {"move to ccr", op_move_to_ccr, 53},   {"move to sr", op_move_to_sr, 53},
        {"move an,usp", op_move_an_to_usp, 8}, {"move usp,an", op_move_usp_to_an, 8},
        {"nop", op_nop, 1}, {"rte", op_rte, 1}, {"rtd", op_rtd, 1}, {"rts", op_rts, 1}, {"rtr", op_rtr, 1},
        {"reset", op_reset, 1}, {"stop", op_stop, 1}, {"trapv", op_trapv, 1},
        {"ori to ccr", op_ori_to_ccr, 1}, {"ori to sr", op_ori_to_sr, 1},
        {"andi to ccr", op_andi_to_ccr, 1}, {"andi to sr", op_andi_to_sr, 1},
        {"eori to ccr", op_eori_to_ccr, 1}, {"eori to sr", op_eori_to_sr, 1},
    };
    for (const auto& s : singles) {
        size_t words = 0;
        for (uint32_t w = 0; w < 0x10000; w++) words += op_table[w] == s.h;
        EXPECT_EQ(words, s.words) << s.name;
    }
}

// Checks the exact handler for words beside a boundary, where one field decides. 0x4AF9 is TAS on
// an absolute long address, while 0x4AFA, the next word, is PC-relative and illegal. In the rows
// of the register bit operations, mode 1 encodes MOVEP, so 0x0107 is still BTST and 0x0108 is not.
TEST_F(OpTable, edge_words_run_the_mapped_handler) {
    struct Edge {
        uint16_t word;
        op_handler h;
        const char* what;
    };
    const Edge edges[] = {
        {0x4AFC, op_illegal, "ILLEGAL"},
        {0x4AFA, op_illegal, "TAS with a PC-relative operand"},
        {0x4AF9, op_tas, "TAS abs.L"},
        {0x4AC0, op_tas, "TAS D0"},
        {0x0100, op_btst_dyn, "BTST D0,D0"},
        {0x0107, op_btst_dyn, "BTST D0,D7"},
        {0x0108, op_illegal, "MOVEP"},
        {0x010F, op_illegal, "MOVEP"},
        {0x0F49, op_illegal, "MOVEP.L"},
        {0x013C, op_btst_dyn, "BTST D0,#imm"},
        {0x017C, op_illegal, "BCHG D0,#imm"},
        {0x083C, op_btst_stat, "BTST #n,#imm"},
        {0x087A, op_bchg_stat, "BCHG #n,(d16,PC)"},
        {0x4800, op_illegal, "NBCD"},
        {0x49C0, op_extb_l, "EXTB.L D0"},
        {0x4808, op_link_l, "LINK.L A0"},
        {0x4848, op_illegal, "BKPT"},
        {0x7100, op_illegal, "0111 rrr1"},
        {0x7000, op_moveq, "MOVEQ #0,D0"},
        {0x4C00, op_illegal, "MULU.L"},
        {0x4E7A, op_illegal, "MOVEC"},
        {0x4E71, op_nop, "NOP"},
        {0x4A7C, op_illegal, "TST.W #imm"},
        {0x4A48, op_illegal, "TST.W A0"},
        {0x4A7A, op_illegal, "TST.W (d16,PC)"},
        {0x0C3A, op_illegal, "CMPI.B #,(d16,PC)"},
        {0xD008, op_illegal, "ADD.B A0,D0"},
        {0x1048, op_illegal, "MOVEA.B"},
        {0x15FC, op_illegal, "MOVE.B to (d16,PC)"},
        {0x5008, op_illegal, "ADDQ.B to An"},
        {0xEAC0, op_illegal, "bit-field BFCHG"},
        {0xF000, op_line_f, "line F"},
        {0xFFFF, op_line_f, "line F"},
        {0xA000, op_line_a, "line A"},
        {0xAFFF, op_line_a, "line A"},
    };
    for (const auto& e : edges) EXPECT_EQ(op_table[e.word], e.h) << e.what << " " << std::hex << e.word;
    // ADD.W A0,D0, MOVE.B #imm,abs.W and MOVE.B #imm,abs.L have handlers of their own
    for (uint16_t w : {0xD048, 0x11FC, 0x13FC}) EXPECT_NE(op_table[w], op_illegal) << std::hex << w;
}

// Two steps on one machine. The NOP must move only the PC, by the 2 bytes of its opcode. The
// second step reuses the registers left by the first, including the stack pointer at 0x10000,
// which the exception needs for pushing its frame.
TEST_F(OpTable, step_runs_one_instruction) {
    Machine* m = machine_alloc();
    ASSERT_NE(m, nullptr);
    write16(m, 0x400, 0x4E71);
    m->pc = 0x400;
    m->sr = 0x2700;
    m->a[7] = 0x10000;
    step(m);
    EXPECT_EQ(m->pc, 0x402u);
    EXPECT_EQ(m->sr, 0x2700);
    EXPECT_EQ(m->a[7], 0x10000u);
    EXPECT_EQ(m->fault, 0);

    // a fetch at the top of the space reads 0xFFFF and so takes the line-F vector
    write32(m, 11 * 4, 0x00000600);
    // Vector 11 sits at address 11 * 4 = 44 and now holds 0x600. The table maps 0xFFFF to
    // op_line_f, so the PC is expected to end at the address stored there.
    m->pc = 0xFFFFFF;
    step(m);
    EXPECT_EQ(m->pc, 0x600u);
    EXPECT_EQ(read16(m, m->a[7]), 11 * 4);
    machine_free(m);
}

}  // namespace
