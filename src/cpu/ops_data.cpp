// Data movement, integer arithmetic and logic: MOVE, MOVEA, MOVEQ, ADD, SUB, CMP,
// AND, OR, EOR and their address, immediate and quick forms, NEG, NEGX, NOT, CLR,
// TST, EXT, EXTB, SWAP, EXG, LEA, PEA.
//
// Each family is one template over the operand size (bytes) and the addressing
// modes; ops_register stores one instance per size and mode combination that the
// 68000 allows, so no handler decodes a mode at run time.
#include <type_traits>
#include <utility>

#include "cpu/alu.h"
#include "cpu/operand.h"
#include "cpu/ops.h"
#include "cpu/thread.h"
#include "vorlo/cpu.h"

namespace {

inline int reg_lo(uint16_t op) { return op & 7; }
inline int reg_hi(uint16_t op) { return (op >> 9) & 7; }

// ---- the operations: d op s at size S, setting the flags ----

struct Add {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d, uint32_t s) { return alu_add<S>(m, d, s); }
};
struct Sub {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d, uint32_t s) { return alu_sub<S>(m, d, s); }
};
struct Cmp {
    static constexpr bool writes = false;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d, uint32_t s) {
        alu_cmp<S>(m, d, s);
        return d;
    }
};
struct And {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d, uint32_t s) {
        uint32_t r = d & s;
        flags_logic<S>(m, r);
        return r;
    }
};
struct Or {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d, uint32_t s) {
        uint32_t r = d | s;
        flags_logic<S>(m, r);
        return r;
    }
};
struct Eor {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d, uint32_t s) {
        uint32_t r = d ^ s;
        flags_logic<S>(m, r);
        return r;
    }
};

// One-operand operations: r from d at size S.
struct Neg {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d) { return alu_sub<S>(m, 0, d); }
};
struct Negx {
    static constexpr bool writes = true;
    // 0 - d - X without wrapping d + X; Z only ever cleared, as for ADDX/SUBX.
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d) {
        d &= sz_mask<S>;
        uint64_t x = (m->sr & SR_X) ? 1 : 0;
        uint32_t r = uint32_t(0 - (uint64_t(d) + x)) & sz_mask<S>;
        uint16_t f = m->sr & SR_Z;
        if (r != 0) f = 0;
        if (uint64_t(d) + x != 0) f |= SR_X | SR_C;
        if (d & r & sz_msb<S>) f |= SR_V;
        if (r & sz_msb<S>) f |= SR_N;
        m->sr = uint16_t((m->sr & ~0x1Fu) | f);
        return r;
    }
};
struct Not {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d) {
        uint32_t r = ~d & sz_mask<S>;
        flags_logic<S>(m, r);
        return r;
    }
};
struct Clr {
    static constexpr bool writes = true;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t) {
        m->sr = uint16_t((m->sr & ~0x0Fu) | SR_Z);
        return 0;
    }
};
struct Tst {
    static constexpr bool writes = false;
    template <int S>
    static uint32_t calc(Machine* m, uint32_t d) {
        flags_logic<S>(m, d);
        return d;
    }
};

// ---- the family shapes ----

// MOVE ea,ea and MOVEA ea,An.
struct Move {
    template <int S, int Src, int Dst>
    static void run(Machine* m, uint16_t op) {
        uint32_t s = ea_read<Src, S>(m, reg_lo(op));
        if constexpr (Dst == M_AN) {
            m->a[reg_hi(op)] = sext<S>(s);
        } else {
            uint32_t loc = ea_locate<Dst, S>(m, reg_hi(op));
            ea_put<Dst, S>(m, loc, s);
            flags_logic<S>(m, s);
        }
    }
};

// op ea,Dn
template <class Op>
struct EaToDn {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        uint32_t s = ea_read<M, S>(m, reg_lo(op));
        int dn = reg_hi(op);
        uint32_t r = Op::template calc<S>(m, m->d[dn] & sz_mask<S>, s);
        if constexpr (Op::writes) dn_put<S>(m, dn, r);
    }
};

// op Dn,ea (read, modify, write back)
template <class Op>
struct DnToEa {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        uint32_t s = m->d[reg_hi(op)] & sz_mask<S>;
        uint32_t loc = ea_locate<M, S>(m, reg_lo(op));
        uint32_t r = Op::template calc<S>(m, ea_get<M, S>(m, loc), s);
        ea_put<M, S>(m, loc, r);
    }
};

