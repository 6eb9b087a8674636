/*
 * Runs small 68000 routines through the host's call functions and checks the returned D0, the
 * registers left behind and the exact text of the failure reports. The fixture loads a program
 * whose jump table gives the routine addresses, and its call helper captures stdout and stderr
 * around deli_call. Later tests write opcodes straight into memory and enter deli_run_loop
 * themselves, or go through the guarded player calls, which add failure counting on top. Two
 * results mark a failed run: 0xFFFFFFFF for a spent budget or a fault, 0xFFFFFFFE for a PC outside
 * the code windows. The trace switches are global, so they are cleared around each fixture test.
 */
#include <gtest/gtest.h>

#include <regex>

#include "support/machine_fixture.h"
#include "vorlo/host.h"
#include "vorlo/tools.h"

namespace {

// Routines of players/tests/run_loop.S, 4 bytes apart.
enum Routine : uint32_t {
    // The values are byte offsets into the table at the program's start. A BRA.W takes 4 bytes,
    // which gives the spacing; a new routine needs its slot at the same offset in the assembly
    // source.
    JUST_RTS = 0,
    MOVEQ_5 = 4,
    FOREVER = 8,
    THREE_THEN_OUT = 12,
    LOOP_THEN_OUT = 16,
    BUS_FAULT = 20,
    ILLEGAL = 24,
    HUNDRED_STEPS = 28,
    HANDLER = 32,
};

class CallTest : public MachineTest {
protected:
    void SetUp() override {
        MachineTest::SetUp();
        // The program goes into the machine that the base SetUp prepares, so this must follow it.
        entry = load_program("run_loop");
        trace_clear();
        trace_switches.step = trace_print_step;  // the trace commands' printer
    }
    void TearDown() override {
        // A break address or log window left set would change how the next test's code runs.
        trace_clear();
        MachineTest::TearDown();
    }
    // The routine itself: the target of the BRA.W at its table slot.
    uint32_t at(Routine r) { return entry + r + 2 + uint32_t(int32_t(int16_t(read16(m, entry + r + 2)))); }
    // Calls the routine; stderr and stdout are captured into err and out.
    uint32_t call(Routine r) {
        // Both streams are captured because reports go to stderr while the step printer writes to
        // stdout; a test can then check each on its own.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        uint32_t result = deli_call(m, at(r));
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return result;
    }
    uint32_t entry = 0;
    // Overwritten by each call(), so a test must check them before it calls again.
    std::string out, err;
};

TEST_F(CallTest, a_routine_returns_its_d0_at_the_sentinel) {
    m->d[0] = 0xCAFE;
    m->d[3] = 0x3333;
    m->a[2] = 0x2222;
    EXPECT_EQ(call(JUST_RTS), 0xCAFEu);
    EXPECT_EQ(err, "");
    EXPECT_EQ(m->pc, MAP_SENTINEL);
    EXPECT_EQ(m->d[3], 0x3333u);
    EXPECT_EQ(m->a[2], 0x2222u);
    EXPECT_EQ(m->a[5], MAP_HOST_AREA);
    EXPECT_EQ(m->a[6], MAP_EXEC_BASE);
    // The call puts the sentinel at MAP_STACK_TOP as the return address; the routine's RTS pops
    // those 4 bytes, which leaves A7 at the top plus 4 and the PC on the sentinel.
    EXPECT_EQ(m->a[7], MAP_STACK_TOP + 4);
    EXPECT_EQ(read32(m, MAP_STACK_TOP), MAP_SENTINEL);
    EXPECT_EQ(call(MOVEQ_5), 5u);
    // The upper byte of SR is supervisor mode with interrupt mask 0. The low byte is masked out
    // because it holds the condition codes, which MOVEQ changes.
    EXPECT_EQ(m->sr & 0xFF00, 0x2000);
}

TEST_F(CallTest, an_endless_loop_ends_at_the_instruction_budget) {
    EXPECT_EQ(call(FOREVER), 0xFFFFFFFFu);
    char expect[128];
    // The routine branches to itself, so its entry is also the last PC.
    std::snprintf(expect, sizeof expect,
                  "deli_call: cycle budget exhausted (routine=%08x last PC=%08x)\n", at(FOREVER), at(FOREVER));
    EXPECT_EQ(err, expect);
}

TEST_F(CallTest, leaving_the_windows_prints_the_recent_pcs_and_registers) {
    m->d[0] = 0x10;
    m->a[0] = 0xA0;
    EXPECT_EQ(call(THREE_THEN_OUT), 0xFFFFFFFEu);
    uint32_t r = at(THREE_THEN_OUT);
    char expect[1024];
    // i counts the instructions run before the PC left the windows: those at r, r + 2 and r + 4.
    // The target 00100000 stands in the first line but not among the recent PCs, since nothing ran
    // there. A7 is still at the stack top, as no RTS popped the sentinel.
    std::snprintf(expect, sizeof expect,
                  "deli_call: PC=00100000 out of range (routine=%08x i=3)\n"
                  "  recent PCs:\n     %08x %08x %08x\n"
                  "  D0..D7: 00000010 00000001 00000002 00000000 00000000 00000000 00000000 00000000\n"
                  "  A0..A7: 000000a0 00000000 00000000 00000000 00000000 00f90000 00f80000 00eefffc SR=2000\n",
                  r, r, r + 2, r + 4);
    EXPECT_EQ(err, expect);
}

TEST_F(CallTest, the_report_lists_the_last_256_pcs_oldest_first_eight_per_line) {
    EXPECT_EQ(call(LOOP_THEN_OUT), 0xFFFFFFFEu);
    // move.w, 150 dbra, moveq, 10 dbra, jmp: 163 instructions.
    std::smatch head;
    ASSERT_TRUE(std::regex_search(err, head, std::regex("i=163\\)\n  recent PCs:")));
    uint32_t r = at(LOOP_THEN_OUT);
    std::vector<uint32_t> pcs;
    pcs.push_back(r);
    for (int k = 0; k < 150; k++) pcs.push_back(r + 4);
    pcs.push_back(r + 8);
    for (int k = 0; k < 10; k++) pcs.push_back(r + 10);
    pcs.push_back(r + 14);
    std::string lines;
    for (size_t k = 0; k < pcs.size(); k++) {
        char b[16];
        // A line break goes before each group of eight, so the 163 PCs make 20 full lines and a
        // last one of three.
        if (k % 8 == 0) lines += "\n    ";
        std::snprintf(b, sizeof b, " %08x", pcs[k]);
        lines += b;
    }
    EXPECT_NE(err.find("  recent PCs:" + lines + "\n  D0..D7: "), std::string::npos) << err;
}

TEST_F(CallTest, the_ring_keeps_only_the_newest_256_pcs) {
    // A loop of 300 steps at one address, then a jump out: the ring holds the last
    // 255 loop steps and the jump, wrapped round.
    uint32_t base = 0x210000;
    write16(m, base, 0x323C);  // move.w #299,d1
    write16(m, base + 2, 299);
    // The displacement of -2 counts from the extension word at base + 6 and so leads back to base
    // + 4. DBRA runs until the counter passes zero to -1: 299 in D1 gives 300 steps.
    write32(m, base + 4, 0x51C9FFFE);  // dbra d1,*
    write16(m, base + 8, 0x4EF9);      // jmp 0x100000
    write32(m, base + 10, 0x100000);
    testing::internal::CaptureStderr();
    EXPECT_EQ(deli_call(m, base), 0xFFFFFFFEu);
    std::string e = testing::internal::GetCapturedStderr();
    // Cutting from the list's heading keeps the report's first line out, where the routine address
    // 00210000 also appears and would upset the search below.
    size_t from = e.find("recent PCs:"), to = e.find("  D0..D7");
    std::string list = e.substr(from, to - from);
    size_t loops = 0, pos = 0;
    while ((pos = list.find(" 00210004", pos)) != std::string::npos) loops++, pos++;
    EXPECT_EQ(loops, 255u);
    // 302 instructions ran, so the oldest 46 are gone: the MOVE and the first 45 loop steps.
    EXPECT_EQ(list.find(" 00210000"), std::string::npos);
    EXPECT_EQ(list.substr(list.size() - 10), " 00210008\n");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 33);  // 256 PCs: 32 lines + the end
}

