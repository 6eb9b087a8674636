// The player host area called from host code: its layout after reset, the slot names,
// the counters, and each host function behind the positive and negative slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"
#include "vorlo/chipset.h"
#include "vorlo/cpu.h"
#include "vorlo/host.h"

namespace {

// Exercises the host side of a player's function area at two levels. HostAreaTest calls
// deli_pos_dispatch and deli_neg_dispatch straight from C++, with arguments placed in m->d, m->a
// and the area's own fields, while HostProgramTest runs routines of a loaded 68000 program that
// reach the same functions from emulated code. A last test covers the hand-over between the OS and
// host gateways. A positive function is chosen by its number, a negative one by m->pc alone.
// deli_neg_calls is a global rather than part of the Machine, so tests that count from zero rely
// on their setup having cleared it.
constexpr uint32_t AREA = 0xF90000;
// Path buffer of the default setup: the copy test finds its results here after
// deli_set_module_path without writing the pointer at AREA + 32 itself.
constexpr uint32_t PATH = 0xF81400;

// pc the gateway sees after fetching the opcode of the negative slot at -off
constexpr uint32_t neg_pc(uint32_t off) { return AREA + 2 - off; }

// Gives each test a fresh Machine with the host area laid out but no 68000 program loaded, so the
// dispatchers are called directly and results are read from registers and emulated memory.
class HostAreaTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.reset(machine_alloc());
        ASSERT_NE(m, nullptr);
        m->engine_rate = 48000;
        deli_init(m.get());
    }
    // Stands in for a 68000 call into the jump table: the negative dispatcher takes no slot
    // number, so setting pc to just past the slot's opcode is what selects the function.
    void call_neg(uint32_t off) {
        m->pc = neg_pc(off);
        deli_neg_dispatch(m.get());
    }
    MachinePtr m;
};

// Positive stub n is the word 0xA400 + n and an RTS at 0xF95000 + 4n, with its pointer at AREA +
// 56 + 4n: for n = 32 that is 0xF95080 and AREA + 184. The negative slots checked share the opcode
// 0xA500 and sit 6 bytes apart below the area, so slot 500 is at 0xF90000 - 3000 = 0xF8F448.
TEST_F(HostAreaTest, init_lays_fields_stubs_and_jump_table) {
    struct Row {
        uint32_t addr;
        int width;  // 2 or 4
        uint32_t value;
    } rows[] = {
        {AREA + 0, 4, 0},           {AREA + 4, 4, 0xF81000},    {AREA + 8, 4, 0xF82000},
        {AREA + 12, 4, 0xF83000},   {AREA + 16, 4, 0},          {AREA + 20, 4, 0},
        {AREA + 44, 2, 0},          {AREA + 46, 2, 64},         {AREA + 48, 2, 64},
        {AREA + 50, 2, 64},         {AREA + 52, 2, 0},          {AREA + 54, 2, 14188},
        {AREA + 56, 4, 0xF95000},   {AREA + 60, 4, 0xF95004},   {AREA + 184, 4, 0xF95080},
        {AREA + 326, 2, 0x000F},    {AREA + 328, 2, 64},        {AREA + 334, 2, 64},
        {0xF95000, 2, 0xA400},      {0xF95002, 2, 0x4E75},      {0xF95080, 2, 0xA420},
        {0xF95082, 2, 0x4E75},      {0xF95084, 2, 0},           // nothing after stub 32
        {0xF8FFFA, 2, 0xA500},      {0xF8FFFC, 2, 0x4E75},      {0xF8FFFE, 2, 0},
        {0xF8F448, 2, 0xA500},      {0xF8F44A, 2, 0x4E75},      {0xF8F442, 2, 0},  // below slot 500
    };
    for (const Row& r : rows) {
        // Word fields lie next to each other, so a 32-bit read of one would mix in its neighbour;
        // the width column prevents that.
        uint32_t got = r.width == 2 ? read16(m.get(), r.addr) : read32(m.get(), r.addr);
        EXPECT_EQ(got, r.value) << std::hex << r.addr;
    }
}

TEST_F(HostAreaTest, init_clears_the_head_of_the_area_and_the_player_fields) {
    // The 0xEE fill tells bytes that deli_init clears from bytes it leaves alone, which in fresh
    // memory could both read 0.
    for (uint32_t i = 0; i < 0x200; i++) m->mem[AREA + i] = 0xEE;
    m->entries.init = 0x1234;
    m->entries.subsong_range = 0x5678;
    m->list_count = 5;
    m->chip_next = 0x20000;
    m->alloc_next = 0x500000;
    m->timer_set = 1;
    deli_neg_calls[45] = 7;
    deli_init(m.get());
    for (uint32_t off : {0u, 3u, 16u, 23u, 24u, 32u, 36u, 43u}) EXPECT_EQ(m->mem[AREA + off], 0) << off;
    // These bytes must survive a second init: the clearing stops at or before offset 188, and the
    // later defaults at 326, 328 and 334 are written singly, not as part of a block.
    for (uint32_t off : {188u, 250u, 289u, 300u, 320u, 336u, 0x1FFu}) EXPECT_EQ(m->mem[AREA + off], 0xEE) << off;
    EXPECT_EQ(m->entries.init, 0u);
    EXPECT_EQ(m->entries.subsong_range, 0u);
    EXPECT_EQ(m->list_count, 0u);
    EXPECT_EQ(m->chip_next, 0x10000u);
    EXPECT_EQ(m->alloc_next, 0x400000u);
    EXPECT_EQ(m->timer_set, 0);
    EXPECT_EQ(deli_neg_calls[45], 0u);
}

