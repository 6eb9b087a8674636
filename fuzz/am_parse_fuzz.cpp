// Arbitrary bytes read as a Startrekker AM companion (NAME.nt) by the ProTracker plug-in's AM
// parser, compiled for the host; every sound it finds then plays 400 ticks on a voice. The
// parser must stay inside the file, and the voices must keep Paula's ranges (volume 0-64, a
// period Paula plays) whatever the blocks say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" {
#include "ptam.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000) return 0;
    std::vector<uint8_t> nt(data, data + size);  // exactly the file: reads past it are caught
    am_instrument set[AM_INSTRUMENTS + 1];
    if (am_parse(nt.data(), uint32_t(nt.size()), set) <= 0) return 0;
    for (int i = 1; i <= AM_INSTRUMENTS; i++) {
        if (!set[i].used) continue;
        am_voice v;
        am_start(&v, &set[i]);
        for (int t = 0; t < 400; t++) {
            uint16_t period, volume;
            am_step(&v, uint16_t(113 + 7 * t), uint16_t(t & 127), &period, &volume);
            if (volume > 64 || period < AM_PERIOD_MIN || v.level < 0 || v.level > AM_LEVEL_MAX) std::abort();
        }
    }
    return 0;
}
