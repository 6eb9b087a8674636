// Operand access by addressing mode, as inline templates over the mode and the
// operand size in bytes (1, 2, 4). With the mode a compile-time constant every
// `if constexpr` below folds away, so a handler instance touches a register or
// computes its address directly.
//
// An operand is first located (ea_locate: forms the address, consuming extension
// words and applying the (An)+ / -(An) register update), then read (ea_get) and
// written (ea_put) through that location. For register modes the location is the
// register number, for an immediate it is the value itself.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "cpu/alu.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"

// Mode numbers, in the order of the mode field (0-6) and then of the register
// field under mode 7.
enum : int {
    M_DN = 0, M_AN, M_AI, M_AINC, M_ADEC, M_AD16, M_AIDX, M_ABSW, M_ABSL, M_PCD16, M_PCIDX, M_IMM,
    M_COUNT
};

// Mode sets as bit masks over the mode numbers.
inline constexpr uint32_t MS_ALL = (1u << M_COUNT) - 1;
inline constexpr uint32_t MS_DATA = MS_ALL & ~(1u << M_AN);
inline constexpr uint32_t MS_DATA_ALT = (1u << M_DN) | (1u << M_AI) | (1u << M_AINC) | (1u << M_ADEC) |
                                        (1u << M_AD16) | (1u << M_AIDX) | (1u << M_ABSW) | (1u << M_ABSL);
inline constexpr uint32_t MS_MEM_ALT = MS_DATA_ALT & ~(1u << M_DN);
inline constexpr uint32_t MS_CONTROL = (1u << M_AI) | (1u << M_AD16) | (1u << M_AIDX) | (1u << M_ABSW) |
                                       (1u << M_ABSL) | (1u << M_PCD16) | (1u << M_PCIDX);

// The low six bits of the first opcode word that select mode `mode` with register r
// (r is ignored for the modes under mode field 7).
inline uint16_t ea_bits(int mode, int r) {
    return mode < 7 ? uint16_t((mode << 3) | r) : uint16_t((7 << 3) | (mode - 7));
}
// Number of opcode words a mode covers in one ea field: 8 registers or 1.
inline int ea_regs(int mode) { return mode < 7 ? 8 : 1; }

// Calls f(word) for every word base | ea(mode, r) of the mode's registers, and with
// `with_reg` for every value of the register field in bits 11-9 as well.
template <class F>
void ea_for_each_word(uint32_t base, int mode, bool with_reg, F&& f) {
    for (uint32_t hi = 0; hi < (with_reg ? 8u : 1u); hi++)
        for (int r = 0; r < ea_regs(mode); r++) f(base | (hi << 9) | ea_bits(mode, r));
}

// Calls f(std::integral_constant<int, M>) for every mode M in Set.
template <uint32_t Set, int M, class F>
void visit_mode(F& f) {
    if constexpr ((Set >> M) & 1) f(std::integral_constant<int, M>{});
}
template <uint32_t Set, class F>
void for_each_mode(F&& f) {
    [&]<int... M>(std::integer_sequence<int, M...>) {
        (visit_mode<Set, M>(f), ...);
    }(std::make_integer_sequence<int, M_COUNT>{});
}

// True when an access of S bytes at the 24-bit address p reaches only the memory
// image (see bus_plain).
template <int S>
CPU_INLINE bool mem_plain(uint32_t p) {
    return bus_plain(p, S);
}