// The field offset and the function number are independent: number 7 fixes the stub at 0xF95000 +
// 4 * 7 = 0xF9501C, while the pointer goes to offset 300 instead of the usual 56 + 28 = 84.
TEST_F(HostAreaTest, install_fptr_stub_writes_stub_and_pointer) {
    deli_install_fptr_stub(m.get(), 300, 7);
    EXPECT_EQ(read32(m.get(), AREA + 300), 0xF9501Cu);
    EXPECT_EQ(read16(m.get(), 0xF9501C), 0xA407);
    EXPECT_EQ(read16(m.get(), 0xF9501E), 0x4E75);
}

// Offsets that are no named slot give an empty string, not a null pointer: zero, positive values,
// values that are no multiple of 6, and slots without a name. The last row is the smallest int,
// whose negation does not fit an int, so the range has to be checked without simply negating the
// offset.
TEST(HostAreaNames, negative_slot_names_by_offset) {
    struct Case {
        int off;
        const char* name;
    } cases[] = {
        {-6, "AllocSampleStruct"}, {-66, "GetListData"}, {-72, "LoadFile"}, {-132, "SetTimer"},
        {-246, "DMAMask"},         {-252, "PokeAdr"},    {-270, "PokeVol"},  {-390, "GetHardwareType"},
        {-396, ""},                {-0, ""},             {-7, ""},           {6, ""},
        {-3000, ""},               {-2147483647 - 1, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(deli_neg_name(c.off), c.name) << c.off;
}

// The counter index is (AREA + 2 - pc) / 6, rounded down, and counts only from 0 to 511. So
// 0xF8F403 is 3071 bytes down and lands in 511, while 0xF8F402 is 3072 down, would be 512, and is
// dropped. A pc inside a slot is still counted: neg_pc(66) + 1 gives 65 / 6 = 10.
TEST_F(HostAreaTest, negative_calls_are_counted_by_slot) {
    struct Case {
        uint32_t pc;
        int counter;  // -1: not counted
    } cases[] = {
        {neg_pc(6), 1},     {neg_pc(270), 45},  {neg_pc(3000), 500}, {neg_pc(390), 65},
        {0xF8F403, 511},    {0xF90002, 0},      {neg_pc(66) + 1, 10}, {0xF8F402, -1},
        {0xF90003, -1},     {0x200002, -1},
    };
    for (const Case& c : cases) {
        // Clears the counters, so that the total below shows the one call and no stray count
        // elsewhere.
        deli_init(m.get());
        m->pc = c.pc;
        deli_neg_dispatch(m.get());
        uint32_t total = 0;
        for (uint32_t n : deli_neg_calls) total += n;
        if (c.counter < 0) {
            EXPECT_EQ(total, 0u) << std::hex << c.pc;
        } else {
            EXPECT_EQ(total, 1u) << std::hex << c.pc;
            EXPECT_EQ(deli_neg_calls[c.counter], 1u) << std::hex << c.pc;
        }
    }
    for (int i = 0; i < 3; i++) call_neg(132);
    EXPECT_EQ(deli_neg_calls[22], 3u);
}

// Entry 0 is the module itself and entry 1 is put in by hand right behind it, at 0x10000 + 1000 =
// 0x103E8. An index equal to list_count or beyond answers 0 in both A0 and D0; 0xFFFFFFFF guards
// against a signed comparison that would take it for -1 and let it through.
TEST_F(HostAreaTest, get_list_data_through_both_forms) {
    deli_set_module(m.get(), 0x10000, 1000);
    m->list_addr[1] = 0x103E8;
    m->list_len[1] = 77;
    m->list_count = 2;
    struct Case {
        uint32_t index, a0, d0;
    } cases[] = {{0, 0x10000, 1000}, {1, 0x103E8, 77}, {2, 0, 0}, {0xFFFFFFFF, 0, 0}};
    for (const Case& c : cases) {
        for (bool negative : {false, true}) {
            m->d[0] = c.index;
            m->a[0] = 0xDEAD;
            if (negative)
                call_neg(66);
            else
                deli_pos_dispatch(m.get(), 0);
            EXPECT_EQ(m->a[0], c.a0) << c.index << " negative=" << negative;
            EXPECT_EQ(m->d[0], c.d0) << c.index << " negative=" << negative;
        }
    }
}

// Counting tolerates a pc between slots, but acting does not. A0 is the telling register here:
// list entry 0 would load it with 0x10000, so 0xDEAD surviving proves that GetListData did not
// run. The last pc is the exact address of the neighbouring slot -60.
TEST_F(HostAreaTest, negative_slot_acts_only_at_its_own_address) {
    deli_set_module(m.get(), 0x10000, 1000);
    for (uint32_t pc : {neg_pc(66) + 1, neg_pc(66) - 2, neg_pc(66) + 6}) {
        m->pc = pc;
        m->d[0] = 0;
        m->a[0] = 0xDEAD;
        deli_neg_dispatch(m.get());
        EXPECT_EQ(m->d[0], 0u) << std::hex << pc;
        EXPECT_EQ(m->a[0], 0xDEADu) << std::hex << pc;
    }
}

// The period is in output samples and scales with the engine rate: 14188 gives 960 at 48000 and
// 882 at 44100, a fiftieth of a second in both. The row with 22 pins the rounding: 22 * 960 /
// 14188 is 1.49, yet 2 is expected, which fits counting one tick more (23 gives 1.56). The
// smallest timers are held at 1, so a period never becomes 0.
TEST_F(HostAreaTest, set_timer_converts_the_timer_word) {
    struct Case {
        uint16_t timer;
        int32_t rate, period;
    } cases[] = {
        {14188, 48000, 960}, {7093, 48000, 480}, {14188, 44100, 882}, {65535, 48000, 4434},
        {22, 48000, 2},      {14, 48000, 1},     {1, 48000, 1},
    };
    for (const Case& c : cases) {
        for (bool negative : {false, true}) {
            m->irq_period = 0;
            m->timer_set = 0;
            m->engine_rate = c.rate;
            m->d[0] = 0x99;
            write16(m.get(), AREA + 54, c.timer);
            if (negative)
                call_neg(132);
            else
                deli_pos_dispatch(m.get(), 11);
            EXPECT_EQ(m->irq_period, c.period) << c.timer << "@" << c.rate;
            EXPECT_EQ(m->timer_set, 1) << c.timer;
            // The two forms differ only in D0: the negative slot answers 0, the positive one
            // leaves the caller's value.
            EXPECT_EQ(m->d[0], negative ? 0u : 0x99u);
        }
    }
}

// A zero timer word is ignored by both forms: the period stays and timer_set is not raised, so the
// player does not count as having chosen a rate.
TEST_F(HostAreaTest, set_timer_with_zero_changes_nothing) {
    m->irq_period = 123;
    write16(m.get(), AREA + 54, 0);
    deli_pos_dispatch(m.get(), 11);
    call_neg(132);
    EXPECT_EQ(m->irq_period, 123);
    EXPECT_EQ(m->timer_set, 0);
}

// The comparison is case-sensitive, looks only at the end of the string, and takes off one suffix
// per call: "a.pp.xpk" becomes "a.pp", not "a". A path that is nothing but the suffix becomes
// empty, and strings shorter than a suffix must pass unharmed.
TEST_F(HostAreaTest, cut_suffix_removes_xpk_or_pp) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"mods/mod.xpk", "mods/mod"}, {"a.pp", "a"},     {".pp", ""},         {".xpk", ""},
        {"x.XPK", "x.XPK"},           {"a.PP", "a.PP"},  {"a.pp.xpk", "a.pp"}, {"xpk", "xpk"},
        {"pp", "pp"},                 {"", ""},          {"a.xpk.mod", "a.xpk.mod"},
    };
    write32(m.get(), AREA + 32, PATH);
    for (const Case& c : cases) {
        put_emu_string(m.get(), PATH, c.in);
        m->d[0] = 0x42;
        deli_pos_dispatch(m.get(), 10);
        EXPECT_EQ(get_emu_string(m.get(), PATH), c.out) << c.in;
        EXPECT_EQ(m->d[0], 0x42u);
    }
}

