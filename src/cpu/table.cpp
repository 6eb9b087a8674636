// Builds op_table: one complete handler per first instruction word.
#include "vorlo/cpu.h"

op_handler op_table[65536];

void op_table_build() {
    for (auto& h : op_table) h = op_illegal;
    for (uint32_t w = 0xA000; w <= 0xAFFF; w++) op_table[w] = op_line_a;
    for (uint32_t w = 0xF000; w <= 0xFFFF; w++) op_table[w] = op_line_f;
}
