#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "support/machine_ptr.h"

namespace {


constexpr uint32_t kCode = 0x200000;     // routines of the hand-made players
constexpr uint32_t kCounter = 0x300000;  // longs the routines count in (fast memory)

MachinePtr fresh() {
    op_table_build();
    MachinePtr m(machine_alloc());
    vorlo_reset(m.get());
    return m;
}

// Writes big-endian words at addr; returns the address after them.
uint32_t put(Machine* m, uint32_t addr, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        write16(m, addr, w);
        addr += 2;
    }
    return addr;
}

// addq.l #1,abs.l counter ; rts
uint32_t counting_routine(Machine* m, uint32_t at, uint32_t counter) {
    put(m, at, {0x52B9, uint16_t(counter >> 16), uint16_t(counter), 0x4E75});
    return at;
}

// An exec Interrupt structure at s whose code is a counting routine.
uint32_t counting_interrupt(Machine* m, uint32_t s, uint32_t code, uint32_t counter) {
    counting_routine(m, code, counter);
    write32(m, s + 14, 0);
    write32(m, s + 18, code);
    return s;
}

uint32_t count(Machine* m, uint32_t counter) { return read32(m, counter); }

std::vector<float> render(Machine* m, uint32_t n) {
    std::vector<float> f(2 * size_t(n) + 2, 0.0f);
    vorlo_render(m, f.data(), n);
    return f;
}

}  // namespace

TEST(Engine, interrupt_routine_runs_every_960_frames_from_frame_0) {
    MachinePtr m = fresh();
    m->entries.init = put(m.get(), kCode, {0x7000, 0x4E75}) - 4;
    m->entries.interrupt = counting_routine(m.get(), kCode + 0x10, kCounter);
    ASSERT_EQ(vorlo_start_playback(m.get()), 0);
    render(m.get(), 960);
    EXPECT_EQ(count(m.get(), kCounter), 1u);
    render(m.get(), 960);
    EXPECT_EQ(count(m.get(), kCounter), 2u);
    // 2000 frames: calls at 0, 960 and 1920 of this request
    render(m.get(), 2000);
    EXPECT_EQ(count(m.get(), kCounter), 5u);
}

TEST(Engine, a_render_without_output_runs_the_same_timeline_unmixed) {
    // The Interrupt routine starts channel 0 on a 256-byte segment at its first call.
    // lea 0xdff000,a1 ; move.l #0x20000,0xa0(a1) ; move.w #128,0xa4(a1) ; move.w #254,0xa6(a1)
    // move.w #64,0xa8(a1) ; move.w #0x8201,0x96(a1) ; addq.l #1,counter ; rts
    MachinePtr m[2] = {fresh(), fresh()};
    for (MachinePtr& x : m) {
        x->entries.interrupt = kCode;
        put(x.get(), kCode,
            {0x43F9, 0x00DF, 0xF000, 0x237C, 0x0002, 0x0000, 0x00A0, 0x337C, 128, 0x00A4, 0x337C, 254, 0x00A6,
             0x337C, 64, 0x00A8, 0x337C, 0x8201, 0x0096, 0x52B9, 0x0030, 0x0000, 0x4E75});
        for (uint32_t i = 0; i < 256; i++) write8(x.get(), 0x20000 + i, uint8_t(i * 7));
        ASSERT_EQ(vorlo_start_playback(x.get()), 0);
    }
    std::vector<float> f = render(m[0].get(), 4321);
    EXPECT_EQ(vorlo_render(m[1].get(), nullptr, 4321), 4321u);
    float peak = 0;
    for (float v : f) peak = std::max(peak, std::abs(v));
    EXPECT_GT(peak, 0.01f);
    EXPECT_EQ(count(m[0].get(), kCounter), 5u);
    EXPECT_EQ(count(m[1].get(), kCounter), 5u);
    EXPECT_EQ(m[1]->intreq, m[0]->intreq);
    EXPECT_EQ(m[1]->paula.ch[0].pos, m[0]->paula.ch[0].pos);
    EXPECT_EQ(m[1]->paula.ch[0].tick_acc, m[0]->paula.ch[0].tick_acc);
    EXPECT_EQ(m[1]->paula.tick_frac, m[0]->paula.tick_frac);
    EXPECT_DOUBLE_EQ(m[1]->wrap_frames[0], m[0]->wrap_frames[0]);
}

