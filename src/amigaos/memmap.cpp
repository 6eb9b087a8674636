// The allocation slab: AllocMem blocks and LoadSeg segments, handed out upwards
// from 0x400000 and never freed before the next reset.
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/memmap.h"

uint32_t mem_slab_alloc(Machine* m, uint32_t n) {
    // The sum is taken in 64 bits: a request whose end would pass the slab end fails,
    // whatever its size.
    if (uint64_t(m->alloc_next) + n > MAP_SLAB_END) return 0;
    uint32_t block = m->alloc_next;
    m->alloc_next += n;
    // The slab is plain memory: no register window lies between its ends.
    static_assert(MAP_SLAB_END <= CIA_LO, "the slab lies below the register windows");
    if (block >= MAP_SLAB)
        std::memset(m->mem + block, 0, n);
    else
        for (uint32_t k = 0; k < n; k++) write8(m, block + k, 0);
    return block;
}
