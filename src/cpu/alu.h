// Flag arithmetic of the 68000 as inline templates over the operand size in bytes
// (1, 2, 4). The instruction families use these directly; alu.cpp builds the
// out-of-line helpers of cpu.h on the same rules.
#pragma once

#include <cstdint>

#include "vorlo/cpu.h"

// The handlers are built from these helpers; each must fold into its caller.
#if defined(__GNUC__)
#define CPU_INLINE [[gnu::always_inline]] inline
#else
#define CPU_INLINE inline
#endif

template <int S>
inline constexpr uint32_t sz_mask = S == 1 ? 0xFFu : S == 2 ? 0xFFFFu : 0xFFFFFFFFu;
template <int S>
inline constexpr uint32_t sz_msb = S == 1 ? 0x80u : S == 2 ? 0x8000u : 0x80000000u;

// N and Z from r, V = C = 0, X kept (MOVE, logic, TST, CLR).
template <int S>
inline constexpr int sz_bits = 8 * S;

// On an x86-64 host with GNU inline assembly the flags come from the host's own
// arithmetic at the operand size: LAHF reads its sign, zero and carry flags in one
// step, SETO its overflow (V). Every other host uses the portable rules, and so
// does a build with VORLO_PORTABLE_FLAGS (the sanitizer build of the tests, so that
// both forms meet the conformance vectors).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(VORLO_PORTABLE_FLAGS)
#define CPU_HOST_FLAGS 1

// The flags of a host instruction as EAX = AH:AL, the upper half zero: AH the flags byte
// as LAHF loads it (SF bit 7, ZF 6, CF 0), AL 0xFF when the overflow flag (V) is set
// and 0 otherwise (SETO then NEG). EAX >> 7 is then AH with V below it, which indexes a
// table of 512 giving the CCR bits (N from SF, Z from ZF, V, C from CF; X a copy of C
// where the instruction sets X): one shift and one load where the shifts and masks of
// four bits cost a dozen instructions.
#define CPU_HOST_FLAGS_TAIL "\n\tlahf\n\tseto %%al\n\tnegb %%al"
struct HostCcrTable {
    uint8_t nzvc[512];   // N Z V C
    uint8_t xnzvc[512];  // X N Z V C, X = C
};
inline constexpr HostCcrTable host_ccr_table = [] {
    HostCcrTable t{};
    for (uint32_t i = 0; i < 512; i++) {
        uint32_t ah = i >> 1;
        uint32_t f = ((ah >> 4) & 0x0C) | ((i & 1) << 1) | (ah & 1);
        t.nzvc[i] = uint8_t(f);
        t.xnzvc[i] = uint8_t(f | ((ah & 1) << 4));
    }
    return t;
}();
CPU_INLINE uint32_t host_ccr_of(uint32_t ax) { return host_ccr_table.nzvc[ax >> 7]; }
// The same with X set to C.
CPU_INLINE uint32_t host_xccr_of(uint32_t ax) { return host_ccr_table.xnzvc[ax >> 7]; }

// d += s or d -= s at size S (the bits of d above the size are kept); returns EAX
// for host_ccr_of.
template <int S>
CPU_INLINE uint32_t host_add(uint32_t& d, uint32_t s) {
    uint32_t ax;
    if constexpr (S == 1) asm("xorl %%eax, %%eax\n\taddb %b[s], %b[d]" CPU_HOST_FLAGS_TAIL : [d] "+q"(d), "=&a"(ax) : [s] "q"(s) : "cc");
    else if constexpr (S == 2) asm("xorl %%eax, %%eax\n\taddw %w[s], %w[d]" CPU_HOST_FLAGS_TAIL : [d] "+r"(d), "=&a"(ax) : [s] "r"(s) : "cc");
    else asm("xorl %%eax, %%eax\n\taddl %k[s], %k[d]" CPU_HOST_FLAGS_TAIL : [d] "+r"(d), "=&a"(ax) : [s] "r"(s) : "cc");
    return ax;
}
template <int S>
CPU_INLINE uint32_t host_sub(uint32_t& d, uint32_t s) {
    uint32_t ax;
    if constexpr (S == 1) asm("xorl %%eax, %%eax\n\tsubb %b[s], %b[d]" CPU_HOST_FLAGS_TAIL : [d] "+q"(d), "=&a"(ax) : [s] "q"(s) : "cc");
    else if constexpr (S == 2) asm("xorl %%eax, %%eax\n\tsubw %w[s], %w[d]" CPU_HOST_FLAGS_TAIL : [d] "+r"(d), "=&a"(ax) : [s] "r"(s) : "cc");
    else asm("xorl %%eax, %%eax\n\tsubl %k[s], %k[d]" CPU_HOST_FLAGS_TAIL : [d] "+r"(d), "=&a"(ax) : [s] "r"(s) : "cc");
    return ax;
}
// N and Z of r tested at size S, as CCR bits.
template <int S>
CPU_INLINE uint32_t host_test(uint32_t r) {
    uint32_t ax;
    if constexpr (S == 1) asm("testb %b[r], %b[r]\n\tlahf" : "=a"(ax) : [r] "q"(r) : "cc");
    else if constexpr (S == 2) asm("testw %w[r], %w[r]\n\tlahf" : "=a"(ax) : [r] "r"(r) : "cc");
    else asm("testl %k[r], %k[r]\n\tlahf" : "=a"(ax) : [r] "r"(r) : "cc");
    return (ax >> 12) & 0x0C;
}
#endif

// N and Z of r at size S as CCR bits.
template <int S>
CPU_INLINE uint32_t nz_of(uint32_t r) {
#ifdef CPU_HOST_FLAGS
    if (!__builtin_constant_p(r)) return host_test<S>(r);
#endif
    return (((r >> (sz_bits<S> - 1)) & 1) << 3) | (uint32_t((r & sz_mask<S>) == 0) << 2);
}

