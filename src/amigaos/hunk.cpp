// The AmigaDOS hunk loader: HUNK_HEADER, then per hunk one CODE, DATA or BSS block
// followed by relocation, symbol, name and debug blocks and HUNK_END. The input is an
// untrusted file: every read of the buffer is checked against its length first.
#include <cstdio>
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/memmap.h"

namespace {

constexpr uint32_t HUNK_NAME = 0x3E8;
constexpr uint32_t HUNK_CODE = 0x3E9;
constexpr uint32_t HUNK_DATA = 0x3EA;
constexpr uint32_t HUNK_BSS = 0x3EB;
constexpr uint32_t HUNK_RELOC32 = 0x3EC;
constexpr uint32_t HUNK_SYMBOL = 0x3F0;
constexpr uint32_t HUNK_DEBUG = 0x3F1;
constexpr uint32_t HUNK_END = 0x3F2;
constexpr uint32_t HUNK_HEADER = 0x3F3;
constexpr uint32_t HUNK_MAX = 64;

const char kMsgMissingHeader[] = "hunk: missing HUNK_HEADER\n";

// A reader over the file buffer. Positions are 64-bit so that skipping a huge count
// never wraps back into the buffer.
struct Reader {
    const uint8_t* data;
    uint64_t len;
    uint64_t pos;

    bool fits(uint64_t n) const { return pos <= len && len - pos >= n; }
    uint64_t remaining() const { return pos <= len ? len - pos : 0; }
    uint32_t at(uint64_t p) const {
        return (uint32_t(data[p]) << 24) | (uint32_t(data[p + 1]) << 16) |
               (uint32_t(data[p + 2]) << 8) | data[p + 3];
    }
    // Caller has checked fits(4).
    uint32_t take() {
        uint32_t v = at(pos);
        pos += 4;
        return v;
    }
};

// Copies n bytes (or zeros when src is null) to an emulated address as byte writes through
// the bus would, wrapping at the top of the address space: stretches of plain memory in one
// go, the register windows byte by byte.
void put_bytes(Machine* m, uint32_t base, const uint8_t* src, uint64_t n) {
    static_assert(CIA_LO < CUSTOM_LO, "the CIA window lies below the custom window");
    while (n > 0) {
        uint32_t a = base & ADDR_MASK;
        bool regs = (a >= CIA_LO && a <= CIA_HI) || (a >= CUSTOM_LO && a <= CUSTOM_HI);
        uint32_t stop = a < CIA_LO ? CIA_LO : a <= CIA_HI ? CIA_HI + 1 : a < CUSTOM_LO ? CUSTOM_LO
                      : a <= CUSTOM_HI ? CUSTOM_HI + 1 : MEM_SIZE;
        uint32_t k = uint32_t(n < stop - a ? n : stop - a);
        if (regs) {
            for (uint32_t j = 0; j < k; j++) write8(m, a + j, src ? src[j] : 0);
        } else if (src) {
            std::memcpy(m->mem + a, src, k);
        } else {
            std::memset(m->mem + a, 0, k);
        }
        if (src) src += k;
        base = a + k;
        n -= k;
    }
}

}  // namespace

int hunk_parse_header(Machine* m, const uint8_t* data, uint32_t len, uint32_t* pos) {
    Reader r{data, len, 0};
    if (!r.fits(8) || r.take() != HUNK_HEADER) {
        std::fputs(kMsgMissingHeader, stderr);
        return 0;
    }
    // Resident library names: (n, n longwords) until n = 0.
    for (;;) {
        if (!r.fits(4)) {
            std::fputs(kMsgMissingHeader, stderr);
            return 0;
        }
        uint32_t n = r.take();
        if (n == 0) break;
        r.pos += 4ull * n;
    }
    if (!r.fits(4)) {
        std::fputs(kMsgMissingHeader, stderr);
        return 0;
    }
    uint32_t count = r.take();
    if (count == 0 || count > HUNK_MAX) {
        // The tables hold at most 64 hunks; a refused count is not kept.
        m->hunk_count = 0;
        std::fprintf(stderr, "hunk: bad hunk count (%u)\n", count);
        return 0;
    }
    m->hunk_count = count;
    r.pos += 8;  // first and last hunk numbers: taken as 0 and count - 1
    for (uint32_t i = 0; i < count; i++) {
        if (!r.fits(4)) {
            std::fputs(kMsgMissingHeader, stderr);
            return 0;
        }
        uint32_t v = r.take();
        m->hunk_size[i] = (v & 0x1FFFFFFF) * 4;
        if ((v >> 29) == 6) {  // bits 31 and 30 set, 29 clear: a memory attribute follows
            if (!r.fits(4)) {
                std::fputs(kMsgMissingHeader, stderr);
                return 0;
            }
            r.pos += 4;
        }
    }
    *pos = uint32_t(r.pos);
    return 1;
}