// On x86-64 Linux the CPU's own files are compiled for the general registers only,
// so no SSE state is ever live in a handler, and a handler enters the bus's slow
// paths (and the rare full-format indexed addresses) through wrappers that keep
// every general register (they save what they use and align the stack themselves).
// The call is made from inline assembly that tells the compiler exactly what it
// changes (the result, the flags, memory): the values live across it stay where
// they are, so a handler needs no registers of its own saved for its rare slow
// paths and its threaded form no stack frame. The call steps over the 128-byte red
// zone below the stack pointer, which the compiler may be using.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SSE__) && !defined(_WIN32)
#define CPU_KEPT_WRAPPER [[gnu::no_caller_saved_registers, gnu::force_align_arg_pointer]]
extern "C" {
CPU_KEPT_WRAPPER uint32_t vorlo_bus_read8_kept(Machine* m, uint32_t p, uint32_t);
CPU_KEPT_WRAPPER uint32_t vorlo_bus_read16_kept(Machine* m, uint32_t p, uint32_t);
CPU_KEPT_WRAPPER uint32_t vorlo_bus_read32_kept(Machine* m, uint32_t p, uint32_t);
CPU_KEPT_WRAPPER uint32_t vorlo_bus_write8_kept(Machine* m, uint32_t p, uint32_t v);
CPU_KEPT_WRAPPER uint32_t vorlo_bus_write16_kept(Machine* m, uint32_t p, uint32_t v);
CPU_KEPT_WRAPPER uint32_t vorlo_bus_write32_kept(Machine* m, uint32_t p, uint32_t v);
CPU_KEPT_WRAPPER uint32_t vorlo_ea_full_kept(Machine* m, uint32_t base, uint32_t ext);
}
#define CPU_KEPT 1
// Defines caller(m, a, b), which calls the kept wrapper vorlo_<name>_kept.
#define CPU_KEPT_CALLER(caller, name)                                                               \
    CPU_INLINE uint32_t caller(Machine* m, uint32_t a, uint32_t b) {                                \
        uint32_t r;                                                                                 \
        asm volatile("lea -128(%%rsp), %%rsp\n\tcall vorlo_" #name "_kept\n\tlea 128(%%rsp), %%rsp" \
                     : "=a"(r)                                                                      \
                     : "D"(m), "S"(a), "d"(b)                                                       \
                     : "memory", "cc");                                                             \
        return r;                                                                                   \
    }
