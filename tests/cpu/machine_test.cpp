#include <gtest/gtest.h>

#include <cstring>

#include "support/machine_ptr.h"
#include "vorlo/machine.h"

TEST(Machine, clearing_the_memory_zeroes_every_byte_and_nothing_around_it) {
    MachinePtr m(machine_alloc());
    ASSERT_TRUE(m);
    // bytes at both ends, at page edges inside, and a whole stretch; twice, so that the
    // pages handed back by the first clear are used again
    for (int round = 0; round < 2; round++) {
        std::memset(m->mem + 0x1000, 0x5A, 0x30000);
        for (uint32_t a : {0u, 1u, 0xFFFu, 0x1000u, 0x7FFFFFu, 0xFFF000u, MEM_SIZE - 2, MEM_SIZE - 1})
            m->mem[a] = uint8_t(0xA5 + round);
        m->pc = 0x12345678;
        m->paula.out_rate = 48000;
        machine_clear_memory(m.get());
        const uint8_t* p = m->mem;
        size_t nonzero = 0;
        for (uint32_t a = 0; a < MEM_SIZE; a++) nonzero += p[a] != 0;
        EXPECT_EQ(nonzero, 0u) << "round " << round;
        EXPECT_EQ(m->pc, 0x12345678u);
        EXPECT_EQ(m->paula.out_rate, 48000);
    }
}