template <int S>
CPU_INLINE void flags_logic(Machine* m, uint32_t r) {
    m->sr = uint16_t((m->sr & ~0x0Fu) | nz_of<S>(r));
}

// r = a + b at size S; sets X N Z V C. a and b may carry bits above the size.
template <int S>
CPU_INLINE uint32_t alu_add(Machine* m, uint32_t a, uint32_t b) {
#ifdef CPU_HOST_FLAGS
    uint32_t f = host_xccr_of(host_add<S>(a, b));
    m->sr = uint16_t((m->sr & ~0x1Fu) | f);
    return a & sz_mask<S>;
#else
    a &= sz_mask<S>;
    b &= sz_mask<S>;
    uint32_t r = (a + b) & sz_mask<S>;
    uint32_t c = (((a & b) | ((a | b) & ~r)) >> (sz_bits<S> - 1)) & 1;
    uint32_t v = ((~(a ^ b) & (a ^ r)) >> (sz_bits<S> - 1)) & 1;
    uint32_t f = (c * (SR_X | SR_C)) | (v << 1) | nz_of<S>(r);
    m->sr = uint16_t((m->sr & ~0x1Fu) | f);
    return r;
#endif
}

// N Z V C of a - b at size S (the borrow in C); returns the difference.
template <int S>
CPU_INLINE uint32_t alu_sub_nzvc(uint32_t a, uint32_t b, uint32_t& f) {
#ifdef CPU_HOST_FLAGS
    f = host_ccr_of(host_sub<S>(a, b));
    return a & sz_mask<S>;
#else
    a &= sz_mask<S>;
    b &= sz_mask<S>;
    uint32_t r = (a - b) & sz_mask<S>;
    uint32_t v = (((a ^ b) & (a ^ r)) >> (sz_bits<S> - 1)) & 1;
    f = uint32_t(a < b) | (v << 1) | nz_of<S>(r);
    return r;
#endif
}

// r = a - b at size S; sets X N Z V C.
template <int S>
CPU_INLINE uint32_t alu_sub(Machine* m, uint32_t a, uint32_t b) {
#ifdef CPU_HOST_FLAGS
    uint32_t f = host_xccr_of(host_sub<S>(a, b));
    m->sr = uint16_t((m->sr & ~0x1Fu) | f);
    return a & sz_mask<S>;
#else
    uint32_t f;
    uint32_t r = alu_sub_nzvc<S>(a, b, f);
    f |= (f & SR_C) << 4;
    m->sr = uint16_t((m->sr & ~0x1Fu) | f);
    return r;
#endif
}

// Flags of a - b at size S; X kept.
template <int S>
CPU_INLINE void alu_cmp(Machine* m, uint32_t a, uint32_t b) {
    uint32_t f;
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

CPU_INLINE bool cc_holds(const Machine* m, int cc) { return (cc_truth.t[cc & 15] >> (m->sr & 0x0F)) & 1; }

// ---- the shift and rotate engine ----

enum : int { SHIFT_AS = 0, SHIFT_LS = 1, SHIFT_ROX = 2, SHIFT_RO = 3 };

// One shift or rotate of the operand v (already masked to the size) by count >= 1.
// Returns the result; c receives the carry (the last bit out, or the final X for
// ROX), x the new X, ov the overflow of an arithmetic left shift. Dir 1 is left.
template <int Kind, int Dir, int S>
CPU_INLINE uint32_t shift_by(uint32_t v, uint32_t count, uint32_t& x, uint32_t& c, uint32_t& ov) {
    constexpr uint32_t bits = sz_bits<S>;
    constexpr uint32_t mask = sz_mask<S>;
    uint32_t r = 0;
    c = 0;
    if constexpr (Kind == SHIFT_AS || Kind == SHIFT_LS) {
        if constexpr (Dir) {
            if (count <= bits) {
                c = (v >> (bits - count)) & 1;
                r = uint32_t(uint64_t(v) << count) & mask;
            }
            if constexpr (Kind == SHIFT_AS) {
                // the sign bit changed at some step: the top count+1 bits of the
                // operand (all of it, then zeros, for longer shifts) are not all equal
                if (count >= bits) {
                    ov = v != 0;
                } else {
                    uint32_t top = (mask >> (bits - 1 - count)) << (bits - 1 - count);
                    ov = (v & top) != 0 && (v & top) != top;
                }
            }
        } else if constexpr (Kind == SHIFT_LS) {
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
    } else if constexpr (Kind == SHIFT_RO) {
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

// Shift or rotate `value` (bits above the size ignored) by count (0-63) at size S;
// sets the flags. X follows C for a non-zero count, except for the plain rotates;
// a zero count clears C (ROX: C = X) and keeps X.
template <int Kind, int Dir, int S>
CPU_INLINE uint32_t alu_shift(Machine* m, uint32_t value, uint32_t count) {
    uint32_t v = value & sz_mask<S>;
    uint32_t x = (m->sr >> 4) & 1;
    uint32_t c = 0, ov = 0, r;
    if (count == 0) {
        r = v;
        if constexpr (Kind == SHIFT_ROX) c = x;
    } else {
        r = shift_by<Kind, Dir, S>(v, count, x, c, ov);
    }
    uint32_t f = c | (ov << 1) | nz_of<S>(r);
    if (Kind == SHIFT_RO || count == 0) m->sr = uint16_t((m->sr & ~0x0Fu) | f);
    else m->sr = uint16_t((m->sr & ~0x1Fu) | f | (x << 4));
    return r;
}
