// Arbitrary player executables with a fixed module (the demo module), played for one second.
#include "play_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fuzz::Bytes module = fuzz::build_file("demo.mod");
    if (size > 0xFFFFFFFFu) return 0;
    fuzz::play_one_second(data, size, module.data(), module.size());
    return 0;
}
