// Arbitrary module bytes played with the project's own ProTracker plug-in for one second.
#include "play_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Bytes player = fuzz::build_file("players/ProTracker");
    if (size > 0xF0000) return 0;
    fuzz::play_one_second(player.data(), player.size(), data, size);
    return 0;
}
