// The dos library called from host code: name mapping, the handle table, reading,
// seeking, locks and LoadSeg refusals.
#include <gtest/gtest.h>

#include <string>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"
#include "vorlo/host.h"

namespace {

constexpr uint32_t NAME_AT = 0x30000;
constexpr uint32_t BUF_AT = 0x40000;
constexpr uint32_t MINUS_ONE = 0xFFFFFFFFu;

// Function numbers as dos_dispatch takes them. The low byte of a trap word in the dos jump table
// carries the same number: the slot at -150, LoadSeg, holds 0xA106.
enum : unsigned { OPEN = 0, CLOSE = 1, READ = 2, SEEK = 3, LOCK = 4, UNLOCK = 5, LOADSEG = 6 };

// Thirty different characters, so a slice shows by its contents where in the file it came from:
// offset 10 is 'a', offset 20 is 'A'.
const std::string kThirty = "0123456789abcdefghijABCDEFGHIJ";

// Calls the dos functions from the host with no 68000 code in between. The machine is new for each
// test, so the first file opened gets handle 1.
class DosTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.reset(machine_alloc());
        ASSERT_NE(m, nullptr);
        song = dir.write("mods/song.mod", kThirty);
        env = dir.write("vorlo_data/players/ENV/MyPlayer/config", "volume=40\n");
    }
    void TearDown() override { dos_close_all(m.get()); }

    // Writes D1, D2 and D3 on each call, with 0 for arguments left out, so nothing from the
    // previous call reaches the function.
    uint32_t call(unsigned fn, uint32_t d1 = 0, uint32_t d2 = 0, uint32_t d3 = 0) {
        m->d[1] = d1;
        m->d[2] = d2;
        m->d[3] = d3;
        m->d[0] = 0x5A5A5A5A;  // shows a function that forgets to set its result
        dos_dispatch(m.get(), fn);
        return m->d[0];
    }
    uint32_t open(const std::string& name) {
        put_emu_string(m.get(), NAME_AT, name);
        return call(OPEN, NAME_AT);
    }
    uint32_t lock(const std::string& name) {
        put_emu_string(m.get(), NAME_AT, name);
        return call(LOCK, NAME_AT);
    }
    std::string read_back(uint32_t n) {
        return std::string(reinterpret_cast<const char*>(m->mem + BUF_AT), n);
    }
    std::string resolve(const std::string& name) {
        char out[1024];
        host_resolve_path(name.c_str(), out);
        return out;
    }

    ScratchDir dir;
    MachinePtr m;
    std::string song, env;
};

// Only the last component is matched without regard to case, and only in a directory spelled
// exactly. A name with no match comes back unchanged, so the failure shows at the open. The device
// name before the colon is accepted in either case.
TEST_F(DosTest, resolve_path_maps_env_names_and_last_component_case) {
    const std::string env_path = dir.path("vorlo_data/players/ENV/MyPlayer/config");
    struct Case {
        std::string name, expect;
    } cases[] = {
        {"ENV:MyPlayer/config", env_path},
        {"ENVARC:MyPlayer/config", env_path},
        {"env:MyPlayer/config", env_path},
        {"EnvArc:MyPlayer/CONFIG", env_path},                            // last component folded
        {"ENV:myplayer/config", dir.path("vorlo_data/players/ENV/myplayer/config")},  // not a dir
        {dir.path("mods/song.mod"), dir.path("mods/song.mod")},
        {dir.path("mods/Song.MOD"), dir.path("mods/song.mod")},
        {dir.path("MODS/song.mod"), dir.path("MODS/song.mod")},           // unchanged, fails later
        {dir.path("mods/missing.mod"), dir.path("mods/missing.mod")},
        {dir.path("nodir/x"), dir.path("nodir/x")},
        {dir.path("mods\\song.mod"), dir.path("mods\\song.mod")},         // backslash is a byte
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.name), c.expect) << c.name;
}

