// The line-A gateway and the minimal exec: jump tables of line-A words, the exec
// services, the option query and the two CIA resources. Every service leaves its
// answer in D0; the gateway sets the condition codes from it in one place.
#include <cstdio>
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/memmap.h"

namespace {


// Exec function numbers.
enum : unsigned {
    EXEC_ALLOCMEM = 0,
    EXEC_FREEMEM = 1,
    EXEC_OPENLIBRARY = 2,
    EXEC_CLOSELIBRARY = 3,
    EXEC_TYPEOFMEM = 4,
    EXEC_OPENRESOURCE = 5,
    EXEC_ADDINTSERVER = 6,
    EXEC_SETINTVECTOR = 7,
    EXEC_CAUSE = 8,
};

// CIA resource function numbers.
enum : unsigned { CIA_ADDICRVECTOR = 1, CIA_REMICRVECTOR = 2, CIA_ABLEICR = 3, CIA_SETICR = 4 };

struct Slot {
    uint32_t base;
    uint32_t offset;  // positive; the slot is at base - offset
    uint16_t opcode;
};

constexpr Slot kSlots[] = {
    {MAP_EXEC_BASE, 198, 0xA000},      // AllocMem
    {MAP_EXEC_BASE, 210, 0xA001},      // FreeMem
    {MAP_EXEC_BASE, 552, 0xA002},      // OpenLibrary
    {MAP_EXEC_BASE, 408, 0xA002},      // OldOpenLibrary
    {MAP_EXEC_BASE, 414, 0xA003},      // CloseLibrary
    {MAP_EXEC_BASE, 534, 0xA004},      // TypeOfMem
    {MAP_EXEC_BASE, 498, 0xA005},      // OpenResource
    {MAP_EXEC_BASE, 168, 0xA006},      // AddIntServer
    {MAP_EXEC_BASE, 162, 0xA007},      // SetIntVector
    {MAP_EXEC_BASE, 180, 0xA008},      // Cause
    {MAP_DOS_BASE, 30, 0xA100},        // Open
    {MAP_DOS_BASE, 36, 0xA101},        // Close
    {MAP_DOS_BASE, 42, 0xA102},        // Read
    {MAP_DOS_BASE, 66, 0xA103},        // Seek
    {MAP_DOS_BASE, 84, 0xA104},        // Lock
    {MAP_DOS_BASE, 90, 0xA105},        // UnLock
    {MAP_DOS_BASE, 150, 0xA106},       // LoadSeg
    {MAP_DOS_BASE, 156, 0xA107},       // UnLoadSeg
    {MAP_OPTION_BASE, 24, 0xA800},     // option query
    {MAP_CIAA_RESOURCE, 6, 0xA601},    // AddICRVector
    {MAP_CIAA_RESOURCE, 12, 0xA602},   // RemICRVector
    {MAP_CIAA_RESOURCE, 18, 0xA603},   // AbleICR
    {MAP_CIAA_RESOURCE, 24, 0xA604},   // SetICR
    {MAP_CIAB_RESOURCE, 6, 0xA701},
    {MAP_CIAB_RESOURCE, 12, 0xA702},
    {MAP_CIAB_RESOURCE, 18, 0xA703},
    {MAP_CIAB_RESOURCE, 24, 0xA704},
};

void write_slot(Machine* m, uint32_t addr, uint16_t first) {
    write16(m, addr, first);
    write16(m, addr + 2, OPW_RTS);
}

// The libraries by their whole names (case-sensitive, as on the Amiga). The option
// library goes by several names among player plug-ins (ours opens
// uaoptions.library), so any name that starts with "ua" opens it.
uint32_t exec_open_library(Machine* m) {
    char name[32];
    os_read_name(m, m->a[1], name, 31);
    static const struct {
        const char* name;
        uint32_t base;
    } kLibs[] = {{"exec.library", MAP_EXEC_BASE},
                 {"dos.library", MAP_DOS_BASE},
                 {"intuition.library", MAP_INTUITION_BASE},
                 {"graphics.library", MAP_GRAPHICS_BASE}};
    for (const auto& lib : kLibs)
        if (std::strcmp(name, lib.name) == 0) return lib.base;
    return std::strncmp(name, "ua", 2) == 0 ? MAP_OPTION_BASE : 0;
}

uint32_t exec_open_resource(Machine* m) {
    uint8_t name[7];
    for (uint32_t k = 0; k < 7; k++) name[k] = read8(m, m->a[1] + k);
    if (name[0] == 'c' && name[1] == 'i' && name[2] == 'a') {
        if (name[3] == 'a') return MAP_CIAA_RESOURCE;
        if (name[3] == 'b') return MAP_CIAB_RESOURCE;
    }
    return 0;
}

void exec_dispatch(Machine* m, unsigned fn) {
    uint32_t& d0 = m->d[0];
    switch (fn) {
        case EXEC_ALLOCMEM: {
            uint32_t n = (d0 + 3) & ~3u;
            d0 = mem_slab_alloc(m, n);
            break;
        }
        case EXEC_FREEMEM:
        case EXEC_CLOSELIBRARY:
            d0 = 0;
            break;
        case EXEC_OPENLIBRARY:
            d0 = exec_open_library(m);
            break;
        case EXEC_TYPEOFMEM: {
            uint32_t a = m->a[1];
            d0 = a < MAP_CHIP_END ? MEMF_CHIP_ANSWER : a < MAP_FAST_END ? MEMF_FAST_ANSWER : 0;
            break;
        }
        case EXEC_OPENRESOURCE:
            d0 = exec_open_resource(m);
            break;
        case EXEC_ADDINTSERVER:
            m->int_vectors[d0 & 15] = m->a[1];
            d0 = 0;
            break;
        case EXEC_SETINTVECTOR: {
            uint32_t& slot = m->int_vectors[d0 & 15];
            d0 = slot;
            slot = m->a[1];
            break;
        }
        case EXEC_CAUSE: {
            uint32_t s = m->a[1];
            uint32_t code = read32(m, s + IS_CODE);
            if (code != 0) {
                // The interrupt code runs at once in place of the RTS after the trap;
                // its own RTS returns to the caller of Cause.
                m->a[1] = read32(m, s + IS_DATA);
                m->pc = code;
            }
            d0 = 0;
            break;
        }
        default:
            std::fprintf(stderr,
                         "libs_exec_dispatch: unimplemented exec fn %u (D0=%08x A0=%08x A1=%08x)\n",
                         fn, d0, m->a[0], m->a[1]);
            d0 = 0;
            break;
    }
}

void cia_resource_dispatch(Machine* m, Cia* cia, unsigned fn) {
    uint32_t& d0 = m->d[0];
    switch (fn) {
        case CIA_ADDICRVECTOR: {
            uint32_t b = d0 & 7;
            if (b <= 4) {
                cia->icr_handler[b] = m->a[1];
                cia->icr_mask = uint8_t(cia->icr_mask | (1u << b));
            }
            d0 = 0;
            break;
        }
        case CIA_REMICRVECTOR: {
            uint32_t b = d0 & 7;
            if (b <= 4) {
                cia->icr_handler[b] = 0;
                cia->icr_mask = uint8_t(cia->icr_mask & ~(1u << b));
            }
            break;
        }
        case CIA_ABLEICR: {
            uint8_t before = cia->icr_mask;
            uint8_t bits = uint8_t(d0 & 0x1F);
            cia->icr_mask = (d0 & 0x80) ? uint8_t(before | bits) : uint8_t(before & ~bits);
            d0 = before;
            break;
        }
        case CIA_SETICR: {
            uint8_t before = cia->icr_data;
            uint8_t bits = uint8_t(d0 & 0xFF);
            cia->icr_data = uint8_t(before & ~bits);
            d0 = uint32_t(before & bits);
            break;
        }
        default:
            d0 = 0;
            break;
    }
}

// The option query: for each (name, flag, text) entry, hands the player the whole
// option string when it begins with "name:".
constexpr uint32_t OPTION_TABLE_MAX = 256;

void option_query(Machine* m) {
    uint32_t table = m->a[0];
    uint32_t count = read32(m, table);
    // A table holds at most OPTION_TABLE_MAX entries; the rest of a longer one is not read,
    // so that a count of billions cannot keep one call busy for minutes.
    if (count > OPTION_TABLE_MAX) count = OPTION_TABLE_MAX;
    size_t opt_len = strnlen(m->epopt, sizeof m->epopt - 1);
    for (uint32_t j = 0; j < count; j++) {
        uint32_t entry = table + 4 + 12 * j;
        uint32_t name_addr = read32(m, entry);
        uint32_t flag_addr = read32(m, entry + 4);
        uint32_t text_addr = read32(m, entry + 8);
        char name[64];
        os_read_name(m, name_addr, name, 63);
        size_t n = std::strlen(name);
        bool match = opt_len > 0 && n < opt_len && std::memcmp(m->epopt, name, n) == 0 &&
                     m->epopt[n] == ':';
        if (match) {
            for (size_t k = 0; k < opt_len; k++) write8(m, text_addr + uint32_t(k), uint8_t(m->epopt[k]));
            write8(m, text_addr + uint32_t(opt_len), 0);
            write8(m, flag_addr, 1);
        } else {
            write8(m, flag_addr, 0);
        }
    }
    m->d[0] = 0;
}

}  // namespace

