/*
 * Runs the emulated Exec, option and CIA resource services and checks the registers, flags and
 * machine state they leave. Most tests call a routine of the loaded exec_calls program, which
 * reaches a service through a library jump table, where a line-A trap word hands control to the
 * host; the routine leaves the answers in data registers. A few raise the trap through op_line_a
 * with no program code in between. Allocations, vectors and CIA state persist from call to call
 * within a test, so the order of calls matters there.
 */
#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"
#include "vorlo/host.h"

namespace {

// Routines of players/tests/exec_calls.S, 4 bytes apart.
enum Routine : uint32_t {
    // Byte offsets added to entry, so their order has to match the order of the entry points in
    // the program.
    CALL_LIB = 0,
    ALLOC_SEQUENCE = 4,
    OPEN_NAMES = 8,
    INT_VECTORS = 12,
    CAUSE = 16,
    RAW_TRAPS = 20,
    OPTION_QUERY = 24,
    CIA_SEQUENCE = 28,
};

class ExecTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        entry = load_program("exec_calls");
    }
    uint32_t run(Routine r) { return deli_call(m, entry + r); }
    // JSR off(base) through the generic routine; returns D0, the SR lands in D7.
    uint32_t jsr(uint32_t base, int off) {
        // A4 and D7 carry the target, so the caller puts the service's arguments into other
        // registers first. Offsets are negative and keep their two's complement form: -198 becomes
        // 0xFFFFFF3A, which added to the base 0xF80000 gives 0xF7FF3A.
        m->a[4] = base;
        m->d[7] = uint32_t(off);
        return run(CALL_LIB);
    }
    uint32_t data_hunk() const { return m->hunk_base[1]; }
    uint32_t entry = 0;
};

// A slot is 6 bytes: a trap word, RTS (0x4E75) and a zero word. The trap word holds the group in
// its third hex digit from the right and the function in its low byte, so 0xA704 is function 4 of
// group 7. Fallback slots hold MOVEQ #0,D0 instead of a trap. Exec has 1200 / 6 = 200 slots, down
// to 0xF7FB50.
TEST_F(ExecTest, reset_lays_the_exec_pointer_jump_tables_and_frequencies) {
    EXPECT_EQ(read32(m, 0), 0u);
    EXPECT_EQ(read32(m, MAP_EXEC_PTR), MAP_EXEC_BASE);
    EXPECT_EQ(read32(m, 0xF7FF3A), 0xA0004E75u);  // exec -198 AllocMem
    EXPECT_EQ(read32(m, 0xF7FFFA), 0x70004E75u);  // exec -6, a fallback slot
    EXPECT_EQ(read16(m, 0xF7FFFE), 0u);           // third word of a slot stays zero
    EXPECT_EQ(read16(m, MAP_EXEC_VBLANK_FREQ), 0x3232u);
    EXPECT_EQ(read32(m, 0xF7FB50), 0x70004E75u);  // exec -1200, the last slot
    EXPECT_EQ(read32(m, 0xF7FB4A), 0u);           // below the table
    EXPECT_EQ(read32(m, MAP_DOS_BASE - 150), 0xA1064E75u);
    EXPECT_EQ(read32(m, MAP_DOS_BASE - 480), 0x70004E75u);
    EXPECT_EQ(read32(m, MAP_INTUITION_BASE - 720), 0x70004E75u);
    EXPECT_EQ(read32(m, MAP_GRAPHICS_BASE - 6), 0x70004E75u);
    EXPECT_EQ(read32(m, MAP_OPTION_BASE - 24), 0xA8004E75u);
    EXPECT_EQ(read32(m, MAP_OPTION_BASE - 240), 0x70004E75u);
    EXPECT_EQ(read32(m, MAP_CIAA_RESOURCE - 18), 0xA6034E75u);
    EXPECT_EQ(read32(m, MAP_CIAB_RESOURCE - 24), 0xA7044E75u);
    EXPECT_EQ(read32(m, MAP_CIAB_RESOURCE - 30), 0u);  // resources have no fallback
    EXPECT_EQ(m->alloc_next, MAP_SLAB);
}

