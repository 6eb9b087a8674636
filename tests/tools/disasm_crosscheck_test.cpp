// The disassembler checked against two independent judges:
//  - the CPU: an instruction that executes without an exception consumes exactly
//    the bytes the disassembler says (non-branches: pc after one step; bsr/jsr:
//    the return address they push; Bcc/DBcc: fall-through or target);
//  - m68k-linux-gnu-objdump: on the compiled 68000 code of the build tree, the same
//    mnemonic, size and operands once the MIT syntax and ours are both brought to
//    one canonical form (registers, numbers, size suffixes, branch targets).
// The code: every ELF file the 68000 toolchain left in the build tree (test
// programs, players), plus every opcode word with random extension words.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byteorder.h"
#include "support/machine_fixture.h"
#include "vorlo/disasm.h"

namespace {

// --- the code under test ---------------------------------------------------------

struct Elf {
    std::string path;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> sections;  // loadable contents
    // Each range is half-open: an address belongs to it when start <= address < end, and
    // objdump_listing() relies on this to find where the last instruction of a section stops.
    std::vector<std::pair<uint32_t, uint32_t>> exec;                  // code: start, end
};


// Accepts only 32-bit big-endian ELF files, which is what class byte 1 and data byte 2 after the
// magic mean, and returns false for a truncated file or one with no executable section. On a false
// return *out may already hold some sections, so the caller must drop it.
bool read_elf(const std::string& path, Elf* out) {
    std::vector<uint8_t> f = read_host_file(path);
    // 52 is the size of an ELF32 header, so the fixed offsets read below stay inside the buffer.
    // The literal is split after \x7f because the E of "ELF" is a hex digit and would otherwise be
    // taken into the escape.
    if (f.size() < 52 || std::memcmp(f.data(), "\x7f" "ELF\x01\x02", 6) != 0) return false;
    uint32_t shoff = bytes_be32(&f[32]);
    uint16_t shentsize = bytes_be16(&f[46]), shnum = bytes_be16(&f[48]);
    out->path = path;
    for (uint32_t i = 0; i < shnum; i++) {
        size_t h = shoff + size_t(i) * shentsize;
        if (h + 40 > f.size()) return false;
        uint32_t type = bytes_be32(&f[h + 4]), flags = bytes_be32(&f[h + 8]), addr = bytes_be32(&f[h + 12]);
        uint32_t off = bytes_be32(&f[h + 16]), size = bytes_be32(&f[h + 20]);
        const uint32_t SHT_PROGBITS = 1, SHF_ALLOC = 2, SHF_EXECINSTR = 4;
        // A .bss section has type NOBITS and is skipped here. It has no bytes in the file, and its
        // place in the test's memory image reads as zero because the image is cleared before each
        // program is loaded.
        if (type != SHT_PROGBITS || !(flags & SHF_ALLOC) || size == 0) continue;
        if (size_t(off) + size > f.size()) return false;
        out->sections.push_back({addr, std::vector<uint8_t>(f.begin() + off, f.begin() + off + size)});
        if (flags & SHF_EXECINSTR) out->exec.push_back({addr, addr + size});
    }
    return !out->exec.empty();
}

std::vector<Elf> build_tree_elfs() {
    std::vector<std::string> paths;
    std::error_code ec;
    // With an error code passed in, a directory that can't be opened gives the end iterator and so
    // an empty list instead of an exception. The caller must check how many programs it got.
    for (auto it = std::filesystem::recursive_directory_iterator(VORLO_BINARY_DIR, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_regular_file() && it->path().extension() == ".elf") paths.push_back(it->path().string());
    }
    // Directory order is not specified. Sorting makes the order of the run repeatable, and with it
    // the example that Tally keeps for each form, which is the first one seen.
    std::sort(paths.begin(), paths.end());
    std::vector<Elf> elfs;
    for (const std::string& p : paths) {
        Elf e;
        if (read_elf(p, &e)) elfs.push_back(std::move(e));
    }
    return elfs;
}

// --- objdump listing ------------------------------------------------------------------

struct ObjInsn {
    uint32_t addr;
    uint32_t len;
    std::string text;  // mnemonic and operands, symbol annotations removed
};

// Depth counting copes with nested angle brackets, as in a C++ template name inside an annotation.
// The order of the three tests matters: '<' raises the depth before the copy test and '>' lowers
// it after, so neither bracket is copied.
std::string strip_symbols(const std::string& s) {
    std::string out;
    int depth = 0;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '<') depth++;
        if (depth == 0) out += s[i];
        if (s[i] == '>' && depth > 0) depth--;
    }
    // "290 <flow>" leaves "290 " and "%pc@(10 <modes>)" leaves "%pc@(10 )"
    std::string tight;
    // A run of spaces shrinks to its last one, and a space before ')' or ',' or at the end goes.
    // canon_objdump() needs this, since it takes everything after the first space as operands.
    for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == ' ' && (i + 1 == out.size() || out[i + 1] == ')' || out[i + 1] == ',' || out[i + 1] == ' '))
            continue;
        tight += out[i];
    }
    return tight;
}

