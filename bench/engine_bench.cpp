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

// Starts the player file on the module bytes and renders one second per iteration.
// module_path is null for a module made up in memory.
void render(benchmark::State& state, const std::string& player, const uint8_t* module,
            uint32_t module_len, const char* module_path) {
    op_table_build();
    Machine* m = machine_alloc();
    uint32_t plen = 0;
    uint8_t* p = load_file(player.c_str(), &plen);
    vorlo_reset(m);
    if (!p) {
        state.SkipWithError("the player file is missing (not built?)");
    } else if (!vorlo_load_player_mem(m, p, plen) ||
               vorlo_load_module_mem(m, module, module_len, player.c_str(), module_path) ||
               vorlo_start_playback(m)) {
        state.SkipWithError("the player did not start on the module");
    }
    std::free(p);
    const uint32_t n = 48000;
    std::vector<float> frames(2 * n);
    for (auto _ : state) {
        vorlo_render(m, frames.data(), n);
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["audio_s_per_cpu_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    machine_free(m);
}

void BM_render_four_channel_player(benchmark::State& state) {
    std::vector<uint8_t> module(256);
    for (int i = 0; i < 256; i++) module[i] = uint8_t(int8_t(i % 32 < 16 ? 90 : -90));
    render(state, std::string(VORLO_BINARY_DIR) + "/m68k/engine_four.hunk", module.data(),
           uint32_t(module.size()), nullptr);
}
BENCHMARK(BM_render_four_channel_player)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Our ProTracker player on a real module.
void render_module(benchmark::State& state, const std::string& module) {
    uint32_t mlen = 0;
    uint8_t* mod = load_file(module.c_str(), &mlen);
    if (!mod) {
        state.SkipWithError("the module cannot be read");
        return;
    }
    render(state, std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker", mod, mlen,
           module.c_str());
    std::free(mod);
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
