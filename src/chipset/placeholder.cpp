// Placeholder register file until the chipset is built: reads 0, writes ignored.
#include "vorlo/bus.h"

uint16_t custom_read_word(Machine*, uint32_t) { return 0; }
void custom_write_word(Machine*, uint32_t, uint16_t) {}
uint8_t cia_read(Machine*, uint32_t) { return 0; }
void cia_write(Machine*, uint32_t, uint8_t) {}