// op #imm,ea: the immediate comes before the operand's extension words.
template <class Op>
struct ImmToEa {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        uint32_t s = fetch_imm<S>(m);
        uint32_t loc = ea_locate<M, S>(m, reg_lo(op));
        uint32_t r = Op::template calc<S>(m, ea_get<M, S>(m, loc), s);
        if constexpr (Op::writes) ea_put<M, S>(m, loc, r);
    }
};

// ADDQ/SUBQ #q,ea; the quick data 0 means 8. On An the whole register changes and
// no flag does.
template <class Op>
struct QuickToEa {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        uint32_t q = uint32_t(((op >> 9) - 1) & 7) + 1;
        if constexpr (M == M_AN) {
            if constexpr (std::is_same_v<Op, Add>) m->a[reg_lo(op)] += q;
            else m->a[reg_lo(op)] -= q;
        } else {
            uint32_t loc = ea_locate<M, S>(m, reg_lo(op));
            uint32_t r = Op::template calc<S>(m, ea_get<M, S>(m, loc), q);
            ea_put<M, S>(m, loc, r);
        }
    }
};

// One-operand forms. CLR reads its memory operand too (a register read has side
// effects), then writes 0.
template <class Op>
struct Unary {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        uint32_t loc = ea_locate<M, S>(m, reg_lo(op));
        uint32_t r = Op::template calc<S>(m, ea_get<M, S>(m, loc));
        if constexpr (Op::writes) ea_put<M, S>(m, loc, r);
    }
};

// ADDA, SUBA, CMPA: the word source sign-extended, 32-bit arithmetic on An.
struct Adda {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        m->a[reg_hi(op)] += sext<S>(ea_read<M, S>(m, reg_lo(op)));
    }
};
struct Suba {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        m->a[reg_hi(op)] -= sext<S>(ea_read<M, S>(m, reg_lo(op)));
    }
};
struct Cmpa {
    template <int S, int M>
    static void run(Machine* m, uint16_t op) {
        alu_cmp<4>(m, m->a[reg_hi(op)], sext<S>(ea_read<M, S>(m, reg_lo(op))));
    }
};

// ---- table filling ----

// Calls f(std::integral_constant<int, S>) for S = 1, 2, 4.
template <class F>
void for_each_size(F&& f) {
    f(std::integral_constant<int, 1>{});
    f(std::integral_constant<int, 2>{});
    f(std::integral_constant<int, 4>{});
}

// The usual size field in bits 7-6: 00 byte, 01 word, 10 long.
constexpr uint16_t size_bits(int s) { return uint16_t((s == 1 ? 0 : s == 2 ? 1 : 2) << 6); }

// Modes whose operand is a register or an immediate: no bus access that could fault.
constexpr bool register_mode(int m) { return m == M_DN || m == M_AN || m == M_IMM; }

// Stores H, whose other operand (if any) is a data or address register or, with Imm,
// an immediate, at every word base | ea(M) (with all eight values of bits 11-9 when
// `with_reg` is set).
template <op_handler H, int M, bool Imm = false>
void fill_ea(uint16_t base, bool with_reg) {
    if constexpr (register_mode(M) && M != M_IMM && !Imm)
        ea_for_each_word(base, M, with_reg, [](uint32_t w) { op_table_fill_bare<H>(w); });
    else if constexpr (register_mode(M))
        ea_for_each_word(base, M, with_reg, [](uint32_t w) { op_table_fill_register<H>(w); });
    else
        ea_for_each_word(base, M, with_reg, [](uint32_t w) { op_table_fill_straight<H>(w); });
}

// Family F, one instance per size and per mode of the size's set, at base | size
// field | ea (Imm: the family's words begin with an immediate).
template <class F, uint32_t SetB, uint32_t SetWL, bool Imm = false>
void reg_sized(uint16_t base, bool with_reg) {
    for_each_size([&](auto sc) {
        constexpr int S = decltype(sc)::value;
        constexpr uint32_t set = S == 1 ? SetB : SetWL;
        for_each_mode<set>([&](auto mc) {
            constexpr int M = decltype(mc)::value;
            fill_ea<&F::template run<S, M>, M, Imm>(uint16_t(base | size_bits(S)), with_reg);
        });
    });
}

// ADDA/SUBA/CMPA: bit 8 selects the size (0 word, 1 long), bits 7-6 are 11.
template <class F>
void reg_addr_op(uint16_t base) {
    for_each_mode<MS_ALL>([&](auto mc) {
        constexpr int M = decltype(mc)::value;
        fill_ea<&F::template run<2, M>, M>(uint16_t(base | 0x00C0), true);
        fill_ea<&F::template run<4, M>, M>(uint16_t(base | 0x01C0), true);
    });
}

