// The inspection and tracing commands, run through the built program on small
// 68000 players (players/tools_tests), with the expected values taken from the
// same executables loaded here.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/machine_fixture.h"
#include "support/proc.h"
#include "vorlo/amigaos.h"
#include "vorlo/commands.h"
#include "vorlo/host.h"
#include "vorlo/tools.h"

namespace {

// Pads to eight lower-case digits, so 0x200010 becomes "00200010", the form the commands print
// addresses in. There is no 0x prefix: a test that passes the result back as an argument has to
// add it, or the digits would be read as octal.
std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// The newline that ends the text adds no empty last entry, so "a\nb\n" gives two lines and the
// line counts in the tests are the lines printed. Blank lines in the middle are kept.
std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The search resumes one character after the last match, not behind it, so overlapping matches
// count too.
size_t count_of(const std::string& s, const std::string& needle) {
    size_t n = 0;
    for (size_t p = s.find(needle); p != std::string::npos; p = s.find(needle, p + 1)) n++;
    return n;
}

// A program loaded here the way the commands load it: fresh memory, libraries, at base.
struct Loaded {
    MachinePtr m{machine_alloc()};
    // Stays 0 when the program file cannot be read or is empty, which the tests that assert on the
    // entry use to stop early.
    uint32_t entry = 0;
    // The base has to be the one the command under test uses: relocated addresses in the image
    // depend on it, and the expected text is built from them. The reset clears memory, so it comes
    // before the load.
    Loaded(const std::string& name, uint32_t base) {
        reset_machine(m.get());
        std::vector<uint8_t> data = read_host_file(m68k_program(name));
        entry = data.empty() ? 0 : hunk_load(m.get(), data.data(), uint32_t(data.size()), base);
    }
    uint16_t w(uint32_t a) const { return read16(m.get(), a); }
    uint32_t l(uint32_t a) const { return read32(m.get(), a); }
};

// The player's routines at the playback base, from its tag list.
PlayerEntries player_entries() {
    Loaded p("tools_player", MAP_LOAD_PLAY);
    // The scan fills the machine's entries from the tag list, so it has to run before they are
    // read. A failure is only recorded here, and the caller still gets whatever entries there are.
    EXPECT_EQ(deli_scan_tags(p.m.get(), p.entry), 0);
    // Returned by value, because the machine is freed together with p when the function ends.
    return p.m->entries;
}

// A module file of this test process (ctest runs the tests in parallel processes),
// removed at exit.
const std::string& module_path() {
    // The lambda runs on the first call only; later calls return the same path without rewriting
    // the file. The string is allocated and never deleted, so it is still valid when the exit
    // handler calls this function again to get the name to remove.
    static const std::string* path = [] {
        auto* p = new std::string(std::string(VORLO_BINARY_DIR) + "/tools_test_module_" +
                                  std::to_string(::getpid()) + ".bin");
        std::FILE* f = std::fopen(p->c_str(), "wb");
        std::fputs("a module the test player accepts whatever it holds", f);
        std::fclose(f);
        std::atexit([] { std::remove(module_path().c_str()); });
        return p;
    }();
    return *path;
}

std::string prog(const std::string& name) { return m68k_program(name); }

// Step lines of a trace-pc run: those that begin with an address and a colon.
std::vector<uint32_t> step_addresses(const std::string& out) {
    std::vector<uint32_t> pcs;
    // Both tests are needed: in the "trace-pc: ..." lines the colon is also at index 8, right
    // after eight characters, and std::stoul would throw on "trace-pc". The register column " | d
    // " keeps those lines out. The length check comes first so that index 8 exists.
    for (const std::string& l : lines_of(out))
        if (l.size() > 10 && l[8] == ':' && l.find(" | d ") != std::string::npos)
            pcs.push_back(uint32_t(std::stoul(l.substr(0, 8), nullptr, 16)));
    return pcs;
}

}  // namespace

