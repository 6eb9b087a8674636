// The player host area: the structure a player receives in A5, its positive function
// pointers and negative jump table, and the host functions behind them.
#include "vorlo/host_area.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/host.h"

thread_local uint32_t deli_neg_calls[512];

namespace {

constexpr uint16_t OP_POS_STUB = 0xA400;  // OR the slot number
constexpr uint16_t OP_NEG_STUB = 0xA500;

// Negative slot -6k has name k-1.
const char* const neg_names[HA_NEG_NAMES] = {
    "AllocSampleStruct", "NewLoadFile2", "MakeDirCorrect", "TestAufHide", "ClearCache",
    "CopyMemQuick", "GetPassword", "StringCopy2", "ScreenToFront", "WindowToFront",
    "GetListData", "LoadFile", "CopyDir", "CopyFile", "CopyString",
    "AllocAudio", "FreeAudio", "StartInterrupt", "StopInterrupt", "SongEnd",
    "CutSuffix", "SetTimer", "WaitAudioDMA", "SaveMem", "FileReq",
    "TextRequest", "LoadExecutable", "NewLoadFile", "ScrollText", "LoadPlConfig",
    "SavePlConfig", "FindTag", "FindAuthor", "Hexdez", "TypeText",
    "ModuleChange", "ModuleRestore", "StringCopy", "CalcStringSize", "StringCMP",
    "DMAMask", "PokeAdr", "PokeLen", "PokePer", "PokeVol",
    "PokeCommand", "Amplifier", "TestAbortGadget", "GetEPNrfromMessage", "InitDisplay",
    "FillDisplay", "RemoveDisplay", "GetLocaleString", "SetWaitPointer", "ClearWaitPointer",
    "OpenCatalog", "CloseCatalog", "AllocAmigaAudio", "FreeAmigaAudio", "RawToFormat",
    "FindAmplifier", "UserCallup5", "GetLoadListData", "SetListData", "GetHardwareType",
};

// Positive slots that act. Of the others up to 32, those of POS_ANSWER_ZERO only
// answer 0 in D0 and the rest (7, 8, 12-15) leave every register alone.
enum PosFn : unsigned {
    POS_GET_LIST_DATA = 0,
    POS_LOAD_FILE = 1,
    POS_COPY_DIR = 2,
    POS_COPY_FILE = 3,
    POS_COPY_STRING = 4,
    POS_SONG_END = 9,
    POS_CUT_SUFFIX = 10,
    POS_SET_TIMER = 11,
    POS_MODULE_PATCH = 30,
};
// Slots 5, 6, 16-29, 31 and 32, one bit each.
constexpr uint64_t POS_ANSWER_ZERO = (0x3ull << 5) | (0x3FFFull << 16) | (0x3ull << 31);

// The timer value a player finds in the area before it sets its own: the CIA ticks
// of one 50 Hz frame, CIA_CLOCK / 50 = 709379 / 50 = 14187.58, rounded to the
// nearest (ProTracker's own replay starts from the same value rounded down, 14187).
constexpr uint16_t TIMER_50HZ = 14188;
static_assert(TIMER_50HZ == uint16_t(CIA_CLOCK / 50 + 0.5));

// Negative slots that act, by offset below the area.
enum NegOff : uint32_t {
    NEG_GET_LIST_DATA = 66,
    NEG_ALLOC_AUDIO = 96,
    NEG_FREE_AUDIO = 102,
    NEG_SONG_END = 120,
    NEG_SET_TIMER = 132,
    NEG_DMA_MASK = 246,
    NEG_POKE_ADR = 252,
    NEG_POKE_LEN = 258,
    NEG_POKE_PER = 264,
    NEG_POKE_VOL = 270,
};

// pc after the opcode word of slot n is MAP_HOST_AREA + 2 - 6n.
constexpr uint32_t NEG_PC_TOP = MAP_HOST_AREA + 2;
constexpr uint32_t NEG_PC_LOW = NEG_PC_TOP - (6 * 512 - 1);  // lowest pc that still counts (511)

uint32_t area_long(Machine* m, uint32_t off) { return read32(m, MAP_HOST_AREA + off); }

void get_list_data(Machine* m) {
    uint32_t i = m->d[0];
    if (i < m->list_count) {
        m->a[0] = m->list_addr[i];
        m->d[0] = m->list_len[i];
    } else {
        m->a[0] = 0;
        m->d[0] = 0;
    }
}

void set_timer(Machine* m) {
    uint16_t t = read16(m, MAP_HOST_AREA + HA_TIMER);
    if (t == 0) return;
    double frames = (t + 1.0) * double(m->engine_rate) / CIA_CLOCK;
    m->irq_period = int32_t(std::floor(std::fmax(1.0, frames) + 0.5));
    m->timer_set = 1;
}

// Length of the string at s, bounded by the address space.
uint32_t emu_strlen(Machine* m, uint32_t s) {
    uint32_t n = 0;
    while (n < MEM_SIZE && read8(m, s + n) != 0) n++;
    return n;
}

bool ends_with(Machine* m, uint32_t s, uint32_t len, const char* suffix) {
    uint32_t k = uint32_t(std::strlen(suffix));
    if (len < k) return false;
    for (uint32_t i = 0; i < k; i++)
        if (read8(m, s + len - k + i) != uint8_t(suffix[i])) return false;
    return true;
}

void cut_suffix(Machine* m) {
    uint32_t s = area_long(m, HA_PATH_PTR);
    uint32_t len = emu_strlen(m, s);
    if (len > 3 && ends_with(m, s, len, ".xpk"))
        write8(m, s + len - 4, 0);
    else if (len >= 3 && ends_with(m, s, len, ".pp"))
        write8(m, s + len - 3, 0);
}

// Result codes the module patch leaves at offset 294.
constexpr uint32_t PATCH_DONE = 0;
constexpr uint32_t PATCH_CAPTURE_OVERFLOW = 34;
constexpr uint32_t PATCH_BAD_MAGIC = 39;
constexpr uint32_t PATCH_BAD_FLAG = 40;
// The scan is host code, out of reach of the run loop's instruction budget: a player could
// ask for a 4 GiB area (the 24-bit bus wraps it around 256 times) and many table entries,
// hours of work in one call. A run stops after this many compared words, as many as the
// instructions a routine may run, with its own result code.
constexpr uint32_t PATCH_WORK_SPENT = 41;
constexpr uint64_t PATCH_WORK_MAX = 50000000;
constexpr uint32_t PATCH_MAGIC = 5;
constexpr uint32_t PATCH_CAPTURE_MAX = 200;  // an append at this fill stops the run

struct Capture {
    uint8_t bytes[PATCH_CAPTURE_MAX + 4];
    uint32_t n;
};

// Replaces each occurrence of the table's patterns in [S, S + len) with a JSR to the
// entry's routine; wildcard words are captured for the routine to find.
void module_patch(Machine* m) {
    if (area_long(m, HA_PATCH_MAGIC) != PATCH_MAGIC) {
        write32(m, MAP_HOST_AREA + HA_PATCH_START, PATCH_BAD_MAGIC);
        return;
    }
    if (read8(m, MAP_HOST_AREA + HA_PATCH_MUST0) != 0) {
        write32(m, MAP_HOST_AREA + HA_PATCH_START, PATCH_BAD_FLAG);
        return;
    }
    const uint64_t start = area_long(m, HA_PATCH_START);
    const uint64_t end = start + (area_long(m, HA_PATCH_LEN) & ~1u);
    const uint32_t table = area_long(m, HA_PATCH_TABLE);
    const bool long_wild = read8(m, MAP_HOST_AREA + HA_PATCH_NO_LWILD) == 0;
    const bool word_wild = read8(m, MAP_HOST_AREA + HA_PATCH_NO_WWILD) == 0;
    const bool every = read8(m, MAP_HOST_AREA + HA_PATCH_EVERY) != 0;
    const uint16_t long_mark = read16(m, MAP_HOST_AREA + HA_PATCH_LMARK);
    const uint16_t word_mark = read16(m, MAP_HOST_AREA + HA_PATCH_WMARK);

    uint32_t result = PATCH_DONE;
    uint32_t count = 0;
    uint64_t work = 0;
    Capture cap;
    for (uint32_t e = table; result == PATCH_DONE; e += 6) {
        uint16_t pat_off = read16(m, e);
        if (pat_off == 0) break;
        uint32_t n = read16(m, e + 2);
        uint32_t pat = table + pat_off;
        uint32_t cap_area = pat + 2 * n + 2;
        uint32_t routine = table + read16(m, e + 4);

        uint64_t a = start;
        while (a < end) {
            cap.n = 0;
            bool match = true, finished = false;
            for (uint32_t k = 0; k <= n; k++) {
                if (++work > PATCH_WORK_MAX) {
                    result = PATCH_WORK_SPENT;
                    break;
                }
                uint64_t at = a + 2 * k;
                uint16_t pw = read16(m, pat + 2 * k);
                uint16_t w = read16(m, uint32_t(at));
                if ((pw == long_mark && long_wild) || (pw == word_mark && word_wild)) {
                    if (cap.n >= PATCH_CAPTURE_MAX) {
                        result = PATCH_CAPTURE_OVERFLOW;
                        break;
                    }
                    if (pw == long_mark && long_wild) {
                        uint32_t v = uint32_t(at) + uint32_t(int32_t(int16_t(w)));
                        for (int s = 24; s >= 0; s -= 8) cap.bytes[cap.n++] = uint8_t(v >> s);
                    } else {
                        cap.bytes[cap.n++] = uint8_t(w >> 8);
                        cap.bytes[cap.n++] = uint8_t(w);
                    }
                } else if (w != pw) {
                    match = false;
                    break;
                }
                if (at >= end) {
                    finished = true;
                    break;
                }
            }
            if (result != PATCH_DONE || finished) break;
            if (!match) {
                a += 2;
                continue;
            }
            uint32_t at = uint32_t(a);
            for (uint32_t i = 0; i < cap.n; i++) write8(m, cap_area + i, cap.bytes[i]);
            write16(m, at, OPW_JSR_ABS_L);
            write32(m, at + 2, routine);
            count++;
            if (n > 2)
                for (uint32_t k = 3; k <= n; k++) write16(m, at + 2 * k, OPW_NOP);
            if (!every) break;
            a += n <= 2 ? 6 : 2 * uint64_t(n) + 2;
        }
    }
    write32(m, MAP_HOST_AREA + HA_PATCH_START, result);
    write32(m, MAP_HOST_AREA + HA_PATCH_LEN, count);
    m->d[0] = 0;
}

// The player has played its song through: counted, with the frame it came at (a routine
// called at the start of a chunk, or a handler after the chunk that ended at its event).
void song_end(Machine* m) {
    m->song_end_count++;
    m->song_end_frame = m->frames_played;
}

void custom_poke(Machine* m, uint32_t reg) {
    uint32_t c = m->d[1] & 3;
    custom_write_word(m, CUSTOM_AUD0LC + 16 * c + reg, uint16_t(m->d[0]));
}

}  // namespace