int hunk_read_contents(Machine* m, const uint8_t* data, uint32_t len, uint32_t pos) {
    Reader r{data, len, pos};
    uint32_t count = m->hunk_count;
    for (uint32_t i = 0; i < count; i++) {
        if (!r.fits(8)) {
            std::fprintf(stderr, "hunk: truncated at hunk %u\n", i);
            return 0;
        }
        uint32_t id = r.take() & 0x1FFFFFFF;
        uint64_t bytes = 4ull * r.take();
        uint32_t base = m->hunk_base[i];
        if (id == HUNK_CODE || id == HUNK_DATA) {
            if (!r.fits(bytes)) {
                std::fprintf(stderr, "hunk: short hunk %u\n", i);
                return 0;
            }
            put_bytes(m, base, data + r.pos, bytes);
            r.pos += bytes;
        } else if (id == HUNK_BSS) {
            // Beyond 16 MiB the addresses wrap onto bytes already cleared.
            put_bytes(m, base, nullptr, bytes < MEM_SIZE ? bytes : MEM_SIZE);
        } else {
            std::fprintf(stderr, "hunk: unexpected tag %08x at hunk %u\n", id, i);
            return 0;
        }

        bool ended = false;
        while (!ended && r.fits(4)) {
            uint32_t sub = r.take();
            switch (sub) {
                case HUNK_NAME:
                case HUNK_DEBUG:
                    if (!r.fits(4)) {
                        std::fprintf(stderr, "hunk: short %s block at hunk %u\n",
                                     sub == HUNK_NAME ? "HUNK_NAME" : "HUNK_DEBUG", i);
                        return 0;
                    }
                    r.pos += 4ull * r.take();
                    break;
                case HUNK_RELOC32:
                    for (;;) {
                        if (!r.fits(4)) {
                            std::fputs("hunk: short reloc32\n", stderr);
                            return 0;
                        }
                        uint32_t c = r.take();
                        if (c == 0) break;
                        if (!r.fits(4)) {
                            std::fputs("hunk: short reloc32\n", stderr);
                            return 0;
                        }
                        uint32_t target = r.take();
                        if (target >= count) {
                            std::fprintf(stderr, "hunk: reloc target %u out of range\n", target);
                            return 0;
                        }
                        if (!r.fits(4ull * c)) {
                            std::fputs("hunk: short reloc32\n", stderr);
                            return 0;
                        }
                        uint32_t delta = m->hunk_base[target];
                        for (uint32_t k = 0; k < c; k++) {
                            uint32_t a = base + r.take();
                            write32(m, a, read32(m, a) + delta);
                        }
                    }
                    break;
                case HUNK_SYMBOL:
                    // (name length n, n longs of name, the value) until n = 0; a name
                    // or a list that runs past the end of the file refuses the file.
                    for (;;) {
                        uint32_t n = 1;
                        if (r.fits(4)) n = r.take();
                        if (n == 0) break;
                        if (!r.fits(4ull * n + 4)) {
                            std::fprintf(stderr, "hunk: HUNK_SYMBOL block runs past the end of the file at hunk %u\n",
                                         i);
                            return 0;
                        }
                        r.pos += 4ull * n + 4;
                    }
                    break;
                case HUNK_END:
                    ended = true;
                    break;
                default:
                    std::fprintf(stderr, "hunk: unhandled sub-tag %08x\n", sub);
                    return 0;
            }
        }
    }
    return 1;
}

uint32_t hunk_load(Machine* m, const uint8_t* data, uint32_t len, uint32_t base) {
    uint32_t pos = 0;
    if (!hunk_parse_header(m, data, len, &pos)) return 0;
    m->load_next = base;
    for (uint32_t i = 0; i < m->hunk_count; i++) {
        m->hunk_base[i] = m->load_next;
        m->load_next += m->hunk_size[i];
    }
    if (!hunk_read_contents(m, data, len, pos)) return 0;
    return m->hunk_base[0];
}

uint32_t hunk_load_seglist(Machine* m, const uint8_t* data, uint32_t len) {
    uint32_t pos = 0;
    if (!hunk_parse_header(m, data, len, &pos)) return 0;
    uint32_t block[HUNK_MAX];
    for (uint32_t i = 0; i < m->hunk_count; i++) {
        uint32_t n = (m->hunk_size[i] + 11) & ~3u;
        block[i] = mem_slab_alloc(m, n);
        if (block[i] == 0) {
            std::fputs("hunk_load_seglist: out of AllocMem slab\n", stderr);
            return 0;
        }
        write32(m, block[i], n);
        m->hunk_base[i] = block[i] + 8;
    }
    for (uint32_t i = 0; i < m->hunk_count; i++) {
        uint32_t next = i + 1 < m->hunk_count ? (block[i + 1] + 4) / 4 : 0;
        write32(m, block[i] + 4, next);
    }
    if (!hunk_read_contents(m, data, len, pos)) return 0;
    return (block[0] + 4) / 4;
}
