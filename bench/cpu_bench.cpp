// Emulated instructions per second of the 68000 core on real compiled code: the
// workload in bench/workload (CRC-32 and a quicksort, built for the 68000 at build
// time) runs through a loop shaped like the player run loop, with every
// per-instruction check that loop makes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/machine.h"
#include "workload/work.c"

// Tracing switches of the run loop: never set here, but tested per instruction.
uint32_t bench_break_pc = 0;
int32_t bench_trace_log = 0;
uint32_t bench_trace_lo = 0, bench_trace_hi = 0;
uint64_t bench_trace_log_max = 0, bench_trace_logged = 0;

namespace {

bool bench_failed = false;  // set when the workload's result is wrong: the process then exits 1

constexpr uint32_t kLoadAddr = 0x200000;
constexpr uint32_t kResultAddr = 0x280000;
constexpr uint32_t kStack = 0xEEFFFC;
constexpr uint32_t kSentinel = 0x00EFFFF0;
constexpr uint32_t kBudget = 50000000;

// The windows where player code may live; the player's own hunks (0x200000) first.
bool in_code_window(uint32_t pc) {
    return (pc - 0x200000u <= 0x2FFFFFu - 0x200000u) || (pc - 0x010000u <= 0x0FFFFFu - 0x010000u) ||
           (pc - 0x400000u <= 0x7FFFFFu - 0x400000u) || (pc - 0xF7F000u <= 0xF9FFFFu - 0xF7F000u);
}

// The player run loop's per-instruction work. Returns D0 at the sentinel, all ones
// after a fault or at the budget, 0xFFFFFFFE when the PC leaves the windows. A
// function of its own, as the player's run loop is, so that its registers are not
// shared with the benchmark's bookkeeping. The trace switches are set before a run
// and cannot change during it, so they are read once.
[[gnu::noinline]] uint32_t bench_run_loop(Machine* m, uint32_t* executed) {
    const uint32_t break_pc = bench_break_pc;
    const bool trace_on = bench_trace_log != 0;
    uint32_t ring[256] = {};
    uint8_t r = 0;
    uint32_t i = 0;
    for (;;) {
        uint32_t pc = m->pc;
        if (pc == kSentinel) break;
        if (break_pc != 0 && pc == break_pc) break;
        if (trace_on && (bench_trace_hi == 0 || (bench_trace_lo <= pc && pc < bench_trace_hi)) &&
            (bench_trace_log_max == 0 || bench_trace_logged < bench_trace_log_max))
            bench_trace_logged++;
        if (!in_code_window(pc)) {
            std::fprintf(stderr, "cpu_bench: PC=%08x out of range (i=%u, last %08x)\n", pc, i, ring[uint8_t(r - 1)]);
            *executed = i;
            return 0xFFFFFFFE;
        }
        ring[r] = pc;
        uint16_t op = read16(m, pc);
        m->pc = pc + 2;
        op_table[op](m, op);
        if (m->fault != 0) {
            std::fprintf(stderr, "cpu_bench: fault %u at PC=%08x\n", m->fault, m->pc);
            *executed = i;
            return 0xFFFFFFFF;
        }
        r++;
        if (++i == kBudget) {
            *executed = i;
            return 0xFFFFFFFF;
        }
    }
    *executed = i;
    return m->d[0];
}

std::vector<uint8_t> load_workload() {
    std::vector<uint8_t> image;
#ifdef VORLO_CPU_WORKLOAD
    if (FILE* f = std::fopen(VORLO_CPU_WORKLOAD, "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) image.insert(image.end(), buf, buf + n);
        std::fclose(f);
    }
#endif
    return image;
}

void BM_cpu_workload(benchmark::State& state) {
    op_table_build();
    std::vector<uint8_t> image = load_workload();
    if (image.empty()) {
        state.SkipWithError("cpu_bench: workload image missing (needs m68k-linux-gnu-gcc at build time)");
        bench_failed = true;
        return;
    }
    static work_state host_state;
    work_result want{};
    work_run(&host_state, &want);

    Machine* m = machine_alloc();
    uint64_t total = 0;
    for (auto _ : state) {
        std::memcpy(m->mem + kLoadAddr, image.data(), image.size());
        write32(m, kStack, kSentinel);
        m->a[7] = kStack;
        m->a[5] = 0x00F90000;
        m->a[6] = 0x00F80000;
        m->sr = 0x2000;
        m->pc = kLoadAddr;
        m->fault = 0;
        uint32_t executed = 0;
        uint32_t d0 = bench_run_loop(m, &executed);
        total += executed;
        if (d0 != 0 || read32(m, kResultAddr) != want.crc || read32(m, kResultAddr + 4) != want.crc_bitwise ||
            read32(m, kResultAddr + 8) != 1 || read32(m, kResultAddr + 12) != want.sum) {
            std::fprintf(stderr, "cpu_bench: wrong result d0=%08x crc=%08x/%08x bitwise=%08x/%08x sorted=%u sum=%08x/%08x\n",
                         d0, read32(m, kResultAddr), want.crc, read32(m, kResultAddr + 4), want.crc_bitwise,
                         read32(m, kResultAddr + 8), read32(m, kResultAddr + 12), want.sum);
            state.SkipWithError("cpu_bench: the workload computed a wrong result");
            bench_failed = true;
            break;
        }
    }
    state.counters["instructions"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["per_run"] = benchmark::Counter(double(total) / double(state.iterations() ? state.iterations() : 1));
    machine_free(m);
}

}  // namespace

BENCHMARK(BM_cpu_workload)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return bench_failed ? 1 : 0;
}