TEST_F(CallTest, a_bus_fault_ends_the_run) {
    EXPECT_EQ(call(BUS_FAULT), 0xFFFFFFFFu);
    char expect[128];
    std::snprintf(expect, sizeof expect, "deli_call: fault 2 at PC=%08x (routine=%08x)\n",
                  at(BUS_FAULT) + 8, at(BUS_FAULT));
    EXPECT_EQ(err, expect);
}

TEST_F(CallTest, an_exception_runs_into_pc_0_and_is_reported_out_of_range) {
    // The exception vector reads as zero, so the processor continues at address 0, which lies
    // outside the windows. The illegal instruction itself counts as the one step.
    EXPECT_EQ(call(ILLEGAL), 0xFFFFFFFEu);
    char expect[128];
    std::snprintf(expect, sizeof expect, "deli_call: PC=00000000 out of range (routine=%08x i=1)\n", at(ILLEGAL));
    // rfind from position 0 tests for a prefix; the PC list and registers follow in the same
    // report.
    EXPECT_EQ(err.rfind(expect, 0), 0u) << err;
}

TEST_F(CallTest, a_break_stops_before_the_instruction_and_returns_d0) {
    trace_switches.break_pc = at(MOVEQ_5);
    m->d[0] = 77;
    // The MOVEQ has not run, so D0 still holds the 77 set above rather than 5.
    EXPECT_EQ(call(MOVEQ_5), 77u);
    EXPECT_EQ(trace_switches.break_hit, 1);
    char expect[128];
    std::snprintf(expect, sizeof expect, "trace-pc: break at %08x (routine=%08x i=0)\n", at(MOVEQ_5), at(MOVEQ_5));
    EXPECT_EQ(err, expect);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);  // the step at the break
    EXPECT_EQ(m->pc, at(MOVEQ_5));

    // A break inside the routine: after one instruction.
    trace_switches.break_hit = 0;
    // MOVEQ is 2 bytes long, so this is the RTS: D0 is already 5 when the run stops before it.
    trace_switches.break_pc = at(MOVEQ_5) + 2;
    EXPECT_EQ(call(MOVEQ_5), 5u);
    EXPECT_EQ(trace_switches.break_hit, 1);
    EXPECT_NE(err.find("i=1)"), std::string::npos);
}