// The buffer is found through the pointer at AREA + 32 on the call itself; the string at the usual
// PATH must stay as it was.
TEST_F(HostAreaTest, cut_suffix_follows_the_path_pointer) {
    write32(m.get(), AREA + 32, 0x30000);
    put_emu_string(m.get(), 0x30000, "tune.xpk");
    put_emu_string(m.get(), PATH, "other.xpk");
    deli_pos_dispatch(m.get(), 10);
    EXPECT_EQ(get_emu_string(m.get(), 0x30000), "tune");
    EXPECT_EQ(get_emu_string(m.get(), PATH), "other.xpk");
}

TEST_F(HostAreaTest, copy_functions_build_a_companion_path) {
    deli_set_module_path(m.get(), "/music/mods/song.mod");
    // The three copy functions append to what the buffer holds, so the caller has to empty it
    // first and call them in order: directory, file name, then the suffix that A0 points to.
    write8(m.get(), PATH, 0);
    m->d[0] = 0x31;
    deli_pos_dispatch(m.get(), 2);  // CopyDir
    EXPECT_EQ(get_emu_string(m.get(), PATH), "/music/mods/");
    deli_pos_dispatch(m.get(), 3);  // CopyFile
    EXPECT_EQ(get_emu_string(m.get(), PATH), "/music/mods/song.mod");
    put_emu_string(m.get(), 0x30000, ".smp");
    m->a[0] = 0x30000;
    deli_pos_dispatch(m.get(), 4);  // CopyString
    EXPECT_EQ(get_emu_string(m.get(), PATH), "/music/mods/song.mod.smp");
    EXPECT_EQ(m->d[0], 0x31u);

    // The player may point the path buffer, directory or name elsewhere.
    put_emu_string(m.get(), 0x31000, "X:");
    put_emu_string(m.get(), 0x32000, "dir/");
    write32(m.get(), AREA + 32, 0x31000);
    write32(m.get(), AREA + 24, 0x32000);
    deli_pos_dispatch(m.get(), 2);
    // "X:" was already in the new buffer and is kept, which shows appending again, now with both
    // the buffer pointer at AREA + 32 and the directory pointer at AREA + 24 replaced.
    EXPECT_EQ(get_emu_string(m.get(), 0x31000), "X:dir/");
}

// When source and destination are the same string, the first copied byte overwrites the terminator
// that a plain copy loop waits for, so the end of the source has to be settled before copying
// starts. The result is "ab" once more, not an endless run.
TEST_F(HostAreaTest, str_append_of_a_string_to_itself_ends) {
    put_emu_string(m.get(), 0x30000, "ab");
    deli_str_append(m.get(), 0x30000, 0x30000);
    EXPECT_EQ(get_emu_string(m.get(), 0x30000), "abab");
    put_emu_string(m.get(), 0x30100, "");
    deli_str_append(m.get(), 0x30100, 0x30000);
    EXPECT_EQ(get_emu_string(m.get(), 0x30100), "abab");
}

