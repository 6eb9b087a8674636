/*
 * Checks mem_slab_alloc as a bump allocator: it returns the old alloc_next and moves it up by the
 * size, or returns 0 and moves nothing when the block would pass MAP_SLAB_END.
 */
#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"

namespace {

class SlabTest : public MachineTest {};

TEST_F(SlabTest, requests_that_would_pass_the_slab_end_fail_and_leave_it_unchanged) {
    struct Case {
        uint32_t next_before, n, result, next_after;
    } cases[] = {
        {MAP_SLAB, 0x400000, MAP_SLAB, MAP_SLAB_END},
        {MAP_SLAB, 0x400001, 0, MAP_SLAB},
        {MAP_SLAB, 0xFFFFFFFC, 0, MAP_SLAB},  // no wrap-around of the sum
        {MAP_SLAB_END, 0, MAP_SLAB_END, MAP_SLAB_END},
        {MAP_SLAB_END, 1, 0, MAP_SLAB_END},
        {MAP_SLAB_END - 4, 4, MAP_SLAB_END - 4, MAP_SLAB_END},
    };
    for (const Case& c : cases) {
        m->alloc_next = c.next_before;
        EXPECT_EQ(mem_slab_alloc(m, c.n), c.result) << std::hex << c.next_before << " + " << c.n;
        EXPECT_EQ(m->alloc_next, c.next_after) << std::hex << c.next_before << " + " << c.n;
    }
}

TEST_F(SlabTest, blocks_are_cleared_and_follow_one_another) {
    // The fill reaches four bytes past the 6 + 2 allocated, so the 0x5A left at offset 8 shows
    // that clearing stops at the block's end.
    for (uint32_t a = MAP_SLAB; a < MAP_SLAB + 12; a++) write8(m, a, 0x5A);
    EXPECT_EQ(mem_slab_alloc(m, 6), MAP_SLAB);
    EXPECT_EQ(mem_slab_alloc(m, 2), MAP_SLAB + 6);
    for (uint32_t a = MAP_SLAB; a < MAP_SLAB + 8; a++) EXPECT_EQ(read8(m, a), 0);
    EXPECT_EQ(read8(m, MAP_SLAB + 8), 0x5A);
}

}  // namespace