// If the break were tested first, a normal return would count as a break hit and print a report.
TEST_F(CallTest, the_sentinel_wins_over_a_break_at_the_same_address) {
    trace_switches.break_pc = MAP_SENTINEL;
    EXPECT_EQ(call(MOVEQ_5), 5u);
    EXPECT_EQ(trace_switches.break_hit, 0);
    EXPECT_EQ(err, "");
}

TEST_F(CallTest, traced_steps_honour_the_limit_across_runs_and_the_window) {
    trace_switches.log = 1;
    trace_switches.log_max = 10;
    call(HUNDRED_STEPS);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 10);
    EXPECT_EQ(trace_switches.logged, 10u);
    call(HUNDRED_STEPS);
    EXPECT_EQ(out, "");  // the count carries over
    EXPECT_EQ(trace_switches.logged, 10u);

    // A window around the dbra only: 99 steps; no limit.
    trace_switches.logged = 0;
    // Zero means no limit here, just as lo and hi both zero mean no window below.
    trace_switches.log_max = 0;
    trace_switches.lo = at(HUNDRED_STEPS) + 2;
    trace_switches.hi = at(HUNDRED_STEPS) + 4;
    call(HUNDRED_STEPS);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 99);
    EXPECT_EQ(trace_switches.logged, 99u);

    // Without a window every step is printed, the out-of-range one included.
    trace_switches.logged = 0;
    trace_switches.lo = trace_switches.hi = 0;
    call(THREE_THEN_OUT);
    // Three instructions plus the step at 0x100000, which is printed before the range check ends
    // the run.
    EXPECT_EQ(trace_switches.logged, 4u);
}

