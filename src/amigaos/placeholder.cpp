// Placeholder gateway until the operating-system emulation is built.
#include "vorlo/cpu.h"

void op_line_a(Machine*, uint16_t) {}
