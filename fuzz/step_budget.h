// An instruction budget for the fuzz builds, smaller than the run loop's own, so that
// runaway code costs milliseconds per input instead of many seconds under the sanitizers.
//
// The run loop calls the single-step hook (trace_switches.step) before every instruction while
// trace_switches.log is set. arm_budget installs the budget's own hook there: it counts the steps and, once the budget is spent, raises a bus fault code
// that no real access produces. The run loop then ends the call as a fault, exactly as it
// would end it at its own budget, and every later call of the same input ends at its first
// instruction. So that an exception (which clears the fault) cannot carry the run on, the
// instruction at the PC where the budget ran out is replaced by a jump out of the windows.
// Nothing in the program's own code changes.
#pragma once

#include <cstdint>

namespace fuzz {

inline constexpr uint8_t kBudgetFault = 0xBD;

// Arms the hook: at most n instructions from now on, across all calls, until re-armed.
void arm_budget(uint64_t n);
// Instructions run since the last arm_budget.
uint64_t steps_taken();
// True when the budget ran out since the last arm_budget.
bool budget_spent();

}  // namespace fuzz