TEST(ToolsNumbers, base_follows_from_the_text) {
    // Reading stops at the first character that is no digit of the base: "12abc" gives 12, and
    // "089" is octal because of its 0 and stops at the 8, giving 0. Leading blanks are skipped,
    // but a sign is not accepted, so "-5" and "+5" both give 0. The last case is the largest
    // 64-bit value.
    struct Case {
        const char* text;
        uint64_t value;
    } cases[] = {
        {"123", 123},        {"0x1F", 31},          {"0X10", 16},      {"010", 8},
        {"0", 0},            {"  42", 42},          {"\t0x20", 32},    {"12abc", 12},
        {"0x", 0},           {"089", 0},            {"", 0},           {"abc", 0},
        {"-5", 0},           {"+5", 0},             {"0xffffffffff", 0xffffffffffull},
        {"18446744073709551615", 18446744073709551615ull},
    };
    for (const Case& c : cases) EXPECT_EQ(tools_parse_uint(c.text), c.value) << c.text;
}

TEST(ToolsLoad, lists_hunks_and_the_first_words_at_the_entry) {
    Loaded p("tools_player", MAP_LOAD_INSPECT);
    // A failed load would leave the entry at 0 and make the expected text meaningless, so the test
    // ends here. The text below has this base written out as 00100000.
    ASSERT_EQ(p.entry, MAP_LOAD_INSPECT);
    std::string want = "loaded " + prog("tools_player") + ": entry=00100000, " +
                       std::to_string(p.m->hunk_count) + " hunks\n";
    for (uint32_t i = 0; i < p.m->hunk_count; i++)
        want += "  hunk " + std::to_string(i) + ": base=" + hex8(p.m->hunk_base[i]) +
                " size=" + std::to_string(p.m->hunk_size[i]) + "\n";
    want += "first 16 words at entry:\n  ";
    // Each word is followed by a space, the sixteenth as well, so the expected line ends in a
    // space before its newline.
    for (uint32_t i = 0; i < 16; i++) {
        char b[8];
        std::snprintf(b, sizeof b, "%04x ", p.w(p.entry + 2 * i));
        want += b;
    }
    want += "\n";
    ASSERT_EQ(p.m->hunk_count, 2u);  // code and data
    ProcResult r = run_vorlo("load " + prog("tools_player"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
}

TEST(ToolsLoad, failures_return_1_and_only_a_bad_executable_says_hunk_load_failed) {
    // A file that cannot be read and a file that is no executable both give status 1 and empty
    // output; the error text is what tells them apart.
    ProcResult missing = run_vorlo("load " + std::string(VORLO_BINARY_DIR) + "/no_such_player");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.find("hunk_load failed"), std::string::npos) << missing.err;

    ProcResult bad = run_vorlo("load " + module_path());  // not a hunk executable
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("hunk_load failed\n"), std::string::npos) << bad.err;

    // These commands fail with the same status on the same file but leave out the message that
    // load prints. Each gets an address argument, ep-info too, so that one command line serves for
    // the whole list.
    for (const char* cmd : {"ep-info", "dump", "disasm", "find", "callers"}) {
        ProcResult r = run_vorlo(std::string(cmd) + " " + module_path() + " 0x200000");
        EXPECT_EQ(r.status, 1) << cmd;
        EXPECT_EQ(r.out, "") << cmd;
        EXPECT_EQ(r.err.find("hunk_load failed"), std::string::npos) << cmd;
    }
}