// The current directory belongs to the whole process, so it is put back at the end. The checks are
// EXPECT because a failing ASSERT would leave the test before the restore and move later tests.
TEST_F(DosTest, resolve_path_without_slash_looks_in_current_directory) {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path("mods"));
    EXPECT_EQ(resolve("SONG.mod"), "song.mod");
    EXPECT_EQ(resolve("other.mod"), "other.mod");
    std::filesystem::current_path(old);
}

// SEEK answers the position before the move, so each check confirms where the previous step left
// the file. The mode in D3 is -1 from the start, 0 from the current position and 1 from the end.
TEST_F(DosTest, open_read_seek_close_walk_a_file) {
    uint32_t h = open(dir.path("mods/Song.Mod"));
    ASSERT_EQ(h, 1u);
    EXPECT_EQ(call(READ, h, BUF_AT, 10), 10u);
    EXPECT_EQ(read_back(10), kThirty.substr(0, 10));
    EXPECT_EQ(call(READ, h, BUF_AT, 100), 20u);
    EXPECT_EQ(read_back(20), kThirty.substr(10));
    EXPECT_EQ(call(READ, h, BUF_AT, 100), 0u);                       // at end of file
    // -5 from the end of 30 bytes moves to 25, which the next SEEK reports; that one adds 3 and
    // arrives at 28.
    EXPECT_EQ(call(SEEK, h, uint32_t(-5), 1), 30u);                  // from the end: old position
    EXPECT_EQ(call(SEEK, h, 3, 0), 25u);                             // from the current position
    EXPECT_EQ(call(SEEK, h, 4, uint32_t(-1)), 28u);                  // from the start
    EXPECT_EQ(call(READ, h, BUF_AT, 3), 3u);
    EXPECT_EQ(read_back(3), kThirty.substr(4, 3));
    // Position 4 plus the 3 bytes read gives 7. The target -100 lies before the start, and the
    // answer is the unmoved position, not MINUS_ONE.
    EXPECT_EQ(call(SEEK, h, uint32_t(-100), uint32_t(-1)), 7u);      // refused: position kept
    EXPECT_EQ(call(SEEK, h, 0, 0), 7u);
    EXPECT_EQ(call(READ, h, BUF_AT, 0), 0u);
    EXPECT_EQ(call(CLOSE, h), MINUS_ONE);
    EXPECT_EQ(m->dos_files[0], nullptr);
    EXPECT_EQ(call(READ, h, BUF_AT, 1), MINUS_ONE);                  // closed handle is bad
}

TEST_F(DosTest, seek_from_end_then_current_gives_file_length) {
    uint32_t h = open(song);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(call(SEEK, h, 0, 1), 0u);
    EXPECT_EQ(call(SEEK, h, 0, 0), 30u);
}

TEST_F(DosTest, env_and_envarc_open_the_same_file) {
    for (const char* name : {"ENV:MyPlayer/config", "ENVARC:MyPlayer/config", "env:MyPlayer/config"}) {
        uint32_t h = open(name);
        ASSERT_NE(h, 0u) << name;
        EXPECT_EQ(call(READ, h, BUF_AT, 100), 10u) << name;
        EXPECT_EQ(read_back(10), "volume=40\n");
        call(CLOSE, h);
    }
}

// A directory is refused like a missing file. On POSIX hosts fopen can succeed on a directory in
// read mode, with only the later read failing, so a non-null FILE alone does not settle it.
TEST_F(DosTest, open_fails_for_missing_file_directory_or_other_case_in_directory) {
    for (const std::string& name : {dir.path("mods/none.mod"), dir.path("Mods/song.mod"),
                                    std::string("ENV:Other/config"), std::string(""), dir.path("mods"),
                                    dir.path("mods/"), std::string("ENV:MyPlayer")}) {
        EXPECT_EQ(open(name), 0u) << name;
    }
    for (FILE* f : m->dos_files) EXPECT_EQ(f, nullptr);
}

