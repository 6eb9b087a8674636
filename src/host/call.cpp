// Routine calls: the host runs player code like a subroutine whose return address
// is a sentinel, one instruction at a time, under an instruction budget, stopping
// at a bus fault or at a PC outside the windows where player code can live. The
// single-step trace hooks sit in the same loop. The engine's calls also keep each
// routine's failures, so that a player whose code keeps running away is stopped
// after a few calls instead of costing a full budget at every one.
#include <cstdio>

#include "cpu/thread.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/host.h"
#include "vorlo/memmap.h"

TraceSwitches trace_switches{};

void trace_clear() { trace_switches = TraceSwitches{}; }

namespace {

constexpr uint32_t RUN_BUDGET = 50000000;
static_assert(RUN_BUDGET % RUN_STRETCH == 0, "a threaded stretch must end at the budget");
constexpr uint32_t RING_SIZE = RUN_RING_SIZE;
constexpr uint32_t RESULT_FAILED = 0xFFFFFFFF;
constexpr uint32_t RESULT_OUT_OF_RANGE = 0xFFFFFFFE;
constexpr uint16_t CALL_SR = 0x2000;  // supervisor, interrupt mask 0, flags clear

void set_call_frame(Machine* m, uint32_t pc) {
    m->a[5] = MAP_HOST_AREA;
    m->a[6] = MAP_EXEC_BASE;
    m->a[7] = MAP_STACK_TOP;
    write32(m, MAP_STACK_TOP, MAP_SENTINEL);
    m->pc = pc;
    m->sr = CALL_SR;
    m->fault = 0;
}

void report_out_of_range(Machine* m, uint32_t routine, uint32_t i, const uint32_t* ring, uint32_t r) {
    std::fprintf(stderr, "deli_call: PC=%08x out of range (routine=%08x i=%u)\n", m->pc, routine, i);
    std::fputs("  recent PCs:", stderr);
    uint32_t printed = 0;
    for (uint32_t k = 0; k < RING_SIZE; k++) {
        uint32_t pc = ring[(r + k) % RING_SIZE];
        if (pc == 0) continue;
        if (printed % 8 == 0) std::fputs("\n    ", stderr);
        std::fprintf(stderr, " %08x", pc);
        printed++;
    }
    std::fputs("\n", stderr);
    const uint32_t* d = m->d;
    const uint32_t* a = m->a;
    std::fprintf(stderr, "  D0..D7: %08x %08x %08x %08x %08x %08x %08x %08x\n", d[0], d[1], d[2], d[3],
                 d[4], d[5], d[6], d[7]);
    std::fprintf(stderr, "  A0..A7: %08x %08x %08x %08x %08x %08x %08x %08x SR=%04x\n", a[0], a[1], a[2],
                 a[3], a[4], a[5], a[6], a[7], m->sr);
}

// Records how the run ends and tells whether to print its report: always, except in a
// guarded call of a routine whose last reported failure was this same one (same end, same
// PC; where a budget runs out says nothing new, so that end is one failure whatever the PC).
bool report_wanted(Machine* m, uint8_t end, uint32_t pc) {
    m->run_end = end;
    if (m->run_slot == 0) return true;
    RoutineStreak& s = m->streaks[m->run_slot - 1];
    if (s.reported_end == end && s.reported_pc == pc) return false;
    s.reported_end = end;
    s.reported_pc = pc;
    return true;
}

// One flag per 4 KiB page of the 24-bit space: set where player code may run. The
// windows start and end on page boundaries, so the page of a PC below 0x01000000
// decides as the window test itself does; a PC with bits above 23 set lies in no
// window.
constexpr uint32_t PAGE_SHIFT = RUN_PAGE_SHIFT;
constexpr uint32_t PAGE_COUNT = 1u << (24 - PAGE_SHIFT);

struct RunPages {
    bool ok[PAGE_COUNT];
};

constexpr RunPages run_pages = [] {
    RunPages t{};
    for (uint32_t page = 0; page < PAGE_COUNT; page++) {
        uint32_t lo = page << PAGE_SHIFT, hi = lo | ((1u << PAGE_SHIFT) - 1);
        t.ok[page] = map_pc_runnable(lo);
        if (map_pc_runnable(hi) != t.ok[page]) throw "a run window does not end on a page boundary";
    }
    return t;
}();

static_assert(!map_pc_runnable(MAP_SENTINEL), "the sentinel must lie outside the run windows");
// The runnable windows are plain memory: the opcode fetch needs no bus routing.
static_assert(!map_pc_runnable(CUSTOM_LO) && !map_pc_runnable(CUSTOM_HI) && !map_pc_runnable(CIA_LO) &&
                  !map_pc_runnable(CIA_HI) && !map_pc_runnable(ADDR_MASK),
              "a run window reaches a register window or the top of the space");

inline bool pc_runnable(uint32_t pc) {
    uint32_t page = pc >> PAGE_SHIFT;
    return page < PAGE_COUNT && run_pages.ok[page];
}

// The loop of deli_run_loop. Traced is false when neither a break address nor step
// logging is set (the trace switches are set before a run and stay as they are
// during it): the break and log tests then drop out, and because the sentinel lies
// outside the windows its test joins the window test's failure path.
template <bool Traced>
uint32_t run_loop(Machine* m, uint32_t routine) {
    RunStretch s{};
    uint32_t* ring = s.ring;
    uint32_t i = 0;       // instructions run; the ring's next slot is i mod 256
    uint32_t page = ~0u;  // the runnable page of the last PC (none at the start)
    for (;;) {
        uint32_t pc = m->pc;
        if constexpr (Traced) {
            if (pc == MAP_SENTINEL) return m->d[0];
            if (trace_switches.break_pc != 0 && pc == trace_switches.break_pc) {
                trace_switches.break_hit = 1;
                std::fprintf(stderr, "trace-pc: break at %08x (routine=%08x i=%u)\n", pc, routine, i);
                if (trace_switches.step) trace_switches.step(m);
                return m->d[0];
            }
            if (trace_switches.log != 0 && (trace_switches.hi == 0 || (trace_switches.lo <= pc && pc < trace_switches.hi)) &&
                (trace_switches.log_max == 0 || trace_switches.logged < trace_switches.log_max)) {
                if (trace_switches.step) trace_switches.step(m);
                trace_switches.logged++;
            }
        }
        if ((pc >> PAGE_SHIFT) != page) {
            if (!pc_runnable(pc)) [[unlikely]] {
                if (!Traced && pc == MAP_SENTINEL) return m->d[0];
                if (report_wanted(m, RUN_END_OUT_OF_RANGE, pc))
                    report_out_of_range(m, routine, i, ring, i % RING_SIZE);
                return RESULT_OUT_OF_RANGE;
            }
            page = pc >> PAGE_SHIFT;
        }
        ring[i % RING_SIZE] = pc;
        uint16_t op = uint16_t(mem_be16(m->mem + pc));
        m->pc = pc + 2;
        if constexpr (Traced) {
            op_table[op](m, op);
            ++i;
        } else {
            // A threaded stretch from here up to the first instruction that may
            // branch past the next multiple of RUN_STRETCH instructions, the end of
            // the page or a fault, whichever comes first.
            s.page = page;
            s.page_end = (page + 1) << PAGE_SHIFT;
            s.limit = (i / RUN_STRETCH + 1) * RUN_STRETCH;
            i = run_stretch(m, op, &s, i);
        }
        if ((m->fault != 0) | (i >= RUN_BUDGET)) [[unlikely]] {
            if (m->fault != 0) {
                if (report_wanted(m, RUN_END_FAULT, m->pc))
                    std::fprintf(stderr, "deli_call: fault %u at PC=%08x (routine=%08x)\n",
                                 unsigned(m->fault), m->pc, routine);
                return RESULT_FAILED;
            }
            if (report_wanted(m, RUN_END_BUDGET, 0))
                std::fprintf(stderr, "deli_call: cycle budget exhausted (routine=%08x last PC=%08x)\n",
                             routine, m->pc);
            return RESULT_FAILED;
        }
    }
}

}  // namespace

