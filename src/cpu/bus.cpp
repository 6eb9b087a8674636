// Slow paths of the memory bus: the custom window, accesses that touch the CIA
// window byte by byte, and the top of the address space.
#include "cpu/operand.h"
#include "vorlo/bus.h"

// Needs p already masked to 24 bits, as bus_rd does: only 0xFFFFFF is checked below, so a larger p
// would index past the image.
uint16_t bus_read16_slow(Machine* m, uint32_t p) {
    if (bus_in_custom(p)) return custom_read_word(m, p);
    if (bus_touches_cia(p, 2)) return uint16_t((read8(m, p) << 8) | read8(m, p + 1));
    // A word at the last byte would need a byte beyond the image, so it records the fault and
    // reads as all ones.
    if (p == 0xFFFFFF) {
        m->fault = FAULT_TOP;
        return 0xFFFF;
    }
    return uint16_t(mem_be16(m->mem + p));
}

void bus_write16_slow(Machine* m, uint32_t p, uint16_t v) {
    if (bus_in_custom(p)) {
        custom_write_word(m, p, v);
        return;
    }
    if (bus_touches_cia(p, 2)) {
        bus_store_byte_split(m, p, uint8_t(v >> 8));
        bus_store_byte_split(m, p + 1, uint8_t(v));
        return;
    }
    // The store is dropped whole; not even the byte that would fit is written.
    if (p == 0xFFFFFF) {
        m->fault = FAULT_TOP;
        return;
    }
    mem_put_be16(m->mem + p, v);
}

uint32_t bus_read32_slow(Machine* m, uint32_t p) {
    if (bus_in_custom(p)) {
        // Reading hi in its own statement fixes the order, high word first, since the operands of
        // | have none.
        uint32_t hi = custom_read_word(m, p);
        return (hi << 16) | custom_read_word(m, p + 2);
    }
    if (bus_touches_cia(p, 4)) {
        uint32_t v = 0;
        for (uint32_t i = 0; i < 4; i++) v = (v << 8) | read8(m, p + i);
        return v;
    }
    // 0xFFFFFC is the last start whose four bytes fit; from 0xFFFFFD the fourth would fall at
    // 0x1000000.
    if (p > 0xFFFFFC) {
        m->fault = FAULT_TOP;
        return 0xFFFFFFFF;
    }
    return mem_be32(m->mem + p);
}

void bus_write32_slow(Machine* m, uint32_t p, uint32_t v) {
    if (bus_in_custom(p)) {
        custom_write_word(m, p, uint16_t(v >> 16));
        custom_write_word(m, p + 2, uint16_t(v));
        return;
    }
    if (bus_touches_cia(p, 4)) {
        // Highest byte first: 0x11223344 stores 0x11 at p and 0x44 at p + 3.
        for (uint32_t i = 0; i < 4; i++) bus_store_byte_split(m, p + i, uint8_t(v >> (24 - 8 * i)));
        return;
    }
    if (p > 0xFFFFFC) {
        m->fault = FAULT_TOP;
        return;
    }
    mem_put_be32(m->mem + p, v);
}

#ifdef CPU_KEPT
// CPU_KEPT_CALLER's assembly calls these by symbol name with three fixed argument registers, so
// reads also take v and ignore it.
uint32_t vorlo_bus_read8_kept(Machine* m, uint32_t p, uint32_t v) { return bus_read8_any(m, p, v); }
uint32_t vorlo_bus_read16_kept(Machine* m, uint32_t p, uint32_t v) { return bus_read16_any(m, p, v); }
uint32_t vorlo_bus_read32_kept(Machine* m, uint32_t p, uint32_t v) { return bus_read32_any(m, p, v); }
uint32_t vorlo_bus_write8_kept(Machine* m, uint32_t p, uint32_t v) { return bus_write8_any(m, p, v); }
uint32_t vorlo_bus_write16_kept(Machine* m, uint32_t p, uint32_t v) { return bus_write16_any(m, p, v); }
uint32_t vorlo_bus_write32_kept(Machine* m, uint32_t p, uint32_t v) { return bus_write32_any(m, p, v); }
uint32_t vorlo_ea_full_kept(Machine* m, uint32_t base, uint32_t ext) { return ea_full_any(m, base, ext); }
#endif