// A handle is the table index plus one, and the lowest free of the 8 entries is taken. Closing 3
// empties entry 2, so the next open answers 3 and the one after finds the table full again.
TEST_F(DosTest, ninth_open_answers_zero_and_a_freed_entry_is_reused) {
    for (uint32_t i = 1; i <= 8; i++) EXPECT_EQ(open(song), i);
    EXPECT_EQ(open(song), 0u);
    EXPECT_EQ(call(CLOSE, 3), MINUS_ONE);
    EXPECT_EQ(open(song), 3u);
    EXPECT_EQ(open(song), 0u);
}

TEST_F(DosTest, bad_handles_answer_minus_one_and_change_nothing) {
    uint32_t h = open(song);
    ASSERT_EQ(h, 1u);
    FILE* const kept = m->dos_files[0];
    // 0 would be index -1, 2 and 8 are in range but empty, and 9 is one past the table. 0x80000001
    // is negative as a signed number and has 1 in its low bits, so a check on part of the value
    // would take it for handle 1.
    for (uint32_t bad : {0u, 2u, 8u, 9u, 0x80000001u}) {
        EXPECT_EQ(call(CLOSE, bad), MINUS_ONE) << bad;
        EXPECT_EQ(call(READ, bad, BUF_AT, 4), MINUS_ONE) << bad;
        EXPECT_EQ(call(SEEK, bad, 0, 0), MINUS_ONE) << bad;
    }
    // CLOSE answers -1 for good and bad handles alike, so only the kept pointer shows that the
    // open file was left alone.
    EXPECT_EQ(m->dos_files[0], kept);
    EXPECT_EQ(call(SEEK, h, 0, 0), 0u);
}

