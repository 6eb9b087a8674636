// The generic handlers: bit test and change, TAS, register and memory shifts,
// MULU/MULS/DIVU/DIVS (word forms), ABCD/SBCD, MOVEM, CMPM, ADDX and SUBX. Each
// decodes its operand mode from the opcode word through the shared address routines,
// except the register shifts, which have one instance per form.
#include <bit>
#include <utility>

#include "cpu/operand.h"
#include "cpu/ops.h"
#include "cpu/thread.h"

namespace {


inline uint32_t mask_of(int size) { return size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu; }
inline uint32_t msb_of(int size) { return size == 0 ? 0x80u : size == 1 ? 0x8000u : 0x80000000u; }

inline void set_z(Machine* m, bool z) { m->sr = uint16_t(z ? (m->sr | SR_Z) : (m->sr & ~SR_Z)); }

// N and Z from v at the size, V = C = 0, X kept.
inline void flags_nz(Machine* m, uint32_t v, int size) {
    uint16_t f = (v & msb_of(size)) ? SR_N : 0;
    if ((v & mask_of(size)) == 0) f |= SR_Z;
    m->sr = uint16_t((m->sr & ~0x0Fu) | f);
}

// The byte operand of a bit instruction or TAS; false when the address step raised
// an exception or faulted, which ends the instruction.
inline bool bit_byte_addr(Machine* m, uint16_t op, uint32_t* addr) {
    *addr = ea_addr_data_byte(m, op);
    return ea_data_byte_mode_ok(op) && m->fault == 0;
}

void btst(Machine* m, uint16_t op, uint32_t bit) {
    if (((op >> 3) & 7) == 0) {
        set_z(m, !((m->d[op & 7] >> (bit & 31)) & 1));
        return;
    }
    if ((op & 0x3F) == 0x3C) {  // #imm: the low byte of the next extension word
        set_z(m, !((fetch16(m) >> (bit & 7)) & 1));
        return;
    }
    uint32_t addr;
    if (!bit_byte_addr(m, op, &addr)) return;
    set_z(m, !((read8(m, addr) >> (bit & 7)) & 1));
}

inline uint32_t bit_apply(uint32_t v, uint32_t mask, int kind) {
    if (kind == 1) return v ^ mask;
    if (kind == 2) return v & ~mask;
    return v | mask;
}

}  // namespace

void op_bit(Machine* m, uint16_t op, uint32_t bit, int kind) {
    if (((op >> 3) & 7) == 0) {
        uint32_t& dn = m->d[op & 7];
        uint32_t mask = 1u << (bit & 31);
        set_z(m, !(dn & mask));
        dn = bit_apply(dn, mask, kind);
        return;
    }
    uint32_t addr;
    if (!bit_byte_addr(m, op, &addr)) return;
    uint32_t mask = 1u << (bit & 7);
    uint32_t v = read8(m, addr);
    set_z(m, !(v & mask));
    write8(m, addr, uint8_t(bit_apply(v, mask, kind)));
}

void op_btst_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch16(m);
    btst(m, op, bit);
}
void op_bchg_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch16(m);
    op_bit(m, op, bit, 1);
}
void op_bclr_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch16(m);
    op_bit(m, op, bit, 2);
}
void op_bset_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch16(m);
    op_bit(m, op, bit, 3);
}
void op_btst_dyn(Machine* m, uint16_t op) { btst(m, op, m->d[(op >> 9) & 7]); }
void op_bchg_dyn(Machine* m, uint16_t op) { op_bit(m, op, m->d[(op >> 9) & 7], 1); }
void op_bclr_dyn(Machine* m, uint16_t op) { op_bit(m, op, m->d[(op >> 9) & 7], 2); }
void op_bset_dyn(Machine* m, uint16_t op) { op_bit(m, op, m->d[(op >> 9) & 7], 3); }

void op_tas(Machine* m, uint16_t op) {
    if (((op >> 3) & 7) == 0) {
        uint32_t& dn = m->d[op & 7];
        flags_nz(m, dn, 0);
        dn |= 0x80;
        return;
    }
    uint32_t addr;
    if (!bit_byte_addr(m, op, &addr)) return;
    uint8_t v = read8(m, addr);
    flags_nz(m, v, 0);
    write8(m, addr, uint8_t(v | 0x80));
}

