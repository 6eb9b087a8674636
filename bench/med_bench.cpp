// Rendering cost of the MED plug-in (a four-track song played straight through Paula and an
// eight-track song mixed in software on the 68000) and of the other plug-ins that mix eight
// or more channels (Oktalyzer, EightChannel, DigiBoosterPro). Reports seconds of audio per
// second of CPU time and the 68000 instructions the plug-in runs per second of audio (counted
// once, before the timed runs, through the run loop's instruction log with its output thrown
// away).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/host.h"
#include "vorlo/unpack.h"

namespace {

// A plug-in and the script that writes its fixtures.
struct Plugin {
    const char* player;  // in vorlo_data/players
    const char* script;  // in scripts/
    const char* suffix;
};
const Plugin kMed = {"MED", "make_med.py", ".med"};
const Plugin kOkta = {"Oktalyzer", "make_okta.py", ".okt"};
const Plugin kEight = {"EightChannel", "make_digi.py", ".digi"};
const Plugin kDbm = {"DigiBoosterPro", "make_dbm.py", ".dbm"};

// Writes a fixture with the plug-in's script; empty on failure.
std::string make_fixture(const Plugin& pl, const std::string& name, const std::string& options) {
    std::string path = std::string(VORLO_BINARY_DIR) + "/bench_" + name + pl.suffix;
    std::string cmd = std::string("python3 " VORLO_SOURCE_DIR "/scripts/") + pl.script + " " + options + " " + path;
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

Machine* start(const Plugin& pl, const std::string& module, std::string* error) {
    uint32_t plen = 0, mlen = 0;
    const std::string player = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/" + pl.player;
    uint8_t* p = load_file(player.c_str(), &plen);
    uint8_t* mod = module.empty() ? nullptr : load_file(module.c_str(), &mlen);
    Machine* m = machine_alloc();
    vorlo_reset(m);
    if (!p || !mod) {
        *error = "plug-in or fixture missing";
    } else if (!vorlo_load_player_mem(m, p, plen) ||
               vorlo_load_module_mem(m, mod, mlen, player.c_str(), module.c_str()) || vorlo_start_playback(m)) {
        *error = "player did not start";
    }
    std::free(p);
    std::free(mod);
    return m;
}

// 68000 instructions run for one second of audio.
double instructions_per_second(Machine* m) {
    std::vector<float> frames(2 * 48000);
    std::fflush(stdout);
    int saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    trace_switches.lo = trace_switches.hi = 0;
    trace_switches.log_max = 0;
    trace_switches.logged = 0;
    trace_switches.log = 1;
    vorlo_render(m, frames.data(), 48000);
    trace_switches.log = 0;
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(null);
    return double(trace_switches.logged);
}

void render(benchmark::State& state, const Plugin& pl, const std::string& options) {
    op_table_build();
    std::string error;
    Machine* m = start(pl, make_fixture(pl, pl.player + std::to_string(state.range(0)), options), &error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        machine_free(m);
        return;
    }
    double insns = instructions_per_second(m);
    const uint32_t n = 48000;  // one second per iteration
    std::vector<float> frames(2 * n);
    for (auto _ : state) {
        vorlo_render(m, frames.data(), n);
        benchmark::DoNotOptimize(frames.data());
    }
    state.counters["audio_s_per_cpu_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["m68k_insns_per_audio_s"] = insns;
    machine_free(m);
}

void BM_med_four_tracks(benchmark::State& state) { render(state, kMed, "--demo --seq 0,0,0,0,0,0,0,0"); }
void BM_med_eight_tracks_mixed(benchmark::State& state) {
    render(state, kMed, "--demo --tracks 8 --flags 0x40 --seq 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
}
void BM_okta_eight_channels_mixed(benchmark::State& state) {
    render(state, kOkta, "--demo --mode 1:2 --mode 2:2 --mode 3:2 --mode 4:2 --order 0,0,0,0,0,0,0,0");
}
void BM_eightchannel_digi_mixed(benchmark::State& state) { render(state, kEight, "--demo --order 0,0,0,0,0,0,0,0"); }
// every channel panned into both sides' Paula channels
void BM_dbm_channels_mixed(benchmark::State& state) {
    render(state, kDbm, "--demo --channels " + std::to_string(state.range(0)) + " --order 0,0,0,0,0,0,0,0");
}
BENCHMARK(BM_med_four_tracks)->Arg(4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_med_eight_tracks_mixed)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_okta_eight_channels_mixed)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_eightchannel_digi_mixed)->Arg(8)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_dbm_channels_mixed)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
