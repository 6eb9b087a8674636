// Threaded dispatch for the player run loop. Each op_table handler H can have a
// threaded form run_threaded<H>: it runs H, then does the run loop's per-instruction
// work for the next instruction itself (fault and budget test, ring entry, opcode
// fetch) and jumps straight to that instruction's threaded form. The chain goes
// back to the loop whenever anything needs the loop's full attention: a fault, the
// end of a stretch, or a PC that left the page of the stretch (the loop then does
// the window and sentinel tests). A stretch ends at the first instruction that may
// move the PC elsewhere once the instruction count has reached the stretch's limit,
// the next multiple of RUN_STRETCH (the budget is one), so even where the compiler
// makes real calls of the jumps (unoptimised or instrumented builds) the chain is at
// most RUN_STRETCH calls deep plus the straight run of a page. The threaded forms are
// flattened: H and the inline helpers it uses are compiled into the form itself.
//
// Straight forms (run_threaded<H, RUN_STRAIGHT>) are those of handlers that only ever move
// the PC past their own words: moves, arithmetic and logic, shifts, LEA and the
// like, which raise no exception. Straight-line code cannot loop, so they leave the
// count test to the forms that can branch, and the PC after them, which only grew,
// only needs the test against the end of the page. Those that touch nothing but
// registers and their own words (RUN_REGISTER) cannot fault and skip that
// test as well; those of a single word (RUN_BARE) leave the PC to the form.
//
// A few generic handlers have threaded forms specialised for a subset of their
// words (op_thread_specialise): LEA, PEA, JMP and JSR per addressing mode, Bcc and
// DBcc per condition, ADDX and SUBX of two data registers. op_table keeps the
// generic handler; both give the same result, which the conformance test checks by
// running every vector through both.
#pragma once

#include <cstdint>

#include "cpu/alu.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"

#if defined(__GNUC__)
#define RUN_FLATTEN [[gnu::flatten]]
#else
#define RUN_FLATTEN
#endif

// On 64-bit Windows the threaded forms use the System V calling convention: its six
// argument registers carry all of their arguments (the Windows convention has four).
#if defined(_WIN32) && defined(__x86_64__) && defined(__GNUC__)
#define RUN_ABI __attribute__((sysv_abi))
#else
#define RUN_ABI
#endif

// Keeps identical tails of a function apart: GCC would otherwise merge the two
// outcomes of a branch form into one jump.
#if defined(__GNUC__) && !defined(__clang__)
#define RUN_SEPARATE_TAILS [[gnu::optimize("no-crossjumping", "no-tree-tail-merge")]]
#else
#define RUN_SEPARATE_TAILS
#endif

inline constexpr uint32_t RUN_RING_SIZE = 256;
inline constexpr uint32_t RUN_STRETCH = 128;  // a stretch ends past a multiple of this
inline constexpr uint32_t RUN_PAGE_SHIFT = 12;

// The run loop's state that the threaded handlers share with it. All zero, it lets
// every form return after its one instruction.
struct RunStretch {
    uint32_t page;                 // pc >> RUN_PAGE_SHIFT of the page the loop has checked
    uint32_t page_end;             // the address after that page
    uint32_t limit;                // the count at which the next branching form returns
    uint32_t ring[RUN_RING_SIZE];  // the PCs of the latest instructions, by count mod the size
};

// Runs the instruction whose opcode word op has been fetched, counted as
// instruction i, and the following ones of the stretch; returns the number of
// instructions run in all. pc is the address after the opcode word (its own address
// is in the ring already); the form stores it to the Machine before the handler
// runs. The table of threaded forms travels along as an argument, so that the jump
// to the next form needs no address computation of its own; the PC travels in a
// register, so that a handler that leaves memory alone hands it on without a round
// trip through the Machine record.
struct OpThread;
typedef uint32_t(RUN_ABI* op_threaded)(Machine*, uint32_t, RunStretch*, uint32_t, const OpThread*,
                                       uint32_t);
struct OpThread {
    op_threaded run;
};
extern OpThread op_thread_table[65536];

// Runs a stretch from the fetched instruction op (m->pc already past it), counted
// as instruction i.
inline uint32_t run_stretch(Machine* m, uint16_t op, RunStretch* s, uint32_t i) {
    return op_thread_table[op].run(m, op, s, i, op_thread_table, m->pc);
}

