// Arbitrary module bytes read and played by the MED replay core, compiled for the host: every
// song of the file (up to four) for 3000 ticks, the hardware calls thrown away. The core must
// stay inside the file whatever its pointers, lengths and sequences say.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include "medreplay.h"

void med_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len);
void med_hw_queue(int, const int8_t* loop, uint32_t loop_len);
void med_hw_stop(int) {}
void med_hw_period(int, uint16_t) {}
void med_hw_volume(int, uint16_t) {}
void med_hw_commit(void) {}
void med_hw_filter(int) {}
void med_hw_timer(uint16_t) {}
void med_hw_song_end(void) {}
void med_hw_pan(int, int) {}
}

namespace {
// The parts handed to the hardware must lie in the module: touch their first and last bytes.
volatile int8_t g_sink;
void touch(const int8_t* p, uint32_t len) {
    if (p && len) g_sink = static_cast<int8_t>(p[0] + p[len - 1]);
}
}  // namespace

extern "C" void med_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len) {
    touch(data, len);
    touch(loop, loop_len);
}
extern "C" void med_hw_queue(int, const int8_t* loop, uint32_t loop_len) { touch(loop, loop_len); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xF0000) return 0;
    std::vector<uint8_t> mod(data, data + size);  // the core may rewrite samples in place
    if (med_identify(mod.data(), uint32_t(mod.size())) != 0) return 0;
    if (med_init(mod.data(), uint32_t(mod.size())) != 0) return 0;
    // the back-to-front copies for songs that play samples backwards
    std::vector<int8_t> reversed(med_reverse_size());
    med_reverse_memory(reversed.data());
    for (int song = 0; song < med_song_count() && song < 4; song++) {
        med_start(song);
        for (int t = 0; t < 3000; t++) med_tick();
        med_stop();
    }
    return 0;
}
