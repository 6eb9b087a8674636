/*
 * Drives the two CIAs through bus accesses and checks their timers, interrupt flags, port A and
 * time-of-day counter. The timer tests write latches and control registers, step time with
 * cia_advance, then look at cia_queue, which holds the handler addresses due from that one
 * advance. Latches count E-clock ticks at 709379 Hz, while periods and remaining times are audio
 * frames at 48000 Hz, so one frame is about 14.78 ticks. Handler addresses are put straight into
 * icr_handler, and a handler is queued only if its ICR mask bit is set too.
 */
#include <gtest/gtest.h>

#include "support/machine_fixture.h"

namespace {

// Byte addresses of the CIA registers (register r at base + r * 0x100).
constexpr uint32_t CIAA = 0xBFE001, CIAB = 0xBFD000;
constexpr uint32_t reg(uint32_t base, uint32_t r) { return base + r * 0x100; }
enum { PRA = 0, TALO = 4, TAHI = 5, TBLO = 6, TBHI = 7, TODLO = 8, TODMID = 9, TODHI = 10,
       ICR = 13, CRA = 14, CRB = 15 };

TEST(Cia, reset_gives_one_frame_timers_and_high_ports) {
    MachinePtr m = new_machine();
    EXPECT_EQ(m->cia_rate, 48000);
    for (uint32_t base : {CIAA, CIAB}) {
        EXPECT_EQ(read8(m.get(), reg(base, TALO)), 14);  // 709379 / 48000 = 14.78
        EXPECT_EQ(read8(m.get(), reg(base, TAHI)), 0);
        EXPECT_EQ(read8(m.get(), reg(base, TBLO)), 14);
        EXPECT_EQ(read8(m.get(), reg(base, PRA)), 0xFF);
        EXPECT_EQ(read8(m.get(), reg(base, PRA + 1)), 0xFF);
    }
    // even and odd addresses reach the same register
    EXPECT_EQ(read8(m.get(), 0xBFE400), 14);
}

TEST(Cia, pal_latch_fires_after_961_frames_not_960) {
    MachinePtr m = new_machine();
    m->cia_b.icr_handler[0] = 0x00201000;
    write8(m.get(), reg(CIAB, ICR), 0x81);
    // The latch becomes 0x376B = 14187, and a timer runs for latch + 1 ticks, hence the 14188
    // below.
    write8(m.get(), reg(CIAB, TALO), 0x6B);
    write8(m.get(), reg(CIAB, TAHI), 0x37);
    write8(m.get(), reg(CIAB, CRA), 0x11);  // START | LOAD
    const Cia& c = m->cia_b;
    EXPECT_NEAR(c.ta_period, 14188.0 * 48000 / 709379, 1e-9);
    EXPECT_NEAR(c.ta_period, 960.03, 0.005);
    EXPECT_EQ(c.ta_remaining, c.ta_period);
    EXPECT_EQ(c.cra, 0x01) << "the LOAD strobe is not stored";

    // This leaves about 0.03 of a frame to run, so nothing may fire yet.
    cia_advance(m.get(), 960);
    EXPECT_EQ(m->cia_queue_count, 0u);
    EXPECT_EQ(c.icr_data, 0);
    cia_advance(m.get(), 1);
    ASSERT_EQ(m->cia_queue_count, 1u);
    EXPECT_EQ(m->cia_queue[0], 0x00201000u);
    // The overshoot is carried into the next period: 960.03 - 961 + 960.03 = 959.06. Reloading the
    // plain period would make the timer drift.
    EXPECT_NEAR(c.ta_remaining, 959.06, 0.01);
    EXPECT_EQ(c.icr_data, 0x01);
    EXPECT_EQ(c.ta_running, 1);
    // count read back in E-clock ticks
    uint32_t t = read8(m.get(), reg(CIAB, TALO)) | (read8(m.get(), reg(CIAB, TAHI)) << 8);
    EXPECT_EQ(t, uint32_t(709379.0 * c.ta_remaining / 48000));
    cia_advance(m.get(), 100);
    EXPECT_EQ(m->cia_queue_count, 0u) << "the queue is rebuilt by every advance";
}

TEST(Cia, short_latches_clamp_period_to_one_frame) {
    MachinePtr m = new_machine();
    // Latch 13 means 14 ticks, or 0.95 of a frame, which is raised to 1. Latch 14 means 15 ticks,
    // or 1.015 frames, the first value that escapes the clamp.
    for (uint8_t latch : {0, 1, 7, 13}) {
        write8(m.get(), reg(CIAA, TBLO), latch);
        write8(m.get(), reg(CIAA, TBHI), 0);
        EXPECT_EQ(m->cia_a.tb_period, 1.0) << int(latch);
    }
    write8(m.get(), reg(CIAA, TBLO), 14);
    EXPECT_EQ(m->cia_a.tb_period, 1.0) << "the period follows the high byte write";
    write8(m.get(), reg(CIAA, TBHI), 0);
    EXPECT_GT(m->cia_a.tb_period, 1.0);
}

TEST(Cia, overdue_continuous_timer_queues_each_underflow_up_to_eight) {
    struct Case {
        int32_t frames;
        // With a one-frame period, n frames hold n underflows, but one advance queues no more than
        // eight.
        uint32_t queued;
    } cases[] = {{1, 1}, {5, 5}, {8, 8}, {20, 8}};
    for (const Case& k : cases) {
        MachinePtr m = new_machine();
        m->cia_a.icr_handler[1] = 0x300;
        write8(m.get(), reg(CIAA, ICR), 0x82);
        write8(m.get(), reg(CIAA, TBLO), 0);
        write8(m.get(), reg(CIAA, TBHI), 0);
        write8(m.get(), reg(CIAA, CRB), 0x01);
        cia_advance(m.get(), k.frames);
        EXPECT_EQ(m->cia_queue_count, k.queued) << k.frames;
        // After 20 frames the timer is also back at a full period, so the underflows beyond the
        // eighth are dropped and do not spill into the next advance.
        EXPECT_EQ(m->cia_a.tb_remaining, 1.0) << k.frames;
    }
}

TEST(Cia, one_shot_timer_fires_once_and_stops) {
    MachinePtr m = new_machine();
    m->cia_a.icr_handler[0] = 0x400;
    write8(m.get(), reg(CIAA, ICR), 0x81);
    // Latch 0x00FF gives 256 ticks, or about 17.3 frames. The 100 frames below would hold five
    // underflows of a continuous timer, so a count of 1 shows the stop.
    write8(m.get(), reg(CIAA, TALO), 0xFF);
    write8(m.get(), reg(CIAA, CRA), 0x08);  // one-shot, not started
    write8(m.get(), reg(CIAA, TAHI), 0x00);  // latch high write starts a one-shot timer
    EXPECT_EQ(m->cia_a.ta_running, 1);
    cia_advance(m.get(), 100);
    EXPECT_EQ(m->cia_queue_count, 1u);
    EXPECT_EQ(m->cia_a.ta_running, 0);
    EXPECT_EQ(m->cia_a.cra & 1, 0);
    EXPECT_EQ(m->cia_a.ta_remaining, m->cia_a.ta_period);
    cia_advance(m.get(), 100);
    EXPECT_EQ(m->cia_queue_count, 0u);
}

TEST(Cia, handler_is_queued_only_when_enabled_and_registered) {
    struct Case {
        uint8_t icr_write;
        uint32_t handler;
        uint32_t queued;
    } cases[] = {{0x81, 0x500, 1}, {0x81, 0, 0}, {0x82, 0x500, 0}, {0x01, 0x500, 0}};
    for (const Case& k : cases) {
        MachinePtr m = new_machine();
        m->cia_b.icr_handler[0] = k.handler;
        write8(m.get(), reg(CIAB, ICR), k.icr_write);
        // No latch is written, so the one-frame period from reset applies and a single frame is
        // enough to underflow.
        write8(m.get(), reg(CIAB, CRA), 0x11);
        cia_advance(m.get(), 1);
        EXPECT_EQ(m->cia_queue_count, k.queued) << int(k.icr_write) << " " << k.handler;
        EXPECT_EQ(m->cia_b.icr_data, 0x01) << "the flag is set either way";
    }
}

TEST(Cia, restarting_a_running_timer_keeps_its_remaining_time) {
    MachinePtr m = new_machine();
    write8(m.get(), reg(CIAA, TALO), 0x6B);
    write8(m.get(), reg(CIAA, TAHI), 0x37);
    write8(m.get(), reg(CIAA, CRA), 0x11);
    cia_advance(m.get(), 500);
    double left = m->cia_a.ta_remaining;
    // The latch is now 0x106B, so ta_period drops to 0x106C = 4204 ticks, about 284.5 frames,
    // while the 460 or so frames left of the current run stay.
    write8(m.get(), reg(CIAA, TAHI), 0x10);  // running: only later periods change
    write8(m.get(), reg(CIAA, CRA), 0x01);
    EXPECT_EQ(m->cia_a.ta_remaining, left);
    EXPECT_NEAR(m->cia_a.ta_period, 0x106C * 48000.0 / 709379, 1e-9);
    write8(m.get(), reg(CIAA, CRA), 0x11);  // LOAD reloads
    EXPECT_EQ(m->cia_a.ta_remaining, m->cia_a.ta_period);
    write8(m.get(), reg(CIAA, CRA), 0x00);
    cia_advance(m.get(), 100000);
    EXPECT_EQ(m->cia_a.icr_data, 0) << "a stopped timer does not count";
}

TEST(Cia, icr_read_reports_enabled_flags_and_clears) {
    MachinePtr m = new_machine();
    write8(m.get(), reg(CIAA, CRA), 0x11);
    cia_advance(m.get(), 2);
    EXPECT_EQ(read8(m.get(), reg(CIAA, ICR)), 0x01) << "flag without enable: no bit 7";
    EXPECT_EQ(read8(m.get(), reg(CIAA, ICR)), 0x00);
    // Enabling comes after the read that cleared the old flag, so the 0x81 below can only come
    // from a new underflow.
    write8(m.get(), reg(CIAA, ICR), 0x81);
    cia_advance(m.get(), 2);
    EXPECT_EQ(read8(m.get(), reg(CIAA, ICR)), 0x81);
    EXPECT_EQ(read8(m.get(), reg(CIAA, ICR)), 0x00);
}

TEST(Cia, icr_write_sets_or_clears_mask_bits) {
    MachinePtr m = new_machine();
    write8(m.get(), reg(CIAA, ICR), 0x82);
    EXPECT_EQ(m->cia_a.icr_mask, 0x02);
    write8(m.get(), reg(CIAA, ICR), 0x9F);
    EXPECT_EQ(m->cia_a.icr_mask, 0x1F);
    // Bit 7 is clear, so the bits written as 1 are removed: 0x1F without 0x02 is 0x1D.
    write8(m.get(), reg(CIAA, ICR), 0x02);
    EXPECT_EQ(m->cia_a.icr_mask, 0x1D);
    EXPECT_EQ(m->cia_b.icr_mask, 0x00);
}

TEST(Cia, port_a_of_cia_a_switches_led_filter_in_automatic_mode) {
    struct Case {
        int32_t mode;  // 0 automatic, otherwise fixed by the configuration
        uint32_t base;
        uint8_t pra;
        int32_t led_before, led_after;
    } cases[] = {
        {0, CIAA, 0xFD, 0, 1}, {0, CIAA, 0x02, 1, 0}, {0, CIAA, 0xFF, 1, 0},
        {1, CIAA, 0xFF, 1, 1}, {2, CIAA, 0x00, 0, 0}, {0, CIAB, 0xFF, 1, 1},
        {0, CIAB, 0x00, 0, 0},
    };
    for (const Case& c : cases) {
        MachinePtr m = new_machine();
        m->led_filter_mode = c.mode;
        m->paula.led_on = c.led_before;
        write8(m.get(), reg(c.base, PRA), c.pra);
        EXPECT_EQ(m->paula.led_on, c.led_after)
            << "mode " << c.mode << " base " << std::hex << c.base << " pra " << int(c.pra);
        EXPECT_EQ(read8(m.get(), reg(c.base, PRA)), c.pra);
    }
}

TEST(Cia, tod_advances_only_when_low_byte_is_read) {
    MachinePtr m = new_machine();
    // A read returns the value before the step. Three low reads give FE, FF and 00 and leave
    // 0x000201, so the middle byte then reads 0x02.
    m->cia_a.tod = 0x0001FE;
    EXPECT_EQ(read8(m.get(), reg(CIAA, TODLO)), 0xFE);
    EXPECT_EQ(read8(m.get(), reg(CIAA, TODLO)), 0xFF);
    EXPECT_EQ(read8(m.get(), reg(CIAA, TODLO)), 0x00);
    EXPECT_EQ(read8(m.get(), reg(CIAA, TODMID)), 0x02);
    EXPECT_EQ(read8(m.get(), reg(CIAA, TODHI)), 0x00);
    EXPECT_EQ(read8(m.get(), reg(CIAA, TODMID)), 0x02);
    EXPECT_EQ(m->cia_a.tod, 0x000201u);
    // The counter is 24 bits wide and wraps to 0.
    m->cia_b.tod = 0xFFFFFF;
    read8(m.get(), reg(CIAB, TODLO));
    EXPECT_EQ(m->cia_b.tod, 0u);
}

TEST(Cia, word_and_long_accesses_reach_cia_bytewise) {
    MachinePtr m = new_machine();
    // a long write at 0xBFCFFE: two bytes to memory, two to CIA-B PRA (0xBFD000, 0xBFD001)
    write32(m.get(), 0xBFCFFE, 0x11223344);
    EXPECT_EQ(m->mem[0xBFCFFE], 0x11);
    EXPECT_EQ(m->mem[0xBFCFFF], 0x22);
    // Both bytes reach the same register, high byte first, so 0x44 replaces 0x33.
    EXPECT_EQ(m->cia_b.pra, 0x44);
    EXPECT_EQ(read16(m.get(), 0xBFCFFF), 0x2244);
}

}  // namespace
