// The disassembler on arbitrary words. The first four input bytes give the address (24 bits,
// even), the rest are the words placed there, wrapping at the top of the address space as the
// bus does; every word of them is disassembled as the start of an instruction, and the whole
// stretch is listed as disasm and disasm-chip list it.
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "vorlo/bus.h"
#include "vorlo/disasm.h"
#include "vorlo/memmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > 4 + 4096) return 0;
    Machine* m = fuzz::machine();
    fuzz::reset_machine(m);
    uint32_t addr = ((uint32_t(data[0]) << 16) | (uint32_t(data[1]) << 8) | data[2]) & ~1u;
    bool listed = (data[3] & 1) != 0;
    data += 4, size -= 4;
    // The registers answer reads with their own values: the words go to memory alone.
    for (size_t k = 0; k < size; k++) {
        uint32_t a = (addr + uint32_t(k)) & ADDR_MASK;
        m->mem[a] = data[k];
    }
    char text[96];
    for (uint32_t off = 0; off + 1 < size; off += 2) {
        std::memset(text, 'x', sizeof text);
        int len = disasm_one(m, addr + off, text);
        // One instruction is 1 to 11 words (a MOVE whose two addresses are both full-format
        // indexed ones with long displacements), and its text ends inside the buffer.
        if (len < 2 || len > 22 || (len & 1)) std::abort();
        if (strnlen(text, sizeof text) >= sizeof text) std::abort();
        for (const char* c = text; *c; c++)
            if (*c < 0x20 || *c > 0x7E) std::abort();
    }
    if (listed) disasm_print(m, addr, uint32_t(size / 2));
    return 0;
}
