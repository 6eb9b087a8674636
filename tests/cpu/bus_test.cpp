// The memory bus: which accesses reach the memory image and which go to the custom
// and CIA windows (seen from the memory side: a window access neither stores to nor
// reads from the image), the byte-by-byte split at the CIA edges, the top of the
// address space and the 24-bit wrap.
#include <gtest/gtest.h>

#include "vorlo/bus.h"
#include "vorlo/machine.h"

namespace {

class Bus : public ::testing::Test {
protected:
    void SetUp() override {
        m = machine_alloc();
        ASSERT_NE(m, nullptr);
    }
    void TearDown() override { machine_free(m); }
    Machine* m = nullptr;
};

}  // namespace

TEST_F(Bus, window_writes_do_not_reach_the_memory_image) {
    const uint32_t addrs[] = {0xDFF000, 0xDFF0A8, 0xDFF0A9, 0xDFF1FF, 0xBFD000, 0xBFE001, 0xBFEFFF, 0x01DFF096};
    for (uint32_t a : addrs) {
        write8(m, a, 0x40);
        write16(m, a & ~1u, 0x4141);
        EXPECT_EQ(m->mem[a & 0xFFFFFF], 0) << std::hex << a;
    }
    write32(m, 0xDFF100, 0x12345678);
    write32(m, 0xBFE100, 0x12345678);
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(m->mem[0xDFF100 + i], 0);
        EXPECT_EQ(m->mem[0xBFE100 + i], 0);
    }
}

TEST_F(Bus, the_bytes_just_outside_the_windows_are_memory) {
    const uint32_t addrs[] = {0xDFEFFF, 0xDFF200, 0xBFCFFF, 0xBFF000};
    for (uint32_t a : addrs) {
        write8(m, a, 0x5A);
        EXPECT_EQ(m->mem[a], 0x5A) << std::hex << a;
        EXPECT_EQ(read8(m, a), 0x5A) << std::hex << a;
    }
}

TEST_F(Bus, window_reads_do_not_come_from_the_memory_image) {
    m->mem[0xDFF096] = 0xA5;
    m->mem[0xDFF097] = 0xA5;
    m->mem[0xBFE001] = 0xA5;
    EXPECT_NE(read8(m, 0xDFF096), 0xA5);
    EXPECT_NE(read8(m, 0xDFF097), 0xA5);
    EXPECT_NE(read16(m, 0xDFF096), 0xA5A5);
    EXPECT_NE(read8(m, 0xBFE001), 0xA5);
}

TEST_F(Bus, word_and_long_accesses_at_the_cia_edges_split_into_bytes) {
    // Word read at 0xBFCFFF: high byte from memory, low byte from the CIA at 0xBFD000.
    m->mem[0xBFCFFF] = 0x12;
    m->mem[0xBFD000] = 0x34;
    EXPECT_EQ(read16(m, 0xBFCFFF) >> 8, 0x12);
    EXPECT_NE(read16(m, 0xBFCFFF) & 0xFF, 0x34);
    // Word read at 0xBFEFFF: low byte from memory at 0xBFF000.
    m->mem[0xBFF000] = 0x77;
    EXPECT_EQ(read16(m, 0xBFEFFF) & 0xFF, 0x77);
    // Long read at 0xBFEFFD: only its last byte is memory.
    EXPECT_EQ(read32(m, 0xBFEFFD) & 0xFF, 0x77u);

    // Long write at 0xBFCFFE: the two high bytes to memory, the low two to the CIA.
    write32(m, 0xBFCFFE, 0xAABBCCDD);
    EXPECT_EQ(m->mem[0xBFCFFE], 0xAA);
    EXPECT_EQ(m->mem[0xBFCFFF], 0xBB);
    EXPECT_EQ(m->mem[0xBFD000], 0x34);
    EXPECT_EQ(m->mem[0xBFD001], 0x00);
    // Word write at 0xBFEFFF: the low byte lands in memory at 0xBFF000.
    write16(m, 0xBFEFFF, 0x1122);
    EXPECT_EQ(m->mem[0xBFEFFF], 0x00);
    EXPECT_EQ(m->mem[0xBFF000], 0x22);
}

TEST_F(Bus, a_long_at_the_last_custom_word_takes_its_low_word_from_the_custom_side) {
    m->mem[0xDFF200] = 0xAB;
    m->mem[0xDFF201] = 0xCD;
    EXPECT_NE(read32(m, 0xDFF1FE) & 0xFFFF, 0xABCDu);
    write32(m, 0xDFF1FE, 0x11223344);
    write16(m, 0xDFF1FF, 0x5566);
    EXPECT_EQ(m->mem[0xDFF200], 0xAB);
    EXPECT_EQ(m->mem[0xDFF201], 0xCD);
}

TEST_F(Bus, the_top_of_the_space_faults_word_and_long_accesses_only) {
    m->mem[0xFFFFFF] = 0x42;
    m->mem[0] = 0x99;
    EXPECT_EQ(read8(m, 0xFFFFFF), 0x42);
    EXPECT_EQ(m->fault, 0);

    EXPECT_EQ(read16(m, 0x00FFFFFF), 0xFFFF);
    EXPECT_EQ(m->fault, 2);
    m->fault = 0;
    EXPECT_EQ(read16(m, 0xFFFFFFFF), 0xFFFF);
    EXPECT_EQ(m->fault, 2);
    m->fault = 0;

    write16(m, 0xFFFFFF, 0x1234);
    EXPECT_EQ(m->fault, 2);
    EXPECT_EQ(m->mem[0xFFFFFF], 0x42);
    EXPECT_EQ(m->mem[0], 0x99);
    m->fault = 0;

    m->mem[0xFFFFFC] = 0x01;
    m->mem[0xFFFFFD] = 0x02;
    m->mem[0xFFFFFE] = 0x03;
    EXPECT_EQ(read32(m, 0xFFFFFC), 0x01020342u);
    EXPECT_EQ(m->fault, 0);
    EXPECT_EQ(read32(m, 0xFFFFFD), 0xFFFFFFFFu);
    EXPECT_EQ(m->fault, 2);
    m->fault = 0;
    write32(m, 0xFFFFFE, 0xDEADBEEF);
    EXPECT_EQ(m->fault, 2);
    EXPECT_EQ(m->mem[0xFFFFFE], 0x03);
    EXPECT_EQ(m->mem[0xFFFFFF], 0x42);

    m->fault = 0;
    m->pc = 0xFFFFFF;
    EXPECT_EQ(fetch16(m), 0xFFFF);
    EXPECT_EQ(m->pc, 0x01000001u);
    EXPECT_EQ(m->fault, 2);
}

TEST_F(Bus, odd_addresses_and_addresses_above_24_bits) {
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    for (int i = 0; i < 5; i++) m->mem[0x1000 + i] = bytes[i];
    EXPECT_EQ(read32(m, 0x1001), 0x22334455u);
    EXPECT_EQ(read16(m, 0x1003), 0x4455);
    write16(m, 0x2001, 0xABCD);
    EXPECT_EQ(m->mem[0x2001], 0xAB);
    EXPECT_EQ(m->mem[0x2002], 0xCD);
    EXPECT_EQ(read32(m, 0xFF001000), 0x11223344u);
    write8(m, 0x01000010, 0x7E);
    EXPECT_EQ(m->mem[0x10], 0x7E);
    EXPECT_EQ(m->fault, 0);
}