// MOVE: size in bits 13-12 (01 byte, 11 word, 10 long), the destination with its
// register field first (bits 11-9), then its mode field (bits 8-6).
void reg_move() {
    for_each_size([&](auto sc) {
        constexpr int S = decltype(sc)::value;
        constexpr uint16_t size = S == 1 ? 0x1000 : S == 2 ? 0x3000 : 0x2000;
        constexpr uint32_t src_set = S == 1 ? MS_DATA : MS_ALL;
        constexpr uint32_t dst_set = S == 1 ? MS_DATA_ALT : (MS_DATA_ALT | (1u << M_AN));
        for_each_mode<src_set>([&](auto sm) {
            constexpr int Src = decltype(sm)::value;
            for_each_mode<dst_set>([&](auto dm) {
                constexpr int Dst = decltype(dm)::value;
                for (int dr = 0; dr < ea_regs(Dst); dr++) {
                    uint16_t d6 = ea_bits(Dst, dr);
                    uint16_t dst = uint16_t(((d6 & 7) << 9) | ((d6 >> 3) << 6));
                    for (int sr = 0; sr < ea_regs(Src); sr++) {
                        uint32_t w = uint32_t(size | dst | ea_bits(Src, sr));
                        if constexpr (register_mode(Src) && register_mode(Dst) && Src != M_IMM)
                            op_table_fill_bare<&Move::run<S, Src, Dst>>(w);
                        else if constexpr (register_mode(Src) && register_mode(Dst))
                            op_table_fill_register<&Move::run<S, Src, Dst>>(w);
                        else
                            op_table_fill_straight<&Move::run<S, Src, Dst>>(w);
                    }
                }
            });
        });
    });
}

// Stores H, which touches only registers and has no words after its opcode word, at
// base + n for n = 0 .. count-1 (a register field in the low bits).
template <op_handler H>
void fill_run(uint32_t base, uint32_t count) {
    for (uint32_t n = 0; n < count; n++) op_table_fill_bare<H>(base + n);
}

// Stores H at base | x << 9 | y for every register pair x, y.
template <op_handler H>
void fill_pairs(uint32_t base) {
    for (uint32_t x = 0; x < 8; x++) fill_run<H>(base | (x << 9), 8);
}

}  // namespace

void op_moveq(Machine* m, uint16_t op) {
    uint32_t v = uint32_t(int32_t(int8_t(op & 0xFF)));
    m->d[reg_hi(op)] = v;
    flags_logic<4>(m, v);
}

void op_ext_w(Machine* m, uint16_t op) {
    uint32_t v = sext<1>(m->d[reg_lo(op)]) & 0xFFFF;
    dn_put<2>(m, reg_lo(op), v);
    flags_logic<2>(m, v);
}

void op_ext_l(Machine* m, uint16_t op) {
    uint32_t v = sext<2>(m->d[reg_lo(op)]);
    m->d[reg_lo(op)] = v;
    flags_logic<4>(m, v);
}

void op_extb_l(Machine* m, uint16_t op) {
    uint32_t v = sext<1>(m->d[reg_lo(op)]);
    m->d[reg_lo(op)] = v;
    flags_logic<4>(m, v);
}

void op_swap(Machine* m, uint16_t op) {
    uint32_t v = m->d[reg_lo(op)];
    v = (v << 16) | (v >> 16);
    m->d[reg_lo(op)] = v;
    flags_logic<4>(m, v);
}

void op_exg_dn_dn(Machine* m, uint16_t op) { std::swap(m->d[reg_hi(op)], m->d[reg_lo(op)]); }
void op_exg_an_an(Machine* m, uint16_t op) { std::swap(m->a[reg_hi(op)], m->a[reg_lo(op)]); }
void op_exg_dn_an(Machine* m, uint16_t op) { std::swap(m->d[reg_hi(op)], m->a[reg_lo(op)]); }

namespace {

inline void pea_push(Machine* m, uint32_t addr) {
    m->a[7] -= 4;
    bus_wr<4>(m, m->a[7], addr);
}

// LEA and PEA with the mode of the address fixed: their threaded forms.
struct LeaAt {
    template <int M>
    static void run(Machine* m, uint16_t op) {
        m->a[reg_hi(op)] = ea_locate<M, 4>(m, reg_lo(op));
    }
};
struct PeaAt {
    template <int M>
    static void run(Machine* m, uint16_t op) {
        pea_push(m, ea_locate<M, 4>(m, reg_lo(op)));
    }
};

}  // namespace

