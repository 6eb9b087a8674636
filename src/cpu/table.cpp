// Builds op_table: one complete handler per first instruction word.
#include <mutex>

#include "cpu/operand.h"
#include "cpu/ops.h"
#include "cpu/thread.h"
#include "vorlo/cpu.h"

op_handler op_table[65536];
OpThread op_thread_table[65536];

void op_table_fill(uint32_t word, op_handler h) {
    if (op_table[word & 0xFFFF] == op_illegal) op_table[word & 0xFFFF] = h;
}

void op_table_fill_threaded(uint32_t word, op_handler h, op_threaded t) {
    if (op_table[word & 0xFFFF] != op_illegal) return;
    op_table[word & 0xFFFF] = h;
    op_thread_table[word & 0xFFFF].run = t;
}

void op_thread_specialise(uint32_t word, op_handler h, op_threaded t) {
    if (op_table[word & 0xFFFF] == h) op_thread_table[word & 0xFFFF].run = t;
}

namespace {

// The handler of the words that have no threaded form of their own: it calls the
// word's handler through op_table.
void op_through_table(Machine* m, uint16_t op) { op_table[op](m, op); }

}  // namespace

namespace {

void op_table_fill_all() {
    for (auto& h : op_table) h = op_illegal;
    for (auto& t : op_thread_table) t.run = nullptr;
    for (uint32_t w = 0xA000; w <= 0xAFFF; w++) op_table[w] = op_line_a;
    for (uint32_t w = 0xF000; w <= 0xFFFF; w++) op_table[w] = op_line_f;
    ops_register();
    ops_register_control();
    ops_register_bit();
    for (auto& t : op_thread_table)
        if (t.run == nullptr) t.run = &run_threaded<op_through_table>;
}

}  // namespace

// The tables are shared by every Machine and never change once filled, so the first
// call fills them (thread-safely) and later calls return at once.
void op_table_build() {
    static std::once_flag built;
    std::call_once(built, op_table_fill_all);
}
