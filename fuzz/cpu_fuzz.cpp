// Arbitrary 68000 code: the input is placed at the playback load base and called as a
// player routine. Every run has to end at the return sentinel, at a bus fault, at a PC
// outside the code windows or at the instruction budget (the fuzz budget of
// step_budget.h; the run loop's own budget is far beyond what a fuzz run can afford).
#include <cstdlib>

#include "fuzz_support.h"
#include "step_budget.h"
#include "vorlo/bus.h"
#include "vorlo/memmap.h"

namespace {
constexpr uint64_t kBudget = 30000;
constexpr size_t kMaxCode = 0x10000;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxCode) return 0;
    Machine* m = fuzz::machine();
    fuzz::reset_machine(m);
    std::memcpy(m->mem + MAP_LOAD_PLAY, data, size);
    // An ILLEGAL word after the code: falling off its end takes the exception at once
    // instead of sliding through the rest of the zero-filled window.
    write16(m, MAP_LOAD_PLAY + uint32_t((size + 1) & ~size_t(1)), 0x4AFC);

    fuzz::arm_budget(kBudget);
    uint32_t r = deli_call(m, MAP_LOAD_PLAY);
    bool at_sentinel = m->pc == MAP_SENTINEL;
    bool failed = r == 0xFFFFFFFFu && (m->fault != 0 || fuzz::budget_spent());
    bool left = r == 0xFFFFFFFEu && !map_pc_runnable(m->pc);
    if (!at_sentinel && !failed && !left) std::abort();
    if (fuzz::steps_taken() > kBudget + 1) std::abort();  // the run stopped at the budget
    return 0;
}