void op_shift_mem(Machine* m, uint16_t op) {
    uint32_t addr = ea_addr_alterable(m, op, 2);
    if (!ea_alterable_mode_ok(op)) return;
    uint16_t v = read16(m, addr);
    write16(m, addr, uint16_t(shift_compute(m, v, 1, 1, (op >> 9) & 3, (op >> 8) & 1)));
}

void op_mulu_w(Machine* m, uint16_t op) {
    uint32_t s = ea_load_w(m, op);
    uint32_t& dn = m->d[(op >> 9) & 7];
    dn = (dn & 0xFFFF) * s;
    flags_nz(m, dn, 2);
}

void op_muls_w(Machine* m, uint16_t op) {
    int32_t s = int16_t(ea_load_w(m, op));
    uint32_t& dn = m->d[(op >> 9) & 7];
    dn = uint32_t(int32_t(int16_t(dn)) * s);
    flags_nz(m, dn, 2);
}

namespace {

// Quotient and remainder into Dn, or V alone when the quotient does not fit.
void div_result(Machine* m, uint32_t& dn, int64_t q, int64_t r, bool fits) {
    if (!fits) {
        m->sr |= SR_V;
        return;
    }
    dn = (uint32_t(r) << 16) | (uint32_t(q) & 0xFFFF);
    flags_nz(m, uint32_t(q), 1);
}

}  // namespace

void op_divu_w(Machine* m, uint16_t op) {
    uint32_t div = ea_load_w(m, op);
    uint32_t& dn = m->d[(op >> 9) & 7];
    if (div == 0) {
        exception(m, 5);
        return;
    }
    uint32_t q = dn / div, r = dn % div;
    div_result(m, dn, q, r, q <= 0xFFFF);
}

void op_divs_w(Machine* m, uint16_t op) {
    int64_t div = int16_t(ea_load_w(m, op));
    uint32_t& dn = m->d[(op >> 9) & 7];
    if (div == 0) {
        exception(m, 5);
        return;
    }
    int64_t dd = int32_t(dn);
    int64_t q = dd / div, r = dd % div;
    div_result(m, dn, q, r, q >= -0x8000 && q <= 0x7FFF);
}

namespace {

// Decimal carry or borrow into C and X, N from bit 7, Z cleared on a non-zero result.
void bcd_flags(Machine* m, uint32_t result, bool carry) {
    uint16_t sr = m->sr & uint16_t(~(SR_X | SR_N | SR_C));
    if (carry) sr |= SR_X | SR_C;
    if (result & 0x80) sr |= SR_N;
    if (result & 0xFF) sr &= uint16_t(~SR_Z);
    m->sr = sr;
}

}  // namespace

// The decimal adjust of the 68000's BCD adder. It works on the binary sum or
// difference of the two bytes and X: a nibble that carried (or borrowed) in the
// binary operation is corrected by 6, and for addition so is a nibble that came out
// above 9. The decimal carry or borrow is the binary one out of bit 7, or (addition)
// the one the correction of the upper nibble produces, or (subtraction) the borrow
// the correction itself takes. This matches the plain decimal rule on valid digits
// and gives what the chip gives on nibbles above 9.
void op_abcd(Machine* m, uint16_t op) {
    uint32_t d, s, addr;
    addx_subx_operands(m, op, 0, &d, &s, &addr);
    uint32_t x = (m->sr & SR_X) ? 1 : 0;
    uint32_t sum = d + s + x;
    uint32_t binary_carry = ((s & d) | (~sum & d) | (s & ~sum)) & 0x88;
    uint32_t above_nine = (((sum + 0x66) ^ sum) & 0x110) >> 1;
    uint32_t fix = binary_carry | above_nine;
    uint32_t r = sum + (fix - (fix >> 2));
    bool carry = ((binary_carry | (sum & ~r)) & 0x80) != 0;
    bcd_flags(m, r & 0xFF, carry);
    addx_subx_store(m, op, 0, addr, r & 0xFF);
}

void op_sbcd(Machine* m, uint16_t op) {
    uint32_t d, s, addr;
    addx_subx_operands(m, op, 0, &d, &s, &addr);
    uint32_t x = (m->sr & SR_X) ? 1 : 0;
    uint32_t diff = d - s - x;
    uint32_t binary_borrow = ((~d & s) | (diff & ~d) | (diff & s)) & 0x88;
    uint32_t r = diff - (binary_borrow - (binary_borrow >> 2));
    bool borrow = ((binary_borrow | (~diff & r)) & 0x80) != 0;
    bcd_flags(m, r & 0xFF, borrow);
    addx_subx_store(m, op, 0, addr, r & 0xFF);
}