void deli_install_fptr_stub(Machine* m, uint32_t offset, uint32_t i) {
    uint32_t stub = MAP_HOST_POS_STUBS + 4 * i;
    write16(m, stub, uint16_t(OP_POS_STUB | i));
    write16(m, stub + 2, OPW_RTS);
    write32(m, MAP_HOST_AREA + offset, stub);
}

void deli_set_quiet(Machine* m, bool quiet) {
    write16(m, MAP_HOST_AREA + HA_QUIET, quiet ? 1 : 0);
}

// The host's line-A gateway over the OS one: the host area's two groups here, every other
// group to the OS.
void host_line_a(Machine* m, uint16_t op) {
    unsigned group = (op >> 8) & 15;
    if (group == GROUP_HOST_POS)
        deli_pos_dispatch(m, op & 0xFF);
    else if (group == GROUP_HOST_NEG)
        deli_neg_dispatch(m);
    else
        return os_line_a(m, op);
    os_service_flags(m);
}

void deli_init(Machine* m) {
    m->line_a = host_line_a;
    for (uint32_t i = 0; i < HA_CLEARED; i++) write8(m, MAP_HOST_AREA + i, 0);
    std::memset(deli_neg_calls, 0, sizeof deli_neg_calls);
    for (uint32_t n = 1; n <= MAP_HOST_NEG_SLOTS; n++) {
        write16(m, MAP_HOST_AREA - 6 * n, OP_NEG_STUB);
        write16(m, MAP_HOST_AREA - 6 * n + 2, OPW_RTS);
    }
    write16(m, MAP_HOST_AREA + HA_SUBSONG, 0);
    write16(m, MAP_HOST_AREA + HA_VOLUME, 64);
    write16(m, MAP_HOST_AREA + HA_BALANCE_L, 64);
    write16(m, MAP_HOST_AREA + HA_BALANCE_R, 64);
    write16(m, MAP_HOST_AREA + HA_VOICE_MASK, 0x000F);
    for (uint32_t i = 0; i < 4; i++) write16(m, MAP_HOST_AREA + HA_VOICE_VOL + 2 * i, 64);
    write32(m, MAP_HOST_AREA + HA_DOS_BASE, MAP_DOS_BASE);
    write32(m, MAP_HOST_AREA + HA_INTUITION_BASE, MAP_INTUITION_BASE);
    write32(m, MAP_HOST_AREA + HA_GRAPHICS_BASE, MAP_GRAPHICS_BASE);
    write16(m, MAP_HOST_AREA + HA_QUIET, 0);
    write16(m, MAP_HOST_AREA + HA_TIMER, TIMER_50HZ);
    for (uint32_t i = 0; i < MAP_HOST_POS_COUNT; i++) deli_install_fptr_stub(m, HA_FPTR + 4 * i, i);
    std::memset(&m->entries, 0, sizeof m->entries);
    m->list_count = 0;
    m->chip_next = MAP_CHIP_WINDOW;
    m->alloc_next = MAP_SLAB;
    m->timer_set = 0;
    m->song_end_count = 0;
    m->song_end_frame = 0;
    custom_write_word(m, CUSTOM_DMACON, 0x8200);
}

