/*
 * Drives the Paula mixer through the registers of a Machine and checks both the sound and the
 * state it leaves. A typical test writes sample bytes into m->mem, programs a channel, switches
 * its DMA on, mixes some frames and reads m->paula; custom_check_wraps carries segment changes
 * over to m->intreq. Positions, tick remainders and filter states persist between calls, so tests
 * that compare machines give them the same writes and frame counts in the same order. Several
 * tests run paula_reference::mix_frames, a plain per-tick chain, beside the real mixer and bound
 * the difference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "chipset/paula_oracle.h"
#include "support/machine_fixture.h"
#include "chipset/paula_reference.h"

namespace {

// Bit 15 of a written value chooses between setting and clearing the other bits given: 0x820F sets
// the master enable 0x0200 and channels 0 to 3, while 0x0002 stops channel 1 alone.
constexpr uint32_t DMACON = 0xDFF096;

// Returns interleaved stereo, left first, so frame f is at 2 * f and 2 * f + 1. The buffer starts
// at zero because the mixer leaves it untouched when no channel plays. Each call goes on from the
// state the last one left; frames must not be negative, as it also sizes the vector.
std::vector<float> mix(Machine* m, int32_t frames) {
    std::vector<float> out(2 * size_t(frames), 0.0f);
    paula_mix_frames(&m->paula, out.data(), frames);
    return out;
}

// Average of one side over the last `tail` frames.
double tail_mean(const std::vector<float>& out, int side, size_t tail) {
    // tail must lie between 1 and the number of frames: the subtraction is unsigned, and the sum
    // is divided by tail.
    size_t frames = out.size() / 2;
    double s = 0;
    for (size_t f = frames - tail; f < frames; f++) s += out[2 * f + side];
    return s / double(tail);
}

// The range is not checked here, so addr + bytes must stay within the memory image. The cast keeps
// the bit pattern: -20 is stored as 0xEC.
void constant_segment(Machine* m, uint32_t addr, int8_t value, uint32_t bytes) {
    std::memset(m->mem + addr, uint8_t(value), bytes);
}

// Channel states of two machines alike; data pointers compare as offsets into each
// machine's own memory image.
void expect_same_channels(const Machine& ma, const Machine& mb, const char* when) {
    // A null pointer becomes -1, which no real offset equals, so a channel without data differs
    // from one that points at address 0.
    auto offset = [](const uint8_t* ptr, const Machine& m) {
        return ptr ? ptr - m.mem : std::ptrdiff_t(-1);
    };
    const PaulaState &a = ma.paula, &b = mb.paula;
    for (int x = 0; x < 4; x++) {
        const PaulaChannel &p = a.ch[x], &q = b.ch[x];
        EXPECT_EQ(offset(p.data, ma), offset(q.data, mb)) << when << " ch" << x;
        EXPECT_EQ(p.len, q.len) << when << " ch" << x;
        EXPECT_EQ(p.pos, q.pos) << when << " ch" << x;
        EXPECT_EQ(p.tick_acc, q.tick_acc) << when << " ch" << x;
        EXPECT_EQ(p.sample, q.sample) << when << " ch" << x;
        EXPECT_EQ(p.pwm, q.pwm) << when << " ch" << x;
        EXPECT_EQ(p.next_pending, q.next_pending) << when << " ch" << x;
        EXPECT_EQ(offset(p.next_data, ma), offset(q.next_data, mb)) << when << " ch" << x;
    }
    EXPECT_EQ(a.tick_frac, b.tick_frac) << when;
}

// The channels exactly alike, the filter states alike up to rounding.
void expect_same_state(const Machine& ma, const Machine& mb, const char* when) {
    expect_same_channels(ma, mb, when);
    const PaulaState &a = ma.paula, &b = mb.paula;
    // The bound is 1e-9 absolute for values up to 1 and relative above that: a state of 200 may
    // differ by 2e-7.
    auto near = [&](const double* x, const double* y, const char* what) {
        for (int s = 0; s < 2; s++)
            EXPECT_NEAR(x[s], y[s], 1e-9 * std::fmax(1.0, std::fabs(y[s]))) << when << " " << what;
    };
    near(a.rc_state, b.rc_state, "rc");
    near(a.led_z1, b.led_z1, "led_z1");
    near(a.led_z2, b.led_z2, "led_z2");
    for (int i = 0; i < 4; i++) {
        near(a.aa_z1[i], b.aa_z1[i], "aa_z1");
        near(a.aa_z2[i], b.aa_z2[i], "aa_z2");
    }
}

TEST(PaulaInit, reset_sets_rates_filters_and_clears_registers) {
    MachinePtr m(machine_alloc());
    // Registers and states get leftovers first, so the zeros checked below are the work of
    // custom_paula_init and not of a fresh allocation.
    m->dmacon = 0x8201;
    m->aud_vol[2] = 9;
    m->wrap_frames[1] = 3.0;
    m->paula.rc_state[0] = 0.5;
    custom_paula_init(m.get());
    const PaulaState& p = m->paula;
    EXPECT_EQ(p.out_rate, 48000);
    EXPECT_EQ(p.clock, 3546895);
    // Ticks per output frame with 16 fractional bits, rounded down: 3546895 * 65536 / 48000 =
    // 4842693.97, or about 73.89 ticks.
    EXPECT_EQ(p.tick_step, 4842693u);
    EXPECT_EQ(p.led_on, 1);
    EXPECT_EQ(p.a1200, 0);
    EXPECT_NEAR(p.rc_alpha, 0.0077341, 1e-7);
    EXPECT_EQ(p.rc_state[0], 0.0);
    EXPECT_EQ(m->dmacon, 0);
    EXPECT_EQ(m->aud_vol[2], 0);
    EXPECT_EQ(m->wrap_frames[1], 0.0);
    EXPECT_EQ(m->wrap_rate, 48000);

    // The reset derives a1200 and rc_alpha from model, so model has to be set before the call.
    m->model = 1;
    custom_paula_init(m.get());
    EXPECT_EQ(m->paula.a1200, 1);
    EXPECT_NEAR(m->paula.rc_alpha, 0.0568081, 1e-7);
}

TEST(PaulaInit, filters_have_unity_gain_at_dc) {
    MachinePtr m = new_machine();
    const PaulaState& p = m->paula;
    // At DC each delay holds a steady value, so the gain of a second-order section is the sum of
    // its b coefficients over 1 plus the sum of its a coefficients. Writing the aa numerator as 4
    // * b0 takes those b coefficients to be in the ratio 1:2:1.
    EXPECT_NEAR((p.led_b0 + p.led_b1 + p.led_b2) / (1 + p.led_a1 + p.led_a2), 1.0, 1e-9);
    for (int i = 0; i < 4; i++)
        EXPECT_NEAR(4 * p.aa_b0[i] / (1 + p.aa_a1[i] + p.aa_a2[i]), 1.0, 1e-9) << i;
}

TEST(PaulaMixer, without_channels_output_is_left_unchanged) {
    MachinePtr m = new_machine();
    // A non-zero fill shows that the buffer is neither cleared nor filtered.
    std::vector<float> out(2 * 500, 0.25f);
    paula_mix_frames(&m->paula, out.data(), 500);
    for (float v : out) ASSERT_EQ(v, 0.25f);
    paula_mix_frames(&m->paula, out.data(), 0);
    paula_mix_frames(&m->paula, out.data(), -3);
    // Time runs on without channels, so the fraction left by the 500 frames is kept; the calls
    // with 0 and -3 frames must not move it.
    EXPECT_EQ(m->paula.tick_frac, (500u * 4842693u) & 0xFFFF);
}

TEST(PaulaMixer, constant_channel_settles_on_its_side) {
    // The level is sample / 128 * volume / 64 * 0.5: a byte of 100 at volume 32 gives 100 * 0.25 /
    // 128 = 0.195.
    struct Case {
        int channel;
        uint16_t volume;
        double level;  // expected settled level on the channel's side
    } cases[] = {
        {0, 64, 100 * 0.5 / 128},     {1, 64, 100 * 0.5 / 128}, {3, 64, 100 * 0.5 / 128},
        {2, 64, 100 * 0.5 / 128},     {0, 32, 100 * 0.25 / 128}, {1, 16, 100 * 0.125 / 128},
        {0, 0, 0.0},
    };
    for (const Case& c : cases) {
        MachinePtr m = new_machine();
        constant_segment(m.get(), 0x4000, 100, 256);
        program_channel(m.get(), c.channel, 0x4000, 128, 254, c.volume);
        dma_on(m.get(), c.channel);
        std::vector<float> out = mix(m.get(), 4800);
        int side = (c.channel == 0 || c.channel == 3) ? 0 : 1;
        // Averaging just the last 1000 of 4800 frames leaves out the filters' start-up. The other
        // side is checked from the first frame on and must be exactly 0, since nothing may leak
        // across.
        EXPECT_NEAR(tail_mean(out, side, 1000), c.level, 0.002)
            << "channel " << c.channel << " volume " << c.volume;
        EXPECT_EQ(tail_mean(out, 1 - side, 4800), 0.0) << "channel " << c.channel;
        // position keeps advancing whatever the volume: 4800 frames = 354689 ticks
        EXPECT_EQ(m->paula.ch[c.channel].pos, (354689u / 254u) % 256u);
    }
}

TEST(PaulaMixer, queued_segment_plays_after_current_and_raises_request_once) {
    MachinePtr m = new_machine();
    constant_segment(m.get(), 0x4000, 10, 8);
    constant_segment(m.get(), 0x5000, -20, 64);
    program_channel(m.get(), 0, 0x4000, 4, 113, 64);  // 8 bytes x 113 ticks = 12.2 frames
    dma_on(m.get(), 0);
    // With DMA already running, pointer and length writes leave the playing segment alone and
    // describe the next one. The low word is enough here, as the high word is still 0 from 0x4000.
    write16(m.get(), 0xDFF0A2, 0x5000);  // queue
    write16(m.get(), 0xDFF0A4, 32);      // queue again with the new length
    const PaulaChannel& c = m->paula.ch[0];
    ASSERT_EQ(c.next_pending, 1);

    // 10 frames are 738 ticks, short of the 904 that the first segment lasts.
    mix(m.get(), 10);
    EXPECT_EQ(c.data, m->mem + 0x4000);
    custom_check_wraps(m.get());
    EXPECT_EQ(m->intreq, 0) << "no request before the switch";

    // Now 14 frames or 1034 ticks have passed, which is 130 ticks into the new segment.
    mix(m.get(), 4);
    EXPECT_EQ(c.data, m->mem + 0x5000);
    EXPECT_EQ(c.len, 64u);
    EXPECT_EQ(c.sample, -20);
    custom_check_wraps(m.get());
    EXPECT_EQ(m->intreq, 0x0080);
    // Without bit 15 this write clears the request. The next 100 frames bring the total to 8423
    // ticks, 7519 of them after the switch, while the new segment lasts 64 * 113 = 7232. It has
    // therefore wrapped once, and that wrap must raise nothing because no segment was queued.
    write16(m.get(), 0xDFF09C, 0x0080);
    mix(m.get(), 100);
    custom_check_wraps(m.get());
    EXPECT_EQ(m->intreq, 0) << "raised only once";
    EXPECT_EQ(c.data, m->mem + 0x5000) << "the new segment now loops";
}

TEST(PaulaMixer, requests_of_several_channels_are_raised_together) {
    MachinePtr m = new_machine();
    for (int x : {1, 3}) {
        // Each channel plays 2 bytes in 226 ticks and then takes up the queued segment, well
        // within the 591 ticks of 8 frames. The request bit is 0x0080 shifted left by the channel
        // number, hence 0x0100 and 0x0400.
        program_channel(m.get(), x, 0x4000, 1, 113, 64);
        dma_on(m.get(), x);
        write16(m.get(), 0xDFF0A4 + 0x10 * x, 1);
    }
    mix(m.get(), 8);
    custom_check_wraps(m.get());
    EXPECT_EQ(m->intreq, 0x0100 | 0x0400);
}

TEST(PaulaMixer, short_periods_play_as_113_ticks) {
    for (uint16_t per : {1, 50, 112}) {
        MachinePtr a = new_machine(), b = new_machine();
        for (Machine* m : {a.get(), b.get()}) {
            // Neighbouring bytes differ, so a byte held for too long or too short a time shows in
            // the samples.
            for (int i = 0; i < 256; i++) m->mem[0x4000 + i] = uint8_t(i * 7);
            program_channel(m, 0, 0x4000, 128, m == a.get() ? per : 113, 64);
            dma_on(m, 0);
        }
        std::vector<float> oa = mix(a.get(), 300), ob = mix(b.get(), 300);
        EXPECT_EQ(oa, ob) << per;
        // 300 frames = 22168 ticks: 196 whole bytes of 113 ticks, 20 ticks into the next
        EXPECT_EQ(a->paula.ch[0].pos, 196u) << per;
        EXPECT_EQ(a->paula.ch[0].tick_acc, uint64_t(22168 - 196 * 113) << 16) << per;
    }
}

TEST(PaulaMixer, zero_length_is_a_segment_of_65536_words) {
    MachinePtr m = new_machine();
    program_channel(m.get(), 2, 0x20000, 0, 200, 64);
    dma_on(m.get(), 2);
    // The length register counts words and 0 stands for 65536 of them, which is 131072 bytes. One
    // pass takes 200 * 131072 ticks, about 7.39 s.
    EXPECT_EQ(m->paula.ch[2].len, 131072u);
    EXPECT_EQ(m->paula.ch[2].loop_len, 131072u);
    EXPECT_NEAR(m->wrap_frames[2], 200.0 * 131072 / 3546895.0 * 48000, 1e-6);
}

TEST(PaulaMixer, segment_running_past_the_image_is_cut_at_its_end) {
    MachinePtr m = new_machine();
    m->mem[0xFFFF00] = 5;
    m->mem[0xFFFFFF] = 9;
    // Length 0 asks for 131072 bytes, but just 256 lie between 0xFFFF00 and the end of the image
    // at 0x1000000. Without the cut the mixer would read past m->mem.
    program_channel(m.get(), 0, 0xFFFF00, 0, 113, 64);
    dma_on(m.get(), 0);
    EXPECT_EQ(m->paula.ch[0].len, 256u);
    EXPECT_EQ(m->paula.ch[0].sample, 5);
    mix(m.get(), 400);  // more than one whole pass
    // 400 frames are 29557 ticks or 261 whole bytes, so the position has wrapped to 5.
    EXPECT_LT(m->paula.ch[0].pos, 256u);
}

TEST(PaulaMixer, frames_of_one_second_take_the_paula_clock_in_ticks) {
    // One second advances the clock by 48000 * 4842693 / 65536 = 3546894.29 ticks, a little short
    // because tick_step is rounded down. Starting at fraction 0 gives 3546894 whole ticks;
    // starting at 65535, nearly a full tick, carries into one more.
    struct Case {
        uint64_t frac_start;
        uint64_t ticks;
    } cases[] = {{0, 3546894}, {65535, 3546895}};
    for (const Case& c : cases) {
        MachinePtr m = new_machine();
        program_channel(m.get(), 0, 0x4000, 16, 300, 64);
        dma_on(m.get(), 0);
        // a period no tick count reaches: tick_acc then counts every tick
        m->paula.ch[0].period_fx = uint64_t(1) << 40;
        m->paula.tick_frac = c.frac_start;
        // The fraction has to pass from call to call, or each of the 50 calls could lose part of a
        // tick.
        for (int i = 0; i < 50; i++) mix(m.get(), 960);
        EXPECT_EQ(m->paula.ch[0].tick_acc >> 16, c.ticks) << c.frac_start;
        // Channels are handed whole ticks; the fraction stays in tick_frac.
        EXPECT_EQ(m->paula.ch[0].tick_acc & 0xFFFF, 0u);
        EXPECT_EQ(m->paula.ch[0].pos, 0u);
    }
}

TEST(PaulaMixer, led_filter_state_freezes_while_off_and_resumes) {
    MachinePtr m = new_machine();
    for (int i = 0; i < 256; i++) m->mem[0x4000 + i] = uint8_t((i & 16) ? 90 : -90);
    program_channel(m.get(), 0, 0x4000, 128, 150, 64);
    program_channel(m.get(), 1, 0x4000, 128, 171, 50);
    dma_on(m.get(), 0);
    dma_on(m.get(), 1);

    // The copy keeps the data pointers, so both chains read the sample bytes of m, while each has
    // its own positions and filter states. From here on led_on must change on both after the same
    // number of frames.
    PaulaState ref = m->paula;
    std::vector<float> out_ref(2 * 600, 0.0f);
    mix(m.get(), 200);
    paula_reference::mix_frames(&ref, out_ref.data(), 200);

    m->paula.led_on = 0;
    ref.led_on = 0;
    double z1[2] = {m->paula.led_z1[0], m->paula.led_z1[1]};
    double z2[2] = {m->paula.led_z2[0], m->paula.led_z2[1]};
    // A state of zero could look frozen even if the filter had gone on running.
    ASSERT_NE(z1[0], 0.0);
    std::vector<float> off = mix(m.get(), 200);
    paula_reference::mix_frames(&ref, out_ref.data() + 400, 200);
    EXPECT_EQ(m->paula.led_z1[0], z1[0]);
    EXPECT_EQ(m->paula.led_z1[1], z1[1]);
    EXPECT_EQ(m->paula.led_z2[0], z2[0]);
    EXPECT_EQ(m->paula.led_z2[1], z2[1]);

    m->paula.led_on = 1;
    ref.led_on = 1;
    std::vector<float> on = mix(m.get(), 200);
    paula_reference::mix_frames(&ref, out_ref.data() + 800, 200);
    EXPECT_NE(m->paula.led_z1[0], z1[0]);
    // The two stretches begin at frames 200 and 400 of the reference, which are floats 400 and 800
    // of out_ref.
    for (size_t i = 0; i < 400; i++) {
        ASSERT_NEAR(off[i], out_ref[400 + i], 1e-6) << i;
        ASSERT_NEAR(on[i], out_ref[800 + i], 1e-6)
            << i << ": resumes from the frozen states as the plain chain does";
    }
}

// Skipping frames moves every channel exactly as mixing them does: loops, a queued
// segment taken up (and its request), short segments that wrap many times within the
// skip, a period lowered below the ticks already spent on a byte, volumes that gate.
TEST(PaulaSkip, skipping_leaves_the_channels_as_mixing_does) {
    const int32_t sizes[] = {1, 73, 960, 7, 48000, 2, 333};
    MachinePtr a = new_machine(), b = new_machine();
    for (Machine* m : {a.get(), b.get()}) {
        for (int i = 0; i < 512; i++) m->mem[0x4000 + i] = uint8_t(i * 11);
        program_channel(m, 0, 0x4000, 256, 124, 64);
        program_channel(m, 1, 0x4100, 3, 113, 17);   // 6 bytes: many wraps per skip
        program_channel(m, 2, 0x4000, 0, 300, 40);   // 65536 words
        program_channel(m, 3, 0x4180, 40, 2000, 63);
        write16(m, DMACON, 0x820F);
        // DMA is already on, so this segment waits behind the 80 bytes at 0x4180, which last
        // 160000 ticks at period 2000.
        write32(m, 0xDFF0D0, 0x4010);  // ch3 queues a segment at once
        write16(m, 0xDFF0D4, 5);
    }
    for (size_t i = 0; i < std::size(sizes); i++) {
        // By now 1034 frames or 76405 ticks have passed. Channel 3 is 405 ticks into a byte of
        // 2000, already beyond its new period of 113.
        if (i == 3)
            for (Machine* m : {a.get(), b.get()}) write16(m, 0xDFF0D6, 113);  // ch3 faster
        if (i == 5)
            for (Machine* m : {a.get(), b.get()}) write16(m, 0xDFF096, 0x0002);  // ch1 stops
        mix(a.get(), sizes[i]);
        paula_skip_frames(&b->paula, sizes[i]);
        expect_same_channels(*a, *b, "after skip");
        custom_check_wraps(a.get());
        custom_check_wraps(b.get());
        // No request bit is cleared in this test, so the bits add up over the chunks and a missed
        // one stays visible.
        EXPECT_EQ(a->intreq, b->intreq) << "chunk " << i;
    }
    EXPECT_EQ(b->paula.ch[3].data, b->mem + 0x4010) << "the queued segment was taken up";
    EXPECT_EQ(b->intreq & 0x0400, 0x0400);
    double rc = b->paula.rc_state[0];
    paula_skip_frames(&b->paula, 0);
    paula_skip_frames(&b->paula, -5);
    expect_same_channels(*a, *b, "after empty skips");
    EXPECT_EQ(b->paula.rc_state[0], rc) << "the filters are not run";
}

// Every filter state of both sides: none may be subnormal.
void expect_no_subnormal_state(const PaulaState& p, const char* when) {
    // Zero passes, as fpclassify reports it apart from FP_SUBNORMAL.
    const double* states[] = {p.rc_state, p.led_z1,   p.led_z2,   p.aa_z1[0],
                              p.aa_z1[1], p.aa_z1[2], p.aa_z1[3], p.aa_z2[0],
                              p.aa_z2[1], p.aa_z2[2], p.aa_z2[3]};
    for (const double* st : states)
        for (int s = 0; s < 2; s++)
            EXPECT_NE(std::fpclassify(st[s]), FP_SUBNORMAL) << when << " side " << s;
}

// A side whose input stays 0 decays to exactly 0 instead of lingering in the
// subnormal range: silence after a loud passage, one side silent while the other
// drives the limiter, and the LED filter off.
TEST(PaulaMixer, silent_side_settles_to_exact_zero) {
    struct Case {
        const char* name;
        uint16_t right_volume;  // 0: both sides silent after the passage
        int led;
    } cases[] = {{"silence", 0, 1}, {"one side silent, other clipping", 64, 1},
                 {"silence, LED off", 0, 0}};
    for (const Case& c : cases) {
        MachinePtr m = new_machine();
        m->paula.led_on = c.led;
        for (int i = 0; i < 256; i++) m->mem[0x4000 + i] = uint8_t((i & 32) ? 127 : -128);
        program_channel(m.get(), 0, 0x4000, 128, 124, 64);
        program_channel(m.get(), 3, 0x4000, 128, 124, 64);
        program_channel(m.get(), 1, 0x4000, 128, 124, c.right_volume);
        program_channel(m.get(), 2, 0x4000, 128, 171, c.right_volume);
        write16(m.get(), DMACON, 0x820F);
        mix(m.get(), 4800);
        // Channels 0 and 3 feed the left side. Their DMA stays on, so the silence comes from
        // volume 0 and not from stopped channels.
        write16(m.get(), 0xDFF0A8, 0);  // the left side falls silent
        write16(m.get(), 0xDFF0D8, 0);
        std::vector<float> out = mix(m.get(), 5 * 48000);
        expect_no_subnormal_state(m->paula, c.name);
        EXPECT_EQ(m->paula.rc_state[0], 0.0) << c.name;
        EXPECT_EQ(m->paula.aa_z1[3][0], 0.0) << c.name;
        EXPECT_EQ(out[out.size() - 2], 0.0f) << c.name;
        if (c.right_volume) {
            float peak = 0;
            // Odd indices are the right side, which plays on at full volume in this case.
            for (size_t i = 1; i < out.size(); i += 2) peak = std::max(peak, std::fabs(out[i]));
            EXPECT_GT(peak, 0.8f) << c.name << ": the limiter was reached";
        }
    }
}

// ---- the real mixer against the plain per-tick chain ----

// At an output rate whose frames are longer than the precomputed frame maps, frames
// run tick by tick in pieces and still follow the plain chain.
TEST(PaulaMixer, frames_longer_than_the_maps_follow_the_plain_chain) {
    MachinePtr m = new_machine(), r = new_machine();
    for (Machine* x : {m.get(), r.get()}) {
        x->paula.out_rate = 11025;  // 321.7 ticks per frame
        // Setting out_rate is not enough: paula_recalc derives the dependent values from it, among
        // them the maps checked below.
        paula_recalc(&x->paula);
        for (int i = 0; i < 256; i++) x->mem[0x4000 + i] = uint8_t(int8_t((i * 29) % 255 - 127));
        program_channel(x, 0, 0x4000, 128, 130, 64);
        program_channel(x, 2, 0x4000, 100, 200, 33);
        // 0x8205 starts channels 0 and 2, one for each side.
        write16(x, DMACON, 0x8205);
    }
    ASSERT_EQ(m->paula.maps[1][0].ticks, 0u) << "no map for these frames";
    std::vector<float> a = mix(m.get(), 3000), b(2 * 3000, 0.0f);
    paula_reference::mix_frames(&r->paula, b.data(), 3000);
    expect_same_state(*m, *r, "after 3000 frames");
    OracleDiff d = oracle_diff(a, b);
    EXPECT_LE(d.max_float, 1e-6);
    EXPECT_EQ(d.max_lsb, 0);
}

// Between chunks, register writes land on both machines alike.
struct Event {
    int chunk;  // applied before this chunk
    uint32_t addr;
    uint16_t value;
};

// Four channels of different periods and volumes, a loud part that drives the
// limiter, queued segments, volume and period changes, the LED filter switched,
// a channel stopped and restarted: mixed in chunks of odd sizes. The channels end
// every chunk exactly as the plain chain leaves them, the output stays within 1e-6
// of it and the 16-bit samples within one step. Where the processor has AVX, the frame
// loop built for it (m) and the one for SSE2 (w) give the same bits throughout.
TEST(PaulaMixer, output_matches_the_plain_per_tick_chain) {
    // m runs the loop that the reset chose, r goes through the plain chain and w through the SSE2
    // loop. Each register write and LED change must reach all three before the same chunk, or
    // their states part.
    MachinePtr m = new_machine();
    MachinePtr r = new_machine();
    MachinePtr w = new_machine();
    const bool avx = paula_has_avx() != 0;
    EXPECT_EQ(m->paula.avx, int32_t(avx)) << "reset takes the AVX loop where it runs";
    // This has to follow new_machine, as the reset sets the flag.
    w->paula.avx = 0;
    for (Machine* x : {m.get(), r.get(), w.get()}) {
        for (int i = 0; i < 512; i++) {
            x->mem[0x10000 + i] = uint8_t(int8_t(std::lrint(std::sin(i * 0.0491) * 120)));
            x->mem[0x11000 + i] = uint8_t((i % 37) < 18 ? 127 : -128);  // loud square
            x->mem[0x12000 + i] = uint8_t(int8_t((i * 13) % 251 - 125));
        }
        program_channel(x, 0, 0x10000, 256, 124, 64);
        program_channel(x, 1, 0x12000, 200, 337, 40);
        program_channel(x, 2, 0x10000, 128, 500, 64);
        program_channel(x, 3, 0x11000, 256, 251, 40);
        write16(x, DMACON, 0x820F);
    }
    // Entries must be sorted by chunk: the loop below looks just at the next one, so an entry
    // whose chunk has passed would block those after it. In chunk 3 the low pointer word alone
    // changes, which takes channel 0 from 0x10000 to the loud square at 0x11000.
    const Event events[] = {
        {3, 0xDFF0A2, 0x1000},  {3, 0xDFF0A4, 100},   {5, 0xDFF0D8, 64},   // ch3 full volume
        {5, 0xDFF0C8, 33},      {8, 0xDFF0A6, 113},   {9, 0xDFF0B6, 131},  // period changes
        {11, 0xDFF0A6, 1000},   {12, 0xDFF0A6, 120},  {14, DMACON, 0x0004}, // ch2 stops
        {17, 0xDFF0A8, 0},      {18, DMACON, 0x8004}, {20, 0xDFF0A8, 1},
        {22, 0xDFF0B8, 63},     {24, 0xDFF0A6, 0},    {26, 0xDFF0A6, 200},
        {28, 0xDFF0C4, 1},      {30, DMACON, 0x0200}, {31, DMACON, 0x8200},
    };
    const int32_t sizes[] = {960, 1, 7, 1024, 73, 2, 480, 999, 4096, 5};
    size_t next_event = 0;
    std::vector<float> a, b, wide;
    for (int chunk = 0; chunk < 300; chunk++) {
        while (next_event < std::size(events) && events[next_event].chunk == chunk) {
            for (Machine* x : {m.get(), r.get(), w.get()})
                write16(x, events[next_event].addr, events[next_event].value);
            next_event++;
        }
        // Both switches together leave the filter off from chunk 40 to chunk 59.
        if (chunk == 40 || chunk == 60)
            for (Machine* x : {m.get(), r.get(), w.get()}) x->paula.led_on ^= 1;
        int32_t n = sizes[chunk % std::size(sizes)];
        // The position is kept as an index because resize may move the buffer; data() is asked for
        // again after it.
        size_t at = a.size();
        a.resize(at + 2 * size_t(n), 0.0f);
        b.resize(at + 2 * size_t(n), 0.0f);
        wide.resize(at + 2 * size_t(n), 0.0f);
        paula_mix_frames(&m->paula, a.data() + at, n);
        paula_reference::mix_frames(&r->paula, b.data() + at, n);
        paula_mix_frames(&w->paula, wide.data() + at, n);
        expect_same_state(*m, *r, "after chunk");
        if (avx) {
            // memcmp demands equal bits, where comparing floats would let 0.0 and -0.0 pass as
            // equal.
            EXPECT_EQ(std::memcmp(a.data() + at, wide.data() + at, 2 * size_t(n) * sizeof(float)), 0)
                << "AVX and SSE2 loops, chunk " << chunk;
            const PaulaState &p = m->paula, &q = w->paula;
            EXPECT_EQ(std::memcmp(p.rc_state, q.rc_state, sizeof p.rc_state), 0) << chunk;
            EXPECT_EQ(std::memcmp(p.led_z1, q.led_z1, sizeof p.led_z1), 0) << chunk;
            EXPECT_EQ(std::memcmp(p.led_z2, q.led_z2, sizeof p.led_z2), 0) << chunk;
            EXPECT_EQ(std::memcmp(p.aa_z1, q.aa_z1, sizeof p.aa_z1), 0) << chunk;
            EXPECT_EQ(std::memcmp(p.aa_z2, q.aa_z2, sizeof p.aa_z2), 0) << chunk;
        }
        // State carries over, so one mismatch would be reported again for the chunks that follow.
        if (testing::Test::HasFailure()) break;
    }
    if (!avx) std::printf("no AVX here: the SSE2 frame loop alone was compared\n");
    OracleDiff d = oracle_diff(a, b);
    EXPECT_LE(d.max_float, 1e-6);
    EXPECT_LE(d.max_lsb, 1);
    std::printf("mixer vs plain chain: %llu samples, max |float diff| %.3g, %llu 16-bit samples differ\n",
                (unsigned long long)d.samples, d.max_float, (unsigned long long)d.s16_differ);
    // One round of sizes is 7647 frames, and 30 rounds make 229410, about 4.8 s.
    EXPECT_GT(a.size() / 2, size_t(48000) * 4) << "a few seconds of audio compared";
    float peak = 0;
    for (float v : a) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.8f) << "the limiter was reached";
}

}  // namespace