// Known numbers without visible action differ in D0: 5, 6, 16 to 29, 31 and 32 clear it, while 7
// to 9 and 12 to 15 keep it. The skipped numbers 10, 11 and 30 have tests of their own. Empty
// stderr separates these from unknown numbers, which are reported.
TEST_F(HostAreaTest, idle_positive_slots_clear_or_keep_d0) {
    for (unsigned fn = 5; fn <= 32; fn++) {
        if (fn == 10 || fn == 11 || fn == 30) continue;
        bool clears = fn <= 6 || (fn >= 16 && fn <= 29) || fn >= 31;
        m->d[0] = 0x1234;
        ::testing::internal::CaptureStderr();
        deli_pos_dispatch(m.get(), fn);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << fn;
        EXPECT_EQ(m->d[0], clears ? 0u : 0x1234u) << fn;
    }
}

// The first number past the last stub, 33, and the largest that fits the opcode's low byte, 255,
// are both reported and leave D0 alone.
TEST_F(HostAreaTest, unknown_positive_slot_prints_its_number) {
    for (unsigned fn : {33u, 200u, 255u}) {
        m->d[0] = 0x1234;
        ::testing::internal::CaptureStderr();
        deli_pos_dispatch(m.get(), fn);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "deli_dispatch: unknown fn " + std::to_string(fn) + "\n");
        EXPECT_EQ(m->d[0], 0x1234u);
    }
}

// Unlike unknown positive numbers, negative slots without an action print nothing and still answer
// 0 in D0, right down to the last slot at -3000.
TEST_F(HostAreaTest, negative_slots_without_action_answer_zero_silently) {
    for (uint32_t off : {6u, 72u, 120u, 240u, 276u, 390u, 3000u}) {
        m->d[0] = 0x1234;
        ::testing::internal::CaptureStderr();
        call_neg(off);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << off;
        EXPECT_EQ(m->d[0], 0u) << off;
    }
}

TEST_F(HostAreaTest, init_switches_master_dma_on) { EXPECT_EQ(m->dmacon, 0x0200); }

TEST_F(HostAreaTest, audio_allocation_and_dma_mask_write_dmacon) {
    // The steps run on one machine and build on each other, so their order matters: 0x0203 loses
    // channel 0 and becomes 0x0202, then gains channels 2 and 3 as 0x020E. FreeAudio and
    // AllocAudio change only the master bit 0x0200 and keep the channel bits, but unlike DMAMask
    // they answer 0 in D0.
    struct Step {
        uint32_t off, d0, d1;
        uint16_t dmacon;
        uint32_t d0_after;
    } steps[] = {
        {246, 0x8000, 0x13, 0x0203, 0x8000},          // set channels 0 and 1
        {246, 0x0000, 0x01, 0x0202, 0x0000},          // clear channel 0
        {246, 0x7FFF, 0xF0, 0x0202, 0x7FFF},          // only bit 15 of D0 and bits 0-3 of D1 count
        {246, 0xFFFF8000, 0x0C, 0x020E, 0xFFFF8000},
        {102, 0x1234, 0, 0x000E, 0},                  // FreeAudio: master off
        {96, 0x1234, 0, 0x020E, 0},                   // AllocAudio: master on
    };
    for (const Step& s : steps) {
        m->d[0] = s.d0;
        m->d[1] = s.d1;
        call_neg(s.off);
        EXPECT_EQ(m->dmacon, s.dmacon) << s.off << " " << std::hex << s.d0 << "/" << s.d1;
        EXPECT_EQ(m->d[0], s.d0_after) << s.off;
    }
}

// D0 carries the value and D1 the channel, of which only the low two bits count: 7 selects channel
// 3, 4 selects 0 and 0xFFFFFFFD selects 1. Length and period keep the low 16 bits of D0, so
// 0xFFFF1234 is stored as 0x1234; the volume 0x12340030 is stored as 0x30.
TEST_F(HostAreaTest, pokes_write_the_channel_registers) {
    struct Case {
        uint32_t off, d0, d1;
        int channel;
    } cases[] = {
        {252, 0x00012345, 7, 3}, {258, 0xFFFF1234, 4, 0}, {264, 0x000001AC, 1, 1}, {270, 40, 2, 2},
        {270, 0x12340030, 0xFFFFFFFD, 1},
    };
    for (const Case& c : cases) {
        // A new machine for each case clears the audio registers and, through deli_init, the
        // global counters; without it an earlier poke would show up in the zero checks below.
        SetUp();
        m->d[0] = c.d0;
        m->d[1] = c.d1;
        call_neg(c.off);
        EXPECT_EQ(m->d[0], c.d0) << c.off;  // left as it was
        for (int x = 0; x < 4; x++) {
            bool hit = x == c.channel;
            EXPECT_EQ(m->aud_lc[x], hit && c.off == 252 ? c.d0 : 0u) << c.off << " ch" << x;
            EXPECT_EQ(m->aud_len[x], hit && c.off == 258 ? uint16_t(c.d0) : 0) << c.off << " ch" << x;
            EXPECT_EQ(m->aud_per[x], hit && c.off == 264 ? uint16_t(c.d0) : 0) << c.off << " ch" << x;
            EXPECT_EQ(m->aud_vol[x], hit && c.off == 270 ? uint8_t(c.d0) : 0) << c.off << " ch" << x;
        }
        EXPECT_EQ(deli_neg_calls[c.off / 6], 1u) << c.off;
    }
}

TEST_F(HostAreaTest, poke_adr_writes_the_high_word_first) {
    // With the low word written last, the channel sees the whole new address at once.
    m->pc = neg_pc(252);
    m->d[0] = 0x00012345;
    m->d[1] = 3;
    // custom_trace is a global switch, so it is turned off again before the check, or later tests
    // would print trace lines into their captured stderr.
    custom_trace = true;
    ::testing::internal::CaptureStderr();
    deli_neg_dispatch(m.get());
    std::string err = ::testing::internal::GetCapturedStderr();
    custom_trace = false;
    // One line with the full address is expected, and its pc is the slot's own: 0xF90002 - 252 =
    // 0xF8FF06.
    EXPECT_EQ(err, "[trace] pc=00f8ff06 AUD3LC = 00012345\n");
}