// Runs objdump and turns its output into addresses, lengths and text. The -z switch makes it print
// blocks of zeros too; without it they would be skipped and the instruction before such a gap
// would seem too long. The result is empty if the command can't be started.
std::vector<ObjInsn> objdump_listing(const Elf& elf) {
    std::string cmd = std::string(VORLO_M68K_OBJDUMP) + " -d -z -m68000 --no-show-raw-insn '" + elf.path + "'";
    std::FILE* p = popen(cmd.c_str(), "r");
    std::vector<ObjInsn> v;
    if (!p) return v;
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
        char* tab = std::strchr(line, '\t');
        char* colon = std::strchr(line, ':');
        // An instruction line reads "address:", then a tab, then the text. Headings and labels
        // such as "00000290 <flow>:" have no tab right after the first colon and drop out here.
        if (!tab || !colon || colon + 1 != tab) continue;
        char* end = nullptr;
        unsigned long a = std::strtoul(line, &end, 16);
        // The number must run right up to the colon, so a line with anything but a hexadecimal
        // address before it is dropped.
        if (end != colon) continue;
        std::string text = tab + 1;
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t'))
            text.pop_back();
        v.push_back({uint32_t(a), 0, strip_symbols(text)});
    }
    pclose(p);
    // Lengths come from the distance to the next listed address, cut off at the end of the
    // section. With code at 0x1000-0x1010, an instruction at 0x100c followed in the listing by one
    // at 0x2000 gets length 4, not 0xff4.
    for (size_t i = 0; i < v.size(); i++) {
        uint32_t next = 0;
        for (auto& s : elf.exec)
            if (v[i].addr >= s.first && v[i].addr < s.second) next = s.second;
        if (i + 1 < v.size() && v[i + 1].addr > v[i].addr && v[i + 1].addr < next) next = v[i + 1].addr;
        v[i].len = next - v[i].addr;
    }
    return v;
}

// --- canonical form -------------------------------------------------------------------
// Operands become: dN aN (aN) (aN)+ -(aN) sr ccr usp, D(aN), IX(D,aN,Xn.s*k),
// PC(T), PCX(T,Xn.s*k) with the absolute target T, ABS(x), IMM(v masked to the size),
// RL(mask) for register lists. Numbers in lower-case hex except displacements.

