// Emulated instructions per second of the 68000 core on real compiled code: the
// workload in bench/workload (CRC-32 and a quicksort, built for the 68000 at build
// time) is called like a player routine through deli_call, so the figure is the
// speed of the player run loop itself with all its per-instruction checks.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/host.h"
#include "vorlo/machine.h"
#include "vorlo/memmap.h"
#include "workload/work.c"

namespace {

bool bench_failed = false;  // set when the workload's result is wrong: the process then exits 1

constexpr uint32_t kResultAddr = 0x280000;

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

// Instructions of one run of the workload, counted by single steps from the entry
// to the return sentinel (the run loop keeps its counter to itself).
uint64_t count_instructions(Machine* m) {
    m->a[7] = MAP_STACK_TOP;
    write32(m, MAP_STACK_TOP, MAP_SENTINEL);
    m->pc = MAP_LOAD_PLAY;
    m->fault = 0;
    uint64_t n = 0;
    while (m->pc != MAP_SENTINEL && m->fault == 0 && n < 100000000) {
        step(m);
        n++;
    }
    return n;
}

bool result_ok(Machine* m, uint32_t d0, const work_result& want) {
    if (d0 == 0 && read32(m, kResultAddr) == want.crc && read32(m, kResultAddr + 4) == want.crc_bitwise &&
        read32(m, kResultAddr + 8) == 1 && read32(m, kResultAddr + 12) == want.sum)
        return true;
    std::fprintf(stderr, "cpu_bench: wrong result d0=%08x crc=%08x/%08x bitwise=%08x/%08x sorted=%u sum=%08x/%08x\n",
                 d0, read32(m, kResultAddr), want.crc, read32(m, kResultAddr + 4), want.crc_bitwise,
                 read32(m, kResultAddr + 8), read32(m, kResultAddr + 12), want.sum);
    return false;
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
    std::memcpy(m->mem + MAP_LOAD_PLAY, image.data(), image.size());
    const uint64_t per_run = count_instructions(m);
    uint64_t total = 0;
    for (auto _ : state) {
        std::memcpy(m->mem + MAP_LOAD_PLAY, image.data(), image.size());
        uint32_t d0 = deli_call(m, MAP_LOAD_PLAY);
        total += per_run;
        if (!result_ok(m, d0, want)) {
            state.SkipWithError("cpu_bench: the workload computed a wrong result");
            bench_failed = true;
            break;
        }
    }
    state.counters["instructions"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
    state.counters["per_run"] = benchmark::Counter(double(per_run));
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
