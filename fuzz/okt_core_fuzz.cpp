// Arbitrary module bytes read and played by the Oktalyzer replay core, compiled for the host:
// 3000 ticks, the hardware calls thrown away. The core must stay inside the file whatever
// its chunk lengths, patterns, positions and sample directory say.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include "oktreplay.h"

void okt_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len);
void okt_hw_release(int, const int8_t* part, uint32_t len);
void okt_hw_stop(int) {}
void okt_hw_period(int, uint16_t) {}
void okt_hw_volume(int, uint16_t) {}
void okt_hw_commit(void) {}
void okt_hw_filter(int) {}
void okt_hw_song_end(void) {}
}

namespace {
// The parts handed to the hardware must lie in the module: touch their first and last bytes.
volatile int8_t g_sink;
void touch(const int8_t* p, uint32_t len) {
    if (p && len) g_sink = static_cast<int8_t>(p[0] + p[len - 1]);
}
}  // namespace

extern "C" void okt_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len) {
    touch(data, len);
    touch(loop, loop_len);
}
extern "C" void okt_hw_release(int, const int8_t* part, uint32_t len) { touch(part, len); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xF0000) return 0;
    std::vector<uint8_t> mod(data, data + size);  // exactly the file: reads past it are caught
    if (okt_identify(mod.data(), uint32_t(mod.size())) != 0) return 0;
    if (okt_init(mod.data(), uint32_t(mod.size())) != 0) return 0;
    okt_start();
    for (int t = 0; t < 3000; t++) okt_tick();
    okt_stop();
    return 0;
}