TEST_F(DosTest, lock_answers_whether_the_file_opens) {
    struct Case {
        std::string name;
        uint32_t expect;
    } cases[] = {
        {song, 1}, {dir.path("mods/SONG.MOD"), 1}, {"ENVARC:MyPlayer/config", 1},
        {dir.path("mods/none"), 0}, {"ENV:none", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(lock(c.name), c.expect) << c.name;
    for (FILE* f : m->dos_files) EXPECT_EQ(f, nullptr);  // a lock keeps nothing open
    EXPECT_EQ(call(UNLOCK, 1), 0u);
}

// Directories of 91 bytes, slash included, are added while the path has at most 410 bytes. It then
// ends between 411 and 501, and the last component takes the remaining 10 to 100, below the usual
// 255-byte limit for a file name.
TEST_F(DosTest, names_are_cut_at_511_bytes) {
    // A path of exactly 511 bytes to an existing file, given with extra bytes after it.
    std::string rel = "cut/";
    while (dir.path(rel).size() + 100 < 511) rel += std::string(90, 'd') + "/";
    rel += std::string(511 - dir.path(rel).size(), 'f');
    std::string full = dir.write(rel, "x");
    ASSERT_EQ(full.size(), 511u);
    uint32_t h = open(full + "-and-more");
    EXPECT_NE(h, 0u);
}

TEST_F(DosTest, read_stores_bytes_through_the_bus) {
    // A buffer that ends at the top of the address space wraps to address 0.
    uint32_t h = open(song);
    ASSERT_NE(h, 0u);
    // Addresses have 24 bits: 0xFFFFFE and 0xFFFFFF take two bytes and the next address,
    // 0x1000000, becomes 0. A host read straight into the memory array would not wrap.
    EXPECT_EQ(call(READ, h, 0xFFFFFE, 4), 4u);
    EXPECT_EQ(m->mem[0xFFFFFE], '0');
    EXPECT_EQ(m->mem[0xFFFFFF], '1');
    EXPECT_EQ(m->mem[0], '2');
    EXPECT_EQ(m->mem[1], '3');
}

TEST_F(DosTest, other_function_numbers_answer_zero) {
    for (unsigned fn : {5u, 7u, 8u, 100u, 255u}) EXPECT_EQ(call(fn, NAME_AT), 0u) << fn;
}

TEST_F(DosTest, load_seg_refuses_names_it_cannot_load) {
    dir.write("empty.bin", "");
    for (const std::string& name : {std::string("ENV:MyPlayer/config"), dir.path("nothing"),
                                    dir.path("empty.bin"), dir.path("mods/SONG.MOD")}) {
        put_emu_string(m.get(), NAME_AT, name);
        m->d[1] = NAME_AT;
        m->d[0] = 0x1234;
        dos_load_seg(m.get());
        EXPECT_EQ(m->d[0], 0u) << name;
    }
}

TEST_F(DosTest, close_all_closes_every_open_file) {
    for (int i = 0; i < 3; i++) ASSERT_NE(open(song), 0u);
    dos_close_all(m.get());
    for (FILE* f : m->dos_files) EXPECT_EQ(f, nullptr);
    EXPECT_EQ(open(song), 1u);
}

}  // namespace

// --- the same functions called by 68000 code ---------------------------------------

namespace {

// Routines of the oshost_calls program.
enum : uint32_t { R_OPEN_READ = 16, R_LOCK_NAME = 20, R_NINE_OPENS = 24, R_LOAD_SEG = 28 };

class DosProgramTest : public ::testing::Test {
protected:
    // Also called between the cases of player_opens_reads_seeks_and_closes, where it replaces the
    // machine. A base of 0 means the program did not load, and run() adds its routine offsets to
    // base.
    void SetUp() override {
        m.reset(machine_alloc());
        ASSERT_NE(m, nullptr);
        reset_machine(m.get());
        base = load_m68k_program(m.get(), "oshost_calls");
        ASSERT_NE(base, 0u);
        dir.write("mods/song.mod", kThirty);
        dir.write("mods/long.bin", std::string(100, 'L'));
        dir.write("vorlo_data/players/ENV/OsHost/config", "volume=40\n");
    }
    void TearDown() override { dos_close_all(m.get()); }

    // Calls a routine with the name at A0.
    uint32_t run(uint32_t routine, const std::string& name) {
        put_emu_string(m.get(), NAME_AT, name);
        m->a[0] = NAME_AT;
        return deli_call(m.get(), base + routine);
    }

    ScratchDir dir;
    MachinePtr m;
    uint32_t base = 0;
};

TEST_F(DosProgramTest, player_opens_reads_seeks_and_closes) {
    struct Case {
        std::string name, content;
        uint32_t file_len;
    } cases[] = {
        {dir.path("mods/song.mod"), kThirty, 30},
        {dir.path("mods/SONG.Mod"), kThirty, 30},
        {dir.path("mods/long.bin"), std::string(64, 'L'), 100},
        {"ENV:OsHost/config", "volume=40\n", 10},
        {"ENVARC:OsHost/config", "volume=40\n", 10},
        {"env:OsHost/config", "volume=40\n", 10},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so the expected handle is 1 every time. TearDown sees only
        // the last machine, which is enough because the routine closes its own file.
        SetUp();
        ::testing::internal::CaptureStderr();
        run(R_OPEN_READ, c.name);
        ASSERT_EQ(::testing::internal::GetCapturedStderr(), "") << c.name;
        EXPECT_EQ(m->d[2], 1u) << c.name;                              // handle
        // The routine reads at most 64 bytes: the 100-byte file gives 64 read, position 64, and
        // 100 after the seek to the end.
        EXPECT_EQ(m->d[3], c.content.size()) << c.name;                // bytes read
        EXPECT_EQ(get_emu_string(m.get(), m->a[3], c.content.size()), c.content) << c.name;
        EXPECT_EQ(m->d[4], c.content.size()) << c.name;                // position before Seek(0, end)
        EXPECT_EQ(m->d[5], c.file_len) << c.name;                      // position at the end
        EXPECT_EQ(m->d[6], 0xFFFFFFFFu) << c.name;                     // Close
        for (FILE* f : m->dos_files) EXPECT_EQ(f, nullptr) << c.name;
    }
}

TEST_F(DosProgramTest, player_open_of_missing_names_answers_zero) {
    for (const std::string& name : {dir.path("mods/none.mod"), dir.path("MODS/song.mod"),
                                    std::string("ENV:OsHost/other"), std::string("ENV:oshost/config")}) {
        EXPECT_EQ(run(R_OPEN_READ, name), 0u) << name;
        EXPECT_EQ(m->d[2], 0u) << name;
    }
}

TEST_F(DosProgramTest, player_lock_and_unlock) {
    struct Case {
        std::string name;
        uint32_t lock;
    } cases[] = {{dir.path("mods/Song.mod"), 1}, {"ENVARC:OsHost/config", 1}, {dir.path("mods/none"), 0}};
    for (const Case& c : cases) {
        run(R_LOCK_NAME, c.name);
        EXPECT_EQ(m->d[2], c.lock) << c.name;
        // D7 holds the saved status register. Z has to agree with the answer, since 68000 code may
        // branch on it without testing D0.
        EXPECT_EQ(sr_z(m->d[7]), c.lock == 0) << c.name;
        EXPECT_EQ(m->d[3], 0u) << c.name;  // UnLock
    }
}

TEST_F(DosProgramTest, player_ninth_open_answers_zero) {
    run(R_NINE_OPENS, dir.path("mods/song.mod"));
    EXPECT_EQ(m->d[2], 0u);
    EXPECT_TRUE(sr_z(m->d[7]));
    EXPECT_EQ(m->d[3], 8u);
    for (FILE* f : m->dos_files) EXPECT_EQ(f, nullptr);  // the eight were closed again
}

// The host opens the file here, function 0 being OPEN, so no routine closes it. A reset that
// merely cleared the table would lose the FILE pointers and leave the host files open.
TEST_F(DosProgramTest, reset_closes_files_a_player_left_open) {
    put_emu_string(m.get(), NAME_AT, dir.path("mods/song.mod"));
    m->d[1] = NAME_AT;
    dos_dispatch(m.get(), 0);
    ASSERT_NE(m->dos_files[0], nullptr);
    reset_machine(m.get());
    for (FILE* f : m->dos_files) EXPECT_EQ(f, nullptr);
}

TEST_F(DosProgramTest, player_loads_a_segment_and_calls_it) {
    // Taken before the run, since loading moves alloc_next. A segment block is a length longword,
    // a link to the next block, then the contents at slab + 8. A BPTR is an address divided by 4,
    // so a slab at 0x400000 gives 0x400004 / 4 = 0x100001.
    const uint32_t slab = m->alloc_next;
    run(R_LOAD_SEG, m68k_program("oshost_segment"));
    EXPECT_EQ(m->d[2], (slab + 4) / 4);       // BPTR of the first segment
    EXPECT_EQ(m->d[3], 0x51E6C0DEu);          // read through a relocated address
    EXPECT_EQ(m->d[4], 0u);                   // UnLoadSeg
    ASSERT_EQ(m->hunk_count, 2u);
    EXPECT_EQ(m->hunk_base[0], slab + 8);
    const uint32_t second = read32(m.get(), slab + 4) * 4;  // next-segment BPTR
    EXPECT_EQ(second + 4, m->hunk_base[1]);
    EXPECT_EQ(read32(m.get(), second + 4), 0x51E6C0DEu);
    EXPECT_EQ(read32(m.get(), second + 8), 1u);             // the segment counted its call
}

TEST_F(DosProgramTest, player_load_seg_refuses_unmapped_and_missing_names) {
    // Zero bytes are no load file. If LoadSeg mapped ENV: as OPEN does, the loader would see this
    // file and print its complaint, so the empty standard error shows that the name was not
    // mapped.
    dir.write("vorlo_data/players/ENV/seg", std::string(read_host_file(m68k_program("oshost_segment")).size(), 0));
    for (const std::string& name : {std::string("ENV:seg"), dir.path("mods/nothing"), dir.path("mods/song.mod")}) {
        ::testing::internal::CaptureStderr();
        run(R_LOAD_SEG, name);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(m->d[2], 0u) << name;
        EXPECT_EQ(m->alloc_next, 0x400000u) << name;
        EXPECT_EQ(err, name == dir.path("mods/song.mod") ? "hunk: missing HUNK_HEADER\n" : "") << name;
    }
}

}  // namespace
