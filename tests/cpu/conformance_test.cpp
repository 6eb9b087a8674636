// Runs the public single-instruction 68000 test vectors (shared/m68000/*.json.bin)
// through step() and compares registers and memory with the recorded final state;
// then runs each vector again through the threaded form the player run loop uses
// (op_thread_table), which must give the same final state.
// The cases in which this machine differs from a plain 68000 on purpose are skipped
// or masked, each counted under its category and printed with its reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cpu/thread.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"

namespace fs = std::filesystem;

namespace {

// Each block of a vector file carries one of these markers. Reader::magic compares them as it
// goes, so a parse that has lost step is marked bad at the next block.
constexpr uint32_t kFileMagic = 0x1A3F5D71, kTestMagic = 0xABC12367, kNameMagic = 0x89ABCDEF,
                   kStateMagic = 0x01234567, kTransMagic = 0x456789AB;

// The high byte of the word belongs at addr and the low byte at addr + 1, which is how place()
// stores it and run_vector() reads it back.
struct RamWord {
    uint32_t addr;
    uint16_t word;
};

struct State {
    // In file order, so read_state() can fill it in one loop. The recorded pc is 4 beyond the
    // instruction because of the prefetch; users subtract 4 to get the opcode's address.
    uint32_t reg[19];  // d0-d7, a0-a6, usp, ssp, sr, pc
    std::vector<RamWord> ram;
};

// The code here relies on these kinds: 0 has no bus fields, 1 is a write, 2 is a read, and 4 or 5
// marks an address error.
struct Transaction {
    uint8_t kind;
    uint32_t fc, addr, data;
};

struct Vector {
    std::string name;
    State init, fin;
    std::vector<Transaction> trans;
};

// Indexes into State::reg. Entries 0-7 are d0-d7 and 8-14 are a0-a6, so the special registers
// begin at 15.
enum { R_USP = 15, R_SSP = 16, R_SR = 17, R_PC = 18 };

// Little-endian reader over one file's bytes; any overrun or bad magic sets `bad`.
struct Reader {
    // A read that would overrun returns 0 and leaves p where it is. `bad` is never cleared, so a
    // caller may do several reads and test it once, but must do so before using a count or length.
    const uint8_t* p;
    const uint8_t* end;
    bool bad = false;
    uint32_t u32() {
        if (end - p < 4) {
            bad = true;
            return 0;
        }
        // Bytes 71 5D 3F 1A give 0x1A3F5D71. The casts come before the shifts so that a top byte
        // of 0x80 or more is not shifted into the sign bit of an int.
        uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        return v;
    }
    uint16_t u16() {
        if (end - p < 2) {
            bad = true;
            return 0;
        }
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint8_t u8() {
        if (p >= end) {
            bad = true;
            return 0;
        }
        return *p++;
    }
    void magic(uint32_t want) {
        if (u32() != want) bad = true;
    }
};

void read_state(Reader& r, State& s) {
    r.u32();
    r.magic(kStateMagic);
    for (uint32_t& v : s.reg) v = r.u32();
    r.u32();
    r.u32();  // prefetch words: also listed in the RAM entries
    uint32_t n = r.u32();
    // The count is checked before the resize, so a damaged file cannot ask for a huge allocation.
    if (r.bad || n > 100000) {
        r.bad = true;
        return;
    }
    s.ram.resize(n);
    for (RamWord& w : s.ram) {
        w.addr = r.u32();
        w.word = r.u16();
    }
}

// Reads one vector and leaves r at the start of the next. False means the block is malformed, and
// v may then be partly filled. v can be reused, since every field is overwritten or resized.
bool read_vector(Reader& r, Vector& v) {
    const uint8_t* start = r.p;
    uint32_t len = r.u32();
    r.magic(kTestMagic);
    r.u32();
    r.magic(kNameMagic);
    uint32_t nlen = r.u32();
    // The name is copied straight from the buffer without going through the checked reads, so its
    // length has to be tested against the bytes left.
    if (r.bad || uint32_t(r.end - r.p) < nlen) return false;
    v.name.assign(reinterpret_cast<const char*>(r.p), nlen);
    r.p += nlen;
    read_state(r, v.init);
    read_state(r, v.fin);
    r.u32();
    r.magic(kTransMagic);
    r.u32();  // cycle count
    uint32_t n = r.u32();
    if (r.bad || n > 100000) return false;
    v.trans.resize(n);
    for (Transaction& t : v.trans) {
        // A transaction of kind 0 takes 5 bytes in the file and any other kind 25. Its missing
        // fields are zeroed because v.trans keeps its elements from the previous vector.
        t.kind = r.u8();
        r.u32();
        t.fc = t.addr = t.data = 0;
        if (t.kind != 0) {
            t.fc = r.u32();
            t.addr = r.u32();
            t.data = r.u32();
            r.u32();
            r.u32();
        }
    }
    // len counts from its own first byte, so the reads must end exactly at start + len. This
    // catches a layout mismatch even when all the markers were right.
    if (r.bad || r.p != start + len) return false;
    return true;
}

// Categories in which the machine differs from a plain 68000 by design.
enum Skip {
    // The order must match kSkipReason, which is indexed by these values. SK_NONE stays 0, because
    // the report loops start at 1 to pass over it.
    SK_NONE,
    SK_ADDRESS_ERROR,
    SK_RTE,
    SK_LINE_A,
    SK_INDEX_EXT,
    SK_BRANCH_FF,
    SK_MOVE_FROM_SR_USER,
    SK_NOT_IMPLEMENTED,
    SK_TRAPV,
    SK_WINDOW,
    SK_COUNT
};

const char* const kSkipReason[SK_COUNT] = {
    "",
    "address error: this machine allows word and long accesses at odd addresses",
    "RTE: this machine pops its own 8-byte frame layout",
    "line A: 0xAxxx words go to the operating-system gateway",
    "indexed operand with extension-word bits 10-8 set: taken as scale/full format (68020) here",
    "Bcc/BSR displacement byte 0xFF: a 32-bit displacement (68020) here",
    "MOVE from SR in user mode: privileged here (68010 rule)",
    "MOVEP/NBCD: not implemented here, they raise the illegal-instruction exception",
    "TRAPV: the recorded vectors are unreliable",
    "touches the custom (0xDFF000-0xDFF1FF) or CIA (0xBFD000-0xBFEFFF) window",
};

// Unlike a skip, several masks can apply to one vector: a CHK that traps counts under both
// MK_EXCEPTION and MK_CHK. The order must match kMaskReason.
enum Mask {
    MK_EXCEPTION,
    MK_DIV_OVERFLOW,
    MK_CHK,
    MK_BCD,
    MK_SR_WRITE,
    MK_CCR_WRITE,
    MK_STOP,
    MK_COUNT
};

const char* const kMaskReason[MK_COUNT] = {
    "exception taken: 8-byte frames here, so SSP and the stack bytes are not compared",
    "DIVU/DIVS overflow: only V is set here, N Z C are not compared",
    "CHK: only N is defined here (and only when the bound is exceeded); Z V C not compared",
    "ABCD/SBCD: V is unchanged and N is bit 7 here; V and N not compared",
    "whole-SR write: bits 14 (T0) and 12 (M) are stored here; not compared",
    "CCR write: bits 7-5 of the new low byte are kept here; not compared",
    "STOP: continues with the next instruction here; only SR compared (bits 14, 12 masked)",
};

bool in_window(uint32_t a) {
    a &= 0xFFFFFF;
    return (a >= 0xDFF000 && a <= 0xDFF1FF) || (a >= 0xBFD000 && a <= 0xBFEFFF);
}

// The word at byte address addr of a state's RAM list (0 when not listed).
uint16_t ram_word(const State& s, uint32_t addr) {
    // An entry that starts exactly at addr wins. Otherwise the word is put together from its
    // neighbours: with 0x1234 at 0x1000 and 0x5678 at 0x1002, address 0x1001 gives hi 0x34 and lo
    // 0x56, so 0x3456.
    addr &= 0xFFFFFF;
    for (const RamWord& w : s.ram)
        if ((w.addr & 0xFFFFFF) == addr) return w.word;
    uint16_t hi = 0, lo = 0;
    for (const RamWord& w : s.ram) {
        if (((w.addr + 1) & 0xFFFFFF) == addr) hi = w.word & 0xFF;
        if (((w.addr - 1) & 0xFFFFFF) == addr) lo = w.word >> 8;
    }
    return uint16_t(hi << 8 | lo);
}

// Number of extension words of an effective address (68000 brief format).
int ea_words(int mode, int reg, int size_bytes) {
    // Mode 7 selects by register: 0 and 1 are absolute short and long, 2 and 3 are PC-relative, 4
    // is immediate. A byte immediate still takes a full word, so only size 4 needs two.
    switch (mode) {
        case 5:
        case 6: return 1;
        case 7:
            switch (reg) {
                case 0:
                case 2:
                case 3: return 1;
                case 1: return 2;
                case 4: return size_bytes == 4 ? 2 : 1;
                default: return 0;
            }
        default: return 0;
    }
}

bool indexed(int mode, int reg) { return mode == 6 || (mode == 7 && reg == 3); }

// True when an indexed operand of the instruction has an extension word with any
// of bits 10-8 set.
bool index_ext_differs(const Vector& v) {
    // The opcode is at the recorded pc minus 4 and its extension words follow, so ext(0) is the
    // word at at + 2.
    uint32_t at = (v.init.reg[R_PC] - 4) & 0xFFFFFF;
    uint16_t op = ram_word(v.init, at);
    int line = op >> 12;
    auto ext = [&](int index) { return ram_word(v.init, at + 2 + 2 * uint32_t(index)); };
    int smode = (op >> 3) & 7, sreg = op & 7;
    if (line >= 1 && line <= 3) {  // MOVE: source, then destination
        // MOVE codes its size in the line: 1 is byte, 3 is word, 2 is long. The size matters only
        // for an immediate source: MOVE.L #imm to an indexed destination has n = 2, so the
        // destination's extension word is ext(2).
        int size = line == 1 ? 1 : line == 3 ? 2 : 4;
        // MOVE's destination field has the register above the mode, the reverse of the source
        // field.
        int dmode = (op >> 6) & 7, dreg = (op >> 9) & 7;
        if (indexed(smode, sreg) && (ext(0) & 0x0700)) return true;
        int n = ea_words(smode, sreg, size);
        if (indexed(dmode, dreg) && (ext(n) & 0x0700)) return true;
        return false;
    }
    int before = 0;  // words between the opcode and the operand's extension words
    switch (line) {
        case 0:
            if (op & 0x0100) break;  // dynamic bit operations
            if ((op & 0x0F00) == 0x0800) before = 1;  // static bit number
            else before = ((op >> 6) & 3) == 2 ? 2 : 1;  // immediate data
            break;
        case 4:
            // The low six bits are not an effective address in this range. NOP, 0x4E71, would
            // otherwise look like mode 6 with register 1.
            if (op >= 0x4E40 && op <= 0x4E7F) return false;
            if ((op & 0xFB80) == 0x4880) before = 1;  // MOVEM register list
            break;
        case 5:
        case 8:
        case 9:
        case 0xB:
        case 0xC:
        case 0xD: break;
        case 0xE:
            // Only the memory shifts, with bits 7-6 equal to 3, have an effective address. In
            // register shifts bits 5-3 hold other fields and could pass for mode 6.
            if (((op >> 6) & 3) != 3) return false;
            break;
        default: return false;
    }
    return indexed(smode, sreg) && (ext(before) & 0x0700);
}

// The first matching test decides the category under which a vector is counted, so moving a test
// changes the report even when the same vectors are skipped.
Skip skip_of(const Vector& v, uint16_t op) {
    for (const Transaction& t : v.trans)
        if (t.kind == 4 || t.kind == 5) return SK_ADDRESS_ERROR;
    if (op == 0x4E73) return SK_RTE;
    if ((op & 0xF000) == 0xA000) return SK_LINE_A;
    if ((op & 0xF000) == 0x6000 && (op & 0xFF) == 0xFF) return SK_BRANCH_FF;
    if ((op & 0xFFC0) == 0x40C0 && !(v.init.reg[R_SR] & SR_S)) return SK_MOVE_FROM_SR_USER;
    // The first mask matches a set bit 8 with mode 1, which is MOVEP. The second matches NBCD with
    // any operand.
    if ((op & 0xF138) == 0x0108 || (op & 0xFFC0) == 0x4800) return SK_NOT_IMPLEMENTED;
    if (op == 0x4E76) return SK_TRAPV;
    // These vectors cannot be compared, because place() puts operands in the memory image and the
    // bus does not use the image inside the windows. Testing addr + 1 as well catches a word at
    // 0xBFCFFF, whose second byte is in the CIA window.
    for (const Transaction& t : v.trans)
        if (t.kind != 0 && (in_window(t.addr) || in_window(t.addr + 1))) return SK_WINDOW;
    for (const State* s : {&v.init, &v.fin})
        for (const RamWord& w : s->ram)
            if (in_window(w.addr) || in_window(w.addr + 1)) return SK_WINDOW;
    if (index_ext_differs(v)) return SK_INDEX_EXT;
    return SK_NONE;
}

// The 68000 took an exception: it read a vector (two supervisor-data word reads at
// 4n, 4n+2 below 0x400) and the final PC is that vector's address plus the prefetch.
bool took_exception(const Vector& v) {
    // Written as i + 1 < size() because size() - 1 would wrap to a huge value for an empty list.
    for (size_t i = 0; i + 1 < v.trans.size(); i++) {
        const Transaction& a = v.trans[i];
        const Transaction& b = v.trans[i + 1];
        if (a.kind != 2 || b.kind != 2 || a.fc != 5 || b.fc != 5) continue;
        if (a.addr >= 0x400 || (a.addr & 3) || b.addr != a.addr + 2) continue;
        // Reads of 0x0000 at 0x10 and 0x1400 at 0x12 give target 0x1400, so the recorded final pc
        // must be 0x1404. Without that match, an instruction that merely reads a long from low
        // memory would count as an exception.
        uint32_t target = (a.data & 0xFFFF) << 16 | (b.data & 0xFFFF);
        if (target + 4 == v.fin.reg[R_PC]) return true;
    }
    return false;
}

// run_vector() updates only `masked`; the test body keeps the other counts. A masked vector is
// still counted as passed or failed.
struct FileResult {
    int passed = 0, failed = 0;
    int skipped[SK_COUNT] = {};
    int masked[MK_COUNT] = {};
    std::vector<std::string> failures;  // the first few, for the report
};

void place(Machine* m, const State& s) {
    for (int i = 0; i < 8; i++) m->d[i] = s.reg[i];
    for (int i = 0; i < 7; i++) m->a[i] = s.reg[8 + i];
    m->sr = uint16_t(s.reg[R_SR]);
    m->usp = s.reg[R_USP];
    m->ssp = s.reg[R_SSP];
    // The active stack pointer lives in a[7], and the S bit picks which one it is, so sr, usp and
    // ssp must be set first.
    m->a[7] = (m->sr & SR_S) ? m->ssp : m->usp;
    m->pc = s.reg[R_PC] - 4;
    // The recordings fetch exception vectors from below 0x400, so the vector base has to be 0. A
    // fault left from the previous vector must not carry over either.
    m->vbr = 0;
    m->fault = 0;
    // Stored directly in the image, high byte first, without going through the bus.
    for (const RamWord& w : s.ram) {
        m->mem[w.addr & 0xFFFFFF] = uint8_t(w.word >> 8);
        m->mem[(w.addr + 1) & 0xFFFFFF] = uint8_t(w.word);
    }
}

void clear_listed(Machine* m, const State& s) {
    for (const RamWord& w : s.ram) {
        m->mem[w.addr & 0xFFFFFF] = 0;
        m->mem[(w.addr + 1) & 0xFFFFFF] = 0;
    }
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08x", v);
    return b;
}

// One instruction through the run loop's threaded form: entered as the last
// instruction of a stretch, so it returns right after the instruction.
void step_threaded(Machine* m) {
    RunStretch s{};
    uint16_t op = read16(m, m->pc);
    // run_stretch() is handed an opcode that has already been read, so pc must point past it.
    m->pc += 2;
    run_stretch(m, op, &s, RUN_STRETCH - 1);
}

// Runs one vector; returns an empty string when it passes, else what differs.
std::string run_vector(Machine* m, const Vector& v, uint16_t op, FileResult& res, bool threaded) {
    // Whether an exception is expected comes from the recording, not from what the machine did. A
    // machine that wrongly traps is therefore compared in full and fails.
    bool exc = took_exception(v);
    place(m, v.init);
    if (threaded) step_threaded(m);
    else step(m);

    const State& f = v.fin;
    uint16_t sr_mask = 0xFFFF;
    bool only_sr = false;
    if (exc) res.masked[MK_EXCEPTION]++;
    // Bit 8 is left out of the mask, so this matches DIVU (0x80C0) and DIVS (0x81C0) alike.
    bool is_div = (op & 0xF0C0) == 0x80C0;
    bool is_chk = (op & 0xF1C0) == 0x4180;
    // Bit 14 is left out so that SBCD (0x8100) and ABCD (0xC100) both match, and bit 3 so that the
    // register and memory forms do.
    bool is_bcd = (op & 0xB1F0) == 0x8100;
    // Overflow is recognised by the recorded V flag. A division by zero traps instead, and its SR
    // is compared in full.
    if (is_div && !exc && (f.reg[R_SR] & SR_V)) {
        sr_mask &= uint16_t(~(SR_N | SR_Z | SR_C));
        res.masked[MK_DIV_OVERFLOW]++;
    }
    if (is_chk) {
        sr_mask &= uint16_t(~(SR_Z | SR_V | SR_C));
        if (!exc) sr_mask &= uint16_t(~SR_N);
        res.masked[MK_CHK]++;
    }
    if (is_bcd) {
        sr_mask &= uint16_t(~(SR_V | SR_N));
        res.masked[MK_BCD]++;
    }
    if (op == 0x4E72) {
        // 0xAFFF clears bits 14 and 12 and keeps the rest.
        sr_mask &= 0xAFFF;
        only_sr = true;
        res.masked[MK_STOP]++;
    } else if ((op & 0xFFC0) == 0x46C0 || op == 0x007C || op == 0x027C || op == 0x0A7C) {
        sr_mask &= 0xAFFF;
        res.masked[MK_SR_WRITE]++;
    } else if ((op & 0xFFC0) == 0x44C0 || op == 0x003C || op == 0x023C || op == 0x0A3C || op == 0x4E77) {
        // 0xFF1F clears bits 7-5, so the five condition flags and the high byte are still
        // compared.
        sr_mask &= 0xFF1F;
        res.masked[MK_CCR_WRITE]++;
    }

    // Differences are appended one after another, so one report shows them all; an empty string
    // means a pass.
    std::string diff;
    auto check = [&](const char* what, uint32_t want, uint32_t got) {
        if (want != got) diff += std::string(" ") + what + " want " + hex(want) + " got " + hex(got);
    };
    check("sr", f.reg[R_SR] & sr_mask, m->sr & sr_mask);
    if (!only_sr) {
        static const char* const dn[8] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7"};
        static const char* const an[7] = {"a0", "a1", "a2", "a3", "a4", "a5", "a6"};
        for (int i = 0; i < 8; i++) check(dn[i], f.reg[i], m->d[i]);
        for (int i = 0; i < 7; i++) check(an[i], f.reg[8 + i], m->a[i]);
        check("pc", f.reg[R_PC] - 4, m->pc);
        // The live stack pointer is in a[7], so usp and ssp are each taken from there or from
        // their own field, depending on the final S bit.
        bool s = m->sr & SR_S;
        uint32_t usp = s ? m->usp : m->a[7];
        uint32_t ssp = s ? m->a[7] : m->ssp;
        check("usp", f.reg[R_USP], usp);
        if (!exc) check("ssp", f.reg[R_SSP], ssp);
        for (const RamWord& w : f.ram) {
            // After an exception, each listed word that the recording wrote is passed over, since
            // it may belong to the stack frame. Words that were only read must still hold their
            // recorded values.
            if (exc) {
                bool written = false;
                for (const Transaction& t : v.trans)
                    if (t.kind == 1 && (t.addr & 0xFFFFFE) == (w.addr & 0xFFFFFE)) written = true;
                if (written) continue;
            }
            uint16_t got = uint16_t(m->mem[w.addr & 0xFFFFFF] << 8 | m->mem[(w.addr + 1) & 0xFFFFFF]);
            if (got != w.word) diff += " mem[" + hex(w.addr) + "] want " + hex(w.word) + " got " + hex(got);
        }
    }

    // Leave the memory image zero for the next vector: the listed bytes, and the
    // frame this machine built (8 bytes at its final A7).
    clear_listed(m, v.init);
    // The final list can name addresses that the initial one lacks. The clean-up also serves the
    // second, threaded run of the same vector, which must start from the same zeroed image.
    clear_listed(m, f);
    if (exc) {
        // After an exception a[7] points to the lowest byte of the frame. Those 8 bytes need not
        // be in either list, and stray_bytes() would report them if they stayed.
        uint32_t sp = m->a[7];
        for (uint32_t i = 0; i < 8; i++) m->mem[(sp + i) & 0xFFFFFF] = 0;
    }
    return diff;
}

// A file that cannot be opened gives tellg() of -1 and so an empty buffer; the marker check in the
// test then fails and names the file.
std::vector<uint8_t> slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    in.seekg(0, std::ios::end);
    std::streamoff n = in.tellg();
    in.seekg(0);
    std::vector<uint8_t> buf(n > 0 ? size_t(n) : 0);
    if (n > 0) in.read(reinterpret_cast<char*>(buf.data()), n);
    return buf;
}

// An empty path means that neither directory exists. The one beside the source tree takes
// precedence.
fs::path vector_dir() {
    fs::path beside = fs::path(VORLO_SOURCE_DIR) / ".." / "shared" / "m68000";
    if (fs::is_directory(beside)) return beside;
    fs::path fixed = "/work/shared/m68000";
    if (fs::is_directory(fixed)) return fixed;
    return {};
}

// Bytes left non-zero anywhere in memory: writes outside the listed addresses.
size_t stray_bytes(Machine* m) {
    // Each byte found is also zeroed, so a stray write in one file is not reported again for the
    // next.
    size_t n = 0;
    for (uint32_t i = 0; i < MEM_SIZE; i++) {
        if (m->mem[i]) {
            n++;
            m->mem[i] = 0;
        }
    }
    return n;
}

}  // namespace

