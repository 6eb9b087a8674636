// The hunk loader on arbitrary executables, both placements, each followed by the tag scan
// of what was placed: hunk_load at the playback base, then hunk_load_seglist into the slab.
#include <cstdlib>

#include "fuzz_support.h"
#include "vorlo/amigaos.h"
#include "vorlo/host.h"
#include "vorlo/memmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    Machine* m = fuzz::machine();
    fuzz::reset_machine(m);
    uint32_t len = uint32_t(size);

    uint32_t entry = hunk_load(m, data, len, MAP_LOAD_PLAY);
    if (entry) {
        if (entry != MAP_LOAD_PLAY) std::abort();  // the first hunk starts at the base
        if (m->hunk_count == 0 || m->hunk_count > 64) std::abort();
        deli_scan_tags(m, entry);
    }

    uint32_t alloc_before = m->alloc_next;
    uint32_t seg = hunk_load_seglist(m, data, len);
    if (seg) {
        uint32_t first = seg * 4;  // the BPTR addresses the link longword of the first block
        if (first < MAP_SLAB || first >= MAP_SLAB_END) std::abort();
        if (m->alloc_next < alloc_before || m->alloc_next > MAP_SLAB_END) std::abort();
        deli_scan_tags(m, m->hunk_base[0]);
    }
    // Both placements read the same file: only a slab too small for the hunks may make
    // the second one fail where the first succeeded.
    if (seg && !entry) std::abort();
    if (entry && !seg) {
        uint64_t need = 0;
        for (uint32_t i = 0; i < m->hunk_count; i++) need += (uint64_t(m->hunk_size[i]) + 11) & ~3ull;
        if (need <= MAP_SLAB_END - alloc_before) std::abort();
    }
    return 0;
}
