// The generic handlers: bit test and change, TAS, register and memory shifts,
// MULU/MULS/DIVU/DIVS (word forms), ABCD/SBCD, MOVEM, CMPM, ADDX and SUBX. The
// shifts, CMPM, ADDX and SUBX have one instance per form and size; the others take
// their operand mode from the opcode word through ea_dispatch and the mode
// templates of cpu/operand.h.
#include <bit>
#include <utility>

#include "cpu/operand.h"
#include "cpu/ops.h"
#include "cpu/thread.h"

namespace {

inline void set_z(Machine* m, bool z) { m->sr = uint16_t(z ? (m->sr | SR_Z) : (m->sr & ~SR_Z)); }

enum : int { BIT_TEST = 0, BIT_CHANGE, BIT_CLEAR, BIT_SET };

template <int Kind>
inline uint32_t bit_apply(uint32_t v, uint32_t mask) {
    if constexpr (Kind == BIT_CHANGE) return v ^ mask;
    else if constexpr (Kind == BIT_CLEAR) return v & ~mask;
    else return v | mask;
}

// BTST, BCHG, BCLR, BSET of bit number `bit`: modulo 32 of Dn, modulo 8 of a byte
// in memory (or, for BTST, of the low byte of an immediate word). An extension word
// fetch that faulted ends the instruction before the memory access.
template <int Kind>
void bit_op(Machine* m, uint16_t op, uint32_t bit) {
    constexpr uint32_t set = Kind == BIT_TEST ? MS_DATA : MS_DATA_ALT | (1u << M_PCD16) | (1u << M_PCIDX);
    ea_dispatch<set>(m, op, [&]<int M>() {
        if constexpr (M == M_DN) {
            uint32_t& dn = m->d[op & 7];
            uint32_t mask = 1u << (bit & 31);
            set_z(m, !(dn & mask));
            if constexpr (Kind != BIT_TEST) dn = bit_apply<Kind>(dn, mask);
        } else {
            uint32_t loc = ea_locate<M, 1>(m, op & 7);
            if (M != M_IMM && m->fault != 0) return;
            uint32_t mask = 1u << (bit & 7);
            uint32_t v = ea_get<M, 1>(m, loc);
            set_z(m, !(v & mask));
            if constexpr (Kind != BIT_TEST) bus_wr<1>(m, loc, bit_apply<Kind>(v, mask));
        }
    });
}

}  // namespace

void op_btst_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch_w(m);
    bit_op<BIT_TEST>(m, op, bit);
}
void op_bchg_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch_w(m);
    bit_op<BIT_CHANGE>(m, op, bit);
}
void op_bclr_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch_w(m);
    bit_op<BIT_CLEAR>(m, op, bit);
}
void op_bset_stat(Machine* m, uint16_t op) {
    uint32_t bit = fetch_w(m);
    bit_op<BIT_SET>(m, op, bit);
}
void op_btst_dyn(Machine* m, uint16_t op) { bit_op<BIT_TEST>(m, op, m->d[(op >> 9) & 7]); }
void op_bchg_dyn(Machine* m, uint16_t op) { bit_op<BIT_CHANGE>(m, op, m->d[(op >> 9) & 7]); }
void op_bclr_dyn(Machine* m, uint16_t op) { bit_op<BIT_CLEAR>(m, op, m->d[(op >> 9) & 7]); }
void op_bset_dyn(Machine* m, uint16_t op) { bit_op<BIT_SET>(m, op, m->d[(op >> 9) & 7]); }

void op_tas(Machine* m, uint16_t op) {
    ea_dispatch<MS_DATA_ALT>(m, op, [&]<int M>() {
        uint32_t loc = ea_locate<M, 1>(m, op & 7);
        if (M != M_DN && m->fault != 0) return;
        uint32_t v = ea_get<M, 1>(m, loc);
        flags_logic<1>(m, v);
        ea_put<M, 1>(m, loc, v | 0x80);
    });
}

void op_mulu_w(Machine* m, uint16_t op) {
    uint32_t s = ea_load_w(m, op);
    uint32_t& dn = m->d[(op >> 9) & 7];
    dn = (dn & 0xFFFF) * s;
    flags_logic<4>(m, dn);
}

void op_muls_w(Machine* m, uint16_t op) {
    int32_t s = int16_t(ea_load_w(m, op));
    uint32_t& dn = m->d[(op >> 9) & 7];
    dn = uint32_t(int32_t(int16_t(dn)) * s);
    flags_logic<4>(m, dn);
}