namespace {

// The registers of a MOVEM list in mask order: bit i of the list selects register
// i of D0-D7, A0-A7 (or of A7-A0, D7-D0 for -(An)); set bits are visited lowest first.
template <int S>
void movem_to_mem(Machine* m, uint16_t op) {
    uint32_t list = fetch16(m);
    int r = op & 7;
    if (((op >> 3) & 7) == 4) {
        // -(An): the list runs A7 ... A0, D7 ... D0 from bit 0; An is written with its
        // value before the instruction and takes the final address at the end.
        uint32_t addr = m->a[r];
        for (; list != 0; list &= list - 1) {
            int i = std::countr_zero(list);
            addr -= S;
            uint32_t v = i < 8 ? m->a[7 - i] : m->d[15 - i];
            bus_wr<S>(m, addr, v);
        }
        m->a[r] = addr;
        return;
    }
    uint32_t addr = ea_addr_control(m, op);
    for (; list != 0; list &= list - 1) {
        int i = std::countr_zero(list);
        uint32_t v = i < 8 ? m->d[i] : m->a[i - 8];
        bus_wr<S>(m, addr, v);
        addr += S;
    }
}

template <int S>
void movem_from_mem(Machine* m, uint16_t op) {
    uint32_t list = fetch16(m);
    int r = op & 7;
    bool postinc = ((op >> 3) & 7) == 3;
    uint32_t addr = postinc ? m->a[r] : ea_addr_control(m, op);
    for (; list != 0; list &= list - 1) {
        int i = std::countr_zero(list);
        uint32_t v = sext<S>(bus_rd<S>(m, addr));
        if (i < 8) m->d[i] = v;
        else m->a[i - 8] = v;
        addr += S;
    }
    if (postinc) m->a[r] = addr;
}

}  // namespace

void op_movem_to_mem_w(Machine* m, uint16_t op) { movem_to_mem<2>(m, op); }
void op_movem_to_mem_l(Machine* m, uint16_t op) { movem_to_mem<4>(m, op); }
void op_movem_from_mem_w(Machine* m, uint16_t op) { movem_from_mem<2>(m, op); }
void op_movem_from_mem_l(Machine* m, uint16_t op) { movem_from_mem<4>(m, op); }

void op_cmpm(Machine* m, uint16_t op) {
    int size = (op >> 6) & 3;
    int y = op & 7, x = (op >> 9) & 7;
    uint32_t bytes = size == 0 ? 1 : size == 1 ? 2 : 4;
    auto next = [&](int reg) -> uint32_t {
        uint32_t addr = m->a[reg];
        m->a[reg] += (bytes == 1 && reg == 7) ? 2 : bytes;
        if (size == 0) return read8(m, addr);
        if (size == 1) return read16(m, addr);
        return read32(m, addr);
    };
    uint32_t s = next(y);
    uint32_t d = next(x);
    if (size == 0) alu_cmp<1>(m, d, s);
    else if (size == 1) alu_cmp<2>(m, d, s);
    else alu_cmp<4>(m, d, s);
}

void op_addx(Machine* m, uint16_t op) {
    int size = (op >> 6) & 3;
    uint32_t d, s, addr;
    addx_subx_operands(m, op, size, &d, &s, &addr);
    uint32_t mask = mask_of(size), msb = msb_of(size);
    uint64_t x = (m->sr & SR_X) ? 1 : 0;
    uint64_t full = uint64_t(d) + s + x;
    uint32_t r = uint32_t(full) & mask;
    uint16_t sr = m->sr & uint16_t(~(SR_X | SR_N | SR_V | SR_C));
    if (full > mask) sr |= SR_X | SR_C;
    if (r & msb) sr |= SR_N;
    if (~(d ^ s) & (d ^ r) & msb) sr |= SR_V;
    if (r) sr &= uint16_t(~SR_Z);
    m->sr = sr;
    addx_subx_store(m, op, size, addr, r);
}

void op_subx(Machine* m, uint16_t op) {
    int size = (op >> 6) & 3;
    uint32_t d, s, addr;
    addx_subx_operands(m, op, size, &d, &s, &addr);
    uint32_t mask = mask_of(size), msb = msb_of(size);
    uint64_t x = (m->sr & SR_X) ? 1 : 0;
    uint32_t r = uint32_t(uint64_t(d) - s - x) & mask;
    uint16_t sr = m->sr & uint16_t(~(SR_X | SR_N | SR_V | SR_C));
    if (uint64_t(s) + x > d) sr |= SR_X | SR_C;
    if (r & msb) sr |= SR_N;
    if ((d ^ s) & (d ^ r) & msb) sr |= SR_V;
    if (r) sr &= uint16_t(~SR_Z);
    m->sr = sr;
    addx_subx_store(m, op, size, addr, r);
}

