// Arbitrary song bytes read and played by the Future Composer replay core, compiled for the
// host: 3000 ticks with the hardware calls thrown away. The core must stay inside the file
// whatever its offsets, lengths, sequences and sound numbers say; the bytes lie in a block of
// their exact size, so a read past them shows.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" {
#include "fcreplay.h"

void fc_hw_start(int, const int8_t* data, uint16_t words, const int8_t* loop, uint16_t loop_words);
void fc_hw_queue(int, const int8_t* loop, uint16_t loop_words);
void fc_hw_period(int, uint16_t) {}
void fc_hw_volume(int, uint16_t) {}
void fc_hw_commit(void) {}
void fc_hw_song_end(void) {}
}

namespace {
// The parts handed to the hardware must lie in the song or the core's own waveforms: touch
// their first and last bytes.
volatile int8_t g_sink;
void touch(const int8_t* p, uint16_t words) {
    if (p && words) g_sink = static_cast<int8_t>(p[0] + p[2u * words - 1]);
}
}  // namespace

extern "C" void fc_hw_start(int, const int8_t* data, uint16_t words, const int8_t* loop,
                            uint16_t loop_words) {
    touch(data, words);
    touch(loop, loop_words);
}
extern "C" void fc_hw_queue(int, const int8_t* loop, uint16_t loop_words) { touch(loop, loop_words); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xF0000) return 0;
    std::unique_ptr<uint8_t[]> song(new uint8_t[size ? size : 1]);
    if (size) std::memcpy(song.get(), data, size);
    if (fc_identify(song.get(), uint32_t(size)) < 0) return 0;
    if (fc_init(song.get(), uint32_t(size)) != 0) return 0;
    fc_start();
    for (int t = 0; t < 3000; t++) fc_tick();
    fc_stop();
    return 0;
}
