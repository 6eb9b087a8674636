// Arbitrary song-file bytes read and played by the TFMX replay core, compiled for the host:
// every subsong (up to four) for 3000 ticks with a small sample file, the hardware calls
// thrown away after checking that every sample location lies inside the sample file. The core
// must stay inside both files whatever their tables, pointers and lists say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include "tfmxreplay.h"
}

namespace {
const int8_t* g_smpl = nullptr;
uint32_t g_smpl_len = 0;
int8_t g_sid[TFMX_VOICES * TFMX_SID_BYTES];
volatile int8_t g_sink;
}  // namespace

extern "C" {
void tfmx_hw_sample(int, const int8_t* start, uint16_t words) {
    if (start >= g_smpl && start < g_smpl + g_smpl_len) {
        if (uint32_t(start - g_smpl) + 2u * words > g_smpl_len) std::abort();
        if (words) g_sink = static_cast<int8_t>(start[0] + start[2u * words - 1]);
    } else if (start >= g_sid && start < g_sid + sizeof g_sid) {
        // a synthesised waveform: inside its voice's part
        if (uint32_t(start - g_sid) % TFMX_SID_BYTES + 2u * words > TFMX_SID_BYTES) std::abort();
        g_sink = start[2u * words - 1];
    }
}
void tfmx_hw_dma(int, int) {}
void tfmx_hw_dma_start(uint8_t) {}
void tfmx_hw_period(int, uint16_t) {}
void tfmx_hw_volume(int, uint16_t) {}
void tfmx_hw_timer(uint16_t) {}
void tfmx_hw_song_end(void) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x40000) return 0;
    std::vector<uint8_t> mdat(data, data + size);  // exact size: reads past it are caught
    std::vector<int8_t> smpl(1021, 5);              // odd length: the last byte has no pair
    g_smpl = smpl.data();
    g_smpl_len = uint32_t(smpl.size());
    tfmx_sid_memory(g_sid);
    if (tfmx_identify(mdat.data(), uint32_t(mdat.size())) != 0) return 0;
    if (tfmx_init(mdat.data(), uint32_t(mdat.size()), g_smpl, g_smpl_len) != 0) return 0;
    for (int song = 0; song < tfmx_song_count() && song < 4; song++) {
        tfmx_start(song);
        for (int t = 0; t < 3000; t++) tfmx_tick();
        tfmx_stop();
    }
    return 0;
}
