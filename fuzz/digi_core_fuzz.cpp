// Arbitrary module bytes read and played by the DigiBooster 1.x replay core, compiled for the
// host: 3000 ticks, the hardware calls thrown away but for the sounds, whose bytes are
// touched. The core must stay inside the file whatever its masks, sizes and samples say.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include "digireplay.h"

void digi_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len);
void digi_hw_stop(int) {}
void digi_hw_period(int, uint16_t) {}
void digi_hw_volume(int, uint16_t) {}
void digi_hw_commit(void) {}
void digi_hw_filter(int) {}
void digi_hw_tempo(uint16_t) {}
void digi_hw_song_end(void) {}
}

static volatile int8_t g_sink;

extern "C" void digi_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len) {
    if (data && len) g_sink = static_cast<int8_t>(data[0] + data[len - 1]);
    if (loop && loop_len) g_sink = static_cast<int8_t>(loop[0] + loop[loop_len - 1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xF0000) return 0;
    std::vector<uint8_t> mod(data, data + size);
    if (digi_init(mod.data(), uint32_t(mod.size())) != 0) return 0;
    digi_start();
    for (int t = 0; t < 3000; t++) digi_tick();
    digi_stop();
    return 0;
}
