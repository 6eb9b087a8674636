// End-to-end rendering speed: a four-channel 68000 test player driven by the engine,
// emulation and mixing together, as play-wav renders. Reports seconds of audio per
// second of CPU time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/unpack.h"

namespace {

void BM_render_four_channel_player(benchmark::State& state) {
    op_table_build();
    Machine* m = machine_alloc();
    std::string player = std::string(VORLO_BINARY_DIR) + "/m68k/engine_four.hunk";
    std::vector<uint8_t> module(256);
    for (int i = 0; i < 256; i++) module[i] = uint8_t(int8_t(i % 32 < 16 ? 90 : -90));
    uint32_t plen = 0;
    uint8_t* p = load_file(player.c_str(), &plen);
    if (!p) {
        state.SkipWithError("engine_four.hunk not built");
        machine_free(m);
        return;
    }
    vorlo_reset(m);
    if (!vorlo_load_player_mem(m, p, plen) ||
        vorlo_load_module_mem(m, module.data(), uint32_t(module.size()), player.c_str(), nullptr) ||
        vorlo_start_playback(m)) {
        state.SkipWithError("player did not start");
    }
    std::free(p);
    const uint32_t n = 48000;  // one second per iteration
    std::vector<float> frames(2 * n);
    for (auto _ : state) {
        vorlo_render(m, frames.data(), n);
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    machine_free(m);
}
BENCHMARK(BM_render_four_channel_player)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
