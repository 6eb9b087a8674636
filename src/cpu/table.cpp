// Builds op_table: one complete handler per first instruction word.
#include "cpu/operand.h"
#include "cpu/ops.h"
#include "vorlo/cpu.h"

op_handler op_table[65536];

void op_table_fill(uint32_t word, op_handler h) {
    if (op_table[word & 0xFFFF] == op_illegal) op_table[word & 0xFFFF] = h;
}

namespace {

constexpr uint32_t mode_bit(int mode) { return 1u << mode; }

// Stores h at base | ea for every mode in `set` (and, with `with_reg`, every value
// of the register field in bits 11-9).
void fill_modes(uint16_t base, uint32_t set, bool with_reg, op_handler h) {
    for (int mode = 0; mode < M_COUNT; mode++) {
        if (!(set & mode_bit(mode))) continue;
        for (int hi = 0; hi < (with_reg ? 8 : 1); hi++)
            for (int r = 0; r < ea_regs(mode); r++)
                op_table_fill(uint32_t(base | (hi << 9) | ea_bits(mode, r)), h);
    }
}

// Stores h at base | n for n = 0 .. count-1 (low register or vector fields).
void fill_run(uint32_t base, uint32_t count, op_handler h) {
    for (uint32_t n = 0; n < count; n++) op_table_fill(base + n, h);
}

// Stores h at base | x << 9 | y for the register pair forms (x, y = 0 .. 7).
void fill_pairs(uint32_t base, op_handler h) {
    for (uint32_t x = 0; x < 8; x++) fill_run(base | (x << 9), 8, h);
}

void register_singles() {
    fill_modes(0x41C0, MS_CONTROL, true, op_lea);
    fill_modes(0x4840, MS_CONTROL, false, op_pea);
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
    ops_register();
    register_singles();
}