std::vector<std::string> split_operands(const std::string& s) {
    // Commas inside parentheses don't split, so "(4,a0,d1.w),d2" gives two operands. An empty
    // string gives an empty list.
    std::vector<std::string> ops;
    std::string cur;
    int depth = 0;
    for (char c : s) {
        if (c == '(') depth++;
        if (c == ')') depth--;
        if (c == ',' && depth == 0) {
            ops.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) ops.push_back(cur);
    return ops;
}

std::string hexs(uint64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%" PRIx64, v);
    return b;
}

// Register number 0-15 (d0-d7, a0-a7) of a name with or without '%'; -1 if none.
int reg_number(std::string r) {
    if (!r.empty() && r[0] == '%') r = r.substr(1);
    if (r == "sp") return 15;
    if (r == "fp") return 14;
    if (r.size() == 2 && (r[0] == 'd' || r[0] == 'a') && r[1] >= '0' && r[1] <= '7')
        return (r[0] == 'a' ? 8 : 0) + (r[1] - '0');
    return -1;
}

std::string reg_name(int n) { return std::string(1, n < 8 ? 'd' : 'a') + char('0' + (n & 7)); }

// A register list "d0-d2/a5" (either syntax); -1 when s is not one.
long reg_list_mask(const std::string& s) {
    // An empty register list written as 0 is a valid mask of zero, which callers tell apart from
    // the failure value -1.
    if (s == "0") return 0;
    long mask = 0;
    size_t i = 0;
    // Bit k stands for register k, so "d0-d2/a5" gives 0x7 | 0x2000 = 0x2007. The loop condition
    // is <= so that a trailing slash yields one more, empty item, which fails as a register.
    // "-(a7)" is refused in the same way, because the text before its dash is empty.
    while (i <= s.size()) {
        size_t slash = s.find('/', i);
        std::string item = s.substr(i, slash == std::string::npos ? std::string::npos : slash - i);
        size_t dash = item.find('-');
        int lo = reg_number(item.substr(0, dash));
        int hi = dash == std::string::npos ? lo : reg_number(item.substr(dash + 1));
        if (lo < 0 || hi < lo) return -1;
        for (int k = lo; k <= hi; k++) mask |= 1L << k;
        if (slash == std::string::npos) break;
        i = slash + 1;
    }
    return mask;
}

// The scale is written even when it is 1, so that an operand with no scale and one with an
// explicit *1 compare equal.
std::string index_text(int reg, char size, unsigned scale) {
    return reg_name(reg) + "." + size + "*" + std::to_string(scale);
}

// A '$' or "0x" prefix overrides the default base, and a sign may stand before it: "-$10" gives
// -16. Parsing stops at the first character that is not a digit, so a trailing suffix is ignored.
// The result is 64 bits wide and callers mask it to the width they compare.
int64_t parse_num(const std::string& s, bool hex_default) {
    const char* p = s.c_str();
    bool neg = *p == '-';
    if (neg) p++;
    int base = hex_default ? 16 : 10;
    if (p[0] == '$') {
        base = 16;
        p++;
    } else if (p[0] == '0' && p[1] == 'x') {
        base = 16;
        p += 2;
    }
    uint64_t v = std::strtoull(p, nullptr, base);
    return neg ? -int64_t(v) : int64_t(v);
}

struct Canon {
    std::string mn;    // without size
    char size = 0;     // 'b', 'w', 'l' or 0
    std::vector<std::string> ops;
    // Not part of str(), so it never affects the comparison. The test uses it only to count which
    // normalisations the agreeing lines relied on.
    std::string rule;  // normalisation that was needed beyond the syntax mapping
    std::string str() const {
        std::string s = mn;
        if (size) s += std::string(".") + size;
        for (size_t i = 0; i < ops.size(); i++) s += (i ? "," : " ") + ops[i];
        return s;
    }
};

// DBcc is not in this table; callers test for the "db" prefix separately. bsr is in it, which is
// why the CPU check has to deal with calls before it asks is_branch().
const char* const kBranchBases[] = {"bra", "bsr", "bhi", "bls", "bcc", "bcs", "bne", "beq",
                                    "bvc", "bvs", "bpl", "bmi", "bge", "blt", "bgt", "ble"};
bool is_branch(const std::string& b) {
    for (const char* x : kBranchBases)
        if (b == x) return true;
    return false;
}

// Makes two spellings of the same bits equal: for a byte, -1 and 255 both become ff. Where the
// mnemonic shows no size, the width follows from the instruction.
uint64_t imm_mask(const std::string& mn, char size) {
    if (size == 'b') return 0xff;
    if (size == 'w') return 0xffff;
    if (size == 'l') return 0xffffffff;
    if (mn == "moveq" || mn == "btst" || mn == "bchg" || mn == "bclr" || mn == "bset") return 0xff;
    if (mn == "trap") return 0xf;
    return 0xffff;  // link, stop, rtd
}

// Our text (disasm_one at addr) in canonical form.
Canon canon_ours(const std::string& text, uint32_t addr) {
    Canon c;
    size_t sp = text.find(' ');
    std::string mn = text.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : text.substr(text.find_first_not_of(' ', sp));
    size_t dot = mn.find('.');
    // This has to come before the split at the dot, which would otherwise read the directive as a
    // mnemonic "dc" with size w. DATA is also what canon_objdump() makes of .short.
    if (mn == "dc.w") {
        c.mn = "DATA";
        c.ops.push_back(hexs(uint64_t(parse_num(rest, true))));
        return c;
    }
    if (dot != std::string::npos) {
        c.size = mn[dot + 1];
        mn = mn.substr(0, dot);
    }
    c.mn = mn;
    std::vector<std::string> ops = split_operands(rest);
    // where a pc-indexed operand's extension word sits: after a movem mask or a bit number
    uint32_t ext = addr + 2;
    if (mn == "movem" || ((mn == "btst" || mn == "bchg" || mn == "bclr" || mn == "bset") && !ops.empty() &&
                          ops[0][0] == '#'))
        ext += 2;
    for (const std::string& o : ops) {
        std::string r;
        int rn = reg_number(o);
        // The list test comes first because a movem of one register, such as d0, also looks like a
        // plain register. Both sides must turn it into the same RL(1).
        long rl = mn == "movem" ? reg_list_mask(o) : -1;
        if (rl >= 0) {
            r = "RL(" + hexs(uint64_t(rl)) + ")";
        } else if (rn >= 0) {
            r = reg_name(rn);
        } else if (o == "sr" || o == "ccr" || o == "usp") {
            r = o;
        } else if (o[0] == '#') {
            r = "IMM(" + hexs(uint64_t(parse_num(o.substr(1), false)) & imm_mask(mn, c.size)) + ")";
        } else if (o.size() > 4 && o.substr(o.size() - 4) == "(pc)") {
            r = "PC(" + hexs(uint64_t(parse_num(o.substr(0, o.size() - 4), true)) & 0xffffffff) + ")";
        } else if (o[0] == '$') {
            // The .w or .l suffix is dropped, so only the address is compared and not the length
            // of its encoding. A wrong length is caught by the separate length checks.
            std::string v = o;
            if (v.size() > 2 && (v.substr(v.size() - 2) == ".w" || v.substr(v.size() - 2) == ".l"))
                v = v.substr(0, v.size() - 2);
            r = "ABS(" + hexs(uint64_t(parse_num(v, true)) & 0xffffffff) + ")";
        } else if (o[0] == '(' && o.find(',') != std::string::npos) {
            std::vector<std::string> parts = split_operands(o.substr(1, o.size() - 2));
            int64_t d = parse_num(parts[0], false);
            std::string x = parts.size() > 2 ? parts[2] : "";
            std::string idx;
            if (!x.empty()) {
                // An index reads like "d0.w*4": the register is the first two characters, the size
                // is character 3, and the scale is the single digit after the star.
                unsigned scale = x.find('*') == std::string::npos ? 1 : unsigned(x[x.find('*') + 1] - '0');
                idx = index_text(reg_number(x.substr(0, 2)), x[3], scale);
            }
            // Here the text holds a displacement, which must be added to the address of the
            // extension word. In the "$1234(pc)" form above, the number is taken as the target as
            // it stands.
            if (parts[1] == "pc" && idx.empty())
                r = "PC(" + hexs(uint64_t(int64_t(ext) + d) & 0xffffffff) + ")";
            else if (parts[1] == "pc")
                r = "PCX(" + hexs(uint64_t(int64_t(ext) + d) & 0xffffffff) + "," + idx + ")";
            else if (idx.empty())
                r = std::to_string(d) + "(" + parts[1] + ")";  // full format, index suppressed
            else
                r = "IX(" + std::to_string(d) + "," + parts[1] + "," + idx + ")";
        } else if (o.find("(a") != std::string::npos && o[0] != '(' && o[0] != '-') {
            r = std::to_string(parse_num(o.substr(0, o.find('(')), false)) + o.substr(o.find('('));
        } else {
            // A negative displacement such as "-8(a6)" lands here too, since the test above turns
            // away a leading '-' because of -(aN). It is already in canonical form, with a decimal
            // displacement.
            r = o;  // (aN), (aN)+, -(aN)
        }
        c.ops.push_back(r);
    }
    if (is_branch(mn) || mn.rfind("db", 0) == 0) {
        std::string& t = c.ops.back();
        // A branch operand that is not an absolute target becomes "?", which can't equal the
        // ABS(...) that canon_objdump() builds, so the line counts as a difference.
        if (t.rfind("ABS(", 0) != 0) t = "?";
    }
    return c;
}

// objdump's MIT-syntax text in canonical form; size taken from its mnemonic the way
// ours would show it.
Canon canon_objdump(const std::string& text, const Canon& ours) {
    Canon c;
    size_t sp = text.find(' ');
    std::string mn = text.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : text.substr(sp + 1);
    if (mn == ".short") {
        c.mn = "DATA";
        c.ops.push_back(hexs(uint64_t(parse_num(rest, true))));
        return c;
    }
    // the mnemonic: ours with a size letter appended, or a branch with its
    // displacement size, or a size that only objdump spells out
    c.mn = mn;
    // objdump joins the size to the mnemonic, so "movew" can only be split by comparing it with
    // our reading. If ours is move.w and objdump says "movel", neither case matches, the whole
    // word stays as the mnemonic and the texts differ as they should.
    if (ours.size && mn == ours.mn + ours.size) {
        c.mn = ours.mn;
        c.size = ours.size;
    } else if (!ours.size && mn.size() == ours.mn.size() + 1 && mn.compare(0, ours.mn.size(), ours.mn) == 0 &&
               std::strchr("bswl", mn.back())) {
        c.mn = ours.mn;
        c.rule = is_branch(ours.mn) ? "branch displacement size (objdump only)"
                                    : std::string("size suffix only in objdump: ") + ours.mn;
    }
    // A size letter that was stripped from the mnemonic still sets the immediate's width: the 'w'
    // of "linkw" gives the mask 0xffff. The 's' of a short branch is a displacement size, not an
    // operand size, and is discarded.
    char size_for_imm = c.size ? c.size : (mn.size() > c.mn.size() ? mn.back() : 0);
    if (size_for_imm == 's') size_for_imm = 0;
    std::vector<std::string> theirs_ops = split_operands(rest);
    for (size_t k = 0; k < theirs_ops.size(); k++) {
        const std::string& o = theirs_ops[k];
        std::string r;
        // The target of a branch or DBcc is a bare hexadecimal number and comes last. The other
        // operands, such as the counter register of a DBcc, go through the general path below.
        if (k + 1 == theirs_ops.size() && (is_branch(c.mn) || c.mn.rfind("db", 0) == 0)) {
            c.ops.push_back("ABS(" + hexs(uint64_t(parse_num(o, true)) & 0xffffffff) + ")");
            continue;
        }
        // objdump spells registers with '%': a bare "a0" is the hexadecimal address 0xa0
        int rn = o[0] == '%' ? reg_number(o) : -1;
        long rl = c.mn == "movem" ? reg_list_mask(o) : -1;
        if (rl >= 0) {
            r = "RL(" + hexs(uint64_t(rl)) + ")";
        } else if (rn >= 0) {
            r = reg_name(rn);
        } else if (o == "%sr" || o == "%ccr" || o == "%usp") {
            r = o.substr(1);
        } else if (o[0] == '#') {
            r = "IMM(" + hexs(uint64_t(parse_num(o.substr(1), false)) & imm_mask(c.mn, size_for_imm)) + ")";
        } else if (o[0] == '%') {
            // Splits the MIT form at '@' into base register and tail: "%a0@" becomes (a0), "%a0@+"
            // becomes (a0)+, "%a0@-" becomes -(a0) and "%a0@(8)" becomes 8(a0).
            size_t at = o.find('@');
            std::string base = o.substr(0, at);
            std::string tail = at == std::string::npos ? "" : o.substr(at + 1);
            size_t outer = tail.find(")@(");
            if (outer != std::string::npos) {
                // memory indirect: ours shows it like the plain indexed form
                tail = tail.substr(0, outer + 1);
                c.rule = "memory indirect shown without its outer part";
            }
            bool pc = base == "%pc";
            std::string bn = pc ? "pc" : reg_name(reg_number(base));
            if (tail.empty()) {
                r = "(" + bn + ")";
            } else if (tail == "+") {
                r = "(" + bn + ")+";
            } else if (tail == "-") {
                r = "-(" + bn + ")";
            } else {
                std::vector<std::string> parts = split_operands(tail.substr(1, tail.size() - 2));
                if (parts.size() == 1) {
                    // The two cases use different bases: after %pc the number is a target address
                    // in hexadecimal, after an address register it is a signed decimal
                    // displacement.
                    if (pc)
                        r = "PC(" + hexs(uint64_t(parse_num(parts[0], true)) & 0xffffffff) + ")";
                    else
                        r = std::to_string(parse_num(parts[0], false)) + "(" + bn + ")";
                } else {
                    std::string x = parts[1];  // %d3:w or %a3:l:4
                    // "%a3:l:4" gives register a3, size l and scale 4, hence "a3.l*4". A missing
                    // size counts as w and a missing scale as 1.
                    size_t c1 = x.find(':');
                    char xs = c1 == std::string::npos ? 'w' : x[c1 + 1];
                    unsigned scale = 1;
                    if (c1 != std::string::npos && x.find(':', c1 + 1) != std::string::npos)
                        scale = unsigned(x[x.find(':', c1 + 1) + 1] - '0');
                    std::string idx = index_text(reg_number(x.substr(0, c1)), xs, scale);
                    // In the indexed form the number is read as hexadecimal for address registers
                    // too. A negative displacement then appears as a 32-bit pattern, and the
                    // int32_t cast below brings it back: fffffff0 becomes -16, the way our side
                    // writes it.
                    int64_t d = parse_num(parts[0], true);
                    if (pc)
                        r = "PCX(" + hexs(uint64_t(d) & 0xffffffff) + "," + idx + ")";
                    else
                        r = "IX(" + std::to_string(int64_t(int32_t(uint32_t(d)))) + "," + bn + "," + idx + ")";
                }
            }
        } else {
            r = "ABS(" + hexs(uint64_t(parse_num(o, true)) & 0xffffffff) + ")";
        }
        c.ops.push_back(r);
    }
    return c;
}

// --- the CPU as judge --------------------------------------------------------------------

constexpr uint32_t kRunAt = 0x300000;       // where each instruction is stepped
constexpr uint32_t kVectors = 0x700000;     // vbr
constexpr uint32_t kHandlers = 0xE00000;    // vector n points at kHandlers + 4n

// The excluded values mean that the step gives no usable evidence about the length. Callers count
// them apart and leave them out of the agreement figures.
enum class Cpu { agree, differ, excluded_exception, excluded_transfer, excluded_line_a };

// One machine serves all the steps. judge() rewrites the vectors, the code bytes and the registers
// it depends on each time, but other memory keeps whatever earlier instructions stored there.
struct CpuJudge {
    MachinePtr m{machine_alloc()};
    std::mt19937 rng{12345};

    CpuJudge() {
        op_table_build();
        reset_machine(m.get());
    }

    // Runs the 12 bytes at code as one instruction at kRunAt; compares with len. The
    // text was listed at text_at (branch targets in it count from there).
    Cpu judge(const uint8_t* code, const char* text, uint32_t text_at, int len, uint32_t* consumed) {
        Machine* mm = m.get();
        uint16_t op = uint16_t(code[0] << 8 | code[1]);
        if ((op & 0xF000) == 0xA000) return Cpu::excluded_line_a;  // host services
        // Rewritten for every instruction, because an earlier one may have stored into the table.
        // Giving each vector its own handler address lets the check after the step recognise any
        // of them by range.
        for (uint32_t v = 0; v < 256; v++) write32(mm, kVectors + 4 * v, kHandlers + 4 * v);
        // The caller must supply 12 readable bytes, even when the instruction is shorter.
        for (int i = 0; i < 12; i++) write8(mm, kRunAt + uint32_t(i), code[i]);
        for (int i = 0; i < 8; i++) {
            mm->d[i] = uint32_t(i) * 0x10;                 // small even indexes
            mm->a[i] = 0x500000 + uint32_t(i) * 0x1000;    // even addresses in memory
        }
        // Must follow the loop, which has just set a7 to 0x507000. It matches ssp because sr =
        // 0x2700 selects supervisor mode, where a7 is the supervisor stack pointer; the same value
        // masks interrupts up to level 6.
        mm->a[7] = 0x600000;
        mm->ssp = 0x600000;
        mm->usp = 0x610000;
        mm->vbr = kVectors;
        mm->sr = 0x2700;
        mm->fault = 0;
        mm->pc = kRunAt;
        uint32_t sp0 = mm->a[7];
        step(mm);
        if (mm->fault) return Cpu::excluded_exception;
        // One unsigned comparison covers all 256 handlers, 4 bytes apart. An illegal instruction,
        // vector 4, ends at 0xE00010 and gives 0x10, while a pc below kHandlers wraps to a huge
        // value and passes on.
        if (mm->pc - kHandlers < 0x400) return Cpu::excluded_exception;
        uint32_t next = kRunAt + uint32_t(len);
        std::string t = text;
        std::string mn = t.substr(0, t.find(' '));
        bool call = mn == "bsr" || mn == "jsr";
        // A call leaves pc at its target, so the length is read from the stack: a 4-byte bsr
        // pushes 0x300004 and gives 4. If a7 did not drop by exactly 4 the result is a difference,
        // and *consumed keeps the caller's value.
        if (call) {
            // the return address the call pushed is the next instruction
            if (mm->a[7] != sp0 - 4) return Cpu::differ;
            *consumed = read32(mm, mm->a[7]) - kRunAt;
            return *consumed == uint32_t(len) ? Cpu::agree : Cpu::differ;
        }
        if (is_branch(mn) || mn.rfind("db", 0) == 0) {
            // Moves the listed target to where the code really runs: "$290" in an instruction
            // listed at 0x280 becomes 0x300010. The last '$' is used because the target is the
            // last operand, and unsigned wrap-around handles backward branches.
            uint32_t target = uint32_t(std::strtoul(t.c_str() + t.rfind('$') + 1, nullptr, 16)) - text_at + kRunAt;
            *consumed = mm->pc - kRunAt;
            // Both outcomes count, since the condition is not predicted. A taken branch therefore
            // confirms the target and not the length itself.
            if (mm->pc == next || mm->pc == target) return Cpu::agree;
            return Cpu::differ;
        }
        // These load pc from an operand or from the stack, so where it ends up says nothing about
        // the instruction's length.
        if (mn == "jmp" || mn == "rts" || mn == "rte" || mn == "rtr" || mn == "rtd")
            return Cpu::excluded_transfer;
        *consumed = mm->pc - kRunAt;
        return mm->pc == next ? Cpu::agree : Cpu::differ;
    }
};

struct Tally {
    uint64_t total = 0, agree = 0;
    std::map<std::string, uint64_t> differ;  // form -> count
    std::map<std::string, std::string> example;
    void add(bool ok, const std::string& form, const std::string& ex) {
        total++;
        if (ok) {
            agree++;
            return;
        }
        differ[form]++;
        // Only the first example of each form is kept, which leaves one printed line per form
        // however often it occurs.
        if (!example.count(form)) example[form] = ex;
    }
    void print(const char* what) const {
        std::printf("[crosscheck] %s: %" PRIu64 " of %" PRIu64 " agree (%.2f%%)\n", what, agree, total,
                    total ? 100.0 * double(agree) / double(total) : 0.0);
        for (auto& [form, n] : differ)
            std::printf("[crosscheck]   differ %6" PRIu64 "  %-40s e.g. %s\n", n, form.c_str(),
                        example.at(form).c_str());
    }
};

// Keeps the size suffix, so "move.w d0,d1" gives "move.w"; text without a space comes back whole.
std::string mnemonic_of(const std::string& text) { return text.substr(0, text.find(' ')); }

}  // namespace

