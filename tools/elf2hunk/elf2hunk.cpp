// elf2hunk: turns a 68000 ELF executable, linked at address 0 with its relocations
// kept (m68k-linux-gnu-ld -q), into an AmigaDOS hunk executable: HUNK_HEADER, one
// CODE, DATA or BSS hunk per allocated section in address order, HUNK_RELOC32 for
// every absolute 32-bit reference, HUNK_END.
//
//   elf2hunk <input.elf> <output>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t HUNK_CODE = 0x3E9;
constexpr uint32_t HUNK_DATA = 0x3EA;
constexpr uint32_t HUNK_BSS = 0x3EB;
constexpr uint32_t HUNK_RELOC32 = 0x3EC;
constexpr uint32_t HUNK_END = 0x3F2;
constexpr uint32_t HUNK_HEADER = 0x3F3;

constexpr uint16_t ET_EXEC = 2;
constexpr uint16_t EM_68K = 4;
constexpr uint32_t SHT_SYMTAB = 2;
constexpr uint32_t SHT_RELA = 4;
constexpr uint32_t SHT_NOBITS = 8;
constexpr uint32_t SHT_REL = 9;
constexpr uint32_t SHF_ALLOC = 2;
constexpr uint32_t SHF_EXECINSTR = 4;
constexpr uint16_t SHN_UNDEF = 0;
// Section indexes from here up are reserved values, such as SHN_ABS, and name no entry in the
// section table.
constexpr uint16_t SHN_LORESERVE = 0xFF00;
constexpr uint16_t SHN_ABS = 0xFFF1;

enum : uint32_t { R_68K_NONE = 0, R_68K_32 = 1, R_68K_16 = 2, R_68K_8 = 3, R_68K_PC32 = 4, R_68K_PC16 = 5, R_68K_PC8 = 6 };

struct Section {
    // Used only in error messages; it starts as the section index and is replaced when the string
    // table supplies a name.
    std::string name;
    uint32_t type, flags, addr, offset, size, link, info, entsize;
};

// One output hunk. For code and data, bytes is as long as the ELF section; it stays empty for BSS,
// so sizes are taken from the section instead.
struct Hunk {
    uint32_t section;  // ELF section index
    uint32_t kind;     // HUNK_CODE, HUNK_DATA or HUNK_BSS
    std::vector<uint8_t> bytes;
    // The ordered map and set make the relocation output ascending and repeatable, and the keys
    // are hunk numbers, not ELF section indexes.
    std::map<uint32_t, std::set<uint32_t>> relocs;  // target hunk -> offsets
};

// Big-endian reader over the caller's buffer, which it refers to without copying, so the buffer
// must outlive it.
struct Elf {
    const std::vector<uint8_t>& file;
    std::string error;

    // The offset is compared first so that the subtraction cannot wrap. In a 100-byte file, offset
    // 96 with length 4 passes and length 5 does not.
    bool has(uint64_t off, uint64_t n) const { return off <= file.size() && file.size() - off >= n; }
    // Does no bounds check of its own; the range must have been tested with has() beforehand.
    uint32_t u32(uint64_t off) const {
        return (uint32_t(file[off]) << 24) | (uint32_t(file[off + 1]) << 16) | (uint32_t(file[off + 2]) << 8) |
               file[off + 3];
    }
    uint16_t u16(uint64_t off) const { return uint16_t((file[off] << 8) | file[off + 1]); }
};

// Always returns false, so a caller can store the message and leave in one statement.
bool fail(std::string& err, const std::string& text) {
    err = "elf2hunk: " + text + "\n";
    return false;
}

std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "0x%x", v);
    return b;
}

// Appends the high byte first, as hunk files require: 0x3F3 becomes 00 00 03 F3.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

}  // namespace