// --- module patch ------------------------------------------------------------------

constexpr uint32_t S = 0x20000;       // area to patch
// Pattern and routine offsets in the table are counted from T, so everything an entry refers to
// lies above it.
constexpr uint32_t T = 0x30000;       // pattern table
constexpr uint32_t R = T + 0x200;     // routine of the first entry
// The markers are arbitrary words handed over in the parameter block; an area or pattern word
// equal to one would be ambiguous, so the cases keep other data clear of both values.
constexpr uint16_t LM = 0x5555;       // long-wildcard marker
constexpr uint16_t WM = 0x6666;       // word-wildcard marker
const uint16_t JSR = 0x4EB9, RH = uint16_t(R >> 16), RL = uint16_t(R), NOP = 0x4E71;

// One run of the patch function. The cases are written as positional initialisers, so a field
// added or moved here shifts the meaning of every row in the table below.
struct PatchCase {
    const char* what;
    std::vector<uint16_t> area;                  // words at S
    std::vector<std::vector<uint16_t>> patterns;  // one table entry each (at T+0x100, +0x400 ...)
    uint32_t len;                                // area length in bytes
    uint8_t every = 1, no_lwild = 0, no_wwild = 0;
    std::vector<uint16_t> after;                 // words at S afterwards
    uint32_t result, count;
    std::vector<uint8_t> capture;                // capture area of the first entry afterwards
};

// Pattern i at T + 0x100 + 0x400i, routine i at T + 0x200 + 0x400i.
void lay_patch(Machine* m, const PatchCase& c) {
    for (size_t i = 0; i < c.area.size(); i++) write16(m, S + 2 * uint32_t(i), c.area[i]);
    // A table entry is three words: pattern offset, pattern length in words less one, and routine
    // offset. Hence the step of 6 bytes, and the need for at least one word in a pattern.
    uint32_t e = T;
    for (size_t i = 0; i < c.patterns.size(); i++, e += 6) {
        uint32_t p = 0x100 + 0x400 * uint32_t(i);
        write16(m, e, uint16_t(p));
        write16(m, e + 2, uint16_t(c.patterns[i].size() - 1));
        write16(m, e + 4, uint16_t(p + 0x100));
        for (size_t k = 0; k < c.patterns[i].size(); k++) write16(m, T + p + 2 * uint32_t(k), c.patterns[i][k]);
    }
    // A zero pattern offset ends the table; with no patterns it is the first word, which makes the
    // empty table case.
    write16(m, e, 0);
    write32(m, AREA + 290, 5);
    // The offsets 294 and 298 serve twice: they pass in the area's address and length, and the run
    // overwrites them with the result code and the number of places patched. The block must
    // therefore be laid again before another run.
    write32(m, AREA + 294, S);
    write32(m, AREA + 298, c.len);
    write32(m, AREA + 302, T);
    write8(m, AREA + 306, c.no_lwild);
    write8(m, AREA + 307, c.no_wwild);
    write8(m, AREA + 308, 0);
    write8(m, AREA + 309, c.every);
    write16(m, AREA + 310, LM);
    write16(m, AREA + 312, WM);
}

std::vector<uint16_t> long_wilds(size_t n) { return std::vector<uint16_t>(n, LM); }
std::vector<uint16_t> word_wilds(size_t n) { return std::vector<uint16_t>(n, WM); }