// The first two blocks take 8 bytes each. The third request, of size 0, gets the next free address
// without reserving it, so a later allocation would receive the same address.
TEST_F(ExecTest, allocmem_rounds_to_longwords_and_a_size_of_zero_does_not_advance) {
    m->d[2] = m->d[3] = m->d[4] = 1;
    run(ALLOC_SEQUENCE);
    EXPECT_EQ(m->d[2], 0x400000u);
    EXPECT_EQ(m->d[3], 0x400008u);
    EXPECT_EQ(m->d[4], 0x400010u);
    EXPECT_EQ(m->alloc_next, 0x400010u);
}

TEST_F(ExecTest, allocmem_clears_its_block_and_fails_past_the_slab_end) {
    for (uint32_t a = MAP_SLAB; a < MAP_SLAB + 16; a++) write8(m, a, 0xAA);
    m->d[0] = 16;
    EXPECT_EQ(jsr(MAP_EXEC_BASE, -198), MAP_SLAB);
    for (uint32_t a = MAP_SLAB; a < MAP_SLAB + 16; a++) EXPECT_EQ(read8(m, a), 0);

    // Rewinds the slab, so that a request for its full 4 MiB fits exactly. Ending right at
    // MAP_SLAB_END is a success; one more byte is refused and leaves alloc_next where it was.
    libs_init(m);
    m->d[0] = 0x400000;  // the whole slab
    EXPECT_EQ(jsr(MAP_EXEC_BASE, -198), MAP_SLAB);
    EXPECT_FALSE(m->d[7] & SR_Z);
    m->d[0] = 1;
    EXPECT_EQ(jsr(MAP_EXEC_BASE, -198), 0u);
    EXPECT_TRUE(m->d[7] & SR_Z);
    EXPECT_EQ(m->alloc_next, MAP_SLAB_END);
    // Rounding up adds 3, which wraps to 2, and clearing the low two bits gives 0. The request
    // then counts as size 0 and succeeds even on a full slab.
    m->d[0] = 0xFFFFFFFF;  // rounds to 0 modulo 2^32: the current slab end
    EXPECT_EQ(jsr(MAP_EXEC_BASE, -198), MAP_SLAB_END);
}

TEST_F(ExecTest, open_library_and_resource_answer_by_name) {
    run(OPEN_NAMES);
    EXPECT_EQ(m->d[2], MAP_DOS_BASE);
    EXPECT_EQ(m->d[3], 0u);
    EXPECT_TRUE(m->d[6] & SR_Z);
    EXPECT_EQ(m->d[4], MAP_GRAPHICS_BASE);
    EXPECT_EQ(m->d[5], MAP_CIAB_RESOURCE);
}

// The option library is recognised by its first two letters, so "uaxyz" opens it, while the other
// names must match in full and in case. Both open calls, -552 and -408, follow these rules, and Z
// is set exactly when the answer is 0.
TEST_F(ExecTest, open_library_names_table) {
    struct Case {
        const char* name;
        int lvo;
        uint32_t base;
    } cases[] = {
        {"exec.library", -552, MAP_EXEC_BASE},     {"dos.library", -408, MAP_DOS_BASE},
        {"intuition.library", -552, MAP_INTUITION_BASE}, {"graphics.library", -552, MAP_GRAPHICS_BASE},
        {"uaxyz", -552, MAP_OPTION_BASE},          {"ua", -408, MAP_OPTION_BASE},
        {"Exec.library", -552, 0},                 {"e", -552, 0},
        {"", -552, 0},                             {"mathffp.library", -552, 0},
        {"exec", -552, 0},                         {"dos.libraryx", -408, 0},
        {"graphics.lib", -552, 0},                 {"inside.library", -552, 0},
    };
    const uint32_t name_at = 0x300000;
    for (const Case& c : cases) {
        put_string(name_at, c.name);
        m->a[1] = name_at;
        EXPECT_EQ(jsr(MAP_EXEC_BASE, c.lvo), c.base) << c.name;
        EXPECT_EQ((m->d[7] & SR_Z) != 0, c.base == 0) << c.name;
    }
}

