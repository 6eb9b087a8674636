// Installing the module, announcing its path, and loading companion files after it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "vorlo/host.h"

namespace {

// The tests read pointers to the directory, the name and the path buffer from the longs at AREA +
// 24, + 28 and + 32, and the module's address and length from + 36 and + 40.
constexpr uint32_t AREA = 0xF90000;
// The spacing sets the limits checked below: 1024 bytes for the path, 512 for the directory, and
// 816 for the name, which must end before 0xF81D30.
constexpr uint32_t PATH = 0xF81400, DIR = 0xF81800, NAME = 0xF81A00;

class PlacementTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.reset(machine_alloc());
        ASSERT_NE(m, nullptr);
        deli_init(m.get());
    }
    // Installs a module of n bytes (value 0x11) the way the engine does.
    void install(uint32_t n, const std::string& path) {
        std::vector<uint8_t> mod(n, 0x11);
        ASSERT_EQ(mod_install(m.get(), mod.data(), n), n);
        // mod_install has to come first, because the address and size announced here are the ones
        // it stored in the machine.
        deli_set_module(m.get(), m->module_addr, m->module_size);
        deli_set_module_path(m.get(), path.c_str());
    }
    // LoadFile of the text in the path buffer; D0 and what went to stderr.
    std::pair<uint32_t, std::string> load_file(const std::string& path) {
        // The text goes to wherever the long at AREA + 32 points. install() leaves it pointing at
        // PATH, so install() has to run before this helper.
        put_emu_string(m.get(), read32(m.get(), AREA + 32), path);
        // 0x55 is neither success (0) nor refusal (1), so a D0 that the call left untouched cannot
        // pass for a result.
        m->d[0] = 0x55;
        ::testing::internal::CaptureStderr();
        deli_pos_dispatch(m.get(), 1);
        std::string err = ::testing::internal::GetCapturedStderr();
        return {m->d[0], err};
    }
    MachinePtr m;
};

TEST_F(PlacementTest, install_accepts_up_to_the_window_size) {
    // The buffer is one byte larger than the window. Index 0xEFFFF is the last byte that fits and
    // lands at 0x10000 + 0xEFFFF = 0xFFFFF, so its different value shows that the copy reaches the
    // end.
    std::vector<uint8_t> big(0xF0001, 0xA5);
    big[0xEFFFF] = 0x5A;
    ASSERT_EQ(mod_install(m.get(), big.data(), 0xF0000), 0xF0000u);
    EXPECT_EQ(m->module_addr, 0x10000u);
    EXPECT_EQ(m->module_size, 0xF0000u);
    EXPECT_EQ(m->mem[0x10000], 0xA5);
    EXPECT_EQ(m->mem[0xFFFFF], 0x5A);
    // The copy must stop at 0x100000, the first address past the window.
    EXPECT_EQ(m->mem[0x100000], 0);

    // The refusals need a machine that holds no module yet; otherwise the bytes and size from the
    // install above would hide whether a refused call wrote anything.
    MachinePtr fresh(machine_alloc());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mod_install(fresh.get(), big.data(), 0xF0001), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "mod_install: 983041 bytes exceeds chip-RAM window (983040)\n");
    EXPECT_EQ(fresh->mem[0x10000], 0);
    EXPECT_EQ(fresh->module_size, 0u);

    ::testing::internal::CaptureStderr();
    // A length of zero returns 0 just like an oversized module, but prints nothing.
    EXPECT_EQ(mod_install(fresh.get(), big.data(), 0), 0u);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(PlacementTest, set_module_announces_it_and_places_the_companion_pointer) {
    struct Case {
        // chip_next is the end of the module rounded up to an even address. 0x10000 + 1001 is
        // 0x103E9 and becomes 0x103EA, while 0x10001 + 2 is 0x10003 and becomes 0x10004.
        uint32_t addr, len, chip_next;
    } cases[] = {{0x10000, 1000, 0x103E8}, {0x10000, 1001, 0x103EA}, {0x10000, 1, 0x10002}, {0x10001, 2, 0x10004}};
    for (const Case& c : cases) {
        deli_set_module(m.get(), c.addr, c.len);
        EXPECT_EQ(read32(m.get(), AREA + 36), c.addr);
        EXPECT_EQ(read32(m.get(), AREA + 40), c.len);
        // The count stays at 1 although the loop announces four modules on one machine: each
        // announcement starts the list afresh instead of adding to it.
        EXPECT_EQ(m->list_count, 1u);
        EXPECT_EQ(m->list_addr[0], c.addr);
        EXPECT_EQ(m->list_len[0], c.len);
        EXPECT_EQ(m->chip_next, c.chip_next) << c.len;
    }
}