void os_read_name(Machine* m, uint32_t addr, char* buf, uint32_t max) {
    uint32_t k = 0;
    for (; k < max; k++) {
        char c = char(read8(m, addr + k));
        if (c == 0) break;
        buf[k] = c;
    }
    buf[k] = 0;
}


void lib_install_fallback(Machine* m, uint32_t base, uint32_t count) {
    for (uint32_t n = 1; n <= count; n++) write_slot(m, base - LIB_SLOT_SIZE * n, OPW_MOVEQ_0_D0);
}

void libs_init(Machine* m) {
    lib_install_fallback(m, MAP_EXEC_BASE, MAP_EXEC_SLOTS);
    lib_install_fallback(m, MAP_DOS_BASE, MAP_DOS_SLOTS);
    lib_install_fallback(m, MAP_INTUITION_BASE, MAP_INTUITION_SLOTS);
    lib_install_fallback(m, MAP_GRAPHICS_BASE, MAP_GRAPHICS_SLOTS);
    lib_install_fallback(m, MAP_OPTION_BASE, MAP_OPTION_SLOTS);

    std::memset(m->int_vectors, 0, sizeof m->int_vectors);
    dos_close_all(m);  // files a player left open are closed, not just dropped
    for (auto& f : m->dos_files) f = nullptr;
    m->epopt[0] = 0;

    for (const Slot& s : kSlots) write_slot(m, s.base - s.offset, s.opcode);

    write32(m, MAP_EXEC_PTR, MAP_EXEC_BASE);
    write16(m, MAP_EXEC_VBLANK_FREQ, 0x3232);  // VBlankFrequency 50, PowerSupplyFrequency 50
    m->alloc_next = MAP_SLAB;
    m->line_a = os_line_a;
}

void os_line_a(Machine* m, uint16_t op) {
    unsigned group = (op >> 8) & 15;
    unsigned fn = op & 0xFF;
    switch (group) {
        case GROUP_DOS:
            dos_dispatch(m, fn);
            break;
        case GROUP_HOST_POS:
        case GROUP_HOST_NEG:
            m->d[0] = 0;  // no host installed over the OS: nothing answers
            break;
        case GROUP_CIAA:
            cia_resource_dispatch(m, &m->cia_a, fn);
            break;
        case GROUP_CIAB:
            cia_resource_dispatch(m, &m->cia_b, fn);
            break;
        case GROUP_OPTION:
            if (fn == 0)
                option_query(m);
            else
                m->d[0] = 0;
            break;
        default:
            exec_dispatch(m, fn);
            break;
    }
    os_service_flags(m);
}

void os_service_flags(Machine* m) {
    // Result convention of every service: N and Z from D0, V and C clear, X and the
    // system byte kept.
    uint32_t d0 = m->d[0];
    uint16_t sr = uint16_t(m->sr & ~(SR_N | SR_Z | SR_V | SR_C));
    if (d0 == 0) sr |= SR_Z;
    if (d0 & 0x80000000u) sr |= SR_N;
    m->sr = sr;
}
