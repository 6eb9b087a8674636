// The memory bus: every emulated access, by 68000 code and by host code alike.
// 0xDFF000-0xDFF1FF goes to the custom registers, 0xBFD000-0xBFEFFF to the CIAs,
// everything else is the memory image. No wait states, no alignment rule; a word
// at 0xFFFFFF or a long above 0xFFFFFC sets fault = 2 (reads give all ones).
#pragma once

#include <cstdint>
#include <cstring>

#include "vorlo/machine.h"

// Custom chip register file and CIAs (the chipset implements these).
uint16_t custom_read_word(Machine* m, uint32_t addr);
void custom_write_word(Machine* m, uint32_t addr, uint16_t v);
uint8_t cia_read(Machine* m, uint32_t addr);
void cia_write(Machine* m, uint32_t addr, uint8_t v);

inline constexpr uint32_t ADDR_MASK = 0xFFFFFF;
inline constexpr uint32_t CUSTOM_LO = 0xDFF000;
inline constexpr uint32_t CUSTOM_HI = 0xDFF1FF;
inline constexpr uint32_t CIA_LO = 0xBFD000;
inline constexpr uint32_t CIA_HI = 0xBFEFFF;
inline constexpr uint8_t FAULT_TOP = 2;

inline bool bus_in_custom(uint32_t p) { return p - CUSTOM_LO <= CUSTOM_HI - CUSTOM_LO; }
// true when any byte of an access of `size` bytes at p lies in the CIA window
inline bool bus_touches_cia(uint32_t p, uint32_t size) {
    return p - (CIA_LO - (size - 1)) <= (CIA_HI - (CIA_LO - (size - 1)));
}

inline uint8_t read8(Machine* m, uint32_t addr) {
    uint32_t p = addr & ADDR_MASK;
    if (bus_in_custom(p)) {
        uint16_t w = custom_read_word(m, p & ~1u);
        return (p & 1) ? uint8_t(w) : uint8_t(w >> 8);
    }
    if (p - CIA_LO <= CIA_HI - CIA_LO) return cia_read(m, p);
    return m->mem[p];
}

inline void write8(Machine* m, uint32_t addr, uint8_t v) {
    uint32_t p = addr & ADDR_MASK;
    if (bus_in_custom(p)) {
        custom_write_word(m, p & ~1u, uint16_t(v * 0x0101));
        return;
    }
    if (p - CIA_LO <= CIA_HI - CIA_LO) {
        cia_write(m, p, v);
        return;
    }
    m->mem[p] = v;
}

// Byte store that routes only between the CIAs and memory (the split word/long path).
inline void bus_store_byte_split(Machine* m, uint32_t p, uint8_t v) {
    p &= ADDR_MASK;
    if (p - CIA_LO <= CIA_HI - CIA_LO)
        cia_write(m, p, v);
    else
        m->mem[p] = v;
}

uint16_t bus_read16_slow(Machine* m, uint32_t p);
void bus_write16_slow(Machine* m, uint32_t p, uint16_t v);
uint32_t bus_read32_slow(Machine* m, uint32_t p);
void bus_write32_slow(Machine* m, uint32_t p, uint32_t v);

// Fast path: an access that reaches only the memory image, wholly below the CIA
// window (chip RAM, the player's code) or above the custom window and not past the
// top of the space (the stack, the OS areas).
inline bool bus_plain(uint32_t p, uint32_t size) {
    return p < CIA_LO - (size - 1) || (p > CUSTOM_HI && p <= ADDR_MASK + 1 - size);
}

// Big-endian loads and stores on the memory image: one host access and a byte swap.
inline uint32_t mem_be16(const uint8_t* b) {
#if defined(__GNUC__)
    uint16_t v;
    std::memcpy(&v, b, 2);
    return __builtin_bswap16(v);
#else
    return uint32_t((b[0] << 8) | b[1]);
#endif
}
inline uint32_t mem_be32(const uint8_t* b) {
#if defined(__GNUC__)
    uint32_t v;
    std::memcpy(&v, b, 4);
    return __builtin_bswap32(v);
#else
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
#endif
}
inline void mem_put_be16(uint8_t* b, uint32_t v) {
#if defined(__GNUC__)
    uint16_t w = __builtin_bswap16(uint16_t(v));
    std::memcpy(b, &w, 2);
#else
    b[0] = uint8_t(v >> 8);
    b[1] = uint8_t(v);
#endif
}
inline void mem_put_be32(uint8_t* b, uint32_t v) {
#if defined(__GNUC__)
    uint32_t w = __builtin_bswap32(v);
    std::memcpy(b, &w, 4);
#else
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
#endif
}

inline uint16_t read16(Machine* m, uint32_t addr) {
    uint32_t p = addr & ADDR_MASK;
    if (bus_plain(p, 2)) return uint16_t(mem_be16(m->mem + p));
    return bus_read16_slow(m, p);
}

inline void write16(Machine* m, uint32_t addr, uint16_t v) {
    uint32_t p = addr & ADDR_MASK;
    if (bus_plain(p, 2)) {
        mem_put_be16(m->mem + p, v);
        return;
    }
    bus_write16_slow(m, p, v);
}

inline uint32_t read32(Machine* m, uint32_t addr) {
    uint32_t p = addr & ADDR_MASK;
    if (bus_plain(p, 4)) return mem_be32(m->mem + p);
    return bus_read32_slow(m, p);
}

inline void write32(Machine* m, uint32_t addr, uint32_t v) {
    uint32_t p = addr & ADDR_MASK;
    if (bus_plain(p, 4)) {
        mem_put_be32(m->mem + p, v);
        return;
    }
    bus_write32_slow(m, p, v);
}

inline uint16_t fetch16(Machine* m) {
    uint16_t w = read16(m, m->pc);
    m->pc += 2;
    return w;
}

inline uint32_t fetch32(Machine* m) {
    uint32_t v = read32(m, m->pc);
    m->pc += 4;
    return v;
}