TEST_F(CallTest, an_interrupt_handler_gets_the_custom_base_and_its_data) {
    uint32_t s = 0x300000;
    // In the Amiga's Interrupt structure the data pointer lies at offset 14 and the code pointer
    // at 18. The handler receives the data in A1 and the custom chip base in A0.
    write32(m, s + 14, 0xDA7A);
    write32(m, s + 18, at(HANDLER));
    // Cleared so that the values the handler copies to D2 and D3 can come only from
    // deli_run_handler.
    m->a[0] = m->a[1] = 0;
    EXPECT_EQ(deli_run_handler(m, s), 42u);
    EXPECT_EQ(m->d[2], MAP_CUSTOM_BASE);
    EXPECT_EQ(m->d[3], 0xDA7Au);
    EXPECT_EQ(m->a[5], MAP_HOST_AREA);
}

// The code pointer at s + 18 is not set here. PC and A1 get marker values first, which shows that
// the function returns 0 before it touches the registers.
TEST_F(CallTest, a_handler_without_code_runs_nothing) {
    uint32_t s = 0x300000;
    write32(m, s + 14, 0xDA7A);
    m->pc = 0x123456;
    m->a[1] = 0x55;
    EXPECT_EQ(deli_run_handler(m, s), 0u);
    EXPECT_EQ(m->pc, 0x123456u);
    EXPECT_EQ(m->a[1], 0x55u);
}

TEST_F(CallTest, the_loop_runs_code_exactly_inside_the_windows_traced_or_not) {
    // The first cases probe both sides of each window's edges. The last three have low 24 bits
    // that fall inside a window, such as 0x01010000 with 0x010000, and must still be refused: the
    // check takes the full 32-bit PC.
    const struct {
        uint32_t pc;
        bool runs;
    } cases[] = {{0x00FFFE, false}, {0x010000, true},   {0x0FFFFE, true},  {0x0FFFFF, true},
                 {0x100000, false}, {0x1FFFFE, false},  {0x200000, true},  {0x2FFFFE, true},
                 {0x300000, false}, {0x400000, true},   {0x7FFFFE, true},  {0x800000, false},
                 {0xF7EFFE, false}, {0xF7F000, true},   {0xF9FFFE, true},  {0xFA0000, false},
                 {0x01010000, false}, {0x80200000, false}, {0xFFF7F000, false}};
    for (bool traced : {false, true}) {
        trace_switches.break_pc = traced ? 0x00000002 : 0;  // a break never reached: the traced loop
        for (const auto& c : cases) {
            write16(m, c.pc, 0x4E75);  // RTS to the sentinel
            // deli_run_loop is entered directly, without the setup deli_call does, so the stack
            // and the return address are laid out by hand.
            m->a[7] = MAP_STACK_TOP;
            write32(m, MAP_STACK_TOP, MAP_SENTINEL);
            m->d[0] = 0x1234;
            m->pc = c.pc;
            testing::internal::CaptureStderr();
            uint32_t result = deli_run_loop(m, c.pc);
            std::string report = testing::internal::GetCapturedStderr();
            EXPECT_EQ(result, c.runs ? 0x1234u : 0xFFFFFFFEu) << std::hex << c.pc << " traced " << traced;
            EXPECT_EQ(report.empty(), c.runs) << std::hex << c.pc << " traced " << traced;
            write16(m, c.pc, 0);
        }
    }
    EXPECT_EQ(trace_switches.break_hit, 0);
}

