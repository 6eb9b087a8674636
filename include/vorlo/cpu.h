// The 68000 core: opcode table, single step, reset and exception entry, and the
// shared flag and addressing routines that the instruction handlers use.
#pragma once

#include <cstdint>

#include "vorlo/bus.h"
#include "vorlo/machine.h"

// Status register bits.
inline constexpr uint16_t SR_C = 0x01, SR_V = 0x02, SR_Z = 0x04, SR_N = 0x08, SR_X = 0x10;
inline constexpr uint16_t SR_S = 0x2000;
inline constexpr uint16_t SR_MASK = 0xF71F;  // bits kept by a whole-SR write

// Sign-extends the low S bytes of v to 32 bits.
template <int S>
constexpr uint32_t sext(uint32_t v) {
    if constexpr (S == 1) return uint32_t(int32_t(int8_t(v)));
    else if constexpr (S == 2) return uint32_t(int32_t(int16_t(v)));
    else return v;
}

using op_handler = void (*)(Machine*, uint16_t);
extern op_handler op_table[65536];

// Fills op_table and the threaded forms the first time it is called; later calls do nothing.
void op_table_build();
// The specialised data families, MOVEQ and the single data handlers (LEA, PEA, EXT, SWAP, EXG).
void ops_register();
// Sets op_table[word] to h when the entry is still op_illegal (each table-building
// step fills only what the earlier steps left empty).
void op_table_fill(uint32_t word, op_handler h);

void step(Machine* m);
void cpu_reset(Machine* m);
void exception(Machine* m, int vector);
// Writes the whole SR (masked with 0xF71F), exchanging the stack pointers when S changes.
void cpu_set_sr(Machine* m, uint16_t v);

void op_illegal(Machine* m, uint16_t op);
void op_line_f(Machine* m, uint16_t op);
// 0xAxxx words: the Machine's line_a gateway, or the line-A exception when none is installed.
void op_line_a(Machine* m, uint16_t op);

// Condition codes.
void set_add_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t sum);
void set_add_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t sum);
void set_sub_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t diff);
void set_sub_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t diff);
void set_cmp_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t diff);
void set_cmp_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t diff);
int test_cc(Machine* m, int cc);

// Effective addresses.
uint32_t ea_an_idx(Machine* m, int reg);
uint32_t ea_pc_idx(Machine* m);
uint32_t ea_full(Machine* m, uint32_t base, uint16_t ext);
uint16_t ea_load_w(Machine* m, uint16_t op);
uint32_t ea_addr_control(Machine* m, uint16_t op);

// Single handlers of the data instructions.
void op_moveq(Machine* m, uint16_t op);
void op_ext_w(Machine* m, uint16_t op);
void op_ext_l(Machine* m, uint16_t op);
void op_extb_l(Machine* m, uint16_t op);
void op_swap(Machine* m, uint16_t op);
void op_exg_dn_dn(Machine* m, uint16_t op);
void op_exg_an_an(Machine* m, uint16_t op);
void op_exg_dn_an(Machine* m, uint16_t op);
void op_lea(Machine* m, uint16_t op);
void op_pea(Machine* m, uint16_t op);