const char* deli_neg_name(int offset) {
    if (offset >= 0 || offset < -6 * int(HA_NEG_NAMES) || offset % 6 != 0) return "";
    return neg_names[-offset / 6 - 1];
}

void deli_str_append(Machine* m, uint32_t dst, uint32_t src) {
    // Both lengths are taken before copying, so appending a string to itself ends.
    uint32_t end = dst + emu_strlen(m, dst);
    uint32_t n = emu_strlen(m, src);
    for (uint32_t i = 0; i < n; i++) write8(m, end + i, read8(m, src + i));
    write8(m, end + n, 0);
}

void deli_pos_dispatch(Machine* m, unsigned fn) {
    switch (fn) {
    case POS_GET_LIST_DATA: get_list_data(m); return;
    case POS_LOAD_FILE: deli_load_companion(m); return;
    case POS_COPY_DIR: deli_str_append(m, area_long(m, HA_PATH_PTR), area_long(m, HA_DIR_PTR)); return;
    case POS_COPY_FILE: deli_str_append(m, area_long(m, HA_PATH_PTR), area_long(m, HA_FILE_PTR)); return;
    case POS_COPY_STRING: deli_str_append(m, area_long(m, HA_PATH_PTR), m->a[0]); return;
    case POS_SONG_END: song_end(m); return;
    case POS_CUT_SUFFIX: cut_suffix(m); return;
    case POS_SET_TIMER: set_timer(m); return;
    case POS_MODULE_PATCH: module_patch(m); return;
    default: break;
    }
    if (fn <= 32 && ((POS_ANSWER_ZERO >> fn) & 1))
        m->d[0] = 0;
    else if (fn > 32)
        std::fprintf(stderr, "deli_dispatch: unknown fn %u\n", fn);
}