// A match becomes a JSR of 6 bytes, with NOPs filling the rest of a longer pattern. Scanning
// resumes after the call or the pattern, whichever is longer: RH is 3 and occurs inside the call,
// so resuming earlier would patch the patch. A long wildcard is captured as its own address plus
// its signed word, S + 4 + 0x10 = 0x20014 in the example; a word wildcard is captured as it
// stands.
TEST_F(HostAreaTest, module_patch_replaces_matches_with_calls) {
    // Needed as a number because the captured value depends on where the wildcard lies, not just
    // on the word found there.
    const uint32_t cap_addr = S + 4;  // the long wildcard of the capture cases sits at S + 4
    const PatchCase cases[] = {
        {"empty table", {0x1111, 0x2222}, {}, 4, 1, 0, 0, {0x1111, 0x2222}, 0, 0, {}},
        {"one-word pattern, every match, resume 6 bytes on",
         {0x1111, 0x1111, 0x1111, 0x1111, 0, 0, 0, 0x1111}, {{0x1111}}, 14, 1, 0, 0,
         {JSR, RH, RL, JSR, RH, RL, 0, 0x1111}, 0, 2, {}},
        {"after a short match the scan skips the whole call", {RH, RH, RH, RH, 0, 0, 0}, {{RH}}, 14, 1, 0, 0,
         {JSR, RH, RL, JSR, RH, RL, 0}, 0, 2, {}},
        {"after a long match the scan skips the whole pattern", {NOP, 0, 0, 0, 0, 0, 0}, {{NOP, WM, WM, WM}}, 14,
         1, 0, 0, {JSR, RH, RL, NOP, 0, 0, 0}, 0, 1, {0, 0, 0, 0, 0, 0}},
        {"one-word pattern, first match only", {0, 0x1111, 0, 0, 0x1111, 0, 0}, {{0x1111}}, 14, 0, 0, 0,
         {0, JSR, RH, RL, 0x1111, 0, 0}, 0, 1, {}},
        {"wildcards captured, NOPs after the call",
         {0, 0x4EB0, 0x0010, 0xBEEF, 0x4E75, 0x7777}, {{0x4EB0, LM, WM, 0x4E75}}, 12, 1, 0, 0,
         {0, JSR, RH, RL, NOP, 0x7777}, 0, 1,
         {uint8_t((cap_addr + 0x10) >> 24), uint8_t((cap_addr + 0x10) >> 16), uint8_t((cap_addr + 0x10) >> 8),
          uint8_t(cap_addr + 0x10), 0xBE, 0xEF}},
        {"long wildcard sign-extends its word", {0, 0x4EB0, 0xFFF0, 0}, {{0x4EB0, LM}}, 8, 1, 0, 0,
         {0, JSR, RH, RL}, 0, 1,
         {uint8_t((cap_addr - 16) >> 24), uint8_t((cap_addr - 16) >> 16), uint8_t((cap_addr - 16) >> 8),
          uint8_t(cap_addr - 16)}},
        {"inactive wildcards compare literally", {0, 0x4EB0, 0x0010, 0xBEEF, 0x4E75, 0}, {{0x4EB0, LM, WM, 0x4E75}},
         12, 1, 1, 1, {0, 0x4EB0, 0x0010, 0xBEEF, 0x4E75, 0}, 0, 0, {}},
        {"pattern ending on the last word of the area matches", {0, 0, 0x1111, 0x2222}, {{0x1111, 0x2222}}, 8, 1,
         0, 0, {0, 0, JSR, RH, RL}, 0, 1, {}},
        {"pattern reaching the area end does not match (bit 0 of the length ignored)", {0, 0, 0x1111, 0x2222},
         {{0x1111, 0x2222}}, 7, 1, 0, 0, {0, 0, 0x1111, 0x2222}, 0, 0, {}},
        {"empty area passes every entry over", {0x1111}, {{0x1111}}, 1, 1, 0, 0, {0x1111}, 0, 0, {}},
        {"entries in order, each over the whole area", {0x1111, 0, 0, 0x2222, 0, 0}, {{0x2222}, {0x1111}}, 12, 1,
         0, 0, {JSR, 0x0003, 0x0600, JSR, RH, RL}, 0, 2, {}},
        {"200 capture bytes fit", std::vector<uint16_t>(60, 0), {long_wilds(50)}, 120, 1, 0, 0,
         {JSR, RH, RL, NOP}, 0, 1, {}},
        {"an append at 200 bytes overflows (long)", std::vector<uint16_t>(60, 0), {long_wilds(51), {0}}, 120, 1,
         0, 0, std::vector<uint16_t>(60, 0), 34, 0, {}},
        {"an append at 200 bytes overflows (word)", std::vector<uint16_t>(120, 0), {word_wilds(101)}, 240, 1, 0,
         0, std::vector<uint16_t>(120, 0), 34, 0, {}},
    };
    for (const PatchCase& c : cases) {
        SetUp();
        for (uint32_t i = 0; i < 0x200; i++) write8(m.get(), S + i, 0);
        lay_patch(m.get(), c);
        m->d[0] = 0x77;
        deli_pos_dispatch(m.get(), 30);
        // D0 is 0 even when the run ends with code 34; the outcome is told by the field at AREA +
        // 294, not by the register.
        EXPECT_EQ(m->d[0], 0u) << c.what;
        EXPECT_EQ(read32(m.get(), AREA + 294), c.result) << c.what;
        EXPECT_EQ(read32(m.get(), AREA + 298), c.count) << c.what;
        for (size_t i = 0; i < c.after.size(); i++)
            EXPECT_EQ(read16(m.get(), S + 2 * uint32_t(i)), c.after[i]) << c.what << " word " << i;
        if (!c.patterns.empty()) {
            // Captured data is stored straight after the pattern's last word, where the patch
            // routine can pick it up.
            uint32_t cap = T + 0x100 + 2 * uint32_t(c.patterns[0].size());
            for (size_t i = 0; i < c.capture.size(); i++)
                EXPECT_EQ(read8(m.get(), cap + uint32_t(i)), c.capture[i]) << c.what << " capture " << i;
            if (c.capture.empty()) {
                EXPECT_EQ(read8(m.get(), cap), 0) << c.what;
            }
        }
    }
}

// An overflow is not rolled back: entry 0 has already patched S and counted 1 when entry 1 tries
// to capture its 51st long, at 50 * 4 = 200 bytes, and ends the run with code 34.
TEST_F(HostAreaTest, module_patch_overflow_keeps_earlier_patches_and_count) {
    PatchCase c{"", {0x1111}, {{0x1111}, long_wilds(51)}, 120, 1, 0, 0, {}, 0, 0, {}};
    lay_patch(m.get(), c);
    deli_pos_dispatch(m.get(), 30);
    EXPECT_EQ(read32(m.get(), AREA + 294), 34u);
    EXPECT_EQ(read32(m.get(), AREA + 298), 1u);
    EXPECT_EQ(read16(m.get(), S), JSR);
}