TEST(ToolsEpInfo, lists_the_tag_list_with_names_characters_and_strings) {
    Loaded p("tools_player", MAP_LOAD_INSPECT);
    // The address of the tag list is the longword at offset 12, behind the two probe words (4
    // bytes) and the eight characters of the signature. It is read after relocation, so it is an
    // address in this machine's memory.
    uint32_t list = p.l(p.entry + 12);
    // A pair is two longwords, the tag and then its value: the value of pair 2 is at list + 8 * 2
    // + 4 = list + 20.
    auto value = [&](int pair) { return hex8(p.l(list + 8 * uint32_t(pair) + 4)); };
    std::string want =
        "signature: TOOLTEST\n"
        "tag list address (post-reloc): " + hex8(list) + "\n"
        "entry probe disasm: 70ff 4e75 ('moveq #-1,d0' + 'rts')\n"
        // the name is cut at 40 characters
        "  80004459 ['DY'] PlayerName           " + value(0) + "  -> Tools test player with a name longer tha\n"
        "  8000445a ['DZ'] Creator              " + value(1) + "  -> vorlo\n"
        // a routine's first byte 0x72 is printable: 'r', then 0x01 ends the string
        "  80004460 ['D`'] Config               " + value(2) + "  -> r\n"
        "  8000445c ['D\\'] Check2               " + value(3) + "  -> r\n"
        "  8000445d ['D]'] ExtLoad              " + value(4) + "  -> r\n"
        "  80004463 ['Dc'] InitPlayer           " + value(5) + "  -> 3\n"
        "  80004462 ['Db'] SubSongRange         " + value(6) + "  -> r\n"
        "  80004465 ['De'] InitSound            " + value(7) + "  -> r\n"
        "  8000445e ['D^'] Interrupt            " + value(8) + "  -> A\n"
        // no name; a value outside 0x100000-0x1fffff shows no string
        "  12344142 ['AB']                      00200000\n"
        // unprintable id characters; a value pointing at a 0 byte
        "  80000102 ['..']                      " + value(10) + "\n"
        "  end\n";
    ProcResult r = run_vorlo("ep-info " + prog("tools_player"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, want);
}

TEST(ToolsEpInfo, stops_after_256_pairs_without_an_end) {
    ProcResult r = run_vorlo("ep-info " + prog("tools_tags256"));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    // Three heading lines (signature, list address, entry probe) come before the pairs.
    ASSERT_EQ(lines.size(), 3u + 256u);
    // The value 0x00010000 lies below 0x100000, so no string follows it and the lines are
    // identical.
    for (size_t i = 3; i < lines.size(); i++)
        EXPECT_EQ(lines[i], "  80004458 ['DX'] PlayerVersion        00010000") << i;
    EXPECT_EQ(r.out.find("  end"), std::string::npos);
}

TEST(ToolsDump, rows_of_eight_words_after_a_blank_line) {
    Loaded p("tools_player", MAP_LOAD_PLAY);
    // A row starts with its newline instead of ending with one. After the heading's own newline
    // this makes the blank line, and each case adds the newline that closes the last row.
    auto row = [&](uint32_t a, int n) {
        std::string s = "\n" + hex8(a) + ":";
        for (int i = 0; i < n; i++) {
            char b[8];
            std::snprintf(b, sizeof b, " %04x", p.w(a + 2 * uint32_t(i)));
            s += b;
        }
        return s;
    };
    // Eight words are 16 bytes, so 10 words from 0x200000 make a full row and one of two words at
    // 0x200010. The address may be decimal: 2097154 is 0x200002, and the default 64 words from
    // there make eight rows, the last at 0x200072.
    struct Case {
        std::string args;
        std::string out;
    } cases[] = {
        {"0x200000 0", "entry=00200000  dumping 0 words from 00200000\n\n"},
        {"0x200000 10", "entry=00200000  dumping 10 words from 00200000\n" + row(0x200000, 8) +
                            row(0x200010, 2) + "\n"},
        // an odd address is used as given; the default count is 64 words
        {"2097154", "entry=00200000  dumping 64 words from 00200002\n" + row(0x200002, 8) +
                        row(0x200012, 8) + row(0x200022, 8) + row(0x200032, 8) + row(0x200042, 8) +
                        row(0x200052, 8) + row(0x200062, 8) + row(0x200072, 8) + "\n"},
        {"0x200010 1", "entry=00200000  dumping 1 words from 00200010\n" + row(0x200010, 1) + "\n"},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("dump " + prog("tools_player") + " " + c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_EQ(r.out, c.out) << c.args;
    }
}

TEST(ToolsDisasm, header_then_the_listing) {
    ProcResult r = run_vorlo("disasm " + prog("tools_player") + " 0x200010 3");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "entry=00200000  disassembling 3 instructions from 00200010");
    EXPECT_EQ(lines[1], "00200010: 7201                      moveq   #$1,d1");
    // The comparison ends after the first digit of the branch target. The full target is 0x200012
    // + 2 + 0x16a = 0x20017e, which moves when the test player's code changes size.
    EXPECT_EQ(lines[2].substr(0, 46), "00200012: 6000 016a                 bra     $2");
    EXPECT_EQ(lines[3], "00200016: 7202                      moveq   #$2,d1");

    ProcResult dflt = run_vorlo("disasm " + prog("tools_player") + " 0x200010");
    // One heading line and the default of 32 instructions.
    EXPECT_EQ(lines_of(dflt.out).size(), 33u);
    EXPECT_EQ(lines_of(dflt.out)[0], "entry=00200000  disassembling 32 instructions from 00200010");
}

TEST(ToolsFind, reports_every_match_including_overlapping_ones) {
    Loaded p("tools_search", MAP_LOAD_PLAY);
    uint32_t data = p.m->hunk_base[1] + 0x26;  // after the target and the call sites
    // The offset above depends on the layout of the test program; this stops the test if the data
    // has moved.
    ASSERT_EQ(p.l(data), 0x5a5a5a5au);
    // Six bytes of 5a at data match at data and at data + 2. The four bytes at data + 1 are the
    // same, but no hit is expected there, because the search goes from word to word. The last
    // value occurs nowhere and still gives status 0.
    struct Case {
        std::string value;
        std::string out;
    } cases[] = {
        {"0x5a5a5a5a", "  " + hex8(data) + ": 5a5a5a5a\n  " + hex8(data + 2) +
                           ": 5a5a5a5a\n2 hits for 5a5a5a5a\n"},
        {"0x13572468", "  " + hex8(data + 6) + ": 13572468\n1 hits for 13572468\n"},
        {"0xdeadbeef", "0 hits for deadbeef\n"},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("find " + prog("tools_search") + " " + c.value);
        EXPECT_EQ(r.status, 0) << c.value;
        EXPECT_EQ(r.out, c.out) << c.value;
    }
}

TEST(ToolsCallers, finds_bsr_bra_w_and_absolute_jsr_jmp_only) {
    Loaded p("tools_search", MAP_LOAD_PLAY);
    uint32_t t = p.m->hunk_base[1];
    // The target has to be the rts at the start of the second hunk, since the site offsets below
    // are counted from it.
    ASSERT_EQ(p.w(t), 0x4e75);
    auto site = [&](uint32_t off, const char* kind) {
        return "  " + hex8(t + off) + ": " + kind + " to " + hex8(t) + "\n";
    };
    // The offsets follow from the instruction lengths: the rts takes 2 bytes, bsr.w 4, bsr.s 2,
    // bsr.l 6, bra.w 4, and the absolute jsr and jmp 6 each. Inserting an instruction in the test
    // program shifts the sites after it.
    const std::string want = site(2, "bsr.w") + site(6, "bsr.s") + site(8, "bsr.l") +
                             site(14, "bra.w") + site(18, "jsr abs.l") + site(24, "jmp abs.l") +
                             "6 call sites for " + hex8(t) + "\n";
    char octal[16];
    std::snprintf(octal, sizeof octal, "0%o", t);
    // The same address in hexadecimal, decimal and octal has to give the same report, the summary
    // line included.
    for (const std::string& addr : {"0x" + hex8(t), std::to_string(t), std::string(octal)}) {
        ProcResult r = run_vorlo("callers " + prog("tools_search") + " " + addr);
        EXPECT_EQ(r.status, 0) << addr;
        EXPECT_EQ(r.out, want) << addr;
    }
    // t + 2 is the first call site itself, which nothing calls; the heading-free report is then
    // just the zero count.
    ProcResult none = run_vorlo("callers " + prog("tools_search") + " 0x" + hex8(t + 2));
    EXPECT_EQ(none.out, "0 call sites for " + hex8(t + 2) + "\n");
}

TEST(ToolsDisasmChip, runs_the_start_routines_in_order_then_lists_chip_memory) {
    ProcResult r = run_vorlo("disasm-chip " + prog("tools_player") + " " + module_path() + " 0xf0000 7");
    EXPECT_EQ(r.status, 0) << r.err;
    // The size in the expected heading is measured from the file, so the module's text can change
    // without touching this test.
    std::FILE* f = std::fopen(module_path().c_str(), "rb");
    std::fseek(f, 0, SEEK_END);
    long size = std::ftell(f);
    std::fclose(f);
    // The low digits of the words 7201 to 7206 are the order in which the run stored them from
    // 0xf0000 on. Seven instructions are asked for so that the zero word after the sixth shows
    // that nothing more was stored.
    EXPECT_EQ(r.out, "player entry=00200000  module @00010000 (" + std::to_string(size) +
                         " bytes)  disassembling 7 instructions from 000f0000\n"
                         "000f0000: 7201                      moveq   #$1,d1\n"
                         "000f0002: 7202                      moveq   #$2,d1\n"
                         "000f0004: 7203                      moveq   #$3,d1\n"
                         "000f0006: 7204                      moveq   #$4,d1\n"
                         "000f0008: 7205                      moveq   #$5,d1\n"
                         "000f000a: 7206                      moveq   #$6,d1\n"
                         "000f000c: 0000 0000                 ori.b   #$0,d0\n");
}

// The command is called in this process, because the machine of a child process could not be
// looked at afterwards. Its listing goes to a temporary file meanwhile.
TEST(ToolsDisasmChip, stores_the_subsong_range_in_the_host_area) {
    MachinePtr m(machine_alloc());
    reset_machine(m.get());
    std::string player = prog("tools_player");
    // Text already buffered would otherwise be written to the temporary file once the descriptor
    // is replaced.
    std::fflush(stdout);
    int saved = dup(fileno(stdout));
    std::FILE* sink = std::tmpfile();
    dup2(fileno(sink), fileno(stdout));
    int st = cmd_disasm_chip(m.get(), player.c_str(), module_path().c_str(), 0xf0000, 1);
    // The listing may still be in the buffer; it has to be written before the real output is put
    // back, or it would appear there. The checks come after that, so their messages are visible.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::fclose(sink);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(read16(m.get(), 0xF9002C), 0x0005);  // low word of 0x00020005
}

TEST(ToolsDisasmChip, failures_before_the_listing) {
    // Both cases use this path. In the first, its name must be absent from the errors, which shows
    // that the tag scan ends the command before the module is opened.
    std::string missing = std::string(VORLO_BINARY_DIR) + "/no_such_module";
    // no tag list: the scan status, and the module is never read
    ProcResult notags = run_vorlo("disasm-chip " + prog("tools_notags") + " " + missing + " 0xf0000");
    EXPECT_EQ(notags.status, 1);
    EXPECT_EQ(notags.out, "");
    EXPECT_NE(notags.err.find("deli_scan_tags"), std::string::npos) << notags.err;
    EXPECT_EQ(notags.err.find("no_such_module"), std::string::npos) << notags.err;
    // a module that cannot be read
    ProcResult nomod = run_vorlo("disasm-chip " + prog("tools_player") + " " + missing + " 0xf0000");
    EXPECT_EQ(nomod.status, 1);
    EXPECT_EQ(nomod.out, "");
    EXPECT_NE(nomod.err.find("no_such_module"), std::string::npos) << nomod.err;
}

TEST(ToolsTracePc, step_line_layout) {
    ProcResult r = run_vorlo("trace-pc " + prog("tools_player") + " " + module_path() + " max=2");
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines = lines_of(r.out);
    // The player line, the settings line, two steps and the closing count.
    ASSERT_EQ(lines.size(), 5u) << r.out;
    EXPECT_EQ(lines[1], "trace-pc: break=00000000 window=[00000000,00000000) max=2");
    // A step line shows the registers as they are before the instruction runs: d1 is still 0
    // beside moveq #$1,d1 and holds 1 only on the next line. The columns are d0 to d7, then a0 to
    // a7, then the status register, where 2000 is supervisor mode.
    EXPECT_EQ(lines[2],
              "00200010: 7201                      moveq   #$1,d1               | d 00000000 00000000 "
              "00000000 00000000 00000000 00000000 00000000 00000000  a 00000000 00000000 00000000 "
              "00000000 00000000 00f90000 00f80000 00eefffc sr 2000");
    const std::string second = "00200012: 6000 016a                 bra     $20017e              | d 00000000 00000001";
    EXPECT_EQ(lines[3].substr(0, second.size()), second);
    EXPECT_EQ(lines[4], "trace-pc: 2 instructions logged");
}

TEST(ToolsTracePc, window_limit_and_options) {
    PlayerEntries e = player_entries();
    // 0x200100 has to lie between routines of the player, so that the window cases below have
    // steps on both sides of it.
    ASSERT_LT(e.ext_load, 0x200100u);
    ASSERT_GT(e.subsong_range, 0x200100u);
    // A run without options is the reference that the cases are compared with.
    ProcResult all = run_vorlo("trace-pc " + prog("tools_player") + " " + module_path());
    ASSERT_EQ(all.status, 0) << all.err;
    std::vector<uint32_t> every = step_addresses(all.out);
    ASSERT_GT(every.size(), 20u);
    EXPECT_EQ(every.front(), e.config);
    EXPECT_NE(all.out.find("trace-pc: player entry=00200000  module @00010000 ("), std::string::npos);
    EXPECT_NE(all.out.find("trace-pc: break=00000000 window=[00000000,00000000) max=2000000\n"),
              std::string::npos);
    EXPECT_NE(all.out.find("trace-pc: " + std::to_string(every.size()) + " instructions logged\n"),
              std::string::npos);

    // An end of 0 means no window, so from= alone still logs each step of the reference run, and
    // max=0 means no limit. Options may be repeated and given in either order.
    struct Case {
        std::string opts;
        size_t count;  // steps logged; 0 = check below
        std::string header;
    } cases[] = {
        {"from=0x200100", every.size(), "break=00000000 window=[00200100,00000000) max=2000000"},
        {"max=0", every.size(), "break=00000000 window=[00000000,00000000) max=0"},
        {"max=5", 5, "max=5"},
        {"max=3 max=010", 8, "max=8"},  // the last one wins; a leading 0 is octal
        {"max=5 break=0x200000 from=1", 5, "break=00200000 window=[00000001,00000000) max=5"},
        {"to=0x200100", 0, "window=[00000000,00200100)"},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("trace-pc " + prog("tools_player") + " " + module_path() + " " + c.opts);
        EXPECT_EQ(r.status, 0) << c.opts << r.err;
        EXPECT_NE(r.out.find(c.header), std::string::npos) << c.opts;
        std::vector<uint32_t> pcs = step_addresses(r.out);
        EXPECT_EQ(r.out.find("(break hit)"), std::string::npos) << c.opts;
        EXPECT_NE(r.out.find("trace-pc: " + std::to_string(pcs.size()) + " instructions logged\n"),
                  std::string::npos)
            << c.opts;
        if (c.count) {
            EXPECT_EQ(pcs.size(), c.count) << c.opts;
            // A limit only cuts the end off: the steps that are logged are the first ones of the
            // reference run, in the same order.
            for (size_t i = 0; i < pcs.size() && i < every.size(); i++) EXPECT_EQ(pcs[i], every[i]);
        } else {
            // to= alone: the window starts at 0; only the instructions below its end
            size_t below = 0;
            for (uint32_t pc : every) below += pc < 0x200100;
            EXPECT_EQ(pcs.size(), below);
            // Together with the next check this makes sure that the window really divides the run;
            // with no steps, or with the full set, the case would prove nothing.
            EXPECT_LT(below, every.size());
            EXPECT_GT(below, 0u);
            for (uint32_t pc : pcs) EXPECT_LT(pc, 0x200100u);
        }
    }
}

TEST(ToolsTracePc, break_at_init_player_stops_the_sequence) {
    PlayerEntries e = player_entries();
    std::string brk = "break=0x" + hex8(e.init);
    // The break is the first instruction of the routine, so the routine's address equals the break
    // address and the instruction index i is 0.
    std::string msg = "trace-pc: break at " + hex8(e.init) + " (routine=" + hex8(e.init) + " i=0)\n";
    struct Case {
        std::string opts;
        bool steps_before;  // the earlier routines are logged
    } cases[] = {
        {brk, true},
        {brk + " to=0x200001", false},  // break outside the window: its line still shows
        {"max=1 " + brk, false},        // limit reached before: the break line still shows
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("trace-pc " + prog("tools_player") + " " + module_path() + " " + c.opts);
        EXPECT_EQ(r.status, 0) << c.opts;
        EXPECT_NE(r.err.find(msg), std::string::npos) << c.opts << r.err;
        std::vector<uint32_t> pcs = step_addresses(r.out);
        ASSERT_FALSE(pcs.empty()) << c.opts;
        // The instruction at the break gets a step line of its own, even where the window or the
        // limit would have hidden it, so it comes last.
        EXPECT_EQ(pcs.back(), e.init) << c.opts;
        size_t logged = pcs.size() - 1;  // the break line is not counted
        // The window up to 0x200001 ends below the first routine at 0x200010 and logs nothing, and
        // max=1 logs one step; hence at most one in those two cases.
        if (c.steps_before)
            EXPECT_GT(logged, 10u);
        else
            EXPECT_LE(logged, 1u);
        EXPECT_NE(r.out.find("trace-pc: " + std::to_string(logged) + " instructions logged (break hit)\n"),
                  std::string::npos)
            << c.opts << r.out;
        // SubSongRange and InitSound never ran
        for (uint32_t pc : pcs) {
            // The first case is the one that bears this out, since in the others the window or the
            // limit would hide such steps anyway.
            EXPECT_NE(pc, e.subsong_range) << c.opts;
            EXPECT_NE(pc, e.init_sound) << c.opts;
        }
    }
}

TEST(ToolsTracePc, unknown_option_is_refused_before_anything_runs) {
    // A misspelt name, a name without its =, an unknown name and a wrong capital. The valid max=5
    // in front of them does not get the trace started.
    for (const char* opt : {"brk=0x200000", "max", "window=1", "Break=1"}) {
        ProcResult r = run_vorlo("trace-pc " + prog("tools_player") + " " + module_path() + " max=5 " + opt);
        EXPECT_EQ(r.status, 1) << opt;
        EXPECT_EQ(r.out, "") << opt;
        EXPECT_EQ(r.err, "trace-pc: unknown option '" + std::string(opt) + "'\n");
    }
}

TEST(ToolsTracePc, failures_before_the_trace_return_1) {
    std::string missing = std::string(VORLO_BINARY_DIR) + "/no_such_file";
    // The cases follow the order of the steps: reading the player, loading it as an executable,
    // scanning its tags, reading the module. Each gets past the steps before its own.
    struct Case {
        std::string player, module;
        const char* err;  // a message of the step that failed
    } cases[] = {
        {missing, module_path(), "no_such_file"},
        {module_path(), module_path(), "hunk"},                     // not an executable
        {prog("tools_notags"), module_path(), "deli_scan_tags"},    // no tag list
        {prog("tools_player"), missing, "no_such_file"},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("trace-pc " + c.player + " " + c.module + " max=5");
        EXPECT_EQ(r.status, 1) << c.player << " " << c.module;
        EXPECT_EQ(r.out, "") << c.player << " " << c.module;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

TEST(ToolsTrace, logs_register_writes_for_three_seconds_by_default) {
    // The mixer runs at 48000 frames a second, so the default of three seconds gives 144000.
    struct Case {
        std::string seconds;
        const char* frames;
    } cases[] = {{"", "144000 frames mixed"}, {" 1", "48000 frames mixed"}};
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("trace " + prog("tools_player") + " " + module_path() + c.seconds);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find(c.frames), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" AUD0VOL = 64\n"), std::string::npos);
        EXPECT_NE(r.err.find(" AUD0PER = 428\n"), std::string::npos);
        EXPECT_NE(r.err.find(" AUD0LEN = 100\n"), std::string::npos);
        // The master enable bit 0200 is already set; starting channel 0 adds bit 0.
        EXPECT_NE(r.err.find("DMACON 0200 -> 0201\n"), std::string::npos);
        // the interrupt routine changes the volume on every tick, 50 times a second
        size_t ticks = count_of(r.err, "AUD0VOL = ");
        // 50 ticks a second give 150 writes in the default three seconds. The count also takes in
        // the volume set at the start, and the run may end between two ticks, so two either way
        // are allowed.
        size_t want = c.seconds.empty() ? 150 : 50;
        EXPECT_GE(ticks, want - 2) << r.err;
        EXPECT_LE(ticks, want + 2);
        // Trace lines belong on standard error, and none may turn up in standard output.
        EXPECT_EQ(r.out.find("[trace]"), std::string::npos);
    }
    // the play command's status comes through
    ProcResult bad = run_vorlo("trace " + prog("tools_player") + " " + std::string(VORLO_BINARY_DIR) + "/no_such_file");
    EXPECT_EQ(bad.status, 1);
    // without the trace command, no trace lines
    ProcResult plain = run_vorlo("play-wav " + prog("tools_player") + " " + module_path() + " /dev/null 1");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err.find("[trace]"), std::string::npos);
}