void deli_neg_dispatch(Machine* m) {
    const uint32_t pc = m->pc;
    if (pc >= NEG_PC_LOW && pc <= NEG_PC_TOP) deli_neg_calls[(NEG_PC_TOP - pc) / 6]++;
    const uint32_t off = pc <= NEG_PC_TOP ? NEG_PC_TOP - pc : 0;
    switch (off) {
    case NEG_GET_LIST_DATA: get_list_data(m); break;
    case NEG_ALLOC_AUDIO:
        custom_write_word(m, CUSTOM_DMACON, 0x8200);
        m->d[0] = 0;
        break;
    case NEG_FREE_AUDIO:
        custom_write_word(m, CUSTOM_DMACON, 0x0200);
        m->d[0] = 0;
        break;
    case NEG_SONG_END:
        song_end(m);
        m->d[0] = 0;
        break;
    case NEG_SET_TIMER:
        set_timer(m);
        m->d[0] = 0;
        break;
    case NEG_DMA_MASK:
        custom_write_word(m, CUSTOM_DMACON, uint16_t((m->d[0] & 0x8000) | (m->d[1] & 0x000F)));
        break;
    case NEG_POKE_ADR:
        custom_write_word(m, CUSTOM_AUD0LC + 16 * (m->d[1] & 3), uint16_t(m->d[0] >> 16));
        custom_write_word(m, CUSTOM_AUD0LC + 16 * (m->d[1] & 3) + 2, uint16_t(m->d[0]));
        break;
    case NEG_POKE_LEN: custom_poke(m, 4); break;
    case NEG_POKE_PER: custom_poke(m, 6); break;
    case NEG_POKE_VOL: custom_poke(m, 8); break;
    default: m->d[0] = 0; break;
    }
}
