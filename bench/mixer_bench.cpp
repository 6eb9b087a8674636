// Mixer throughput: four channels playing (periods 124-500, volumes 64 and 40,
// LED filter on), mixed in blocks of 960 frames, and the cases that once ran on
// subnormal filter states or that keep the limiter busy: silence after a loud passage,
// one side silent, and four full-scale channels clipping; the first and the last of these
// also with the frame loop built for SSE2. Reports output frames per
// second on one core and the multiple of real time (48000 frames per second).
//
//   mixer_bench --mix SCENE SECONDS [sse2]
//
// mixes SECONDS of one scene (music, loud, silence, one_side_silent, clipping) once and
// exits, without timing: a fixed amount of work to count instructions of under
// valgrind --tool=callgrind, which repeats exactly on a busy machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/chipset/paula_reference.h"
#include "vorlo/chipset.h"

namespace {

constexpr int32_t kBlock = 960;

struct Setup {
    int channel;
    uint32_t addr;
    uint16_t len_words, period, volume;
};

enum class Scene { music, loud, silence, one_side_silent, clipping };

Machine* four_channel_machine(Scene scene) {
    Machine* m = machine_alloc();
    custom_paula_init(m);
    const bool loud = scene != Scene::music;
    double amp = loud ? 127.0 : 100.0;
    for (int i = 0; i < 512; i++) {
        m->mem[0x10000 + i] = uint8_t(int8_t(std::lrint(std::sin(i * 0.0491) * amp)));
        m->mem[0x11000 + i] = uint8_t(int8_t(std::lrint(std::sin(i * 0.1963) * amp)));
        m->mem[0x12000 + i] = uint8_t(int8_t((i * 13) % 201 - 100));
        m->mem[0x13000 + i] = uint8_t((i % 32) < 16 ? int8_t(amp) : int8_t(-amp));
    }
    Setup setups[] = {
        {0, 0x10000, 256, 124, 64},
        {1, 0x11000, 256, 214, 40},
        {2, 0x12000, 200, 339, 64},
        {3, 0x13000, 256, 500, 40},
    };
    if (scene == Scene::clipping)
        for (Setup& s : setups) s = Setup{s.channel, 0x13000, 256, uint16_t(s.period / 2), 64};
    for (const Setup& s : setups) {
        uint32_t base = 0xDFF0A0 + 0x10u * uint32_t(s.channel);
        write32(m, base, s.addr);
        write16(m, base + 4, s.len_words);
        write16(m, base + 6, s.period);
        write16(m, base + 8, s.volume);
    }
    write16(m, 0xDFF096, 0x820F);
    m->paula.led_on = 1;
    if (scene == Scene::silence || scene == Scene::one_side_silent) {
        // a loud second, then the channels of the silent sides at volume 0 for a
        // second, long enough for the filter states to have decayed all the way
        std::vector<float> buf(2 * 48000);
        paula_mix_frames(&m->paula, buf.data(), 48000);
        for (int x : {1, 2}) write16(m, 0xDFF0A8 + 0x10u * uint32_t(x), 0);
        if (scene == Scene::silence)
            for (int x : {0, 3}) write16(m, 0xDFF0A8 + 0x10u * uint32_t(x), 0);
        paula_mix_frames(&m->paula, buf.data(), 48000);
    }
    return m;
}

template <typename Mix>
void run(benchmark::State& state, Scene scene, Mix mix, bool sse2 = false) {
    Machine* m = four_channel_machine(scene);
    if (sse2) m->paula.avx = 0;
    std::vector<float> buf(2 * kBlock);
    for (auto _ : state) {
        std::memset(buf.data(), 0, buf.size() * sizeof(float));
        mix(&m->paula, buf.data(), kBlock);
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
    }
    double frames = double(state.iterations()) * kBlock;
    state.counters["frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(frames / 48000.0, benchmark::Counter::kIsRate);
    machine_free(m);
}

void BM_mixer_four_channels(benchmark::State& state) { run(state, Scene::music, paula_mix_frames); }
void BM_mixer_four_channels_limiting(benchmark::State& state) {
    run(state, Scene::loud, paula_mix_frames);
}
void BM_mixer_silence(benchmark::State& state) { run(state, Scene::silence, paula_mix_frames); }
void BM_mixer_one_side_silent(benchmark::State& state) {
    run(state, Scene::one_side_silent, paula_mix_frames);
}
void BM_mixer_clipping(benchmark::State& state) { run(state, Scene::clipping, paula_mix_frames); }
// the same with the frame loop built for SSE2, as on a processor without AVX
void BM_mixer_four_channels_sse2(benchmark::State& state) {
    run(state, Scene::music, paula_mix_frames, true);
}
void BM_mixer_clipping_sse2(benchmark::State& state) {
    run(state, Scene::clipping, paula_mix_frames, true);
}
void BM_plain_chain_four_channels(benchmark::State& state) {
    run(state, Scene::music, paula_reference::mix_frames);
}

}  // namespace

BENCHMARK(BM_mixer_four_channels)->MinTime(2.0);
BENCHMARK(BM_mixer_four_channels_limiting)->MinTime(2.0);
BENCHMARK(BM_mixer_silence)->MinTime(2.0);
BENCHMARK(BM_mixer_one_side_silent)->MinTime(2.0);
BENCHMARK(BM_mixer_clipping)->MinTime(2.0);
BENCHMARK(BM_mixer_four_channels_sse2)->MinTime(2.0);
BENCHMARK(BM_mixer_clipping_sse2)->MinTime(2.0);
BENCHMARK(BM_plain_chain_four_channels)->MinTime(2.0);

namespace {

int mix_once(int argc, char** argv) {
    static const struct {
        const char* name;
        Scene scene;
    } scenes[] = {{"music", Scene::music},
                  {"loud", Scene::loud},
                  {"silence", Scene::silence},
                  {"one_side_silent", Scene::one_side_silent},
                  {"clipping", Scene::clipping}};
    const char* name = argc > 2 ? argv[2] : "";
    const long seconds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
    const bool sse2 = argc > 4 && std::string(argv[4]) == "sse2";
    for (const auto& s : scenes) {
        if (std::string(s.name) != name) continue;
        if (seconds <= 0) break;
        Machine* m = four_channel_machine(s.scene);
        if (sse2) m->paula.avx = 0;
        std::vector<float> buf(2 * kBlock);
        for (long b = 0; b < seconds * 48000 / kBlock; b++) paula_mix_frames(&m->paula, buf.data(), kBlock);
        std::printf("mixed %ld s of %s (%s loop)\n", seconds, name, m->paula.avx ? "AVX" : "SSE2");
        machine_free(m);
        return 0;
    }
    std::fprintf(stderr, "mixer_bench: --mix takes a scene (music, loud, silence, one_side_silent, clipping), seconds and optionally sse2\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--mix") return mix_once(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