TEST_F(PlacementTest, module_path_splits_into_directory_and_name) {
    // Only the last '/' splits a path, and it stays with the directory, so directory plus name
    // gives the path again. A path with backslashes is therefore all name, and "/abs/" has an
    // empty name.
    struct Case {
        std::string path, dir, name;
    } cases[] = {
        {"C:/music/mods/song.mod", "C:/music/mods/", "song.mod"},
        {"song.mod", "", "song.mod"},
        {"C:\\music\\song.mod", "", "C:\\music\\song.mod"},
        {"/abs/", "/abs/", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        deli_set_module_path(m.get(), c.path.c_str());
        EXPECT_EQ(get_emu_string(m.get(), PATH), c.path);
        EXPECT_EQ(get_emu_string(m.get(), DIR), c.dir) << c.path;
        EXPECT_EQ(get_emu_string(m.get(), NAME), c.name) << c.path;
        EXPECT_EQ(read32(m.get(), AREA + 32), PATH);
        EXPECT_EQ(read32(m.get(), AREA + 24), DIR);
        EXPECT_EQ(read32(m.get(), AREA + 28), NAME);
    }
}

TEST_F(PlacementTest, module_path_parts_are_cut_to_their_areas) {
    // The intuition jump table follows the name area; it must survive long names.
    write16(m.get(), 0xF81D30, 0x7000);
    // Each part is cut on its own, with one byte kept for the terminator. In the second case the
    // directory is 601 characters with its slash and is cut to 511, while the path keeps all 606
    // and the name all 5.
    struct Case {
        std::string path;
        size_t path_len, dir_len, name_len;
    } cases[] = {
        {std::string(2000, 'n'), 1023, 0, 815},
        {std::string(600, 'd') + "/x.mod", 606, 511, 5},
        {"d/" + std::string(900, 'n'), 902, 2, 815},
    };
    for (const Case& c : cases) {
        deli_set_module_path(m.get(), c.path.c_str());
        EXPECT_EQ(get_emu_string(m.get(), PATH).size(), c.path_len);
        EXPECT_EQ(get_emu_string(m.get(), DIR).size(), c.dir_len);
        EXPECT_EQ(get_emu_string(m.get(), NAME).size(), c.name_len);
        EXPECT_EQ(read16(m.get(), 0xF81D30), 0x7000);
        // A name of 815 characters puts its terminator at 0xF81D2F, the last byte before the jump
        // table.
        EXPECT_EQ(read8(m.get(), 0xF81A00 + 815), 0);
    }
}

class CompanionTest : public PlacementTest {
protected:
    void SetUp() override {
        PlacementTest::SetUp();
        mods = dir.path("mods");
        dir.write("mods/song.mod", "module");
        // The filler 0x22 differs from the 0x11 of the module, so a byte read back tells which of
        // the two files it came from.
        dir.write("mods/smp.set", std::string(40, '\x22'));
        dir.write("mods/Empty.ins", "");
    }
    ScratchDir dir;
    std::string mods;
};

TEST_F(CompanionTest, companion_from_the_module_directory_is_listed_after_it) {
    install(1001, mods + "/song.mod");
    // The buffer still holds the module's own path. Emptying it lets CopyDir and CopyString build
    // directory plus file name from the start.
    write8(m.get(), PATH, 0);
    deli_pos_dispatch(m.get(), 2);  // CopyDir
    put_emu_string(m.get(), 0x30000, "SMP.SET");  // other case than on disk
    m->a[0] = 0x30000;
    deli_pos_dispatch(m.get(), 4);  // CopyString
    auto [d0, err] = load_file(get_emu_string(m.get(), PATH));
    EXPECT_EQ(d0, 0u);
    EXPECT_EQ(err, "");
    ASSERT_EQ(m->list_count, 2u);
    // The module ends at 0x10000 + 1001 = 0x103E9, so the companion starts one byte later, on the
    // even address.
    EXPECT_EQ(m->list_addr[1], 0x103EAu);
    EXPECT_EQ(m->list_len[1], 40u);
    EXPECT_EQ(m->chip_next, 0x103EAu + 40);
    EXPECT_EQ(m->mem[0x103EA], 0x22);
    EXPECT_EQ(m->mem[0x103EA + 39], 0x22);
    EXPECT_EQ(m->mem[0x103EA + 40], 0);

    // The same file again lands behind the first copy.
    EXPECT_EQ(load_file(mods + "/smp.set").first, 0u);
    EXPECT_EQ(m->list_addr[2], 0x103EAu + 40);
    // D0 goes in as the list index and comes back as the length, with the address in A0. Entry 0
    // is the module, so 2 is the second copy.
    m->d[0] = 2;
    deli_pos_dispatch(m.get(), 0);  // GetListData
    EXPECT_EQ(m->a[0], 0x103EAu + 40);
    EXPECT_EQ(m->d[0], 40u);
}

TEST_F(CompanionTest, refused_companions_leave_the_list_alone) {
    // The file name is matched without regard to case but the directory is not, so MODS fails
    // while empty.ins finds Empty.ins and is refused silently for having no bytes. In the last
    // case the module ends at 0xFFFF0, which leaves 16 bytes for a file of 40.
    struct Case {
        const char* what;
        uint32_t module_len;
        std::string path, err;
    } cases[] = {
        {"missing", 1000, mods + "/none.set", "deli_load_companion: cannot open '" + mods + "/none.set'\n"},
        {"directory case differs", 1000, dir.path("MODS/smp.set"),
         "deli_load_companion: cannot open '" + dir.path("MODS/smp.set") + "'\n"},
        {"empty", 1000, mods + "/empty.ins", ""},
        {"a directory", 1000, mods + "/", "deli_load_companion: cannot open '" + mods + "/'\n"},
        {"past the window end", 0xEFFF0, mods + "/smp.set",
         "deli_load_companion: '" + mods + "/smp.set' (40 bytes) overflows chip RAM\n"},
    };
    for (const Case& c : cases) {
        // Running SetUp again gives each case a new machine, so no list entry or chip_next carries
        // over. The paths in the table stay valid because the scratch directory object is the
        // same.
        SetUp();
        install(c.module_len, mods + "/song.mod");
        auto [d0, err] = load_file(c.path);
        EXPECT_EQ(d0, 1u) << c.what;
        EXPECT_EQ(err, c.err) << c.what;
        EXPECT_EQ(m->list_count, 1u) << c.what;
        EXPECT_EQ(m->chip_next, (0x10000 + c.module_len + 1) & ~1u) << c.what;
    }
}

TEST_F(CompanionTest, companion_ending_exactly_at_the_window_end_fits) {
    // The module ends at 0xFFFD8, already even, so exactly 40 bytes remain and no rounding takes
    // any of them.
    install(0xF0000 - 40, mods + "/song.mod");
    EXPECT_EQ(load_file(mods + "/smp.set").first, 0u);
    EXPECT_EQ(m->list_addr[1] + m->list_len[1], 0x100000u);
}

TEST_F(CompanionTest, seventeenth_entry_is_refused) {
    install(1000, mods + "/song.mod");
    // Fifteen companions and the module fill the 16 entries. They take only 600 bytes of chip RAM,
    // so the next refusal comes from the list and not from lack of space.
    for (int i = 1; i < 16; i++) ASSERT_EQ(load_file(mods + "/smp.set").first, 0u) << i;
    EXPECT_EQ(m->list_count, 16u);
    uint32_t next = m->chip_next;
    auto [d0, err] = load_file(mods + "/smp.set");
    EXPECT_EQ(d0, 1u);
    EXPECT_EQ(err, "deli_load_companion: list full (16 entries)\n");
    EXPECT_EQ(m->list_count, 16u);
    EXPECT_EQ(m->chip_next, next);
}

}  // namespace

