// Builds op_table: one complete handler per first instruction word.
#include "cpu/operand.h"
#include "cpu/ops.h"
#include "vorlo/cpu.h"

op_handler op_table[65536];

void op_table_fill(uint32_t word, op_handler h) {
    if (op_table[word & 0xFFFF] == op_illegal) op_table[word & 0xFFFF] = h;
}

namespace {

// Stores h at base + n for n = 0 .. count-1 (a register or vector field in the low bits).
void fill_run(uint32_t base, uint32_t count, op_handler h) {
    for (uint32_t n = 0; n < count; n++) op_table_fill(base + n, h);
}

// Stores h at base | x << 9 | y for every register pair x, y.
void fill_pairs(uint32_t base, op_handler h) {
    for (uint32_t x = 0; x < 8; x++) fill_run(base | (x << 9), 8, h);
}

// The single handlers of the data instructions.
void register_data_singles() {
    ops_fill_modes(0x41C0, MS_CONTROL, true, op_lea);
    ops_fill_modes(0x4840, MS_CONTROL, false, op_pea);
    fill_run(0x4880, 8, op_ext_w);
    fill_run(0x48C0, 8, op_ext_l);
    fill_run(0x49C0, 8, op_extb_l);
    fill_run(0x4840, 8, op_swap);
    fill_pairs(0xC140, op_exg_dn_dn);
    fill_pairs(0xC148, op_exg_an_an);
    fill_pairs(0xC188, op_exg_dn_an);
}

}  // namespace

void op_table_build() {
    for (auto& h : op_table) h = op_illegal;
    for (uint32_t w = 0xA000; w <= 0xAFFF; w++) op_table[w] = op_line_a;
    for (uint32_t w = 0xF000; w <= 0xFFFF; w++) op_table[w] = op_line_f;
    op_table_fill(0x4E71, op_nop);
    op_table_fill(0x4E73, op_rte);
    op_table_fill(0x4E74, op_rtd);
    op_table_fill(0x4E75, op_rts);
    op_table_fill(0x4E77, op_rtr);
    ops_register();
    register_data_singles();
    ops_register_control();
    ops_register_bit();
}
