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

// The operand routines of the generic handlers: the templates of cpu/operand.h
// with the mode taken from the opcode word.
uint16_t ea_load_w(Machine* m, uint16_t op) {
    return uint16_t(ea_dispatch<MS_ALL>(m, op, [&]<int M>() { return ea_read<M, 2>(m, op & 7); }));
}

uint32_t ea_addr_control(Machine* m, uint16_t op) {
    return ea_dispatch<MS_CONTROL>(m, op, [&]<int M>() { return ea_locate<M, 4>(m, op & 7); });
}
