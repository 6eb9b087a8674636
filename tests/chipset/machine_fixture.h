// A freshly allocated, zero-filled Machine for chipset tests.
#pragma once

#include <memory>

#include "vorlo/chipset.h"
#include "support/machine_ptr.h"


inline MachinePtr new_machine() {
    MachinePtr m(machine_alloc());
    custom_paula_init(m.get());
    cia_init(m.get());
    return m;
}

// Writes a segment of bytes into chip memory.
inline void put_bytes(Machine* m, uint32_t addr, const uint8_t* b, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) m->mem[addr + i] = b[i];
}

// Programs channel x through the registers (location, length in words, period, volume).
inline void program_channel(Machine* m, int x, uint32_t lc, uint16_t len_words, uint16_t per,
                            uint16_t vol) {
    uint32_t base = 0xDFF0A0 + 0x10u * uint32_t(x);
    write32(m, base, lc);
    write16(m, base + 4, len_words);
    write16(m, base + 6, per);
    write16(m, base + 8, vol);
}

inline void dma_on(Machine* m, int x) { write16(m, 0xDFF096, uint16_t(0x8200 | (1u << x))); }
