// Effective addresses of the generic handlers and the indexed modes of every handler:
// brief extension words (d8,An,Xn*scale) and the 68020 full extension word forms
// (base/index suppression, base displacement, memory indirection with an outer
// displacement, pre- or post-indexed).
#include "cpu/ops.h"

namespace {

// A displacement of the full format by its two-bit size field: 2 word, 3 long, else none.
inline uint32_t fetch_sized_disp(Machine* m, unsigned size) {
    if (size == 2) return sext<2>(fetch16(m));
    if (size == 3) return fetch32(m);
    return 0;
}

}  // namespace

uint32_t ea_an_idx(Machine* m, int reg) { return ea_indexed(m, m->a[reg & 7]); }

uint32_t ea_pc_idx(Machine* m) {
    return ea_indexed(m, m->pc);  // the address of the extension word itself
}

uint32_t ea_full(Machine* m, uint32_t base, uint16_t ext) {
    if (ext & 0x80) base = 0;
    uint32_t b = base + fetch_sized_disp(m, (ext >> 4) & 3);
    uint32_t x = (ext & 0x40) ? 0 : ea_ext_index(m, ext);
    unsigned iis = ext & 7;
    if (iis == 0) return b + x;
    uint32_t od = fetch_sized_disp(m, iis & 3);
    if (iis & 4) return read32(m, b) + x + od;  // post-indexed
    return read32(m, b + x) + od;               // pre-indexed
}

uint16_t ea_load_w(Machine* m, uint16_t op) {
    unsigned mode = (op >> 3) & 7, r = op & 7;
    switch (mode) {
        case 0: return uint16_t(m->d[r]);
        case 1: return uint16_t(m->a[r]);
        case 2: return read16(m, m->a[r]);
        case 3: {
            uint32_t addr = m->a[r];
            m->a[r] += 2;
            return read16(m, addr);
        }
        case 4:
            m->a[r] -= 2;
            return read16(m, m->a[r]);
        case 5: {
            uint32_t base = m->a[r];
            return read16(m, base + sext<2>(fetch16(m)));
        }
        case 6: return read16(m, ea_indexed(m, m->a[r]));
        default: break;
    }
    switch (r) {
        case 0: return read16(m, sext<2>(fetch16(m)));
        case 1: return read16(m, fetch32(m));
        case 2: {
            uint32_t base = m->pc;
            return read16(m, base + sext<2>(fetch16(m)));
        }
        case 3: return read16(m, ea_indexed(m, m->pc));
        case 4: return fetch16(m);
        default: exception(m, 4); return 0;
    }
}

uint32_t ea_addr_control(Machine* m, uint16_t op) {
    unsigned mode = (op >> 3) & 7, r = op & 7;
    switch (mode) {
        case 2: return m->a[r];
        case 5: {
            uint32_t base = m->a[r];
            return base + sext<2>(fetch16(m));
        }
        case 6: return ea_indexed(m, m->a[r]);
        case 7:
            switch (r) {
                case 0: return sext<2>(fetch16(m));
                case 1: return fetch32(m);
                case 2: {
                    uint32_t base = m->pc;
                    return base + sext<2>(fetch16(m));
                }
                case 3: return ea_indexed(m, m->pc);
                default: break;
            }
            break;
        default: break;
    }
    exception(m, 4);
    return 0;
}

bool ea_data_byte_mode_ok(uint16_t op) {
    unsigned mode = (op >> 3) & 7, r = op & 7;
    return mode >= 2 && (mode != 7 || r <= 3);
}

uint32_t ea_addr_data_byte(Machine* m, uint16_t op) {
    unsigned mode = (op >> 3) & 7, r = op & 7;
    switch (mode) {
        case 3: {
            uint32_t addr = m->a[r];
            m->a[r] += r == 7 ? 2 : 1;
            return addr;
        }
        case 4:
            m->a[r] -= r == 7 ? 2 : 1;
            return m->a[r];
        case 2:
        case 5:
        case 6:
        case 7:
            if (mode != 7 || r <= 3) return ea_addr_control(m, op);
            break;
        default: break;
    }
    exception(m, 4);
    return 0;
}

bool ea_alterable_mode_ok(uint16_t op) {
    unsigned mode = (op >> 3) & 7, r = op & 7;
    return mode >= 2 && (mode != 7 || r <= 1);
}

uint32_t ea_addr_alterable(Machine* m, uint16_t op, uint32_t bytes) {
    unsigned mode = (op >> 3) & 7, r = op & 7;
    uint32_t step = (bytes == 1 && r == 7) ? 2 : bytes;
    switch (mode) {
        case 3: {
            uint32_t addr = m->a[r];
            m->a[r] += step;
            return addr;
        }
        case 4:
            m->a[r] -= step;
            return m->a[r];
        default:
            if (ea_alterable_mode_ok(op)) return ea_addr_control(m, op);
            break;
    }
    exception(m, 4);
    return 0;
}
