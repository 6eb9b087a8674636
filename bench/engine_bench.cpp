// End-to-end rendering speed: a four-channel 68000 test player, and our ProTracker
// player on each module of Debian's tecnoballz-data, driven by the engine, emulation
// and mixing together, as play-wav renders (without the file). Reports seconds of audio
// per second of CPU time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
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

// One second of a real module per iteration, the player started once.
void render_module(benchmark::State& state, const std::string& module) {
    op_table_build();
    Machine* m = machine_alloc();
    std::string player = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker";
    uint32_t plen = 0, mlen = 0;
    uint8_t* p = load_file(player.c_str(), &plen);
    uint8_t* mod = load_file(module.c_str(), &mlen);
    vorlo_reset(m);
    if (!p || !mod || !vorlo_load_player_mem(m, p, plen) ||
        vorlo_load_module_mem(m, mod, mlen, player.c_str(), module.c_str()) ||
        vorlo_start_playback(m)) {
        state.SkipWithError("the ProTracker player did not start on the module");
    }
    std::free(p);
    std::free(mod);
    const uint32_t n = 48000;
    std::vector<float> frames(2 * n);
    for (auto _ : state) {
        vorlo_render(m, frames.data(), n);
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["x_realtime"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    machine_free(m);
}

// Every .mod of tecnoballz-data that is installed, by name.
int register_modules() {
    const std::filesystem::path dir = "/usr/share/games/tecnoballz/musics";
    std::error_code ec;
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.path().extension() == ".mod") found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    for (const std::string& path : found)
        benchmark::RegisterBenchmark(
            ("BM_render_module/" + std::filesystem::path(path).stem().string()).c_str(),
            [path](benchmark::State& s) { render_module(s, path); })
            ->Unit(benchmark::kMillisecond)
            ->MeasureProcessCPUTime()
            ->UseRealTime();
    return 0;
}
const int registered = register_modules();

}  // namespace

BENCHMARK_MAIN();
