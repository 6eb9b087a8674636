// The single-step trace hook of the fuzz builds: an instruction budget (see step_budget.h).
#include "step_budget.h"

#include "vorlo/os.h"

namespace {
uint64_t g_budget = 0;
uint64_t g_steps = 0;
bool g_spent = false;
}  // namespace

namespace fuzz {

void arm_budget(uint64_t n) {
    g_budget = n;
    g_steps = 0;
    g_spent = false;
    trace_clear();  // no break, no window (the hook runs wherever the PC is), no limit
    trace_log = 1;  // the hook runs before every instruction
}

uint64_t steps_taken() { return g_steps; }
bool budget_spent() { return g_spent; }

}  // namespace fuzz

void trace_print_step(Machine* m) {
    if (++g_steps > g_budget) {
        g_spent = true;
        m->fault = fuzz::kBudgetFault;
    }
}
