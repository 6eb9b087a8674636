// Developer commands that examine a player executable: hunks, tag list, memory,
// disassembly, value and call-site searches, and chip memory after start-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/disasm.h"
#include "vorlo/epconf.h"
#include "vorlo/host.h"
#include "vorlo/host_area.h"
#include "vorlo/memmap.h"
#include "vorlo/tools.h"
#include "vorlo/unpack.h"

namespace {

// find and callers look at the first half megabyte of the playback load area.
constexpr uint32_t kSearchLo = MAP_LOAD_PLAY, kSearchHi = MAP_LOAD_PLAY + 0x80000;

// Space to tilde. In cmd_ep_info a byte outside this range becomes a dot or ends the string being
// shown.
bool printable(uint8_t c) { return c >= 32 && c <= 126; }

// Reads the player and places it at base; the entry, or 0 when nothing could be
// loaded. *unread is set when the file itself could not be read.
uint32_t load_player_at(Machine* m, const char* player, uint32_t base, bool* unread = nullptr) {
    uint32_t len = 0;
    uint8_t* data = load_file(player, &len);
    // Lets a caller tell an unreadable file from one that was read but did not load; both return
    // 0.
    if (unread) *unread = data == nullptr;
    if (!data) return 0;
    uint32_t entry = hunk_load(m, data, len, base);
    std::free(data);
    return entry;
}

// Memory is cleared before libs_init and the load, so the clear cannot wipe what they write, and
// the searches see no leftovers from earlier use.
uint32_t load_player_fresh(Machine* m, const char* player) {
    std::memset(m->mem, 0, MEM_SIZE);
    libs_init(m);
    return load_player_at(m, player, MAP_LOAD_PLAY);
}

// Reads big-endian straight from m->mem, with the start address cut to 24 bits. Bytes 00 01 00 02
// give $10002.
uint32_t be32(const Machine* m, uint32_t a) {
    const uint8_t* b = m->mem + (a & 0xFFFFFF);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

// Accepts the C prefixes: 0x for hex, a leading 0 for octal, else decimal. It stops at the first
// character that is no digit of the base, so "0x1f" gives 31, "089" gives 0 and an empty string
// gives 0. There is no sign handling, and values beyond 64 bits wrap.
uint64_t tools_parse_uint(const char* s) {
    while (*s == ' ' || (*s >= '\t' && *s <= '\r')) s++;
    unsigned base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    uint64_t v = 0;
    for (;; s++) {
        unsigned digit;
        if (*s >= '0' && *s <= '9')
            digit = unsigned(*s - '0');
        else if (*s >= 'a' && *s <= 'f')
            digit = unsigned(*s - 'a' + 10);
        else if (*s >= 'A' && *s <= 'F')
            digit = unsigned(*s - 'A' + 10);
        else
            break;
        // Letters are turned into digits whatever the base is; this check is what ends a decimal
        // number at an "a" or an octal one at an "8".
        if (digit >= base) break;
        v = v * base + digit;
    }
    return v;
}

int tools_install_module(Machine* m, const char* player, const char* module) {
    uint32_t len = 0;
    uint8_t* data = load_file(module, &len);
    if (!data) return 1;
    if (!mod_install(m, data, len)) {
        std::free(data);
        return 1;
    }
    deli_set_module(m, m->module_addr, m->module_size);
    deli_set_module_path(m, module);
    epconf_resolve_epopt(player, module, data, len, m->epopt, sizeof m->epopt);
    std::free(data);
    return 0;
}

int cmd_load(Machine* m, const char* player) {
    libs_init(m);
    bool unread = false;
    uint32_t entry = load_player_at(m, player, MAP_LOAD_INSPECT, &unread);
    if (!entry) {
        // Printed only if the file was read, so an unreadable file does not get reported as a bad
        // hunk file.
        if (!unread) std::fputs("hunk_load failed\n", stderr);
        return 1;
    }
    std::printf("loaded %s: entry=%08x, %u hunks\n", player, entry, m->hunk_count);
    for (uint32_t i = 0; i < m->hunk_count; i++)
        std::printf("  hunk %u: base=%08x size=%u\n", i, m->hunk_base[i], m->hunk_size[i]);
    std::fputs("first 16 words at entry:\n  ", stdout);
    for (uint32_t i = 0; i < 16; i++) std::printf("%04x ", unsigned(read16(m, entry + 2 * i)));
    std::fputs("\n", stdout);
    return 0;
}

int cmd_ep_info(Machine* m, const char* player) {
    uint32_t entry = load_player_at(m, player, MAP_LOAD_INSPECT);
    if (!entry) return 1;
    // One byte more than is read and zeroed at the start, which keeps the string terminated for
    // printf.
    char sig[9] = {};
    for (int i = 0; i < 8; i++) sig[i] = char(read8(m, entry + 4 + uint32_t(i)));
    std::printf("signature: %s\n", sig);
    // The header as read here: two code words at entry, eight signature bytes at +4 and the tag
    // list pointer at +12.
    uint32_t list = read32(m, entry + 12);
    std::printf("tag list address (post-reloc): %08x\n", list);
    // The text in brackets is a fixed reminder of what should stand there; it is not decoded from
    // the two words.
    std::printf("entry probe disasm: %04x %04x ('moveq #-1,d0' + 'rts')\n", unsigned(read16(m, entry)),
                unsigned(read16(m, entry + 2)));
    // Tags are pairs of longs, id then value, 8 bytes each. An id of 0 ends the list, and the
    // limit of 256 ends the walk if no such id turns up.
    for (uint32_t i = 0; i < 256; i++) {
        uint32_t id = read32(m, list + 8 * i), value = read32(m, list + 8 * i + 4);
        if (id == 0) {
            std::puts("  end");
            return 0;
        }
        uint8_t c1 = uint8_t(id >> 8), c2 = uint8_t(id);
        std::printf("  %08x ['%c%c'] %-20s %08x", id, printable(c1) ? c1 : '.', printable(c2) ? c2 : '.',
                    deli_tag_name(id), value);
        // Only values that point into the area between the two load addresses are followed, and
        // text is guessed from the first byte. A pointer to code that starts with $48 would thus
        // also print an H.
        if (value >= MAP_LOAD_INSPECT && value < MAP_LOAD_PLAY && printable(read8(m, value))) {
            std::fputs("  -> ", stdout);
            // Shows at most 40 characters and stops earlier at the first unprintable byte, such as
            // the closing zero.
            for (uint32_t k = 0; k < 40; k++) {
                uint8_t c = read8(m, value + k);
                if (!printable(c)) break;
                std::fputc(c, stdout);
            }
        }
        std::fputs("\n", stdout);
    }
    return 0;
}

int cmd_dump(Machine* m, const char* player, uint32_t addr, uint32_t words) {
    uint32_t entry = load_player_fresh(m, player);
    if (!entry) return 1;
    std::printf("entry=%08x  dumping %u words from %08x\n", entry, words, addr);
    for (uint32_t i = 0; i < words; i++) {
        // Starts a row every 8 words, so row addresses are 16 bytes apart.
        if (i % 8 == 0) std::printf("\n%08x:", addr + 2 * i);
        std::printf(" %04x", unsigned(read16(m, addr + 2 * i)));
    }
    std::fputs("\n", stdout);
    return 0;
}

int cmd_disasm(Machine* m, const char* player, uint32_t addr, uint32_t count) {
    uint32_t entry = load_player_fresh(m, player);
    if (!entry) return 1;
    std::printf("entry=%08x  disassembling %u instructions from %08x\n", entry, count, addr);
    disasm_print(m, addr, count);
    return 0;
}

int cmd_find(Machine* m, const char* player, uint32_t value) {
    if (!load_player_fresh(m, player)) return 1;
    uint32_t hits = 0;
    // Steps by words, as longs need only even addresses on the 68000. Values at odd addresses are
    // not found.
    for (uint32_t a = kSearchLo; a < kSearchHi; a += 2)
        if (read32(m, a) == value) {
            std::printf("  %08x: %08x\n", a, value);
            hits++;
        }
    std::printf("%u hits for %08x\n", hits, value);
    return 0;
}

// Tests every even address as if an instruction started there, without following the code. Data
// that happens to look like a matching call is therefore counted too.
int cmd_callers(Machine* m, const char* player, uint32_t target) {
    if (!load_player_fresh(m, player)) return 1;
    uint32_t sites = 0;
    for (uint32_t a = kSearchLo; a < kSearchHi; a += 2) {
        uint16_t op = uint16_t((m->mem[a] << 8) | m->mem[a + 1]);
        uint32_t ext = a + 2;
        int16_t w = int16_t((m->mem[ext] << 8) | m->mem[ext + 1]);
        const char* kind = nullptr;
        uint32_t to = 0;
        // Branch displacements count from the word after the opcode, which is ext. The exact tests
        // for 6100 and 61ff must come before the 61xx test at the end, which would take 0 and $ff
        // for byte displacements.
        if (op == 0x6100) kind = "bsr.w", to = ext + uint32_t(int32_t(w));
        else if (op == 0x61FF) kind = "bsr.l", to = ext + be32(m, ext);
        else if (op == 0x6000) kind = "bra.w", to = ext + uint32_t(int32_t(w));
        else if (op == 0x4EB9) kind = "jsr abs.l", to = be32(m, ext);
        else if (op == 0x4EF9) kind = "jmp abs.l", to = be32(m, ext);
        else if ((op & 0xFF00) == 0x6100) kind = "bsr.s", to = ext + uint32_t(int32_t(int8_t(op & 0xFF)));
        if (!kind || to != target) continue;
        std::printf("  %08x: %s to %08x\n", a, kind, to);
        sites++;
    }
    std::printf("%u call sites for %08x\n", sites, target);
    return 0;
}

// Runs the player's start routines before listing, so addr may lie in memory that the player fills
// only at start-up. Returns nonzero if the player, its tags or the module cannot be set up.
int cmd_disasm_chip(Machine* m, const char* player, const char* module, uint32_t addr,
                    uint32_t count) {
    std::memset(m->mem, 0, MEM_SIZE);
    libs_init(m);
    custom_paula_init(m);
    cia_init(m);
    deli_init(m);
    uint32_t entry = load_player_at(m, player, MAP_LOAD_PLAY);
    if (!entry) return 1;
    int st = deli_scan_tags(m, entry);
    if (st) return st;
    // A reference into the machine, filled by deli_scan_tags. Entries may be 0 when the player
    // lacks them, so each is tested before its call.
    const PlayerEntries& e = m->entries;
    if (e.config) deli_call(m, e.config);
    // Here the module goes in after the config call, whereas cmd_trace_pc installs it before.
    if (tools_install_module(m, player, module)) return 1;
    if (e.check2) deli_call(m, e.check2);
    if (e.ext_load) deli_call(m, e.ext_load);
    if (e.init) deli_call(m, e.init);
    // The low 16 bits of the result go to the host area as the subsong, ahead of the init_sound
    // call.
    if (e.subsong_range) write16(m, MAP_HOST_AREA + HA_SUBSONG, uint16_t(deli_call(m, e.subsong_range)));
    if (e.init_sound) deli_call(m, e.init_sound);
    std::printf("player entry=%08x  module @%08x (%u bytes)  disassembling %u instructions from %08x\n",
                entry, m->module_addr, m->module_size, count, addr);
    disasm_print(m, addr, count);
    return 0;
}