#else
// Defines caller(m, a, b), which calls <name>_any directly.
#define CPU_KEPT_CALLER(caller, name) \
    CPU_INLINE uint32_t caller(Machine* m, uint32_t a, uint32_t b) { return name##_any(m, a, b); }
#endif
// The slow paths with one shape: (machine, address, value to write) -> value read.
inline uint32_t bus_read8_any(Machine* m, uint32_t p, uint32_t) { return read8(m, p); }
inline uint32_t bus_read16_any(Machine* m, uint32_t p, uint32_t) { return bus_read16_slow(m, p); }
inline uint32_t bus_read32_any(Machine* m, uint32_t p, uint32_t) { return bus_read32_slow(m, p); }
inline uint32_t bus_write8_any(Machine* m, uint32_t p, uint32_t v) {
    write8(m, p, uint8_t(v));
    return 0;
}
inline uint32_t bus_write16_any(Machine* m, uint32_t p, uint32_t v) {
    bus_write16_slow(m, p, uint16_t(v));
    return 0;
}
inline uint32_t bus_write32_any(Machine* m, uint32_t p, uint32_t v) {
    bus_write32_slow(m, p, v);
    return 0;
}
// The 68020 full extension word formats of the indexed modes, in the same shape.
inline uint32_t ea_full_any(Machine* m, uint32_t base, uint32_t ext) { return ea_full(m, base, uint16_t(ext)); }
CPU_KEPT_CALLER(bus_read8_call, bus_read8)
CPU_KEPT_CALLER(bus_read16_call, bus_read16)
CPU_KEPT_CALLER(bus_read32_call, bus_read32)
CPU_KEPT_CALLER(bus_write8_call, bus_write8)
CPU_KEPT_CALLER(bus_write16_call, bus_write16)
CPU_KEPT_CALLER(bus_write32_call, bus_write32)
CPU_KEPT_CALLER(ea_full_call, ea_full)
#undef CPU_KEPT_CALLER

// The bus with its plain-memory path inline: a direct load or store where
// mem_plain holds; everything else (the windows, the top of the space with its
// fault) takes the bus's own slow path.
template <int S>
CPU_INLINE uint32_t bus_rd(Machine* m, uint32_t addr) {
    uint32_t p = addr & ADDR_MASK;
    if constexpr (S == 1) {
        if (mem_plain<1>(p)) [[likely]] return m->mem[p];
        return bus_read8_call(m, p, 0);
    } else if constexpr (S == 2) {
        if (mem_plain<2>(p)) [[likely]] return mem_be16(m->mem + p);
        return bus_read16_call(m, p, 0);
    } else {
        if (mem_plain<4>(p)) [[likely]] return mem_be32(m->mem + p);
        return bus_read32_call(m, p, 0);
    }
}

template <int S>
CPU_INLINE void bus_wr(Machine* m, uint32_t addr, uint32_t v) {
    uint32_t p = addr & ADDR_MASK;
    if constexpr (S == 1) {
        if (mem_plain<1>(p)) [[likely]] m->mem[p] = uint8_t(v);
        else bus_write8_call(m, p, v);
    } else if constexpr (S == 2) {
        if (mem_plain<2>(p)) [[likely]] mem_put_be16(m->mem + p, v);
        else bus_write16_call(m, p, v);
    } else {
        if (mem_plain<4>(p)) [[likely]] mem_put_be32(m->mem + p, v);
        else bus_write32_call(m, p, v);
    }
}

// Extension words at pc.
CPU_INLINE uint32_t fetch_w(Machine* m) {
    uint32_t v = bus_rd<2>(m, m->pc);
    m->pc += 2;
    return v;
}
CPU_INLINE uint32_t fetch_l(Machine* m) {
    uint32_t v = bus_rd<4>(m, m->pc);
    m->pc += 4;
    return v;
}

// (An)+ and -(An) move An by the operand size, except that a byte access through
// A7 moves it by 2 so that the stack stays word aligned.
template <int S>
CPU_INLINE uint32_t an_step(int reg) {
    if constexpr (S == 1) return reg == 7 ? 2u : 1u;
    else return uint32_t(S);
}

// An immediate of size S: a byte is the low byte of a fetched word.
template <int S>
CPU_INLINE uint32_t fetch_imm(Machine* m) {
    if constexpr (S == 1) return fetch_w(m) & 0xFFu;
    else if constexpr (S == 2) return fetch_w(m);
    else return fetch_l(m);
}

CPU_INLINE uint32_t fetch_disp16(Machine* m) { return uint32_t(int32_t(int16_t(fetch_w(m)))); }

// The index term of an extension word: Dn or An, whole or low word sign-extended,
// shifted left by the scale. The Machine keeps A0-A7 right after D0-D7, so bits 15-12
// (the register type and number) index the sixteen of them with one load.
CPU_INLINE uint32_t ea_ext_index(const Machine* m, uint32_t ext) {
    static_assert(offsetof(Machine, a) == offsetof(Machine, d) + sizeof(Machine::d));
    const uint32_t* regs = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(m) + offsetof(Machine, d));
    uint32_t x = regs[(ext >> 12) & 15];
    if (!(ext & 0x0800)) x = sext<2>(x);
    return x << ((ext >> 9) & 3);
}

// An indexed address from its base and the extension word at pc: the brief format
// (d8,base,Xn*scale) here, the full formats through ea_full.
CPU_INLINE uint32_t ea_indexed(Machine* m, uint32_t base) {
    uint32_t ext = fetch_w(m);
    if (ext & 0x0100) [[unlikely]] return ea_full_call(m, base, ext);
    return base + sext<1>(ext) + ea_ext_index(m, ext);
}

