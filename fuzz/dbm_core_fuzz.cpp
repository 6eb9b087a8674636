// Arbitrary module bytes read and played by the DigiBooster Pro replay core, compiled for the
// host: every song for 2000 ticks, the hardware calls thrown away but for the sounds, whose
// bytes are touched. The core must stay inside the file and its work area whatever its hunks,
// counts, patterns, envelopes and samples say.
#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
#include "dbmreplay.h"

void dbm_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len);
void dbm_hw_stop(int) {}
void dbm_hw_set(int, uint16_t, uint16_t, uint16_t, uint16_t) {}
void dbm_hw_tempo(uint16_t) {}
void dbm_hw_filter(int) {}
void dbm_hw_song_end(void) {}
}

static volatile int8_t g_sink;

extern "C" void dbm_hw_play(int, const int8_t* data, uint32_t len, const int8_t* loop, uint32_t loop_len) {
    if (data && len) g_sink = static_cast<int8_t>(data[0] + data[len - 1]);
    if (loop && loop_len) g_sink = static_cast<int8_t>(loop[0] + loop[loop_len - 1]);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xF0000) return 0;
    std::vector<uint8_t> mod(data, data + size);
    uint32_t need = dbm_work_size(mod.data(), uint32_t(mod.size()));
    if (!need) return 0;
    std::vector<int8_t> work(need);
    if (dbm_init(mod.data(), uint32_t(mod.size()), work.data()) != 0) return 0;
    for (int s = 0; s < dbm_songs() && s < 4; s++) {
        dbm_start(s);
        for (int t = 0; t < 2000; t++) dbm_tick();
        dbm_stop();
    }
    return 0;
}