namespace {

// Quotient and remainder into Dn, or V alone when the quotient does not fit.
void div_result(Machine* m, uint32_t& dn, int64_t q, int64_t r, bool fits) {
    if (!fits) {
        m->sr |= SR_V;
        return;
    }
    dn = (uint32_t(r) << 16) | (uint32_t(q) & 0xFFFF);
    flags_logic<2>(m, uint32_t(q));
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

// ADDX, SUBX, ABCD and SBCD: Dx op Dy (bit 3 clear) or -(Ax) op -(Ay), the source
// predecremented and read first; r(d, s) gives the result stored to the destination.
template <int S, class F>
CPU_INLINE void x_operands(Machine* m, uint16_t op, F&& r) {
    int y = op & 7, x = (op >> 9) & 7;
    if (!(op & 8)) {
        dn_put<S>(m, x, r(m->d[x] & sz_mask<S>, m->d[y] & sz_mask<S>));
        return;
    }
    uint32_t s = ea_read<M_ADEC, S>(m, y);
    uint32_t loc = ea_locate<M_ADEC, S>(m, x);
    bus_wr<S>(m, loc, r(bus_rd<S>(m, loc), s));
}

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
    x_operands<1>(m, op, [m](uint32_t d, uint32_t s) {
        uint32_t x = (m->sr & SR_X) ? 1 : 0;
        uint32_t sum = d + s + x;
        uint32_t binary_carry = ((s & d) | (~sum & d) | (s & ~sum)) & 0x88;
        uint32_t above_nine = (((sum + 0x66) ^ sum) & 0x110) >> 1;
        uint32_t fix = binary_carry | above_nine;
        uint32_t r = sum + (fix - (fix >> 2));
        bool carry = ((binary_carry | (sum & ~r)) & 0x80) != 0;
        bcd_flags(m, r & 0xFF, carry);
        return r;
    });
}

void op_sbcd(Machine* m, uint16_t op) {
    x_operands<1>(m, op, [m](uint32_t d, uint32_t s) {
        uint32_t x = (m->sr & SR_X) ? 1 : 0;
        uint32_t diff = d - s - x;
        uint32_t binary_borrow = ((~d & s) | (diff & ~d) | (diff & s)) & 0x88;
        uint32_t r = diff - (binary_borrow - (binary_borrow >> 2));
        bool borrow = ((binary_borrow | (~diff & r)) & 0x80) != 0;
        bcd_flags(m, r & 0xFF, borrow);
        return r;
    });
}

namespace {

// The registers of a MOVEM list in mask order: bit i of the list selects register
// i of D0-D7, A0-A7 (or of A7-A0, D7-D0 for -(An)); set bits are visited lowest first.
template <int S>
void movem_to_mem(Machine* m, uint16_t op) {
    uint32_t list = fetch_w(m);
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
    uint32_t list = fetch_w(m);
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

template <int S>
void op_cmpm(Machine* m, uint16_t op) {
    uint32_t s = ea_read<M_AINC, S>(m, op & 7);
    alu_cmp<S>(m, ea_read<M_AINC, S>(m, (op >> 9) & 7), s);
}

// Z is only ever cleared, so that a chain of ADDX or SUBX tests a multi-word result.
namespace {

#ifdef CPU_HOST_FLAGS
// The host's own add or subtract with carry at size S, with X loaded into the host's
// carry first (BT), gives X N V C and the Z of this result; Z then only ever clears.
#define CPU_HOST_CARRY_OP(name, insn)                                                                    \
    template <int S>                                                                                    \
    CPU_INLINE uint32_t name(Machine* m, uint32_t d, uint32_t s) {                                      \
        uint32_t ax, sr = m->sr;                                                                        \
        if constexpr (S == 1)                                                                           \
            asm("xorl %%eax, %%eax\n\tbtl $4, %k[x]\n\t" insn "b %b[s], %b[d]" CPU_HOST_FLAGS_TAIL                           \
                : [d] "+q"(d), "=&a"(ax) : [s] "q"(s), [x] "r"(sr) : "cc");                             \
        else if constexpr (S == 2)                                                                      \
            asm("xorl %%eax, %%eax\n\tbtl $4, %k[x]\n\t" insn "w %w[s], %w[d]" CPU_HOST_FLAGS_TAIL                           \
                : [d] "+r"(d), "=&a"(ax) : [s] "r"(s), [x] "r"(sr) : "cc");                             \
        else                                                                                            \
            asm("xorl %%eax, %%eax\n\tbtl $4, %k[x]\n\t" insn "l %k[s], %k[d]" CPU_HOST_FLAGS_TAIL                           \
                : [d] "+r"(d), "=&a"(ax) : [s] "r"(s), [x] "r"(sr) : "cc");                             \
        uint32_t f = host_xccr_of(ax);                                                                  \
        m->sr = uint16_t((sr & ~0x1Fu) | (f & (sr | ~SR_Z)));                                          \
        return d & sz_mask<S>;                                                                          \
    }
CPU_HOST_CARRY_OP(addx_value, "adc")
CPU_HOST_CARRY_OP(subx_value, "sbb")
#undef CPU_HOST_CARRY_OP
#else
template <int S>
CPU_INLINE uint32_t addx_value(Machine* m, uint32_t d, uint32_t s) {
    uint64_t full = uint64_t(d) + s + ((m->sr & SR_X) ? 1 : 0);
    uint32_t r = uint32_t(full) & sz_mask<S>;
    uint16_t sr = m->sr & uint16_t(~(SR_X | SR_N | SR_V | SR_C));
    if (full > sz_mask<S>) sr |= SR_X | SR_C;
    if (r & sz_msb<S>) sr |= SR_N;
    if (~(d ^ s) & (d ^ r) & sz_msb<S>) sr |= SR_V;
    if (r) sr &= uint16_t(~SR_Z);
    m->sr = sr;
    return r;
}

template <int S>
CPU_INLINE uint32_t subx_value(Machine* m, uint32_t d, uint32_t s) {
    uint64_t x = (m->sr & SR_X) ? 1 : 0;
    uint32_t r = uint32_t(uint64_t(d) - s - x) & sz_mask<S>;
    uint16_t sr = m->sr & uint16_t(~(SR_X | SR_N | SR_V | SR_C));
    if (uint64_t(s) + x > d) sr |= SR_X | SR_C;
    if (r & sz_msb<S>) sr |= SR_N;
    if ((d ^ s) & (d ^ r) & sz_msb<S>) sr |= SR_V;
    if (r) sr &= uint16_t(~SR_Z);
    m->sr = sr;
    return r;
}
#endif

// The threaded forms of ADDX and SUBX Dy,Dx: the register case alone.
template <int S>
void addx_dn(Machine* m, uint16_t op) {
    int y = op & 7, x = (op >> 9) & 7;
    dn_put<S>(m, x, addx_value<S>(m, m->d[x] & sz_mask<S>, m->d[y] & sz_mask<S>));
}

template <int S>
void subx_dn(Machine* m, uint16_t op) {
    int y = op & 7, x = (op >> 9) & 7;
    dn_put<S>(m, x, subx_value<S>(m, m->d[x] & sz_mask<S>, m->d[y] & sz_mask<S>));
}

}  // namespace

template <int S>
void op_addx(Machine* m, uint16_t op) {
    x_operands<S>(m, op, [m](uint32_t d, uint32_t s) { return addx_value<S>(m, d, s); });
}

template <int S>
void op_subx(Machine* m, uint16_t op) {
    x_operands<S>(m, op, [m](uint32_t d, uint32_t s) { return subx_value<S>(m, d, s); });
}

// The instances the table and the tests name.
template void op_cmpm<1>(Machine*, uint16_t);
template void op_cmpm<2>(Machine*, uint16_t);
template void op_cmpm<4>(Machine*, uint16_t);
template void op_addx<1>(Machine*, uint16_t);
template void op_addx<2>(Machine*, uint16_t);
template void op_addx<4>(Machine*, uint16_t);
template void op_subx<1>(Machine*, uint16_t);
template void op_subx<2>(Machine*, uint16_t);
template void op_subx<4>(Machine*, uint16_t);

namespace {

// The 48 register shift forms, F = size field (0-2) * 16 + count-in-Dn * 8 + kind * 2
// + direction, each at every word 1110 ccc d ss i tt rrr of its form.
template <int... F>
void register_shift_dn(std::integer_sequence<int, F...>) {
    constexpr op_handler forms[] = {&op_shift_dn<(F >> 1) & 3, F & 1, 1 << (F >> 4), ((F >> 3) & 1) != 0>...};
    constexpr op_threaded threaded[] = {&run_threaded<forms[F], RUN_BARE>...};
    for (uint32_t w = 0xE000; w <= 0xEFFF; w++) {
        uint32_t size = (w >> 6) & 3;
        if (size == 3) continue;
        uint32_t form = size * 16 + ((w >> 5) & 1) * 8 + ((w >> 3) & 3) * 2 + ((w >> 8) & 1);
        op_table_fill_threaded(w, forms[form], threaded[form]);
    }
}

// CMPM, ADDX and SUBX of S bytes, size field ss (bits 7-6).
template <int S>
void fill_x_sizes(uint32_t ss) {
    for (uint32_t x = 0; x < 8; x++) {
        for (uint32_t y = 0; y < 8; y++) op_table_fill_straight<op_cmpm<S>>(0xB108 | (x << 9) | ss | y);
        for (uint32_t low = 0; low < 16; low++) {
            op_table_fill_straight<op_subx<S>>(0x9100 | (x << 9) | ss | low);
            op_table_fill_straight<op_addx<S>>(0xD100 | (x << 9) | ss | low);
        }
        for (uint32_t y = 0; y < 8; y++) {
            op_thread_specialise(0x9100 | (x << 9) | ss | y, op_subx<S>, &run_threaded<subx_dn<S>, RUN_BARE>);
            op_thread_specialise(0xD100 | (x << 9) | ss | y, op_addx<S>, &run_threaded<addx_dn<S>, RUN_BARE>);
        }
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
        }
    }
    fill_x_sizes<1>(0x00);
    fill_x_sizes<2>(0x40);
    fill_x_sizes<4>(0x80);

    register_shift_dn(std::make_integer_sequence<int, 48>{});
    []<int... F>(std::integer_sequence<int, F...>) {
        (ops_fill_modes<op_shift_mem<(F >> 1), (F & 1)>>(0xE0C0 | (F << 8), MS_MEM_ALT, false), ...);
    }(std::make_integer_sequence<int, 8>{});
}