TEST(DisasmCrosscheck, compiled_code_agrees_with_objdump_and_the_cpu) {
    std::vector<Elf> elfs = build_tree_elfs();
    // Without a minimum, a build tree with no 68000 programs would leave the loops empty and the
    // comparisons true for zero instructions.
    ASSERT_GE(elfs.size(), 5u) << "the 68000 programs of the build tree";
    CpuJudge cpu;
    // Separate from the judge's machine, so that stores made by stepped instructions can't alter
    // the program image being listed.
    MachinePtr img(machine_alloc());
    Tally length, text, steps;
    std::map<std::string, uint64_t> rules;
    uint64_t excluded = 0;
    for (const Elf& elf : elfs) {
        // Clears the previous program, whose bytes would otherwise remain in the gaps between the
        // sections of this one.
        std::memset(img->mem, 0, MEM_SIZE);
        for (auto& [addr, bytes] : elf.sections)
            for (size_t i = 0; i < bytes.size(); i++) img->mem[(addr + i) & 0xFFFFFF] = bytes[i];
        std::vector<ObjInsn> listing = objdump_listing(elf);
        ASSERT_FALSE(listing.empty()) << elf.path;
        for (const ObjInsn& o : listing) {
            std::string om = mnemonic_of(o.text);
            // .short is let in by name, as its dot would fail the letters-and-digits test. Such
            // words are worth comparing because both sides bring them to DATA.
            bool is_insn = !om.empty() && (om == ".short" || om.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos);
            if (!is_insn) continue;  // objdump's dump of a data object
            char out[96];
            int len = disasm_one(img.get(), o.addr, out);
            std::string where = std::string(out) + "  |  " + o.text + "  @" + hexs(o.addr) + " " +
                                std::filesystem::path(elf.path).filename().string();
            Canon ours = canon_ours(out, o.addr);
            Canon theirs = canon_objdump(o.text, ours);
            std::string form_key = ours.mn + (ours.size ? std::string(".") + ours.size : "") + " / " + om;
            // The listing shows a memory-indirect full-format address like a plain indexed
            // one, without the indirection and the outer displacement; objdump writes the
            // indirection as ")@(": the text of such an operand differs by design.
            std::string text_key = form_key;
            if (o.text.find(")@(") != std::string::npos) text_key += " (memory indirect)";
            // The length is filed under the plain form, without the memory-indirect mark, so that
            // mark can excuse a difference in text but never one in length.
            length.add(uint32_t(len) == o.len, form_key, where);
            text.add(ours.str() == theirs.str(), text_key, where + "  [" + ours.str() + " vs " + theirs.str() + "]");
            if (!theirs.rule.empty() && ours.str() == theirs.str()) rules[theirs.rule]++;
            uint32_t consumed = 0;
            Cpu v = cpu.judge(img->mem + o.addr, out, o.addr, len, &consumed);
            if (v == Cpu::agree || v == Cpu::differ)
                steps.add(v == Cpu::agree, mnemonic_of(out), where + "  cpu consumed " + std::to_string(consumed));
            else
                excluded++;
        }
    }
    std::printf("[crosscheck] %zu ELF files\n", elfs.size());
    length.print("length, disasm vs objdump");
    text.print("text, disasm vs objdump (normalised)");
    for (auto& [rule, n] : rules) std::printf("[crosscheck]   normalised %6" PRIu64 "  %s\n", n, rule.c_str());
    steps.print("length, disasm vs CPU step");
    std::printf("[crosscheck]   not judged by the CPU (exception, jmp/rts/rte/rtr/rtd, line A): %" PRIu64 "\n",
                excluded);
    EXPECT_GT(length.total, 1000u);
    // Forms that differ by design: the illegal word, which the listing shows as the
    // tas it decodes to; and words objdump refuses for the 68000 because of their
    // addressing mode (data in code), which the listing decodes without checking modes;
    // and the text of memory-indirect operands (above).
    auto by_design = [](const Tally& t) {
        // The 9 is the length of " / .short" and must change with it. The strings tested here have
        // to match the way form_key and text_key are put together above.
        uint64_t n = 0;
        for (auto& [form, count] : t.differ)
            if (form == "tas / illegal" || form.substr(form.size() - 9) == " / .short" ||
                form.find(" (memory indirect)") != std::string::npos)
                n += count;
        return n;
    };
    // Each difference has to fall under a form listed above, so a single unexpected one fails the
    // test. The CPU comparison below has no such allowance.
    EXPECT_EQ(text.agree + by_design(text), text.total);
    EXPECT_EQ(length.agree + by_design(length), length.total);
    EXPECT_EQ(steps.agree, steps.total);
}

