// The out-of-line flag helpers and branch-condition test of cpu.h.
#include "cpu/alu.h"

// The byte and word flag helpers are the templates every ADD, SUB and CMP handler runs;
// the sum or difference the caller passes is the one these compute from a and b.
void set_add_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_add<1>(m, a, b); }
void set_add_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_add<2>(m, a, b); }
void set_sub_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_sub<1>(m, a, b); }
void set_sub_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_sub<2>(m, a, b); }
void set_cmp_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_cmp<1>(m, a, b); }
void set_cmp_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_cmp<2>(m, a, b); }

int test_cc(Machine* m, int cc) { return cc_holds(m, cc) ? 1 : 0; }