// Long straight runs of ADDQ.L #1,D1 across page boundaries: one ends in an RTS, one
// runs off the end of a window. The plain loop (traced, with a break never reached)
// and the fast one must count, report and stop alike.
TEST_F(CallTest, long_straight_runs_cross_pages_and_leave_windows_alike_traced_or_not) {
    // The first run is 0x10B0 bytes, or 2136 instructions; the second is 1288 and leaves its
    // window at 0x100000; the third is a single ADDQ before its RTS.
    const struct {
        uint32_t from, to;  // ADDQ words from `from` up to `to`, then an RTS unless `to` ends a window
        uint32_t result;
    } cases[] = {{0x20F7F0, 0x2108A0, 0x5555}, {0x0FF5F0, 0x100000, 0xFFFFFFFE}, {0x401000, 0x401002, 0x5555}};
    for (const auto& c : cases) {
        std::string reports[2];
        for (bool traced : {false, true}) {
            trace_switches.break_pc = traced ? 0x00000002 : 0;
            for (uint32_t p = c.from; p < c.to; p += 2) write16(m, p, 0x5281);
            if (c.result != 0xFFFFFFFE) write16(m, c.to, 0x4E75);
            m->a[7] = MAP_STACK_TOP;
            write32(m, MAP_STACK_TOP, MAP_SENTINEL);
            m->d[0] = 0x5555;
            m->d[1] = 0;
            m->pc = c.from;
            testing::internal::CaptureStderr();
            EXPECT_EQ(deli_run_loop(m, c.from), c.result) << std::hex << c.from << " traced " << traced;
            reports[traced] = testing::internal::GetCapturedStderr();
            // Each ADDQ adds one to D1, so a step skipped or run twice at a page boundary shows up
            // here.
            EXPECT_EQ(m->d[1], (c.to - c.from) / 2) << std::hex << c.from << " traced " << traced;
            for (uint32_t p = c.from; p <= c.to; p += 2) write16(m, p, 0);
        }
        // The reports hold the step count, recent PCs and registers, so equal text means both
        // loops kept the same records.
        EXPECT_EQ(reports[0], reports[1]) << std::hex << c.from;
        EXPECT_EQ(reports[0].empty(), c.result != 0xFFFFFFFE) << std::hex << c.from;
    }
}