// --- companions loaded by 68000 code -------------------------------------------------

namespace {

// These are byte offsets from the start of the loaded program; run() adds them to base.
enum : uint32_t { R_LOAD_NAMED = 8, R_LOAD_SIBLING = 12 };
constexpr uint32_t NAME_AT = 0x30000;

// Repeats the companion checks through 68000 routines that make the host calls themselves. After
// run(), D0 holds the load result, D7 a saved status register, D4 the number of list entries, and
// A3 and D3 the address and length from GetListData.
class CompanionProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.reset(machine_alloc());
        ASSERT_NE(m, nullptr);
        reset_machine(m.get());
        base = load_m68k_program(m.get(), "oshost_calls");
        ASSERT_NE(base, 0u);
        mods = dir.path("mods");
        dir.write("mods/smp.set", std::string(40, '\x22'));
        dir.write("mods/Empty.ins", "");
        dir.write("mods/tune.smp", "SAMPLES");
    }
    void install(uint32_t n, const std::string& name) {
        std::vector<uint8_t> mod(n, 0x11);
        ASSERT_EQ(mod_install(m.get(), mod.data(), n), n);
        deli_set_module(m.get(), m->module_addr, m->module_size);
        deli_set_module_path(m.get(), (mods + "/" + name).c_str());
    }
    // Runs a loader routine with the text at A0; what it printed.
    std::string run(uint32_t routine, const std::string& text) {
        put_emu_string(m.get(), NAME_AT, text);
        m->a[0] = NAME_AT;
        ::testing::internal::CaptureStderr();
        deli_call(m.get(), base + routine);
        return ::testing::internal::GetCapturedStderr();
    }
    ScratchDir dir;
    MachinePtr m;
    uint32_t base = 0;
    std::string mods;
};