TEST_F(ExecTest, open_resource_reads_seven_bytes_and_decides_by_four) {
    struct Case {
        const char* name;
        uint32_t base;
    } cases[] = {{"ciaa.resource", MAP_CIAA_RESOURCE}, {"ciab", MAP_CIAB_RESOURCE},
                 {"ciac.resource", 0}, {"CIAA.resource", 0}, {"cia", 0}};
    for (const Case& c : cases) {
        put_string(0x300000, c.name);
        m->a[1] = 0x300000;
        EXPECT_EQ(jsr(MAP_EXEC_BASE, -498), c.base) << c.name;
    }
}

// The answers are Exec memory flags: 3 is public plus chip (1 + 2), 5 is public plus fast (1 + 4),
// and 0 means no memory. The addresses sit on both sides of each border.
TEST_F(ExecTest, type_of_mem_by_address) {
    struct Case {
        uint32_t addr, answer;
    } cases[] = {{0, 3}, {0x1FFFFF, 3}, {0x200000, 5}, {0xF7FFFF, 5}, {0xF80000, 0}, {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        m->a[1] = c.addr;
        EXPECT_EQ(jsr(MAP_EXEC_BASE, -534), c.answer) << std::hex << c.addr;
    }
}

TEST_F(ExecTest, set_int_vector_answers_the_previous_slot_and_add_int_server_replaces) {
    m->int_vectors[3] = 0x1234;
    run(INT_VECTORS);
    uint32_t intr_a = data_hunk();
    // An Interrupt structure is 22 bytes, a 14-byte node followed by the data and code pointers,
    // so the second one starts right after the first.
    uint32_t intr_b = data_hunk() + 22;
    EXPECT_EQ(m->d[2], 0u);
    EXPECT_EQ(m->d[3], intr_a);
    EXPECT_EQ(m->d[4], 0u);
    EXPECT_EQ(m->int_vectors[INT_VERTB], intr_b);
    EXPECT_EQ(m->int_vectors[3], intr_b);
    // The interrupt number is taken modulo 16.
    m->d[0] = 0x15;
    // 0x15 modulo 16 is 5, the vertical blank slot.
    m->a[1] = 0x777;
    jsr(MAP_EXEC_BASE, -168);
    EXPECT_EQ(m->int_vectors[INT_VERTB], 0x777u);
}

TEST_F(ExecTest, cause_runs_the_interrupt_code_at_once_and_returns_to_the_caller) {
    m->d[3] = m->d[4] = 0x5555;
    run(CAUSE);
    EXPECT_EQ(m->d[2], 1u);
    EXPECT_EQ(m->d[5], 7u);
    EXPECT_EQ(m->d[6], data_hunk() + 66);  // intr_a_data
    EXPECT_EQ(m->d[3], 0u);                // D0 as Cause left it; the code did not touch it
    EXPECT_EQ(m->d[4], 0u);                // no code: D0 = 0, on after the trap
}

// Different patterns in A0 and A1 show that the message prints each register in its place. Only
// the unimplemented function 9 is reported; the fallback slot answers 0 silently.
TEST_F(ExecTest, raw_trap_words_unimplemented_exec_number_and_other_groups) {
    m->a[0] = 0xA0A0A0A0;
    m->a[1] = 0xA1A1A1A1;
    testing::internal::CaptureStderr();
    run(RAW_TRAPS);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "libs_exec_dispatch: unimplemented exec fn 9 (D0=11111111 A0=a0a0a0a0 A1=a1a1a1a1)\n");
    EXPECT_EQ(m->d[2], 0u);
    EXPECT_EQ(m->d[3], MAP_SLAB);  // 0xA200 is AllocMem
    EXPECT_EQ(m->d[4], 0u);        // JSR -6(A6): MOVEQ #0,D0, nothing printed
}