// The engine's guarded calls: failures are counted per routine, the player is stopped
// after three failed calls in a row of a repeating routine or one of a one-shot routine.
class PlayerCallTest : public CallTest {
protected:
    // With D1 zero the branch is not taken and three instructions run, the last one illegal. With
    // D1 nonzero the branch skips it and D0 comes back unchanged.
    static constexpr uint32_t kFlaky = 0x210000;  // tst.l d1; bne.s ok; illegal; ok: rts
    static constexpr uint32_t kMinusOne = 0x210010;  // moveq #-1,d0; rts
    void SetUp() override {
        CallTest::SetUp();
        deli_player_reset(m);
        uint32_t a = kFlaky;
        for (uint16_t w : {0x4A81, 0x6602, 0x4AFC, 0x4E75}) write16(m, a, w), a += 2;
        write16(m, kMinusOne, 0x70FF);
        write16(m, kMinusOne + 2, 0x4E75);
    }
    // A guarded call of the flaky routine: it fails when ok is false.
    uint32_t flaky(bool ok, bool repeating = true) {
        // The call leaves D1 as it is set here, which is how the test steers the routine.
        m->d[1] = ok;
        testing::internal::CaptureStderr();
        uint32_t r = deli_player_call(m, kFlaky, "Interrupt", repeating);
        err = testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(PlayerCallTest, three_failed_calls_in_a_row_stop_the_player_fewer_do_not) {
    const std::string report = "deli_call: PC=00000000 out of range (routine=00210000 i=3)\n";
    EXPECT_EQ(flaky(false), 0xFFFFFFFEu);
    EXPECT_EQ(err.rfind(report, 0), 0u) << err;
    EXPECT_EQ(flaky(false), 0xFFFFFFFEu);
    EXPECT_EQ(err, "") << "the same failure is reported once";
    flaky(true);  // recovers: the count starts again
    EXPECT_EQ(err, "");
    flaky(false);
    flaky(false);
    // Four calls have failed by now, but the success in between split them into two pairs; the
    // next failure is the third in a row.
    EXPECT_EQ(m->player_failed, 0);
    EXPECT_EQ(err, "");
    flaky(false);
    EXPECT_EQ(m->player_failed, 1);
    EXPECT_EQ(err, "deli_call: Interrupt at 00210000 failed 3 calls in a row; the player is stopped\n");

    // a stopped player runs nothing more
    m->pc = 0x123456;
    // The result is the same as for a fault, so the untouched PC below is what proves that no code
    // ran.
    EXPECT_EQ(flaky(true), 0xFFFFFFFFu);
    EXPECT_EQ(m->pc, 0x123456u);
    EXPECT_EQ(err, "");

    // the unguarded calls of the tools are not counted and report every time
    deli_player_reset(m);
    // Four failures, one more than would stop a guarded repeating routine.
    for (int k = 0; k < 4; k++) {
        m->d[1] = 0;
        EXPECT_EQ(call(ILLEGAL), 0xFFFFFFFEu);
        EXPECT_NE(err.find("out of range"), std::string::npos) << k;
    }
    EXPECT_EQ(m->player_failed, 0);
}

TEST_F(PlayerCallTest, a_one_shot_routine_stops_the_player_at_its_first_failure) {
    // minus one in D0 is a result, not a failure
    EXPECT_EQ(deli_player_call(m, kMinusOne, "Check2", false), 0xFFFFFFFFu);
    // The returned value alone cannot tell a failure from a routine that answers -1, so the way
    // the run ended is kept apart in run_end.
    EXPECT_EQ(m->run_end, RUN_END_RETURNED);
    EXPECT_EQ(m->player_failed, 0);
    flaky(true, false);
    EXPECT_EQ(m->player_failed, 0);
    flaky(false, false);
    EXPECT_EQ(m->player_failed, 1);
    EXPECT_NE(err.find("deli_call: PC=00000000 out of range"), std::string::npos) << err;
    EXPECT_NE(err.find("\ndeli_call: Interrupt at 00210000 failed; the player is stopped\n"), std::string::npos)
        << err;
    deli_player_reset(m);
    EXPECT_EQ(m->player_failed, 0);
    m->d[0] = 7;
    EXPECT_EQ(flaky(true, false), 7u) << "the player runs again after a reset";
}

TEST_F(PlayerCallTest, handlers_are_counted_per_routine_and_each_failure_is_reported_once) {
    uint32_t fault_is = 0x300000, flaky_is = 0x300100;
    write32(m, fault_is + 18, at(BUS_FAULT));
    write32(m, flaky_is + 18, kFlaky);
    testing::internal::CaptureStderr();
    m->d[1] = 0;
    deli_player_handler(m, fault_is, "CIA interrupt handler");
    // The two handlers take turns. One shared count would stop the player at the third call;
    // counts kept per routine reach three only at the fifth, and the other handler's calls do not
    // break the row.
    deli_player_handler(m, flaky_is, "audio 0 interrupt handler");
    deli_player_handler(m, fault_is, "CIA interrupt handler");
    deli_player_handler(m, flaky_is, "audio 0 interrupt handler");
    EXPECT_EQ(m->player_failed, 0) << "two failures each";
    deli_player_handler(m, fault_is, "CIA interrupt handler");
    std::string e = testing::internal::GetCapturedStderr();
    char expect[256];
    std::snprintf(expect, sizeof expect,
                  "deli_call: fault 2 at PC=%08x (routine=%08x)\n"
                  "deli_call: PC=00000000 out of range (routine=00210000 i=3)\n",
                  at(BUS_FAULT) + 8, at(BUS_FAULT));
    EXPECT_EQ(e.rfind(expect, 0), 0u) << e;
    std::snprintf(expect, sizeof expect,
                  "\ndeli_call: CIA interrupt handler at %08x failed 3 calls in a row; the player is stopped\n",
                  at(BUS_FAULT));
    EXPECT_NE(e.find(expect), std::string::npos) << e;
    // The 5-line report is its first line, the list heading, one line for the three PCs, and the D
    // and A registers.
    EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 7) << e;  // the fault, the 5-line report, the stop
    EXPECT_EQ(m->player_failed, 1);
}

// Checks the address test by itself, without a machine. Both ends of a window belong to it, odd
// last bytes such as 0x0FFFFF included.
TEST(RunWindows, bounds_of_the_windows_where_code_may_run) {
    struct Case {
        uint32_t pc;
        bool runs;
    } cases[] = {{0x00FFFF, false}, {0x010000, true},  {0x0FFFFF, true},  {0x100000, false},
                 {0x1FFFFE, false}, {0x200000, true},  {0x2FFFFF, true},  {0x300000, false},
                 {0x3FFFFE, false}, {0x400000, true},  {0x7FFFFF, true},  {0x800000, false},
                 {0xF7EFFE, false}, {0xF7F000, true},  {0xF9FFFF, true},  {0xFA0000, false},
                 {0xEFFFF0, false}, {0x01010000, false}};
    for (const Case& c : cases) EXPECT_EQ(map_pc_runnable(c.pc), c.runs) << std::hex << c.pc;
}

}  // namespace
