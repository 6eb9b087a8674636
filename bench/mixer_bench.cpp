// Mixer throughput: four channels playing (periods 124-500, volumes 64 and 40,
// LED filter on), mixed in blocks of 960 frames. Reports output frames per second
// on one core and the multiple of real time (48000 frames per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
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

Machine* four_channel_machine(bool loud) {
    Machine* m = machine_alloc();
    custom_paula_init(m);
    double amp = loud ? 127.0 : 100.0;
    for (int i = 0; i < 512; i++) {
        m->mem[0x10000 + i] = uint8_t(int8_t(std::lrint(std::sin(i * 0.0491) * amp)));
        m->mem[0x11000 + i] = uint8_t(int8_t(std::lrint(std::sin(i * 0.1963) * amp)));
        m->mem[0x12000 + i] = uint8_t(int8_t((i * 13) % 201 - 100));
        m->mem[0x13000 + i] = uint8_t((i % 32) < 16 ? int8_t(amp) : int8_t(-amp));
    }
    const Setup setups[] = {
        {0, 0x10000, 256, 124, 64},
        {1, 0x11000, 256, 214, 40},
        {2, 0x12000, 200, 339, 64},
        {3, 0x13000, 256, 500, 40},
    };
    for (const Setup& s : setups) {
        uint32_t base = 0xDFF0A0 + 0x10u * uint32_t(s.channel);
        write32(m, base, s.addr);
        write16(m, base + 4, s.len_words);
        write16(m, base + 6, s.period);
        write16(m, base + 8, s.volume);
    }
    write16(m, 0xDFF096, 0x820F);
    m->paula.led_on = 1;
    return m;
}

template <typename Mix>
void run(benchmark::State& state, bool loud, Mix mix) {
    Machine* m = four_channel_machine(loud);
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

void BM_mixer_four_channels(benchmark::State& state) { run(state, false, paula_mix_frames); }
void BM_mixer_four_channels_limiting(benchmark::State& state) {
    run(state, true, paula_mix_frames);
}
void BM_plain_chain_four_channels(benchmark::State& state) {
    run(state, false, paula_reference::mix_frames);
}

}  // namespace

BENCHMARK(BM_mixer_four_channels)->MinTime(2.0);
BENCHMARK(BM_mixer_four_channels_limiting)->MinTime(2.0);
BENCHMARK(BM_plain_chain_four_channels)->MinTime(2.0);

BENCHMARK_MAIN();
