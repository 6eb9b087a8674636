// The module patch is host code that the run loop's instruction budget cannot stop: its
// scan is bounded on its own, so that a player asking for a 4 GiB area or a long table of
// entries that each scan the whole address space gets an answer instead of a hang.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "vorlo/host_area.h"
#include "vorlo/bus.h"
#include "vorlo/host.h"
#include "vorlo/memmap.h"

namespace {

constexpr uint32_t kTable = 0x1F0000;
constexpr uint32_t kPatchFn = 30;
constexpr uint32_t kWorkSpent = 41;

struct Free {
    void operator()(Machine* m) const { machine_free(m); }
};

struct Case {
    const char* what;
    uint32_t start, length;
    uint32_t entries;   // entries of the table, all with the same one-word pattern
    bool every;
    uint32_t result;    // code at offset 294 afterwards
    uint32_t count;     // places patched (offset 298)
};

void set_area(Machine* m, uint32_t off, uint32_t v) { write32(m, MAP_HOST_AREA + off, v); }

TEST(ModulePatchWork, a_scan_that_would_take_hours_stops_with_its_own_result) {
    // The pattern word 0x1234 lies once in memory, right after the table: each entry finds
    // it wherever the scan starts, at the latest after the area wraps around the 16 MiB bus.
    const Case cases[] = {
        {"an area of 4 GiB, every match", 0, 0xFFFFFFFE, 1, true, kWorkSpent, 6},
        {"eight entries that each cross 16 MiB", kTable + 0x100, 0x01000000, 8, false, kWorkSpent, 5},
        {"a module-sized area stays well inside the bound", 0x10000, 0xF0000, 40, true, 0, 0},
    };
    std::unique_ptr<Machine, Free> m(machine_alloc());
    ASSERT_NE(m, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::memset(m->mem, 0, MEM_SIZE);
        m->engine_rate = 48000;
        deli_init(m.get());
        uint32_t pattern = kTable + 6 * c.entries + 2;  // after the table and its end entry
        for (uint32_t e = 0; e < c.entries; e++) {
            write16(m.get(), kTable + 6 * e, uint16_t(pattern - kTable));  // pattern offset
            write16(m.get(), kTable + 6 * e + 2, 0);                        // N = 0
            write16(m.get(), kTable + 6 * e + 4, 0);                        // routine offset
        }
        write16(m.get(), pattern, 0x1234);
        set_area(m.get(), HA_PATCH_MAGIC, 5);
        set_area(m.get(), HA_PATCH_START, c.start);
        set_area(m.get(), HA_PATCH_LEN, c.length);
        set_area(m.get(), HA_PATCH_TABLE, kTable);
        write8(m.get(), MAP_HOST_AREA + HA_PATCH_EVERY, c.every ? 1 : 0);
        set_area(m.get(), HA_PATCH_LMARK, 0xFFFEFFFD);  // both markers unused by the pattern
        m->d[0] = 7;
        deli_pos_dispatch(m.get(), kPatchFn);
        EXPECT_EQ(read32(m.get(), MAP_HOST_AREA + HA_PATCH_START), c.result);
        EXPECT_EQ(read32(m.get(), MAP_HOST_AREA + HA_PATCH_LEN), c.count);
        EXPECT_EQ(m->d[0], 0u);
    }
}

}  // namespace