TEST(Engine, start_fails_only_when_check_and_init_both_fail) {
    struct Case {
        uint16_t check, init;  // moveq values returned
        int result;
        uint32_t later_calls;  // InitSound ran?
    } cases[] = {{0x7001, 0x7000, 0, 1}, {0x7000, 0x7001, 0, 1}, {0x7001, 0x7001, 1, 0}};
    for (const Case& c : cases) {
        MachinePtr m = fresh();
        m->entries.check2 = kCode;
        put(m.get(), kCode, {c.check, 0x4E75});
        m->entries.init = kCode + 4;
        put(m.get(), kCode + 4, {c.init, 0x4E75});
        m->entries.init_sound = counting_routine(m.get(), kCode + 8, kCounter);
        m->entries.subsong_range = counting_routine(m.get(), kCode + 0x20, kCounter + 4);
        EXPECT_EQ(vorlo_start_playback(m.get()), c.result);
        EXPECT_EQ(count(m.get(), kCounter), c.later_calls);
        EXPECT_EQ(count(m.get(), kCounter + 4), c.later_calls);
    }
}

TEST(Engine, tempo_set_with_settimer_during_start_survives) {
    // InitSound: move.w #7093,54(a5) ; jsr -132(a5) (SetTimer) ; rts
    MachinePtr m = fresh();
    m->entries.init_sound = kCode;
    put(m.get(), kCode, {0x3B7C, 7093, 0x0036, 0x4EAD, 0xFF7C, 0x4E75});
    m->entries.interrupt = counting_routine(m.get(), kCode + 0x20, kCounter);
    ASSERT_EQ(vorlo_start_playback(m.get()), 0);
    EXPECT_EQ(m->irq_period, 480);
    render(m.get(), 960);  // calls at 0 and 480
    EXPECT_EQ(count(m.get(), kCounter), 2u);

    // a player that never calls SetTimer runs at 960 frames
    MachinePtr d = fresh();
    d->entries.interrupt = counting_routine(d.get(), kCode, kCounter);
    ASSERT_EQ(vorlo_start_playback(d.get()), 0);
    EXPECT_EQ(d->irq_period, 960);
    render(d.get(), 1920);
    EXPECT_EQ(count(d.get(), kCounter), 2u);
}

TEST(Engine, settimer_from_the_interrupt_routine_changes_the_rate_after_that_call) {
    // addq.l #1,cnt ; cmpi.l #3,cnt ; bne.s done ; move.w #7093,54(a5) ; jsr -132(a5) ; done: rts
    MachinePtr m = fresh();
    m->entries.interrupt = kCode;
    put(m.get(), kCode,
        {0x52B9, 0x0030, 0x0000, 0x0CB9, 0x0000, 0x0003, 0x0030, 0x0000, 0x660A, 0x3B7C, 7093, 0x0036,
         0x4EAD, 0xFF7C, 0x4E75});
    ASSERT_EQ(vorlo_start_playback(m.get()), 0);
    render(m.get(), 2881);  // calls at 0, 960, 1920 (sets 480), 2400, 2880
    EXPECT_EQ(count(m.get(), kCounter), 5u);
}

TEST(Engine, vertical_blank_server_runs_fifty_times_a_second) {
    MachinePtr m = fresh();
    m->int_vectors[INT_VERTB] = counting_interrupt(m.get(), 0x300100, kCode, kCounter);
    ASSERT_EQ(vorlo_start_playback(m.get()), 0);
    render(m.get(), 48000);
    EXPECT_EQ(count(m.get(), kCounter), 50u);
}

TEST(Engine, cia_b_timer_paces_its_handler) {
    MachinePtr m = fresh();
    uint32_t s = counting_interrupt(m.get(), 0x300100, kCode, kCounter);
    m->cia_b.icr_handler[0] = s;
    m->cia_b.icr_mask |= 1;
    ASSERT_EQ(vorlo_start_playback(m.get()), 0);
    write8(m.get(), 0xBFD400, 0x6B);  // latch 0x376B: 960.03 frames
    write8(m.get(), 0xBFD500, 0x37);
    write8(m.get(), 0xBFDE00, 0x11);  // START | LOAD
    render(m.get(), 48000);
    EXPECT_EQ(count(m.get(), kCounter), 49u);  // the 50th underflow is due at 48001.5
    render(m.get(), 48000);
    EXPECT_EQ(count(m.get(), kCounter), 99u);
}