TEST(DisasmCrosscheck, every_opcode_word_consumes_what_the_listing_says) {
    CpuJudge cpu;
    MachinePtr img(machine_alloc());
    // The fixed seed makes a failure repeatable. The generator is not restarted between the two
    // rounds, so the second tries each opcode with new extension words.
    std::mt19937 rng(2024);
    Tally steps;
    uint64_t excluded = 0;
    for (int round = 0; round < 2; round++) {
        // The counter is wider than 16 bits on purpose: a uint16_t could never reach 0x10000 and
        // the loop would not end.
        for (uint32_t w = 0; w < 0x10000; w++) {
            uint8_t code[12];
            code[0] = uint8_t(w >> 8);
            code[1] = uint8_t(w);
            for (int i = 2; i < 12; i++) code[i] = uint8_t(rng());
            for (int i = 0; i < 12; i++) write8(img.get(), 0x1000 + uint32_t(i), code[i]);
            char out[96];
            // listed at the address where the CPU runs it, so targets agree
            for (int i = 0; i < 12; i++) write8(img.get(), kRunAt + uint32_t(i), code[i]);
            int len = disasm_one(img.get(), kRunAt, out);
            uint32_t consumed = 0;
            Cpu v = cpu.judge(code, out, kRunAt, len, &consumed);
            if (v == Cpu::agree || v == Cpu::differ) {
                char ex[160];
                std::snprintf(ex, sizeof ex, "%02x%02x %02x%02x %02x%02x: %s (len %d, cpu %u)", code[0], code[1],
                              code[2], code[3], code[4], code[5], out, len, consumed);
                std::string form = mnemonic_of(out);
                // Masking the low six bits, the addressing mode and register field, puts up to 64
                // neighbouring words under one key: 4afc is filed under "dc.w $4ac0-group".
                if (form == "dc.w") form += " " + hexs(w & 0xFFC0).insert(0, "$") + "-group";
                steps.add(v == Cpu::agree, form, ex);
            } else {
                excluded++;
            }
        }
    }
    steps.print("length, disasm vs CPU step, all opcode words x2 with random extension words");
    std::printf("[crosscheck]   not judged (exception, bus fault, jmp/rts/rte/rtr/rtd, line A): %" PRIu64 "\n",
                excluded);
    // Guards against a run in which nearly everything was excluded. Of the 131072 attempts, 8192
    // are line A words and are never judged, which leaves at most 122880.
    EXPECT_GT(steps.total, 60000u);
    EXPECT_EQ(steps.agree, steps.total);
}
