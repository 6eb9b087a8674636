// Flag arithmetic of the 68000 as inline templates over the operand size in bytes
// (1, 2, 4). The instruction families use these directly; alu.cpp builds the
// out-of-line helpers of cpu.h on the same rules.
#pragma once

#include <cstdint>

#include "vorlo/cpu.h"

template <int S>
inline constexpr uint32_t sz_mask = S == 1 ? 0xFFu : S == 2 ? 0xFFFFu : 0xFFFFFFFFu;
template <int S>
inline constexpr uint32_t sz_msb = S == 1 ? 0x80u : S == 2 ? 0x8000u : 0x80000000u;

// Sign-extends the low S bytes of v to 32 bits.
template <int S>
inline uint32_t sext(uint32_t v) {
    if constexpr (S == 1) return uint32_t(int32_t(int8_t(v)));
    else if constexpr (S == 2) return uint32_t(int32_t(int16_t(v)));
    else return v;
}

// N and Z from r, V = C = 0, X kept (MOVE, logic, TST, CLR).
template <int S>
inline void flags_logic(Machine* m, uint32_t r) {
    uint16_t f = (r & sz_msb<S>) ? SR_N : 0;
    if ((r & sz_mask<S>) == 0) f |= SR_Z;
    m->sr = uint16_t((m->sr & ~0x0Fu) | f);
}

// r = a + b at size S; sets X N Z V C. a and b may carry bits above the size.
template <int S>
inline uint32_t alu_add(Machine* m, uint32_t a, uint32_t b) {
    a &= sz_mask<S>;
    b &= sz_mask<S>;
    uint32_t r = (a + b) & sz_mask<S>;
    uint32_t c = ((a & b) | ((a | b) & ~r)) & sz_msb<S>;
    uint32_t v = (~(a ^ b) & (a ^ r)) & sz_msb<S>;
    uint16_t f = c ? uint16_t(SR_X | SR_C) : 0;
    if (v) f |= SR_V;
    if (r & sz_msb<S>) f |= SR_N;
    if (r == 0) f |= SR_Z;
    m->sr = uint16_t((m->sr & ~0x1Fu) | f);
    return r;
}

// N Z V C of a - b at size S (the borrow in C); returns the difference.
template <int S>
inline uint32_t alu_sub_nzvc(uint32_t a, uint32_t b, uint16_t& f) {
    a &= sz_mask<S>;
    b &= sz_mask<S>;
    uint32_t r = (a - b) & sz_mask<S>;
    f = a < b ? SR_C : 0;
    if (((a ^ b) & (a ^ r)) & sz_msb<S>) f |= SR_V;
    if (r & sz_msb<S>) f |= SR_N;
    if (r == 0) f |= SR_Z;
    return r;
}

// r = a - b at size S; sets X N Z V C.
template <int S>
inline uint32_t alu_sub(Machine* m, uint32_t a, uint32_t b) {
    uint16_t f;
    uint32_t r = alu_sub_nzvc<S>(a, b, f);
    if (f & SR_C) f |= SR_X;
    m->sr = uint16_t((m->sr & ~0x1Fu) | f);
    return r;
}

// Flags of a - b at size S; X kept.
template <int S>
inline void alu_cmp(Machine* m, uint32_t a, uint32_t b) {
    uint16_t f;
    alu_sub_nzvc<S>(a, b, f);
    m->sr = uint16_t((m->sr & ~0x0Fu) | f);
}

// Branch conditions: bit (NZVC nibble) of entry cc is set when condition cc holds.
inline constexpr uint16_t cc_truth_table_entry(int cc) {
    uint16_t t = 0;
    for (int f = 0; f < 16; f++) {
        bool c = f & 1, v = f & 2, z = f & 4, n = f & 8;
        bool r = false;
        switch (cc) {
            case 0: r = true; break;
            case 1: r = false; break;
            case 2: r = !c && !z; break;
            case 3: r = c || z; break;
            case 4: r = !c; break;
            case 5: r = c; break;
            case 6: r = !z; break;
            case 7: r = z; break;
            case 8: r = !v; break;
            case 9: r = v; break;
            case 10: r = !n; break;
            case 11: r = n; break;
            case 12: r = n == v; break;
            case 13: r = n != v; break;
            case 14: r = !z && n == v; break;
            default: r = z || n != v; break;
        }
        if (r) t = uint16_t(t | (1u << f));
    }
    return t;
}

struct CcTruthTable {
    uint16_t t[16];
};

inline constexpr CcTruthTable cc_truth = [] {
    CcTruthTable tt{};
    for (int cc = 0; cc < 16; cc++) tt.t[cc] = cc_truth_table_entry(cc);
    return tt;
}();

inline bool cc_holds(const Machine* m, int cc) { return (cc_truth.t[cc & 15] >> (m->sr & 0x0F)) & 1; }