void op_lea(Machine* m, uint16_t op) {
    uint32_t addr = ea_addr_control(m, op);
    m->a[reg_hi(op)] = addr;
}

void op_pea(Machine* m, uint16_t op) { pea_push(m, ea_addr_control(m, op)); }

void ops_register() {
    constexpr uint32_t AN = 1u << M_AN;
    reg_move();
    for (uint32_t r = 0; r < 8; r++)
        for (uint32_t d = 0; d < 256; d++) op_table_fill_bare<op_moveq>(0x7000 | (r << 9) | d);

    // ea,Dn forms (bit 8 clear) and Dn,ea forms (bit 8 set)
    reg_sized<EaToDn<Add>, MS_DATA, MS_ALL>(0xD000, true);
    reg_sized<DnToEa<Add>, MS_MEM_ALT, MS_MEM_ALT>(0xD100, true);
    reg_sized<EaToDn<Sub>, MS_DATA, MS_ALL>(0x9000, true);
    reg_sized<DnToEa<Sub>, MS_MEM_ALT, MS_MEM_ALT>(0x9100, true);
    reg_sized<EaToDn<Cmp>, MS_DATA, MS_ALL>(0xB000, true);
    reg_sized<EaToDn<And>, MS_DATA, MS_DATA>(0xC000, true);
    reg_sized<DnToEa<And>, MS_MEM_ALT, MS_MEM_ALT>(0xC100, true);
    reg_sized<EaToDn<Or>, MS_DATA, MS_DATA>(0x8000, true);
    reg_sized<DnToEa<Or>, MS_MEM_ALT, MS_MEM_ALT>(0x8100, true);
    reg_sized<DnToEa<Eor>, MS_DATA_ALT, MS_DATA_ALT>(0xB100, true);

    reg_addr_op<Adda>(0xD000);
    reg_addr_op<Suba>(0x9000);
    reg_addr_op<Cmpa>(0xB000);

    reg_sized<QuickToEa<Add>, MS_DATA_ALT, MS_DATA_ALT | AN>(0x5000, true);
    reg_sized<QuickToEa<Sub>, MS_DATA_ALT, MS_DATA_ALT | AN>(0x5100, true);

    reg_sized<ImmToEa<Or>, MS_DATA_ALT, MS_DATA_ALT, true>(0x0000, false);
    reg_sized<ImmToEa<And>, MS_DATA_ALT, MS_DATA_ALT, true>(0x0200, false);
    reg_sized<ImmToEa<Sub>, MS_DATA_ALT, MS_DATA_ALT, true>(0x0400, false);
    reg_sized<ImmToEa<Add>, MS_DATA_ALT, MS_DATA_ALT, true>(0x0600, false);
    reg_sized<ImmToEa<Eor>, MS_DATA_ALT, MS_DATA_ALT, true>(0x0A00, false);
    reg_sized<ImmToEa<Cmp>, MS_DATA_ALT, MS_DATA_ALT, true>(0x0C00, false);

    reg_sized<Unary<Negx>, MS_DATA_ALT, MS_DATA_ALT>(0x4000, false);
    reg_sized<Unary<Clr>, MS_DATA_ALT, MS_DATA_ALT>(0x4200, false);
    reg_sized<Unary<Neg>, MS_DATA_ALT, MS_DATA_ALT>(0x4400, false);
    reg_sized<Unary<Not>, MS_DATA_ALT, MS_DATA_ALT>(0x4600, false);
    reg_sized<Unary<Tst>, MS_DATA_ALT, MS_DATA_ALT>(0x4A00, false);

    // the single handlers
    ops_fill_modes<op_lea>(0x41C0, MS_CONTROL, true);
    ops_fill_modes<op_pea>(0x4840, MS_CONTROL, false);
    ops_specialise_modes<op_lea, LeaAt, MS_CONTROL>(0x41C0, true);
    ops_specialise_modes<op_pea, PeaAt, MS_CONTROL>(0x4840, false);
    fill_run<op_ext_w>(0x4880, 8);
    fill_run<op_ext_l>(0x48C0, 8);
    fill_run<op_extb_l>(0x49C0, 8);
    fill_run<op_swap>(0x4840, 8);
    fill_pairs<op_exg_dn_dn>(0xC140);
    fill_pairs<op_exg_an_an>(0xC148);
    fill_pairs<op_exg_dn_an>(0xC188);
}
