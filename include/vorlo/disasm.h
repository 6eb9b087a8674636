// A one-line 68000 instruction lister in Motorola syntax, reading through the bus.
#pragma once

#include <cstdint>

#include "vorlo/machine.h"

// Text of the instruction at addr (out holds 96 bytes); returns its length in bytes.
int disasm_one(Machine* m, uint32_t addr, char* out);
// Lists count instructions from addr on standard output.
void disasm_print(Machine* m, uint32_t addr, uint32_t count);
void da_emit(char* out, const char* mnemonic, const char* op1, const char* op2);
void da_ea(Machine* m, uint32_t* cursor, int mode, int reg, int size, char* out);
void da_index(Machine* m, uint32_t* cursor, const char* base, char* out);