TEST(CpuConformance, recorded_68000_vectors_match_except_the_designed_differences) {
    fs::path dir = vector_dir();
    if (dir.empty()) {
        // A developer without the vectors may skip; a CI run without them has tested nothing.
        if (std::getenv("CI")) FAIL() << "68000 test vectors not found beside the source tree (shared/m68000) and CI is set";
        GTEST_SKIP() << "68000 test vectors not found beside the source tree (shared/m68000)";
    }
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::string n = e.path().filename().string();
        // The suffix is 9 characters long, so the size test guards the subtraction and requires a
        // name before it.
        if (n.size() > 9 && n.compare(n.size() - 9, 9, ".json.bin") == 0) files.push_back(e.path());
    }
    // Directory iteration has no defined order; sorting keeps the report the same from run to run.
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty()) << dir;

    op_table_build();
    Machine* m = machine_alloc();
    ASSERT_NE(m, nullptr);

    int total_pass = 0, total_fail = 0, total_skip[SK_COUNT] = {}, total_mask[MK_COUNT] = {};
    Vector v;
    for (const fs::path& file : files) {
        std::vector<uint8_t> buf = slurp(file);
        Reader r{buf.data(), buf.data() + buf.size()};
        r.magic(kFileMagic);
        uint32_t count = r.u32();
        ASSERT_FALSE(r.bad) << file;
        FileResult res;
        for (uint32_t i = 0; i < count; i++) {
            // Vectors follow one another with no index, so after a malformed one the start of the
            // next is unknown and the test stops.
            ASSERT_TRUE(read_vector(r, v)) << file << ": malformed test " << i;
            uint16_t op = ram_word(v.init, (v.init.reg[R_PC] - 4) & 0xFFFFFF);
            Skip sk = skip_of(v, op);
            if (sk != SK_NONE) {
                res.skipped[sk]++;
                continue;
            }
            std::string d = run_vector(m, v, op, res, false);
            FileResult again;  // the same categories once more: not counted twice
            std::string dt = run_vector(m, v, op, again, true);
            // A vector passes only if both forms match. The suffix shows which one differed: a
            // report holding only the threaded part means that step() was right.
            if (!dt.empty()) d += " (threaded form:" + dt + ")";
            if (d.empty()) {
                res.passed++;
            } else {
                res.failed++;
                if (res.failures.size() < 5) res.failures.push_back(v.name + ":" + d);
            }
        }
        // Checked once per file, because the scan covers the whole memory image and would be slow
        // after each vector. A stray byte therefore points to a file, not to a vector.
        size_t stray = stray_bytes(m);
        int skipped = 0;
        for (int k = 0; k < SK_COUNT; k++) skipped += res.skipped[k];
        std::printf("%-22s %5d passed, %5d skipped, %5d failed\n", file.filename().string().c_str(), res.passed,
                    skipped, res.failed);
        for (int k = 1; k < SK_COUNT; k++)
            if (res.skipped[k]) std::printf("    skipped %5d: %s\n", res.skipped[k], kSkipReason[k]);
        // Starts at 0, unlike the skip loop, because MK_EXCEPTION is a real category.
        for (int k = 0; k < MK_COUNT; k++)
            if (res.masked[k]) std::printf("    masked  %5d: %s\n", res.masked[k], kMaskReason[k]);
        for (const std::string& f : res.failures) std::printf("    FAIL %s\n", f.c_str());
        // EXPECT rather than ASSERT, so the remaining files still run and the totals at the end
        // are printed.
        EXPECT_EQ(res.failed, 0) << file.filename() << ": " << res.failed << " vectors differ";
        EXPECT_EQ(stray, 0u) << file.filename() << ": bytes written outside the listed addresses";
        total_pass += res.passed;
        total_fail += res.failed;
        for (int k = 0; k < SK_COUNT; k++) total_skip[k] += res.skipped[k];
        for (int k = 0; k < MK_COUNT; k++) total_mask[k] += res.masked[k];
    }
    int skipped = 0;
    for (int k = 0; k < SK_COUNT; k++) skipped += total_skip[k];
    std::printf("all files: %d passed, %d skipped, %d failed\n", total_pass, skipped, total_fail);
    for (int k = 1; k < SK_COUNT; k++)
        if (total_skip[k]) std::printf("    skipped %6d: %s\n", total_skip[k], kSkipReason[k]);
    for (int k = 0; k < MK_COUNT; k++)
        if (total_mask[k]) std::printf("    masked  %6d: %s\n", total_mask[k], kMaskReason[k]);
    machine_free(m);
}
