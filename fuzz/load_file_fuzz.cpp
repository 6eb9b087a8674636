// load_file on arbitrary file contents: raw files, LHA archives, XPK streams of every
// sub-format and PowerPacker files. The bytes go through a real file, as load_file takes a path.
#include <cstdlib>

#include "fuzz_support.h"
#include "vorlo/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzz::scratch().dir + "/input.bin";
    if (size >= (1u << 31)) return 0;
    if (!fuzz::write_file(path, data, size)) std::abort();
    uint32_t len = 0xDEADBEEF;
    uint8_t* out = load_file(path.c_str(), &len);
    if (size == 0) {
        if (out) std::abort();  // an empty file gives no buffer
        return 0;
    }
    if (!out) std::abort();  // a readable, non-empty file always gives a buffer
    if (len > unpack_max_size && len != size) std::abort();
    // Touch every byte, so that a length beyond the buffer shows up under ASan.
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < len; i++) sum = uint8_t(sum + out[i]);
    std::free(out);
    return 0;
}