uint32_t deli_run_loop(Machine* m, uint32_t routine) {
    m->run_end = RUN_END_RETURNED;
    if (trace_switches.break_pc != 0 || trace_switches.log != 0) return run_loop<true>(m, routine);
    return run_loop<false>(m, routine);
}

uint32_t deli_call(Machine* m, uint32_t routine) {
    set_call_frame(m, routine);
    return deli_run_loop(m, routine);
}

namespace {

uint32_t run_handler(Machine* m, uint32_t intr, uint32_t code) {
    m->a[0] = MAP_CUSTOM_BASE;
    m->a[1] = read32(m, intr + IS_DATA);
    set_call_frame(m, code);
    return deli_run_loop(m, code);
}

constexpr uint32_t STREAK_SLOTS = sizeof(Machine::streaks) / sizeof(RoutineStreak);

// The streak slot of a repeating routine, 1-based: its own, else a free one, else one
// whose routine is not failing now (its record is dropped), else the last.
uint8_t streak_slot(Machine* m, uint32_t routine) {
    uint32_t spare = STREAK_SLOTS;
    for (uint32_t k = 0; k < STREAK_SLOTS; k++) {
        uint32_t r = m->streaks[k].routine;
        if (r == routine) return uint8_t(k + 1);
        if (spare == STREAK_SLOTS && (r == 0 || m->streaks[k].failures == 0)) spare = k;
    }
    if (spare == STREAK_SLOTS) spare = STREAK_SLOTS - 1;
    m->streaks[spare] = RoutineStreak{};
    m->streaks[spare].routine = routine;
    return uint8_t(spare + 1);
}

// Counts the run that just ended against its routine and stops the player when the
// failures of a one-shot routine (one) or of a repeating one (PLAYER_FAIL_LIMIT in a
// row) are reached.
void settle_run(Machine* m, uint32_t routine, const char* name, uint8_t slot) {
    m->run_slot = 0;
    uint32_t* failures = slot ? &m->streaks[slot - 1].failures : nullptr;
    if (m->run_end == RUN_END_RETURNED) {
        if (failures) *failures = 0;
        return;
    }
    if (!failures) {
        m->player_failed = 1;
        std::fprintf(stderr, "deli_call: %s at %08x failed; the player is stopped\n", name, routine);
        return;
    }
    if (++*failures < PLAYER_FAIL_LIMIT) return;
    m->player_failed = 1;
    std::fprintf(stderr, "deli_call: %s at %08x failed %u calls in a row; the player is stopped\n", name,
                 routine, unsigned(*failures));
}

}  // namespace

uint32_t deli_run_handler(Machine* m, uint32_t intr) {
    uint32_t code = read32(m, intr + IS_CODE);
    if (code == 0) return 0;
    return run_handler(m, intr, code);
}

uint32_t deli_player_call(Machine* m, uint32_t routine, const char* name, bool repeating) {
    if (m->player_failed) return RESULT_FAILED;
    uint8_t slot = repeating ? streak_slot(m, routine) : 0;
    m->run_slot = slot;
    uint32_t r = deli_call(m, routine);
    settle_run(m, routine, name, slot);
    return r;
}

uint32_t deli_player_handler(Machine* m, uint32_t intr, const char* name) {
    if (m->player_failed) return RESULT_FAILED;
    uint32_t code = read32(m, intr + IS_CODE);
    if (code == 0) return 0;
    uint8_t slot = streak_slot(m, code);
    m->run_slot = slot;
    uint32_t r = run_handler(m, intr, code);
    settle_run(m, code, name, slot);
    return r;
}

void deli_player_reset(Machine* m) {
    m->player_failed = 0;
    m->run_slot = 0;
    for (RoutineStreak& s : m->streaks) s = RoutineStreak{};
}