// Converts the ELF image in `file`; on failure returns false with one message line in err.
bool elf2hunk_convert(const std::vector<uint8_t>& file, std::vector<uint8_t>& out, std::string& err) {
    Elf e{file, {}};
    // 52 bytes is the full ELF32 header, which covers every fixed-offset read below, up to the
    // field at 50.
    if (!e.has(0, 52) || std::memcmp(file.data(), "\177ELF", 4) != 0) return fail(err, "not an ELF file");
    if (file[4] != 1 || file[5] != 2) return fail(err, "not a 32-bit big-endian ELF file");
    if (e.u16(18) != EM_68K) return fail(err, "not a 68000 ELF file");
    if (e.u16(16) != ET_EXEC) return fail(err, "not a linked executable (link with -q at address 0)");
    uint32_t shoff = e.u32(32);
    uint16_t shentsize = e.u16(46), shnum = e.u16(48), shstrndx = e.u16(50);
    // Entries longer than 40 bytes are accepted because the loops step by shentsize. The last test
    // also rejects an empty table, since no index is below zero.
    if (shentsize < 40 || !e.has(shoff, uint64_t(shentsize) * shnum) || shstrndx >= shnum)
        return fail(err, "bad section header table");

    std::vector<Section> sec(shnum);
    for (uint32_t k = 0; k < shnum; k++) {
        uint64_t h = shoff + uint64_t(k) * shentsize;
        Section& s = sec[k];
        s.type = e.u32(h + 4);
        s.flags = e.u32(h + 8);
        s.addr = e.u32(h + 12);
        s.offset = e.u32(h + 16);
        s.size = e.u32(h + 20);
        s.link = e.u32(h + 24);
        s.info = e.u32(h + 28);
        s.entsize = e.u32(h + 36);
        // A NOBITS section occupies no file space, so its offset and size are not held against the
        // file length.
        if (s.type != SHT_NOBITS && !e.has(s.offset, s.size)) return fail(err, "section outside the file");
        s.name = std::to_string(k);
    }
    const Section& strs = sec[shstrndx];
    // Names need a second pass, because the name table may itself come after the sections that use
    // it.
    for (uint32_t k = 0; k < shnum; k++) {
        uint32_t n = e.u32(shoff + uint64_t(k) * shentsize);
        if (n < strs.size) {
            const char* p = reinterpret_cast<const char*>(file.data() + strs.offset + n);
            sec[k].name.assign(p, strnlen(p, strs.size - n));
        }
    }

    // One hunk per allocated, non-empty section, in address order.
    std::vector<Hunk> hunks;
    // Doubles as the test for whether a section is loaded: one without an entry here has no hunk.
    std::map<uint32_t, uint32_t> hunk_of;  // section index -> hunk number
    std::vector<uint32_t> order;
    // Starts at 1 because ELF reserves section 0 as a null entry.
    for (uint32_t k = 1; k < shnum; k++)
        if ((sec[k].flags & SHF_ALLOC) && sec[k].size > 0) order.push_back(k);
    std::sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return sec[x].addr < sec[y].addr; });
    if (order.empty()) return fail(err, "no allocated sections");
    if (sec[order[0]].addr != 0) return fail(err, "first section not at address 0 (link at address 0)");
    for (uint32_t k : order) {
        Hunk h;
        h.section = k;
        if (sec[k].type == SHT_NOBITS) {
            h.kind = HUNK_BSS;
        } else {
            h.kind = (sec[k].flags & SHF_EXECINSTR) ? HUNK_CODE : HUNK_DATA;
            h.bytes.assign(file.begin() + sec[k].offset, file.begin() + sec[k].offset + sec[k].size);
        }
        // Taken before the push, so it equals the index the hunk is about to get.
        hunk_of[k] = uint32_t(hunks.size());
        hunks.push_back(std::move(h));
    }
    // AmigaDOS starts a program at the beginning of its first hunk, so that hunk has to carry
    // bytes.
    if (hunks[0].kind == HUNK_BSS) return fail(err, "first section holds no code");

    // Symbols, for the section each relocation refers to.
    const Section* symtab = nullptr;
    for (uint32_t k = 1; k < shnum; k++)
        if (sec[k].type == SHT_SYMTAB) symtab = &sec[k];

    for (uint32_t k = 1; k < shnum; k++) {
        const Section& rs = sec[k];
        if (rs.type == SHT_REL) return fail(err, "REL relocations are not supported");
        // For a RELA section, info is the index of the section being patched and link is its
        // symbol table.
        if (rs.type != SHT_RELA || rs.info >= shnum) continue;
        auto place = hunk_of.find(rs.info);
        if (place == hunk_of.end()) continue;  // debugging sections
        if (!symtab || rs.link >= shnum || &sec[rs.link] != symtab)
            return fail(err, "relocations without a symbol table");
        // This reference stays valid because hunks no longer grows after the loop above.
        Hunk& h = hunks[place->second];
        const Section& ps = sec[rs.info];
        if (h.kind == HUNK_BSS) return fail(err, "relocations in a BSS section");
        // Each entry is offset, info and addend, 12 bytes in all. The addend is not read, because
        // the linker has already stored the final value in the section bytes.
        for (uint64_t r = 0; r + 12 <= rs.size; r += 12) {
            uint32_t r_offset = e.u32(rs.offset + r);
            uint32_t r_info = e.u32(rs.offset + r + 4);
            // An r_info of 0x00000501 splits into type 1 and symbol 5.
            uint32_t type = r_info & 0xFF, symi = r_info >> 8;
            // In a linked executable r_offset is an address, so 0x2010 in a section at 0x2000
            // gives 0x10. An address below the section wraps to a huge value, which the width
            // check below rejects.
            uint32_t off = r_offset - ps.addr;
            std::string where = ps.name + "+" + hex(off);
            if (type == R_68K_NONE) continue;
            // Symbol 0 means no symbol, so such a relocation keeps this value and is treated as
            // absolute.
            uint16_t shndx = SHN_ABS;
            if (symi != 0) {
                uint64_t so = uint64_t(symtab->offset) + 16ull * symi;
                // Must come before the read of the symbol's section index, which is not checked
                // itself.
                if (16ull * symi + 16 > symtab->size) return fail(err, "bad symbol in relocation at " + where);
                shndx = e.u16(so + 14);
            }
            if (shndx == SHN_UNDEF) return fail(err, "undefined symbol referenced at " + where);
            bool absolute = shndx >= SHN_LORESERVE;
            uint32_t width = (type == R_68K_32 || type == R_68K_PC32) ? 4 : (type == R_68K_16 || type == R_68K_PC16) ? 2 : 1;
            // Added in 64 bits so that a wrapped offset cannot slip through. In an 8-byte section,
            // a 4-byte field at offset 6 would end at 10 and is refused.
            if (uint64_t(off) + width > h.bytes.size()) return fail(err, "relocation outside its section at " + where);
            switch (type) {
                case R_68K_32: {
                    // An absolute value does not move with any hunk, so it stays as linked and
                    // gets no relocation entry.
                    if (absolute) break;
                    auto target = hunk_of.find(shndx);
                    if (target == hunk_of.end()) return fail(err, "reference to a section that is not loaded at " + where);
                    uint8_t* p = h.bytes.data() + off;
                    uint32_t v = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
                    // Turns the linked address into an offset within the target hunk, to which the
                    // loader adds that hunk's real base. With the target at 0x2000, a stored
                    // 0x2014 becomes 0x14.
                    v -= sec[shndx].addr;
                    p[0] = uint8_t(v >> 24);
                    p[1] = uint8_t(v >> 16);
                    p[2] = uint8_t(v >> 8);
                    p[3] = uint8_t(v);
                    h.relocs[target->second].insert(off);
                    break;
                }
                case R_68K_16:
                case R_68K_8:
                    if (absolute) break;
                    // The load address is unknown until run time, and only 32-bit fields get
                    // relocation entries here.
                    return fail(err, "16- or 8-bit absolute address at " + where);
                case R_68K_PC32:
                case R_68K_PC16:
                case R_68K_PC8:
                    // Resolved by the linker; stays right only inside one hunk.
                    if (shndx != rs.info) return fail(err, "PC-relative reference to another section at " + where);
                    break;
                default:
                    return fail(err, "unsupported relocation type " + std::to_string(type) + " at " + where);
            }
        }
    }

    // Reached only after every check has passed, so a failed conversion leaves out untouched.
    out.clear();
    put32(out, HUNK_HEADER);
    put32(out, 0);  // no resident libraries
    put32(out, uint32_t(hunks.size()));
    // The header gives the first and last hunk numbers, both inclusive, hence the size minus one
    // on the next line.
    put32(out, 0);
    put32(out, uint32_t(hunks.size() - 1));
    // Sizes are in longwords, rounded up: 5 bytes give (5 + 3) / 4 = 2.
    for (const Hunk& h : hunks) put32(out, (sec[h.section].size + 3) / 4);
    for (const Hunk& h : hunks) {
        uint32_t longs = (sec[h.section].size + 3) / 4;
        put32(out, h.kind);
        put32(out, longs);
        // A BSS hunk is just its type and size, with no data following.
        if (h.kind != HUNK_BSS) {
            out.insert(out.end(), h.bytes.begin(), h.bytes.end());
            // Pads with zero to three zero bytes up to the declared length; 5 bytes in 2 longwords
            // need 3.
            out.resize(out.size() + (4 * longs - h.bytes.size()), 0);
        }
        if (!h.relocs.empty()) {
            put32(out, HUNK_RELOC32);
            for (const auto& [target, offsets] : h.relocs) {
                put32(out, uint32_t(offsets.size()));
                put32(out, target);
                for (uint32_t o : offsets) put32(out, o);
            }
            // A count of zero ends the list of relocation groups.
            put32(out, 0);
        }
        put32(out, HUNK_END);
    }
    return true;
}

#ifndef ELF2HUNK_NO_MAIN
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: elf2hunk <input.elf> <output>\n", stderr);
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "elf2hunk: cannot open '%s'\n", argv[1]);
        return 1;
    }
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> out;
    std::string err;
    if (!elf2hunk_convert(file, out, err)) {
        // The message already carries its prefix and newline.
        std::fputs(err.c_str(), stderr);
        // Removes whatever is at the output path, including the result of an earlier run, so no
        // stale executable remains after a failed conversion.
        std::remove(argv[2]);
        return 1;
    }
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
    if (!o) {
        std::fprintf(stderr, "elf2hunk: cannot write '%s'\n", argv[2]);
        std::remove(argv[2]);
        return 1;
    }
    return 0;
}
#endif
