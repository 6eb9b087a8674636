/*
 * Assembles and links small 68000 programs, converts them with elf2hunk, and checks the bytes
 * written or the message given on refusal. One converted program is also loaded into the emulated
 * machine and run. For the C player, operands go into the start of its second hunk, its init
 * routine runs, and the results are read back from the same block and compared with the host's own
 * arithmetic. The byte offsets into that block are shared by run_init, check and the tests, so
 * they have to change together.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"
#include "vorlo/host.h"

namespace {

const std::string kBin = VORLO_BINARY_DIR;
const std::string kElf2hunk = kBin + "/elf2hunk";

// Assembles and links a fixture the way the build does; returns the ELF path.
std::string build_elf(const std::string& name, const std::string& source) {
    std::string dir = kBin + "/elf2hunk_fixtures";
    run_command("mkdir -p " + dir);
    std::string src = dir + "/" + name + ".s", obj = dir + "/" + name + ".o", elf = dir + "/" + name + ".elf";
    // The unnamed stream closes at the end of this statement, so the source is written out before
    // the assembler opens it.
    std::ofstream(src) << source;
    ProcResult as = run_command("m68k-linux-gnu-as -mcpu=68000 " + src + " -o " + obj);
    // ASSERT cannot be used here, as it needs a function returning void; after a failure the path
    // is still returned.
    EXPECT_EQ(as.status, 0) << as.err;
    // The -q option keeps the relocations in the linked file, which the converter turns into hunk
    // relocations.
    ProcResult ld = run_command("m68k-linux-gnu-ld -q -e 0 --no-warn-rwx-segments --no-warn-execstack -T " +
                                std::string(VORLO_SOURCE_DIR) + "/cmake/m68k.ld -o " + elf + " " + obj);
    EXPECT_EQ(ld.status, 0) << ld.err;
    return elf;
}

class Elf2hunkTest : public MachineTest {};

TEST_F(Elf2hunkTest, writes_header_code_data_bss_relocations_and_ends) {
    std::string elf = build_elf("layout",
                                "        .text\n"
                                "        moveq   #1,%d0\n"
                                "        lea     value,%a0\n"
                                "        move.l  (%a0),%d0\n"
                                "        rts\n"
                                "        .data\n"
                                "value:  .long   0x1234\n"
                                "        .long   back\n"
                                "        .bss\n"
                                "back:   .space  10\n");
    std::string out = kBin + "/elf2hunk_fixtures/layout.hunk";
    ProcResult r = run_command(kElf2hunk + " " + elf + " " + out);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string bytes = slurp_file(out);
    Longs expect;
    // The code is 2 + 6 + 2 + 2 = 12 bytes, three longwords; the data is 8 bytes, two; the 10
    // bytes of BSS round up to three.
    expect << 0x3F3 << 0 << 3 << 0 << 2 << 3 << 2 << 3;                    // sizes in longwords
    expect << 0x3E9 << 3 << 0x700141F9 << 0x00000000 << 0x20104E75;        // lea value.l: offset 0 of hunk 1
    // One relocation against hunk 1, at byte 4: the lea starts at byte 2 and its address follows
    // the opcode word.
    expect << 0x3EC << 1 << 1 << 4 << 0 << 0x3F2;
    expect << 0x3EA << 2 << 0x1234 << 0 << 0x3EC << 1 << 2 << 4 << 0 << 0x3F2;
    expect << 0x3EB << 3 << 0x3F2;
    EXPECT_EQ(bytes, std::string(expect.bytes.begin(), expect.bytes.end()));

    // What it wrote loads and runs.
    uint32_t entry = hunk_load(m, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()), MAP_LOAD_PLAY);
    ASSERT_EQ(entry, MAP_LOAD_PLAY);
    EXPECT_EQ(deli_call(m, entry), 0x1234u);
    // The lea must have been relocated to value, which opens hunk 1; the next check does the same
    // for the data hunk's pointer to back.
    EXPECT_EQ(m->a[0], m->hunk_base[1]);
    EXPECT_EQ(read32(m, m->hunk_base[1] + 4), m->hunk_base[2]);
}

// The offsets in the messages are those of the operand, not the opcode: the lea starts at 0 with
// its displacement at 2, and the move.w starts at 2, after the rts, with its address at 4.
TEST_F(Elf2hunkTest, refuses_what_a_hunk_file_cannot_express) {
    struct Case {
        const char* name;
        const char* source;
        const char* message;
    } cases[] = {
        {"pc_to_data", "        .text\n        lea     x(%pc),%a0\n        rts\n        .data\nx:      .long 1\n",
         "elf2hunk: PC-relative reference to another section at .text+0x2\n"},
        {"abs16", "        .text\n        rts\n        move.w  #y,%d0\n        .data\ny:      .long 1\n",
         "elf2hunk: 16- or 8-bit absolute address at .text+0x4\n"},
        {"only_bss", "        .bss\nz:      .space 4\n", "elf2hunk: first section holds no code\n"},
    };
    for (const Case& c : cases) {
        std::string elf = build_elf(c.name, c.source);
        std::string out = kBin + "/elf2hunk_fixtures/" + c.name + ".hunk";
        // With an old output in place, the last check shows that a refused conversion removes the
        // file, not merely that it wrote none.
        std::ofstream(out) << "stale";
        ProcResult r = run_command(kElf2hunk + " " + elf + " " + out);
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, c.message) << c.name;
        EXPECT_FALSE(std::ifstream(out).good()) << c.name << ": no output is left behind";
    }
}

TEST_F(Elf2hunkTest, refuses_files_that_are_not_linked_68000_executables) {
    std::string dir = kBin + "/elf2hunk_fixtures";
    run_command("mkdir -p " + dir);
    std::string elf = build_elf("small", "        .text\n        moveq #3,%d0\n        rts\n");
    std::string full = slurp_file(elf);
    std::ofstream(dir + "/text.bin") << "not an executable at all, just some text";
    // 60 bytes hold the whole 52-byte ELF header but not the section header table it points to.
    std::ofstream(dir + "/cut.elf", std::ios::binary) << full.substr(0, 60);
    struct Case {
        std::string input;
        // An empty message means that only the exit status is checked.
        const char* message;
    } cases[] = {
        {dir + "/text.bin", "elf2hunk: not an ELF file\n"},
        {dir + "/cut.elf", "elf2hunk: bad section header table\n"},
        {dir + "/small.o", "elf2hunk: not a linked executable (link with -q at address 0)\n"},
        {dir + "/missing.elf", ""},
    };
    for (const Case& c : cases) {
        ProcResult r = run_command(kElf2hunk + " " + c.input + " " + dir + "/refused.hunk");
        EXPECT_EQ(r.status, 1) << c.input;
        if (*c.message) {
            EXPECT_EQ(r.err, c.message) << c.input;
        }
    }
    ProcResult r = run_command(kElf2hunk + " " + elf + " " + dir + "/small.hunk");
    EXPECT_EQ(r.status, 0) << r.err;
}

// The C player built by the toolchain: code, data and BSS hunks, relocations
// between them, and the runtime's multiply, divide, memcpy and memset.
class CPlayerTest : public MachineTest {
protected:
    // Operands of one run. No divisor may be zero, and a must not be the lowest int32_t when b is
    // -1, because check does the same divisions on the host, where those are undefined.
    struct Io {
        int32_t a, b;
        uint32_t ua, ub;
    };
    // Clears the word at 564, which check expects to be 1 after init has run. The init address is
    // used only once the tag scan has succeeded. If the scan fails, ASSERT leaves just this
    // function and the caller carries on, but check then finds 564 still zero.
    void run_init(uint32_t entry, const Io& in) {
        uint32_t io = m->hunk_base[1];
        write32(m, io + 0, uint32_t(in.a));
        write32(m, io + 4, uint32_t(in.b));
        write32(m, io + 20, in.ua);
        write32(m, io + 24, in.ub);
        write32(m, io + 564, 0);
        ASSERT_EQ(deli_scan_tags(m, entry), 0);
        deli_call(m, m->entries.init);
    }
    void check(const Io& in) {
        uint32_t io = m->hunk_base[1];
        EXPECT_EQ(read32(m, io + 564), 1u);
        // Multiplied as unsigned because 123456789 * 1000 would overflow a signed int; the low 32
        // bits are the same.
        EXPECT_EQ(read32(m, io + 8), uint32_t(in.a) * uint32_t(in.b)) << in.a << "*" << in.b;
        // The quotient rounds toward zero and the remainder takes the dividend's sign: -7 / 2
        // gives -3, remainder -1.
        EXPECT_EQ(int32_t(read32(m, io + 12)), in.a / in.b) << in.a << "/" << in.b;
        EXPECT_EQ(int32_t(read32(m, io + 16)), in.a % in.b) << in.a << "%" << in.b;
        EXPECT_EQ(read32(m, io + 28), in.ua / in.ub) << in.ua << "/" << in.ub;
        EXPECT_EQ(read32(m, io + 32), in.ua % in.ub) << in.ua << "%" << in.ub;
        EXPECT_EQ(read32(m, io + 36), in.ua * in.ub) << in.ua << "*" << in.ub;
    }
    // the divisions by 16-bit divisors (the two-step path) up to the largest quotients and
    // by larger ones (the bit steps from the high word) on either side of 65536
    const Io cases[12] = {
        {-7, 2, 0xFFFFFFF1u, 7},       {7, -2, 0xFFFFFFFFu, 0x80000001u}, {-7, -2, 0x80000000u, 0xFFFFFFFFu},
        {100000, 3, 5, 10},            {0x7FFFFFFF, -1, 0x12345678u, 0x1234}, {123456789, 1000, 0xFFFFFFFFu, 1},
        {-2147483647, 65536, 0x10000u, 0x10000u}, {0, 5, 0, 3},
        {-1000000, 0xFFFF, 0xFFFFFFFFu, 0xFFFFu}, {0x7FFF0000, 0x1FFFF, 0xFFFE0001u, 0x1FFFFu},
        {-196609, 65535, 0xFFFFFFFFu, 0xFFFFu},  {2147483647, 7, 0xFFFF0000u, 0x10001u},
    };
};

TEST_F(CPlayerTest, arithmetic_and_memory_helpers_give_the_host_results) {
    uint32_t entry = load_program("c_player");
    EXPECT_EQ(m->hunk_count, 3u);
    EXPECT_EQ(m->hunk_size[2], 300u);
    // These are moveq #-1,d0 and rts, so a call to the start of the code returns at once.
    EXPECT_EQ(read32(m, entry), 0x70FF4E75u);
    EXPECT_EQ(get_string(entry + 4, 8), "CPLAYER!");
    for (const Io& in : cases) {
        run_init(entry, in);
        check(in);
    }
    uint32_t io = m->hunk_base[1];
    // Compares two blocks of 40 longwords; the checks of the first and last source values keep two
    // blank blocks from passing.
    for (uint32_t k = 0; k < 40; k++) EXPECT_EQ(read32(m, io + 200 + 4 * k), read32(m, io + 40 + 4 * k)) << k;
    EXPECT_EQ(read32(m, io + 40), 1u);
    EXPECT_EQ(read32(m, io + 40 + 4 * 39), 40u);
    for (uint32_t k = 0; k < 200; k++) EXPECT_EQ(read8(m, io + 360 + k), 0) << k;
    // The values 0 to 255 add up to 32640, and the other 44, 0 to 43, to 946.
    EXPECT_EQ(read32(m, io + 560), 33586u);  // sum of k & 0xFF for k < 300, through the BSS hunk
    EXPECT_EQ(get_string(m->entries.player_name), "C player");
}

// memset and memcpy at both parities of their ends, below and above the length where
// they move longs; the bytes around the range stay as they were.
TEST_F(CPlayerTest, memory_helpers_keep_to_their_range_at_any_alignment) {
    struct Range {
        // Offsets and lengths within 48-byte windows that lie back to back. Start plus length must
        // not pass 48, or a run touches the next window; the longest copy reads up to 3 + 45 = 48.
        uint32_t fill_at, fill_len, from_at, to_at, move_len;
    };
    const Range ranges[] = {
        {0, 0, 0, 0, 0},   {1, 15, 1, 2, 15},  {0, 16, 0, 0, 16}, {1, 16, 1, 1, 16},
        {1, 37, 3, 5, 37}, {2, 45, 3, 2, 45},  {3, 17, 2, 3, 17},
    };
    uint32_t entry = load_program("c_player");
    uint32_t io = m->hunk_base[1];
    constexpr uint32_t kFilled = 588, kSource = 636, kMoved = 684;
    for (const Range& r : ranges) {
        write32(m, io + 568, r.fill_at);
        write32(m, io + 572, r.fill_len);
        write32(m, io + 576, r.from_at);
        write32(m, io + 580, r.to_at);
        write32(m, io + 584, r.move_len);
        for (uint32_t k = 0; k < 48; k++) {
            write8(m, io + kFilled + k, 0x11);
            write8(m, io + kSource + k, uint8_t(k + 1));
            write8(m, io + kMoved + k, 0x22);
        }
        run_init(entry, cases[0]);
        for (uint32_t k = 0; k < 48; k++) {
            bool filled = k >= r.fill_at && k < r.fill_at + r.fill_len;
            EXPECT_EQ(read8(m, io + kFilled + k), filled ? 0xA5 : 0x11) << "fill at " << r.fill_at << " byte " << k;
            bool moved = k >= r.to_at && k < r.to_at + r.move_len;
            // With to_at 5 and from_at 3, byte 5 must hold 5 - 5 + 3 + 1 = 4, the pattern value at
            // source offset 3.
            EXPECT_EQ(read8(m, io + kMoved + k), moved ? uint8_t(k - r.to_at + r.from_at + 1) : 0x22)
                << "copy to " << r.to_at << " byte " << k;
        }
    }
}

TEST_F(CPlayerTest, runs_from_a_segment_list_as_well) {
    std::string bytes = slurp_file(kBin + "/m68k/c_player.hunk");
    uint32_t seg = hunk_load_seglist(m, reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size()));
    ASSERT_NE(seg, 0u);
    // A segment list pointer counts longwords, so it is multiplied by 4; the longword found there
    // links to the next segment, and the code starts after it.
    uint32_t entry = seg * 4 + 4;
    EXPECT_EQ(entry, m->hunk_base[0]);
    run_init(entry, cases[0]);
    check(cases[0]);
}

}  // namespace