TEST_F(CompanionProgramTest, player_loads_a_companion_from_the_module_directory) {
    install(1001, "song.mod");
    EXPECT_EQ(run(R_LOAD_NAMED, "SMP.set"), "");
    EXPECT_EQ(m->d[0], 0u);
    EXPECT_TRUE(sr_z(m->d[7]));
    EXPECT_EQ(m->d[4], 2u);            // entries: module and companion
    EXPECT_EQ(m->a[3], 0x103EAu);      // GetListData of the companion
    EXPECT_EQ(m->d[3], 40u);
    EXPECT_EQ(m->mem[0x103EA], 0x22);
    // The path buffer keeps the spelling the player asked for, even though the file on disk is
    // smp.set.
    EXPECT_EQ(get_emu_string(m.get(), 0xF81400), mods + "/SMP.set");
}

TEST_F(CompanionProgramTest, player_builds_a_sibling_name_without_the_packer_suffix) {
    // The routine drops the module's suffix and appends the text from A0, so both tune.pp and
    // tune.xpk lead to tune.smp.
    for (const char* module : {"tune.pp", "tune.xpk"}) {
        SetUp();
        install(1000, module);
        EXPECT_EQ(run(R_LOAD_SIBLING, ".smp"), "") << module;
        EXPECT_EQ(m->d[0], 0u) << module;
        EXPECT_EQ(get_emu_string(m.get(), 0xF81400), mods + "/tune.smp") << module;
        EXPECT_EQ(m->a[3], 0x103E8u) << module;
        // The file has no terminator of its own, so the length in D3 is passed along with the
        // address.
        EXPECT_EQ(get_emu_string(m.get(), m->a[3], m->d[3]), "SAMPLES") << module;
    }
}

TEST_F(CompanionProgramTest, player_sees_each_refusal_as_one) {
    struct Case {
        const char* what;
        uint32_t module_len;
        std::string name, err;
    } cases[] = {
        {"missing", 1000, "none.set", "deli_load_companion: cannot open '" + mods + "/none.set'\n"},
        {"empty", 1000, "empty.INS", ""},
        {"past the window end", 0xEFFF0, "smp.set",
         "deli_load_companion: '" + mods + "/smp.set' (40 bytes) overflows chip RAM\n"},
    };
    for (const Case& c : cases) {
        SetUp();
        install(c.module_len, "song.mod");
        EXPECT_EQ(run(R_LOAD_NAMED, c.name), c.err) << c.what;
        EXPECT_EQ(m->d[0], 1u) << c.what;
        // Z is clear when D0 is 1 and set when it is 0, so the saved flags agree with the result
        // in both outcomes.
        EXPECT_FALSE(sr_z(m->d[7])) << c.what;
        EXPECT_EQ(m->d[4], 1u) << c.what;  // only the module is listed
        // With nothing added, the entry reported is still the module at the start of the window.
        EXPECT_EQ(m->a[3], 0x10000u) << c.what;
        EXPECT_EQ(m->chip_next, (0x10000 + c.module_len + 1) & ~1u) << c.what;
    }
}

TEST_F(CompanionProgramTest, player_load_after_fifteen_companions_finds_the_list_full) {
    install(1000, "song.mod");
    for (int i = 1; i <= 15; i++) {
        ASSERT_EQ(run(R_LOAD_NAMED, "smp.set"), "") << i;
        ASSERT_EQ(m->d[0], 0u) << i;
    }
    EXPECT_EQ(m->d[4], 16u);
    // D4 reached 16 with the fifteenth companion, so this sixteenth load is the first without a
    // free entry.
    EXPECT_EQ(run(R_LOAD_NAMED, "smp.set"), "deli_load_companion: list full (16 entries)\n");
    EXPECT_EQ(m->d[0], 1u);
    EXPECT_EQ(m->d[4], 16u);
}

}  // namespace
