// The player host (src/host): the host area and its functions, the tag list, routine
// calls and the run loop with its trace switches, and module placement.
#pragma once

#include <cstdint>

#include "vorlo/machine.h"

// --- player host area ----------------------------------------------------------------
// Calls of the negative host slots, per thread: a song's length is found on a machine of
// its own in a thread beside playback.
extern thread_local uint32_t deli_neg_calls[512];
void deli_init(Machine* m);
// The host area's quiet word: 1 while the host fast-forwards and needs no sound, else 0.
void deli_set_quiet(Machine* m, bool quiet);
void deli_install_fptr_stub(Machine* m, uint32_t offset, uint32_t i);
const char* deli_neg_name(int offset);
void deli_str_append(Machine* m, uint32_t dst, uint32_t src);
// Group 4 (positive slot fn) and group 5 (negative slot chosen by pc) of the gateway;
// they leave their result in D0, the gateway sets the condition codes from it.
// The host's line-A gateway, installed by deli_init: the host area's functions (groups 4 and
// 5), every other group through the OS gateway.
void host_line_a(Machine* m, uint16_t op);
void deli_pos_dispatch(Machine* m, unsigned fn);
void deli_neg_dispatch(Machine* m);

// --- tags ----------------------------------------------------------------------------
int deli_scan_tags(Machine* m, uint32_t entry);
const char* deli_tag_name(uint32_t id);

// --- routine calls and the run loop --------------------------------------------------
uint32_t deli_call(Machine* m, uint32_t routine);
uint32_t deli_run_handler(Machine* m, uint32_t intr);
uint32_t deli_run_loop(Machine* m, uint32_t routine);
// How a run ended (Machine::run_end): D0 of a routine that returned can be any value,
// 0xFFFFFFFF included, so the end is kept apart from the result.
inline constexpr uint8_t RUN_END_RETURNED = 0;
inline constexpr uint8_t RUN_END_FAULT = 1;
inline constexpr uint8_t RUN_END_BUDGET = 2;
inline constexpr uint8_t RUN_END_OUT_OF_RANGE = 3;
// Failed calls in a row after which a repeating routine (the Interrupt routine, an
// interrupt handler) stops the player.
inline constexpr uint32_t PLAYER_FAIL_LIMIT = 3;
// The engine's calls of the player's routines. They run as deli_call and deli_run_handler
// do, but keep each routine's failures: a one-shot routine (load, start and stop) that
// fails, or a repeating one that fails PLAYER_FAIL_LIMIT times in a row, sets
// player_failed with one line naming the routine and its address; from then on nothing of
// the player runs and the calls return 0xFFFFFFFF. The same failure of the same routine is
// reported once, not at every call. `name` names the routine in that line.
uint32_t deli_player_call(Machine* m, uint32_t routine, const char* name, bool repeating);
uint32_t deli_player_handler(Machine* m, uint32_t intr, const char* name);
// Forgets the failures and lets the player run again (at reset).
void deli_player_reset(Machine* m);
// Break and step-log switches of the run loop, set by the trace commands (and the fuzz
// build's instruction budget) before a run, never during one.
struct TraceSwitches {
    uint32_t break_pc;       // the run stops when the PC reaches it (0: no break)
    int32_t break_hit;       // set when it did
    int32_t log;             // step is called before each instruction in [lo, hi) (hi 0: anywhere)
    uint32_t lo, hi;
    uint64_t log_max;        // at most this many steps logged (0: no limit)
    uint64_t logged;         // steps logged so far
    void (*step)(Machine* m);  // the step logger; none: the steps are only counted
};
extern TraceSwitches trace_switches;
// Switches the break and the step log off and clears their counts.
void trace_clear();
// --- module and companion placement --------------------------------------------------
uint32_t mod_install(Machine* m, const uint8_t* buf, uint32_t len);
void deli_set_module(Machine* m, uint32_t addr, uint32_t len);
void deli_set_module_path(Machine* m, const char* path);
void deli_load_companion(Machine* m);
