// Arbitrary module bytes read and played by the AHX / HivelyTracker replay core, compiled for
// the host: every song of the file (up to four) for 3000 ticks, the hardware calls thrown
// away but the buffers they hand over touched. The core must stay inside the file whatever its
// counts, track numbers and performance lists say.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include "ahxreplay.h"

}

namespace {
volatile int8_t g_sink;
// What the core hands the machine stays in range whatever the file says: a voice that
// exists, Paula's periods and volumes, a timer that runs.
void expect(bool ok) {
    if (!ok) __builtin_trap();
}
}  // namespace

extern "C" {
void ahx_hw_wave(int v, const int8_t* data, uint16_t len, int) {
    expect(v >= 0 && v < ahx_voices() && len > 0 && len <= AHX_WAVE_BYTES);
    g_sink = static_cast<int8_t>(data[0] + data[len - 1]);
}
void ahx_hw_period(int v, uint16_t period) { expect(v < ahx_voices() && period >= 113 && period <= 3424); }
void ahx_hw_volume(int v, uint16_t volume) { expect(v < ahx_voices() && volume <= 64); }
void ahx_hw_pan(int v, int pan) { expect(v < ahx_voices() && pan >= 0 && pan <= 255); }
void ahx_hw_commit(void) {}
void ahx_hw_timer(uint16_t latch) { expect(latch >= 14187 / 4); }
void ahx_hw_song_end(void) {}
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
