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

namespace {

// One shift or rotate of the operand v (already masked to `bits`) by count >= 1.
// Returns the result; c receives the carry (the last bit out, or the final X for
// ROX), x the new X, ov the overflow of an arithmetic left shift.
template <int Kind, int Dir>
inline uint32_t shift_by(uint32_t v, uint32_t count, uint32_t bits, uint32_t mask, uint32_t& x, uint32_t& c,
                         uint32_t& ov) {
    enum { AS = 0, LS = 1, ROX = 2, RO = 3 };
    uint32_t r = 0;
    c = 0;
    if constexpr (Kind == AS || Kind == LS) {
        if constexpr (Dir) {
            if (count <= bits) {
                c = (v >> (bits - count)) & 1;
                r = uint32_t(uint64_t(v) << count) & mask;
            }
            if constexpr (Kind == AS) {
                // the sign bit changed at some step: the top count+1 bits of the
                // operand (all of it, then zeros, for longer shifts) are not all equal
                if (count >= bits) {
                    ov = v != 0;
                } else {
                    uint32_t top = (mask >> (bits - 1 - count)) << (bits - 1 - count);
                    ov = (v & top) != 0 && (v & top) != top;
                }
            }
        } else if constexpr (Kind == LS) {
            if (count <= bits) {
                c = (v >> (count - 1)) & 1;
                r = uint32_t(uint64_t(v) >> count);
            }
        } else {
            int64_t sv = int64_t(int32_t(v << (32 - bits))) >> (32 - bits);
            uint32_t n = count > 63 ? 63 : count;
            c = uint32_t(sv >> (n - 1)) & 1;
            r = uint32_t(sv >> n) & mask;
        }
        x = c;
    } else if constexpr (Kind == RO) {
        uint32_t n = count & (bits - 1);
        if (n == 0) r = v;
        else if constexpr (Dir) r = ((v << n) | (v >> (bits - n))) & mask;
        else r = ((v >> n) | (v << (bits - n))) & mask;
        c = Dir ? (r & 1) : (r >> (bits - 1));
    } else {
        // ROX: a rotation through bits + 1 positions, X included
        r = v;
        for (uint32_t i = 0; i < count % (bits + 1); i++) {
            uint32_t out;
            if constexpr (Dir) {
                out = r >> (bits - 1);
                r = ((r << 1) & mask) | x;
            } else {
                out = r & 1;
                r = (r >> 1) | (x << (bits - 1));
            }
            x = out;
        }
        c = x;
    }
    return r;
}

}  // namespace

uint32_t shift_compute(Machine* m, uint32_t value, uint32_t count, int size, int kind, int dir) {
    enum { AS = 0, LS = 1, ROX = 2, RO = 3 };
    const uint32_t bits = 8u << size;
    const uint32_t mask = 0xFFFFFFFFu >> (32 - bits);
    uint32_t v = value & mask;
    uint32_t x = (m->sr >> 4) & 1;
    uint32_t c = 0, ov = 0, r;
    if (count == 0) {
        r = v;
        if (kind == ROX) c = x;
    } else if (kind == LS) {
        r = dir ? shift_by<LS, 1>(v, count, bits, mask, x, c, ov) : shift_by<LS, 0>(v, count, bits, mask, x, c, ov);
    } else if (kind == AS) {
        r = dir ? shift_by<AS, 1>(v, count, bits, mask, x, c, ov) : shift_by<AS, 0>(v, count, bits, mask, x, c, ov);
    } else if (kind == RO) {
        r = dir ? shift_by<RO, 1>(v, count, bits, mask, x, c, ov) : shift_by<RO, 0>(v, count, bits, mask, x, c, ov);
    } else {
        r = dir ? shift_by<ROX, 1>(v, count, bits, mask, x, c, ov) : shift_by<ROX, 0>(v, count, bits, mask, x, c, ov);
    }
    uint32_t f = c | (ov << 1) | (((r >> (bits - 1)) & 1) << 3) | (uint32_t(r == 0) << 2);
    // X follows C for a non-zero count, except for the plain rotates
    if (count == 0 || kind == RO) ccr_put(m, 0x0F, uint16_t(f));
    else ccr_put(m, 0x1F, uint16_t(f | (x << 4)));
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