TEST(Engine, audio_interrupt_runs_once_per_pass_only_when_enabled) {
    for (bool enabled : {true, false}) {
        MachinePtr m = fresh();
        m->int_vectors[INT_AUD0] = counting_interrupt(m.get(), 0x300100, kCode, kCounter);
        ASSERT_EQ(vorlo_start_playback(m.get()), 0);
        for (uint32_t i = 0; i < 256; i++) write8(m.get(), 0x2000 + i, uint8_t(i));
        if (enabled) write16(m.get(), 0xDFF09A, 0x8080);
        write32(m.get(), 0xDFF0A0, 0x2000);
        write16(m.get(), 0xDFF0A4, 128);
        write16(m.get(), 0xDFF0A6, 254);
        write16(m.get(), 0xDFF0A8, 64);
        write16(m.get(), 0xDFF096, 0x8201);
        render(m.get(), 48000);
        // one pass is 256 x 254 / 3546895 x 48000 = 879.9 frames
        if (enabled) {
            EXPECT_EQ(count(m.get(), kCounter), 54u);
            EXPECT_EQ(m->intreq & 0x80, 0);
        } else {
            EXPECT_EQ(count(m.get(), kCounter), 0u);
            EXPECT_EQ(m->intreq & 0x80, 0x80);
        }
    }
}

// The ends of passes whose interrupt is not taken do not end chunks, yet they are
// counted in order with the handlers: a CIA handler that clears channel 0's request
// clears the request of a pass that ended within its chunk.
TEST(Engine, passes_ending_within_a_chunk_raise_their_requests_in_order) {
    struct Case {
        uint32_t frames;
        bool raised;  // channel 0's request after the render
    };
    // one pass is 879.9 frames and the timer underflows every 480: a pass ends at frame
    // 47519, the next underflow is at 47522
    for (const Case& k : {Case{47518, false}, Case{47519, true}, Case{47521, true}, Case{47522, false}}) {
        MachinePtr m = fresh();
        put(m.get(), kCode, {0x33FC, 0x0080, 0x00DF, 0xF09C, 0x4E75});  // move.w #$80,$dff09c ; rts
        write32(m.get(), 0x300100 + 14, 0);
        write32(m.get(), 0x300100 + 18, kCode);
        m->cia_b.icr_handler[0] = 0x300100;
        m->cia_b.icr_mask |= 1;
        ASSERT_EQ(vorlo_start_playback(m.get()), 0);
        write8(m.get(), 0xBFD400, 0xB5);  // latch 0x1BB5
        write8(m.get(), 0xBFD500, 0x1B);
        write8(m.get(), 0xBFDE00, 0x11);  // START | LOAD
        for (uint32_t i = 0; i < 256; i++) write8(m.get(), 0x2000 + i, uint8_t(i));
        write32(m.get(), 0xDFF0A0, 0x2000);
        write16(m.get(), 0xDFF0A4, 128);
        write16(m.get(), 0xDFF0A6, 254);
        write16(m.get(), 0xDFF0A8, 64);
        write16(m.get(), 0xDFF096, 0x8201);
        render(m.get(), k.frames);
        EXPECT_EQ((m->intreq & 0x80) != 0, k.raised) << k.frames;
    }
}

TEST(Engine, separation_narrows_the_stereo_image) {
    MachinePtr m = fresh();
    for (uint32_t i = 0; i < 256; i++) write8(m.get(), 0x2000 + i, 100);
    write32(m.get(), 0xDFF0A0, 0x2000);
    write16(m.get(), 0xDFF0A4, 128);
    write16(m.get(), 0xDFF0A6, 254);
    write16(m.get(), 0xDFF0A8, 64);
    write16(m.get(), 0xDFF096, 0x8201);  // channel 0: left only
    m->separation = 0.5f;
    std::vector<float> f = render(m.get(), 9600);
    float l = f[2 * 9599], r = f[2 * 9599 + 1];
    // (L, 0) becomes (0.75 L, 0.25 L)
    EXPECT_NEAR(l / (l + r), 0.75, 1e-4);
    EXPECT_GT(l, 0.25f);
}