// The long at AREA + 290 must be exactly 5, otherwise the code is 39; a nonzero byte at AREA + 308
// gives 40. The row {6, 1} fixes the order, with the long tested first. A refusal writes only the
// result code.
TEST_F(HostAreaTest, module_patch_refuses_bad_parameter_blocks) {
    struct Case {
        uint32_t magic;
        uint8_t flag;
        uint32_t result;
    } cases[] = {{4, 0, 39}, {0, 0, 39}, {5, 1, 40}, {6, 1, 39}};
    for (const Case& c : cases) {
        PatchCase p{"", {0x1111}, {{0x1111}}, 2, 1, 0, 0, {}, 0, 0, {}};
        lay_patch(m.get(), p);
        write32(m.get(), AREA + 290, c.magic);
        write8(m.get(), AREA + 308, c.flag);
        // A value no count would match, to show that a refused call leaves this field alone; it is
        // also why D0 keeps 0x77 as a sign that no run took place.
        write32(m.get(), AREA + 298, 0xABCD);
        m->d[0] = 0x77;
        deli_pos_dispatch(m.get(), 30);
        EXPECT_EQ(read32(m.get(), AREA + 294), c.result) << c.magic << "/" << int(c.flag);
        EXPECT_EQ(read32(m.get(), AREA + 298), 0xABCDu);
        EXPECT_EQ(read16(m.get(), S), 0x1111);
        EXPECT_EQ(m->d[0], 0x77u);
    }
}

}  // namespace

// --- the host functions called by 68000 code -----------------------------------------

namespace {

// Routines of the oshost_calls program.
enum : uint32_t {
    // Byte offsets from the program's load address at which deli_call enters; they have to agree
    // with the layout of the loaded program.
    R_CALL_NEG = 0,
    R_CALL_POS = 4,
    R_PATCH_AND_RUN = 32,
    R_PLAY_NOTE = 36,
    R_SET_TIMER = 40,
    R_CALL_PATCHED = 44,
};

// Runs the host functions from emulated code. The module is installed before deli_set_module,
// which takes the address and size that mod_install leaves in the Machine, so list entry 0
// describes these 1000 bytes.
class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.reset(machine_alloc());
        ASSERT_NE(m, nullptr);
        reset_machine(m.get());
        base = load_m68k_program(m.get(), "oshost_calls");
        // A zero base means the program did not load; the test must stop here, since the routine
        // offsets would otherwise be called from address 0.
        ASSERT_NE(base, 0u);
        std::vector<uint8_t> mod(1000, 0x11);
        ASSERT_EQ(mod_install(m.get(), mod.data(), 1000), 1000u);
        deli_set_module(m.get(), m->module_addr, m->module_size);
    }
    MachinePtr m;
    uint32_t base = 0;
};