namespace {

// The 48 register shift forms, F = size field (0-2) * 16 + count-in-Dn * 8 + kind * 2
// + direction, each at every word 1110 ccc d ss i tt rrr of its form.
template <int... F>
void register_shift_dn(std::integer_sequence<int, F...>) {
    constexpr op_handler forms[] = {&op_shift_dn<(F >> 1) & 3, F & 1, 1 << (F >> 4), ((F >> 3) & 1) != 0>...};
    constexpr op_threaded threaded[] = {&run_threaded<forms[F]>...};
    for (uint32_t w = 0xE000; w <= 0xEFFF; w++) {
        uint32_t size = (w >> 6) & 3;
        if (size == 3) continue;
        uint32_t form = size * 16 + ((w >> 5) & 1) * 8 + ((w >> 3) & 3) * 2 + ((w >> 8) & 1);
        op_table_fill_threaded(w, forms[form], threaded[form]);
    }
}

}  // namespace

void ops_register_bit() {
    constexpr uint32_t bit_change_modes = MS_DATA_ALT | (1u << M_PCD16) | (1u << M_PCIDX);
    ops_fill_modes<op_btst_stat>(0x0800, MS_DATA, false);
    ops_fill_modes<op_bchg_stat>(0x0840, bit_change_modes, false);
    ops_fill_modes<op_bclr_stat>(0x0880, bit_change_modes, false);
    ops_fill_modes<op_bset_stat>(0x08C0, bit_change_modes, false);
    ops_fill_modes<op_btst_dyn>(0x0100, MS_DATA, true);
    ops_fill_modes<op_bchg_dyn>(0x0140, bit_change_modes, true);
    ops_fill_modes<op_bclr_dyn>(0x0180, bit_change_modes, true);
    ops_fill_modes<op_bset_dyn>(0x01C0, bit_change_modes, true);
    ops_fill_modes<op_tas>(0x4AC0, MS_DATA_ALT, false);

    constexpr uint32_t movem_store = (1u << M_AI) | (1u << M_ADEC) | (1u << M_AD16) | (1u << M_AIDX) |
                                     (1u << M_ABSW) | (1u << M_ABSL);
    constexpr uint32_t movem_load = (MS_CONTROL | (1u << M_AINC));
    ops_fill_modes<op_movem_to_mem_w>(0x4880, movem_store, false);
    ops_fill_modes<op_movem_to_mem_l>(0x48C0, movem_store, false);
    ops_fill_modes<op_movem_from_mem_w>(0x4C80, movem_load, false);
    ops_fill_modes<op_movem_from_mem_l>(0x4CC0, movem_load, false);

    ops_fill_modes<op_divu_w>(0x80C0, MS_DATA, true);
    ops_fill_modes<op_divs_w>(0x81C0, MS_DATA, true);
    ops_fill_modes<op_mulu_w>(0xC0C0, MS_DATA, true);
    ops_fill_modes<op_muls_w>(0xC1C0, MS_DATA, true);

    for (uint32_t x = 0; x < 8; x++) {
        for (uint32_t low = 0; low < 16; low++) {
            op_table_fill_threaded<op_sbcd>(0x8100 | (x << 9) | low);
            op_table_fill_threaded<op_abcd>(0xC100 | (x << 9) | low);
            for (uint32_t ss = 0; ss < 3; ss++) {
                op_table_fill_threaded<op_subx>(0x9100 | (x << 9) | (ss << 6) | low);
                op_table_fill_threaded<op_addx>(0xD100 | (x << 9) | (ss << 6) | low);
            }
        }
        for (uint32_t ss = 0; ss < 3; ss++)
            for (uint32_t y = 0; y < 8; y++) op_table_fill_threaded<op_cmpm>(0xB108 | (x << 9) | (ss << 6) | y);
    }

    register_shift_dn(std::make_integer_sequence<int, 48>{});
    for (uint32_t tt = 0; tt < 4; tt++)
        for (uint32_t d = 0; d < 2; d++) ops_fill_modes<op_shift_mem>(0xE0C0 | (tt << 9) | (d << 8), MS_MEM_ALT, false);
}