TEST_F(ExecTest, option_query_hands_out_the_option_string_to_a_matching_name) {
    std::strcpy(m->epopt, "type:pt30");
    m->d[0] = 0x99;
    EXPECT_EQ(run(OPTION_QUERY), 0u);
    EXPECT_EQ(m->d[2], MAP_OPTION_BASE);
    // The table is a count longword followed by entries of 12 bytes: pointers to name, flag and
    // text. Entry 0 thus has its flag pointer at +8 and its text pointer at +12, entry 1 at +20
    // and +24. The text receives the whole option string, 9 characters and a zero byte, so offset
    // 10 still holds its old 0x55.
    uint32_t table = data_hunk() + 70;
    uint32_t flag_type = read32(m, table + 8), text_type = read32(m, table + 12);
    uint32_t flag_typ = read32(m, table + 20), text_typ = read32(m, table + 24);
    EXPECT_EQ(read8(m, flag_type), 1);
    EXPECT_EQ(get_string(text_type), "type:pt30");
    EXPECT_EQ(read8(m, text_type + 10), 0x55);
    EXPECT_EQ(read8(m, flag_typ), 0);
    EXPECT_EQ(read8(m, text_typ), 0x55);  // not touched
}

TEST_F(ExecTest, option_query_without_an_option_string_clears_every_flag) {
    m->epopt[0] = 0;
    EXPECT_EQ(run(OPTION_QUERY), 0u);
    uint32_t table = data_hunk() + 70;
    EXPECT_EQ(read8(m, read32(m, table + 8)), 0);
    EXPECT_EQ(read8(m, read32(m, table + 20)), 0);
    EXPECT_EQ(read8(m, read32(m, table + 12)), 0x55);
}

TEST_F(ExecTest, option_query_reads_at_most_256_entries_of_a_table) {
    // A count of 0xFFFFFFFF: entries 0..255 get their flag cleared, entry 256 is not read.
    constexpr uint32_t table = 0x300000, flags = 0x380000, name = 0x390000;
    write32(m, table, 0xFFFFFFFF);
    write8(m, name, 'x');
    // 300 complete entries are laid out, more than the limit of 256, so that reading on would
    // visibly clear flag 256. Each entry has its own flag byte at flags + j.
    for (uint32_t j = 0; j < 300; j++) {
        write32(m, table + 4 + 12 * j, name);
        write32(m, table + 8 + 12 * j, flags + j);
        write32(m, table + 12 + 12 * j, 0x3A0000);
        write8(m, flags + j, 0x55);
    }
    std::strcpy(m->epopt, "type:pt30");
    m->a[0] = table;
    op_line_a(m, 0xA800);
    EXPECT_EQ(m->d[0], 0u);
    EXPECT_EQ(read8(m, flags), 0);
    EXPECT_EQ(read8(m, flags + 255), 0);
    EXPECT_EQ(read8(m, flags + 256), 0x55);
}

TEST_F(ExecTest, cia_resource_vectors_and_masks) {
    run(CIA_SEQUENCE);
    EXPECT_EQ(m->d[2], 0x01u);  // AbleICR 0x81 after AddICRVector bit 0: mask before
    EXPECT_EQ(m->d[3], 0x01u);  // AbleICR 0x01 (clear): mask before
    EXPECT_EQ(m->d[4], 0u);     // RemICRVector leaves D0 (0)
    EXPECT_EQ(m->d[5], 0u);     // SetICR with nothing pending
    EXPECT_EQ(m->cia_a.icr_mask, 0);
    EXPECT_EQ(m->cia_a.icr_handler[0], 0u);
}

