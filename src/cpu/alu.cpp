// Condition codes, branch conditions, the shift and rotate engine and the operand
// fetch of ADDX/SUBX.
#include "cpu/alu.h"

namespace {

// Replaces the bits in `which` of the CCR with `f`.
void ccr_put(Machine* m, uint16_t which, uint16_t f) { m->sr = uint16_t((m->sr & ~which) | (f & which)); }

void add_flags(Machine* m, uint32_t a, uint32_t b, uint32_t sum, uint32_t mask, uint32_t msb) {
    uint16_t f = 0;
    if (sum & msb) f |= SR_N;
    if ((sum & mask) == 0) f |= SR_Z;
    if (~(a ^ b) & (a ^ sum) & msb) f |= SR_V;
    if (sum & (msb << 1)) f |= SR_C | SR_X;
    ccr_put(m, 0x1F, f);
}

uint16_t sub_nzvc(uint32_t a, uint32_t b, uint32_t diff, uint32_t mask, uint32_t msb) {
    uint16_t f = 0;
    if (diff & msb) f |= SR_N;
    if ((diff & mask) == 0) f |= SR_Z;
    if ((a ^ b) & (a ^ diff) & msb) f |= SR_V;
    if (a < (b & mask)) f |= SR_C;
    return f;
}

}  // namespace

void set_add_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t sum) { add_flags(m, a, b, sum, 0xFF, 0x80); }
void set_add_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t sum) {
    add_flags(m, a, b, sum, 0xFFFF, 0x8000);
}

void set_sub_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t diff) {
    uint16_t f = sub_nzvc(a, b, diff, 0xFF, 0x80);
    ccr_put(m, 0x1F, (f & SR_C) ? uint16_t(f | SR_X) : f);
}
void set_sub_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t diff) {
    uint16_t f = sub_nzvc(a, b, diff, 0xFFFF, 0x8000);
    ccr_put(m, 0x1F, (f & SR_C) ? uint16_t(f | SR_X) : f);
}

void set_cmp_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t diff) {
    ccr_put(m, 0x0F, sub_nzvc(a, b, diff, 0xFF, 0x80));
}
void set_cmp_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t diff) {
    ccr_put(m, 0x0F, sub_nzvc(a, b, diff, 0xFFFF, 0x8000));
}

int test_cc(Machine* m, int cc) { return cc_holds(m, cc) ? 1 : 0; }

uint32_t shift_compute(Machine* m, uint32_t value, uint32_t count, int size, int kind, int dir) {
    const uint32_t bits = 8u << size;
    const uint32_t mask = size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu;
    const uint32_t msb = 1u << (bits - 1);
    enum { AS = 0, LS = 1, ROX = 2, RO = 3 };
    uint32_t v = value & mask;
    uint32_t x = (m->sr & SR_X) ? 1 : 0;
    if (count == 0) {
        uint16_t f = 0;
        if (v & msb) f |= SR_N;
        if (v == 0) f |= SR_Z;
        if (kind == ROX && x) f |= SR_C;
        ccr_put(m, 0x0F, f);
        return v;
    }
    uint32_t r = 0, out = 0;  // result and the last bit shifted out
    bool overflow = false;
    switch (kind) {
        case AS:
        case LS:
            if (dir) {
                if (count <= bits) {
                    out = (v >> (bits - count)) & 1;
                    r = uint32_t(uint64_t(v) << count) & mask;
                }
                if (kind == AS) {
                    // V: the sign bit changed at some step, i.e. the top count+1 bits
                    // of the operand (all of it, then zeros, for longer shifts) differ.
                    if (count >= bits) {
                        overflow = v != 0;
                    } else {
                        uint32_t top = (mask >> (bits - 1 - count)) << (bits - 1 - count);
                        overflow = (v & top) != 0 && (v & top) != top;
                    }
                }
            } else if (kind == LS) {
                if (count <= bits) {
                    out = (v >> (count - 1)) & 1;
                    r = uint32_t(uint64_t(v) >> count);
                }
            } else {
                int64_t sv = int64_t(int32_t(v << (32 - bits))) >> (32 - bits);
                uint32_t c = count > 63 ? 63 : count;
                out = uint32_t(sv >> (c - 1)) & 1;
                r = uint32_t(sv >> c) & mask;
            }
            x = out;
            break;
        case RO: {
            uint32_t c = count % bits;
            if (c == 0) r = v;
            else if (dir) r = ((v << c) | (v >> (bits - c))) & mask;
            else r = ((v >> c) | (v << (bits - c))) & mask;
            out = dir ? (r & 1) : (r >> (bits - 1));
            break;
        }
        default:  // ROX: a rotation through bits + 1 positions, X included
            r = v;
            for (uint32_t i = 0; i < count % (bits + 1); i++) {
                if (dir) {
                    out = r >> (bits - 1);
                    r = ((r << 1) & mask) | x;
                } else {
                    out = r & 1;
                    r = (r >> 1) | (x ? msb : 0);
                }
                x = out;
            }
            out = x;
            break;
    }
    uint16_t f = 0;
    if (out) f |= SR_C;
    if (r & msb) f |= SR_N;
    if (r == 0) f |= SR_Z;
    if (overflow) f |= SR_V;
    if (kind == RO) {
        ccr_put(m, 0x0F, f);
    } else {
        if (x) f |= SR_X;
        ccr_put(m, 0x1F, f);
    }
    return r;
}

namespace {

uint32_t size_mask(int size) { return size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu; }

uint32_t read_sized(Machine* m, uint32_t addr, int size) {
    if (size == 0) return read8(m, addr);
    if (size == 1) return read16(m, addr);
    return read32(m, addr);
}

}  // namespace

uint32_t addx_subx_operands(Machine* m, uint16_t op, int size, uint32_t* dst, uint32_t* src,
                            uint32_t* dst_addr) {
    int y = op & 7, x = (op >> 9) & 7;
    if (!(op & 8)) {
        *src = m->d[y] & size_mask(size);
        *dst = m->d[x] & size_mask(size);
        *dst_addr = 0xFFFFFFFF;
        return *dst;
    }
    auto step_of = [size](int reg) -> uint32_t {
        if (size == 0) return reg == 7 ? 2 : 1;
        return size == 1 ? 2 : 4;
    };
    m->a[y] -= step_of(y);
    *src = read_sized(m, m->a[y], size);
    m->a[x] -= step_of(x);
    *dst = read_sized(m, m->a[x], size);
    *dst_addr = m->a[x];
    return *dst;
}

void addx_subx_store(Machine* m, uint16_t op, int size, uint32_t dst_addr, uint32_t value) {
    // The register form is told by the opcode, so a memory destination at
    // 0xFFFFFFFF (Ax predecremented from 0) still goes to memory.
    if (!(op & 8)) {
        uint32_t& dx = m->d[(op >> 9) & 7];
        uint32_t mask = size_mask(size);
        dx = (dx & ~mask) | (value & mask);
        return;
    }
    if (size == 0) write8(m, dst_addr, uint8_t(value));
    else if (size == 1) write16(m, dst_addr, uint16_t(value));
    else write32(m, dst_addr, value);
}
