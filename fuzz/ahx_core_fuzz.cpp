// Arbitrary module bytes read and played by the AHX / HivelyTracker replay core, compiled for
// the host: every song of the file (up to four) for 3000 ticks, the hardware calls thrown
// away but the buffers they hand over touched. The core must stay inside the file whatever its
// counts, track numbers and performance lists say.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include "ahxreplay.h"

void ahx_hw_wave(int v, const int8_t* data, uint16_t len, int restart);
void ahx_hw_period(int, uint16_t) {}
void ahx_hw_volume(int, uint16_t) {}
void ahx_hw_pan(int, int) {}
void ahx_hw_commit(void) {}
void ahx_hw_timer(uint16_t) {}
void ahx_hw_song_end(void) {}
}

namespace {
volatile int8_t g_sink;
}  // namespace

extern "C" void ahx_hw_wave(int, const int8_t* data, uint16_t len, int) {
    if (data && len) g_sink = static_cast<int8_t>(data[0] + data[len - 1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    std::vector<uint8_t> mod(data, data + size);  // exactly the bytes: reads past them are caught
    if (ahx_identify(mod.data(), uint32_t(mod.size())) < 0) return 0;
    if (ahx_init(mod.data(), uint32_t(mod.size())) != 0) return 0;
    const int songs = ahx_subsongs() < 4 ? ahx_subsongs() : 4;
    for (int song = 0; song < songs; song++) {
        ahx_start(song);
        int ticks = 3000;
        while (ticks--) ahx_tick();
        ahx_stop();
    }
    return 0;
}