// Add and remove take the bit number modulo 8 and add refuses 5 to 7. In AbleICR bit 7 chooses
// between set and clear: 0x86 on mask 0x01 gives 0x07, and 0x06 on 0x07 gives 0x01. SetICR with
// 0x83 on pending 0x05 answers and clears the common bit 0, leaving 0x04.
TEST_F(ExecTest, cia_resource_services_table) {
    struct Case {
        const char* what;
        uint32_t base;
        int lvo;
        uint32_t d0;
        uint8_t mask_before, data_before;
        uint32_t d0_after;
        uint8_t mask_after, data_after;
    } cases[] = {
        {"add bit 4", MAP_CIAB_RESOURCE, -6, 4, 0x00, 0, 0, 0x10, 0},
        {"add bit 5 refused", MAP_CIAB_RESOURCE, -6, 5, 0x00, 0, 0, 0x00, 0},
        {"add bit 9 is bit 1", MAP_CIAA_RESOURCE, -6, 9, 0x00, 0, 0, 0x02, 0},
        {"remove bit 1", MAP_CIAA_RESOURCE, -12, 0x101, 0x03, 0, 0x101, 0x01, 0},
        {"able set", MAP_CIAA_RESOURCE, -18, 0x86, 0x01, 0, 0x01, 0x07, 0},
        {"able clear", MAP_CIAB_RESOURCE, -18, 0x06, 0x07, 0, 0x07, 0x01, 0},
        {"able only low five bits", MAP_CIAB_RESOURCE, -18, 0xFF, 0x00, 0, 0x00, 0x1F, 0},
        {"set icr clears pending bits", MAP_CIAA_RESOURCE, -24, 0x83, 0, 0x05, 0x01, 0, 0x04},
        {"set icr nothing", MAP_CIAB_RESOURCE, -24, 0x00, 0, 0x05, 0x00, 0, 0x05},
    };
    for (const Case& c : cases) {
        Cia& cia = c.base == MAP_CIAA_RESOURCE ? m->cia_a : m->cia_b;
        cia.icr_mask = c.mask_before;
        cia.icr_data = c.data_before;
        m->d[0] = c.d0;
        m->a[1] = 0x4321;
        EXPECT_EQ(jsr(c.base, c.lvo), c.d0_after) << c.what;
        EXPECT_EQ(cia.icr_mask, c.mask_after) << c.what;
        EXPECT_EQ(cia.icr_data, c.data_after) << c.what;
    }
    // The rows reset only mask and data, so handlers carry over from row to row. This makes the
    // row order matter: bit 1 is added before the row that removes it.
    EXPECT_EQ(m->cia_b.icr_handler[4], 0x4321u);
    EXPECT_EQ(m->cia_a.icr_handler[1], 0u);  // removed again
}

// The gateway called directly, with registers set by hand.
TEST_F(ExecTest, every_service_sets_the_flags_from_d0_and_keeps_x_and_the_system_byte) {
    struct Case {
        uint16_t op;
        uint32_t d0;
        // Starting from 0x271F, the system byte 0x27 and X (0x10) stay, V and C are cleared, and N
        // (0x08) and Z (0x04) follow the D0 the service leaves.
        uint16_t sr_after;
    } cases[] = {
        {0xA001, 0x80000000, 0x2714},  // FreeMem: D0 = 0, Z
        {0xA004, 0x1, 0x2710},         // TypeOfMem of A1 = 0x300000: 5
        {0xA602, 0x80000000, 0x2718},  // RemICRVector leaves D0: N
        {0xA805, 0x7, 0x2714},         // group 8 with fn 5: D0 = 0
        {0xA6FF, 0x7, 0x2714},         // CIA fn 255: D0 = 0
    };
    for (const Case& c : cases) {
        m->d[0] = c.d0;
        m->a[1] = 0x300000;
        m->sr = 0x271F;  // X N Z V C all set
        op_line_a(m, c.op);
        EXPECT_EQ(m->sr, c.sr_after) << std::hex << c.op;
    }
}

}  // namespace