template <int M, int S>
CPU_INLINE uint32_t ea_locate(Machine* m, int reg) {
    if constexpr (M == M_DN || M == M_AN) {
        return uint32_t(reg);
    } else if constexpr (M == M_AI) {
        return m->a[reg];
    } else if constexpr (M == M_AINC) {
        uint32_t addr = m->a[reg];
        m->a[reg] = addr + an_step<S>(reg);
        return addr;
    } else if constexpr (M == M_ADEC) {
        return m->a[reg] -= an_step<S>(reg);
    } else if constexpr (M == M_AD16) {
        return m->a[reg] + fetch_disp16(m);
    } else if constexpr (M == M_AIDX) {
        return ea_indexed(m, m->a[reg]);
    } else if constexpr (M == M_ABSW) {
        return fetch_disp16(m);
    } else if constexpr (M == M_ABSL) {
        return fetch_l(m);
    } else if constexpr (M == M_PCD16) {
        uint32_t base = m->pc;
        return base + fetch_disp16(m);
    } else if constexpr (M == M_PCIDX) {
        return ea_indexed(m, m->pc);  // the address of the extension word itself
    } else {
        static_assert(M == M_IMM);
        return fetch_imm<S>(m);
    }
}

// The operand at a location, zero-extended from size S.
template <int M, int S>
CPU_INLINE uint32_t ea_get(Machine* m, uint32_t loc) {
    if constexpr (M == M_DN) return m->d[loc] & sz_mask<S>;
    else if constexpr (M == M_AN) return m->a[loc] & sz_mask<S>;
    else if constexpr (M == M_IMM) return loc;
    else return bus_rd<S>(m, loc);
}

// Replaces the low S bytes of Dn, keeping the others.
template <int S>
CPU_INLINE void dn_put(Machine* m, int reg, uint32_t v) {
    if constexpr (S == 4) m->d[reg] = v;
    else m->d[reg] = (m->d[reg] & ~sz_mask<S>) | (v & sz_mask<S>);
}

// Stores v at a location: the low bytes of Dn, all of An, or memory.
template <int M, int S>
CPU_INLINE void ea_put(Machine* m, uint32_t loc, uint32_t v) {
    static_assert(M != M_IMM && M != M_PCD16 && M != M_PCIDX, "not an alterable mode");
    if constexpr (M == M_DN) dn_put<S>(m, int(loc), v);
    else if constexpr (M == M_AN) m->a[loc] = v;
    else bus_wr<S>(m, loc, v);
}

template <int M, int S>
CPU_INLINE uint32_t ea_read(Machine* m, int reg) {
    return ea_get<M, S>(m, ea_locate<M, S>(m, reg));
}

// The mode number of each ea field value (the low six bits of an opcode word);
// M_COUNT for the unused registers under mode 7.
inline constexpr struct EaModes {
    uint8_t of[64];
} ea_modes = [] {
    EaModes t{};
    for (int f = 0; f < 64; f++) t.of[f] = uint8_t(f < 56 ? f >> 3 : f - 56 <= 4 ? M_ABSW + (f - 56) : M_COUNT);
    return t;
}();

// The bridge from an opcode word to the templates above, for the handlers that
// serve several modes with one table entry: runs f.template operator()<M>() for
// the mode M of op's ea field and gives what it returns. A mode outside Set raises
// the illegal-instruction exception and gives a zero value instead.
template <uint32_t Set, class F>
CPU_INLINE auto ea_dispatch(Machine* m, uint16_t op, F&& f) {
    using R = decltype(f.template operator()<std::countr_zero(Set)>());
    switch (ea_modes.of[op & 63]) {
#define EA_DISPATCH_CASE(M)                                              \
    case M:                                                              \
        if constexpr ((Set >> M) & 1) return f.template operator()<M>(); \
        break;
        EA_DISPATCH_CASE(M_DN)
        EA_DISPATCH_CASE(M_AN)
        EA_DISPATCH_CASE(M_AI)
        EA_DISPATCH_CASE(M_AINC)
        EA_DISPATCH_CASE(M_ADEC)
        EA_DISPATCH_CASE(M_AD16)
        EA_DISPATCH_CASE(M_AIDX)
        EA_DISPATCH_CASE(M_ABSW)
        EA_DISPATCH_CASE(M_ABSL)
        EA_DISPATCH_CASE(M_PCD16)
        EA_DISPATCH_CASE(M_PCIDX)
        EA_DISPATCH_CASE(M_IMM)
#undef EA_DISPATCH_CASE
        default: break;
    }
    exception(m, 4);
    if constexpr (!std::is_void_v<R>) return R{};
}