// The offset passed in D7 is a jump-table offset when negative, and otherwise the field holding
// the stub pointer: 56 + 4n, so 100 reaches function 11. On return D7 holds the status register,
// whose Z and N must match D0 even when the function left D0 alone, as 0x80000000 shows for N.
TEST_F(HostProgramTest, calls_through_both_forms_answer_in_d0_and_flags) {
    struct Case {
        const char* what;
        bool negative;
        int off;
        uint32_t d0_in, d1_in;
        uint32_t d0, a0;  // expected; a0 0xFFFFFFFF = not checked
    } cases[] = {
        {"GetListData 0", false, 56, 0, 0, 1000, 0x10000},
        {"GetListData past the list", false, 56, 1, 0, 0, 0},
        {"GetListData 0", true, -66, 0, 0, 1000, 0x10000},
        {"GetListData past the list", true, -66, 7, 0, 0, 0},
        {"AllocAudio", true, -96, 0x1234, 0, 0, 0xFFFFFFFF},
        {"FreeAudio", true, -102, 0x1234, 0, 0, 0xFFFFFFFF},
        {"SetTimer", true, -132, 0x1234, 0, 0, 0xFFFFFFFF},
        {"SetTimer", false, 100, 0x80000000, 0, 0x80000000, 0xFFFFFFFF},
        {"DMAMask leaves D0", true, -246, 0x80008000, 1, 0x80008000, 0xFFFFFFFF},
        {"PokeVol leaves D0", true, -270, 0x20, 0, 0x20, 0xFFFFFFFF},
        {"negative LoadFile has no action", true, -72, 0x1234, 0, 0, 0xFFFFFFFF},
        {"GetHardwareType has no action", true, -390, 0x1234, 0, 0, 0xFFFFFFFF},
        {"slot 6 answers 0", false, 80, 0x1234, 0, 0, 0xFFFFFFFF},
        {"slot 7 leaves D0", false, 84, 0x1234, 0, 0x1234, 0xFFFFFFFF},
        {"slot 32 answers 0", false, 184, 0x1234, 0, 0, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        m->d[0] = c.d0_in;
        m->d[1] = c.d1_in;
        m->d[7] = uint32_t(c.off);
        m->a[0] = 0xABCD;
        // The counters run on across the cases, because the machine is not reset between them, so
        // only the increase is checked.
        uint32_t calls_before = c.negative ? deli_neg_calls[-c.off / 6] : 0;
        deli_call(m.get(), base + (c.negative ? R_CALL_NEG : R_CALL_POS));
        EXPECT_EQ(m->d[0], c.d0) << c.what;
        if (c.a0 != 0xFFFFFFFF) {
            EXPECT_EQ(m->a[0], c.a0) << c.what;
        }
        EXPECT_EQ(sr_z(m->d[7]), c.d0 == 0) << c.what;
        EXPECT_EQ(sr_n(m->d[7]), (c.d0 >> 31) != 0) << c.what;
        if (c.negative) {
            EXPECT_EQ(deli_neg_calls[-c.off / 6], calls_before + 1) << c.what;
        }
    }
}

// One note takes five negative calls, DMAMask and the four pokes, whose counters are 246 / 6 = 41
// up to 270 / 6 = 45, each used once. The channel given in D1 must reach them all, which the
// untouched volumes of the other channels help to show.
TEST_F(HostProgramTest, note_through_the_poke_functions_reaches_paula) {
    m->d[1] = 2;
    deli_call(m.get(), base + R_PLAY_NOTE);
    EXPECT_EQ(m->aud_lc[2], m->a[3]);  // the sample
    EXPECT_GT(m->aud_lc[2], m->hunk_base[1]);
    EXPECT_EQ(m->aud_len[2], 8);
    EXPECT_EQ(m->aud_per[2], 428);
    EXPECT_EQ(m->aud_vol[2], 48);
    EXPECT_EQ(m->dmacon, 0x0204);              // master and channel 2
    EXPECT_TRUE(m->paula.ch[2].active);
    for (int x : {0, 1, 3}) EXPECT_EQ(m->aud_vol[x], 0) << x;
    for (uint32_t n = 0; n < 512; n++)
        EXPECT_EQ(deli_neg_calls[n], n >= 41 && n <= 45 ? 1u : 0u) << "counter " << n;
}

TEST_F(HostProgramTest, set_timer_from_player_code) {
    struct Case {
        uint16_t timer;
        int32_t period;
    } cases[] = {{14188, 960}, {7093, 480}, {1, 1}};
    for (const Case& c : cases) {
        m->irq_period = 0;
        m->timer_set = 0;
        m->d[0] = c.timer;
        deli_call(m.get(), base + R_SET_TIMER);
        EXPECT_EQ(m->irq_period, c.period) << c.timer;
        EXPECT_EQ(m->timer_set, 1) << c.timer;
        // D2 holds the answer that the routine got in D0 from the negative SetTimer.
        EXPECT_EQ(m->d[2], 0u);
    }
    m->irq_period = 5;
    m->timer_set = 0;
    m->d[0] = 0;
    deli_call(m.get(), base + R_SET_TIMER);
    EXPECT_EQ(m->irq_period, 5);
    EXPECT_EQ(m->timer_set, 0);
    // Three timers plus the zero one: a call that changes nothing is still counted.
    EXPECT_EQ(deli_neg_calls[22], 4u);
}

// Follows a patch to its effect: the same routine answers 0x1234 before and 0x1235 after, because
// its code now calls the patch routine, which works on the value captured from the replaced
// instruction.
TEST_F(HostProgramTest, patched_player_code_calls_the_patch_routine) {
    EXPECT_EQ(deli_call(m.get(), base + R_CALL_PATCHED), 0x1234u);  // unpatched answer
    deli_call(m.get(), base + R_PATCH_AND_RUN);
    EXPECT_EQ(m->d[2], 0u);       // result code
    EXPECT_EQ(m->d[3], 1u);       // places patched
    EXPECT_EQ(m->d[4], 0x1235u);  // the routine saw the captured immediate
    const uint32_t patched = m->a[3];
    EXPECT_EQ(read16(m.get(), patched), 0x4EB9);
    // The call takes exactly the 6 bytes before this RTS, so the patched routine returns to its
    // caller as before.
    EXPECT_EQ(read16(m.get(), patched + 6), 0x4E75);
    EXPECT_EQ(deli_call(m.get(), base + R_CALL_PATCHED), 0x1235u);
}

TEST_F(HostProgramTest, module_patch_refusal_leaves_d0) {
    write32(m.get(), 0xF90000 + 290, 4);
    m->d[0] = 0x77;
    // 56 + 4 * 30 = 176, the pointer field of the module patch function.
    m->d[7] = 176;
    deli_call(m.get(), base + R_CALL_POS);
    EXPECT_EQ(m->d[0], 0x77u);
    EXPECT_EQ(read32(m.get(), 0xF90000 + 294), 39u);
}

// The unknown number must not stop the CPU: the MOVEQ after it still runs, and its 7 in D0 is the
// proof. The low byte 0x21 of the opcode is the 33 in the message.
TEST_F(HostProgramTest, unknown_positive_number_is_reported_and_execution_goes_on) {
    write16(m.get(), 0x20000, 0xA421);  // group 4, number 33: no such slot
    write16(m.get(), 0x20002, 0x7007);  // MOVEQ #7,D0
    write16(m.get(), 0x20004, 0x4E75);
    ::testing::internal::CaptureStderr();
    uint32_t d0 = deli_call(m.get(), 0x20000);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "deli_dispatch: unknown fn 33\n");
    EXPECT_EQ(d0, 7u);
}

}  // namespace

namespace {

// The CPU hands 0xAxxx words to the Machine's gateway: the OS's after libs_init, which leaves
// the host area's groups unanswered, and the host's over it after deli_init, which runs them
// (SongEnd, positive slot 9) and passes every other group to the OS (TypeOfMem, exec fn 4).
TEST(HostGateway, the_host_installs_its_gateway_over_the_os_one) {
    MachinePtr m(machine_alloc());
    m->engine_rate = 48000;
    libs_init(m.get());
    EXPECT_EQ(m->line_a, &os_line_a);
    // A nonzero start value makes the OS gateway's answer visible: for a group it does not serve
    // it puts 0 in D0 and sets Z, and the song end goes uncounted.
    m->d[0] = 7;
    op_line_a(m.get(), 0xA409);
    EXPECT_EQ(m->song_end_count, 0u);
    EXPECT_EQ(m->d[0], 0u);
    EXPECT_EQ(m->sr & 0x4, 0x4) << "Z from D0";

    // Has to come after libs_init, since the gateway installed last is the one the CPU uses.
    deli_init(m.get());
    EXPECT_EQ(m->line_a, &host_line_a);
    op_line_a(m.get(), 0xA409);
    EXPECT_EQ(m->song_end_count, 1u);
    m->a[1] = 0x300000;
    op_line_a(m.get(), 0xA004);
    // 5 is MEMF_PUBLIC (1) plus MEMF_FAST (4) for the address in A1, an answer that only the OS
    // gateway behind the host's can give.
    EXPECT_EQ(m->d[0], 5u) << "TypeOfMem through the OS";
}

}  // namespace
