// The single-step trace hook of the fuzz builds: an instruction budget (see step_budget.h).
#include "step_budget.h"

#include <cstring>

#include "vorlo/host.h"
#include "vorlo/memmap.h"

namespace {
uint64_t g_budget = 0;
void budget_step(Machine* m);
uint64_t g_steps = 0;
bool g_spent = false;
}  // namespace

namespace fuzz {

void arm_budget(uint64_t n) {
    g_budget = n;
    g_steps = 0;
    g_spent = false;
    trace_clear();  // no break, no window (the hook runs wherever the PC is), no limit
    trace_switches.log = 1;  // the hook runs before every instruction
    trace_switches.step = budget_step;
}

uint64_t steps_taken() { return g_steps; }
bool budget_spent() { return g_spent; }

}  // namespace fuzz

namespace {

void budget_step(Machine* m) {
    if (++g_steps <= g_budget) return;
    g_spent = true;
    m->fault = fuzz::kBudgetFault;
    // An instruction that takes an exception clears the fault, and code whose every
    // instruction does so would run on to the run loop's own budget. So the instruction
    // about to run becomes JMP $100000, which takes none: the call ends at it with the
    // fault, and at the next PC at the latest, outside the windows. The input's code does
    // not run again: every later call ends at its first instruction.
    uint32_t pc = m->pc;
    if (map_pc_runnable(pc)) {
        static const uint8_t jmp_out[6] = {0x4E, 0xF9, 0x00, 0x10, 0x00, 0x00};
        std::memcpy(m->mem + pc, jmp_out, sizeof jmp_out);
    }
}

}  // namespace
