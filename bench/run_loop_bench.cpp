// Instructions per second through the routine-call loop itself (deli_call), with
// its sentinel, break, trace, window, ring, fault and budget checks, on a small
// loop of ordinary 68000 instructions.
#include <benchmark/benchmark.h>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/host.h"
#include "vorlo/machine.h"
#include "vorlo/memmap.h"

namespace {

void BM_deli_call_loop(benchmark::State& state) {
    op_table_build();
    Machine* m = machine_alloc();
    libs_init(m);
    // moveq #0,d0; move.l #N,d1; 1: addq.l #3,d0; subq.l #1,d1; bne.s 1b; rts
    const uint16_t code[] = {0x7000, 0x223C, 0x0001, 0x0000, 0x5680, 0x5381, 0x66FA, 0x4E75};
    for (uint32_t k = 0; k < sizeof code / sizeof code[0]; k++) write16(m, MAP_LOAD_PLAY + 2 * k, code[k]);
    const uint64_t per_call = 2 + 3 * 0x10000ull + 1;
    for (auto _ : state) benchmark::DoNotOptimize(deli_call(m, MAP_LOAD_PLAY));
    state.SetItemsProcessed(int64_t(state.iterations() * per_call));
    machine_free(m);
}
BENCHMARK(BM_deli_call_loop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
