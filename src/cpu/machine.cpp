#include "vorlo/machine.h"

#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

Machine* machine_alloc() { return static_cast<Machine*>(std::calloc(1, sizeof(Machine))); }

void machine_free(Machine* m) { std::free(m); }

void machine_clear_memory(Machine* m) {
    uint8_t* lo = m->mem;
    uint8_t* hi = m->mem + MEM_SIZE;
#ifdef __linux__
    // The whole pages inside the image go back to the kernel, which hands out zero pages
    // at their next touch: a reset costs what the last run touched, not 16 MiB of writes.
    // The image is private anonymous memory (the heap or a mapping of the allocator), where
    // MADV_DONTNEED always reads back as zeros.
    long page = sysconf(_SC_PAGESIZE);
    if (page > 0) {
        uintptr_t p = uintptr_t(page);
        uint8_t* first = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(lo) + p - 1) & ~(p - 1));
        uint8_t* last = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(hi) & ~(p - 1));
        if (first < last && madvise(first, size_t(last - first), MADV_DONTNEED) == 0) {
            std::memset(lo, 0, size_t(first - lo));
            std::memset(last, 0, size_t(hi - last));
            return;
        }
    }
#endif
    std::memset(lo, 0, size_t(hi - lo));
}