// What a form's handler may do: anything (move the PC anywhere, raise an
// exception), only move the PC past its own words, or that and touch nothing but
// registers.
enum RunKind { RUN_ANY, RUN_STRAIGHT, RUN_REGISTER, RUN_BARE };

// The per-instruction work between two threaded handlers, after a handler of kind K
// (a bare one has left the PC as it came, in pc).
template <int K>
CPU_INLINE uint32_t run_next_after(Machine* m, RunStretch* s, uint32_t i, const OpThread* t, uint32_t pc) {
    ++i;
    if constexpr (K == RUN_ANY || K == RUN_STRAIGHT) {
        if (m->fault != 0) [[unlikely]]
            return i;
    }
    if constexpr (K == RUN_ANY) {
        if (i >= s->limit) [[unlikely]]
            return i;
    }
    if constexpr (K != RUN_BARE) pc = m->pc;
    if constexpr (K == RUN_ANY) {
        if ((pc >> RUN_PAGE_SHIFT) != s->page) [[unlikely]]
            return i;
    } else {
        if (pc >= s->page_end) [[unlikely]] {
            if constexpr (K == RUN_BARE) m->pc = pc;
            return i;
        }
    }
    s->ring[i % RUN_RING_SIZE] = pc;
    uint32_t op = mem_be16(m->mem + pc);
    return t[op].run(m, op, s, i, t, pc + 2);
}

CPU_INLINE uint32_t run_next(Machine* m, RunStretch* s, uint32_t i, const OpThread* t) {
    return run_next_after<RUN_ANY>(m, s, i, t, 0);
}

// A bare handler (RUN_BARE) neither reads nor writes the PC: the form hands it on in
// its register and stores it only when the chain goes back to the loop.
template <op_handler H, int K = RUN_ANY>
RUN_FLATTEN RUN_ABI uint32_t run_threaded(Machine* m, uint32_t op, RunStretch* s, uint32_t i,
                                          const OpThread* t, uint32_t pc) {
    if constexpr (K != RUN_BARE) m->pc = pc;
    H(m, uint16_t(op));
    return run_next_after<K>(m, s, i, t, pc);
}

// The threaded form of a conditional branch B, which returns true when it branched:
// the host's own conditional branch follows the emulated one, so that each outcome
// continues with a jump of its own to the next instruction's form. The host then
// predicts a loop's branch and the instruction after either outcome well, where a
// PC selected without a branch would make every next jump wait for the condition
// codes.
using op_branch = bool (*)(Machine*, uint16_t);
template <op_branch B>
RUN_FLATTEN RUN_SEPARATE_TAILS RUN_ABI uint32_t run_threaded_branch(Machine* m, uint32_t op, RunStretch* s,
                                                                    uint32_t i, const OpThread* t, uint32_t pc) {
    m->pc = pc;
    if (B(m, uint16_t(op))) return run_next(m, s, i, t);
    return run_next(m, s, i, t);
}

// Replaces the threaded form of a word whose handler is h by t: t is a form of h
// specialised for a subset of h's words (a condition or a mode fixed at compile
// time) with the same effect on the machine. Words with another handler are left.
void op_thread_specialise(uint32_t word, op_handler h, op_threaded t);
template <op_handler H, op_handler Special>
void op_thread_specialise(uint32_t word) {
    op_thread_specialise(word, H, &run_threaded<Special>);
}

// Like op_table_fill, and stores the threaded form of h with it.
void op_table_fill_threaded(uint32_t word, op_handler h, op_threaded t);
template <op_handler H>
void op_table_fill_threaded(uint32_t word) {
    op_table_fill_threaded(word, H, &run_threaded<H>);
}
// Like op_table_fill_threaded for a handler whose threaded form is straight, and for
// one that is straight and touches only registers.
template <op_handler H>
void op_table_fill_straight(uint32_t word) {
    op_table_fill_threaded(word, H, &run_threaded<H, RUN_STRAIGHT>);
}
template <op_handler H>
void op_table_fill_register(uint32_t word) {
    op_table_fill_threaded(word, H, &run_threaded<H, RUN_REGISTER>);
}
// And for one that touches only registers and has no words after its opcode word.
template <op_handler H>
void op_table_fill_bare(uint32_t word) {
    op_table_fill_threaded(word, H, &run_threaded<H, RUN_BARE>);
}
