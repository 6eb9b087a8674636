// The mixer written the plain way: every channel stepped and the whole filter chain
// run once per Paula tick, side by side, straight from the description of the
// chain, and filter states far below audibility set to 0 once per frame. Tests and the
// benchmark compare the real mixer with it.
#pragma once

#include <cmath>
#include <cstdint>

#include "vorlo/machine.h"

namespace paula_reference {

// Advances a channel by one Paula tick and returns its output for that tick. tick_acc and
// period_fx are 16.16 fixed point, so a period of 124 takes a new byte every 124 ticks. period_fx
// must not be 0, or the loop would never end; mix_frames leaves such channels out.
inline int channel_tick(PaulaChannel& c) {
    c.tick_acc += 65536;
    while (c.tick_acc >= c.period_fx) {
        c.tick_acc -= c.period_fx;
        if (c.pos + 1 < c.len) {
            c.pos += 1;
        } else if (c.next_pending) {
            c.data = c.next_data;
            c.len = c.next_len;
            c.pos = c.next_pos;
            c.next_pending = 0;
            c.next_data = nullptr;
        } else {
            // At the last byte pos + 1 - len is 0, so play goes on at loop_start. len then becomes
            // the loop's end, and loop_len must not be 0.
            c.pos = c.loop_start + ((c.pos + 1 - c.len) % c.loop_len);
            c.len = c.loop_start + c.loop_len;
        }
        c.sample = int8_t(c.data[c.pos]);
    }
    c.pwm = uint8_t((c.pwm + 1) & 63);
    // Volume is pulse width over 64 ticks: 64 lets the sample through on every tick, 32 on half of
    // them, 0 on none.
    return c.pwm < c.volume ? c.sample : 0;
}

inline double limit(double v) {
    const double k = 0.19999999999999996;
    // The curve meets the straight part at 0.8 with slope 1 and approaches 1.0: an input of 1.0
    // gives about 0.952.
    if (v > 0.8) return 0.8 + k * std::tanh((v - 0.8) / k);
    if (v < -0.8) return -(0.8 + k * std::tanh((-v - 0.8) / k));
    return v;
}

// Adds n stereo frames to out, so the caller must clear the buffer first.
inline void mix_frames(PaulaState* p, float* out, int32_t n) {
    if (n <= 0) return;
    PaulaChannel* left[2];
    PaulaChannel* right[2];
    int nl = 0, nr = 0;
    for (int x : {0, 3})
        if (p->ch[x].active && p->ch[x].period_fx != 0) left[nl++] = &p->ch[x];
    for (int x : {1, 2})
        if (p->ch[x].active && p->ch[x].period_fx != 0) right[nr++] = &p->ch[x];

    for (int32_t f = 0; f < n; f++) {
        uint64_t ticks = (p->tick_step + p->tick_frac) >> 16;
        if (ticks == 0) ticks = 1;
        // Keeps the fraction for the next frame: a tick_step of 73.5 gives 73 and 74 ticks in
        // turn.
        p->tick_frac = (p->tick_step + p->tick_frac) & 0xFFFF;
        double h[2] = {0.0, 0.0};
        for (uint64_t t = 0; t < ticks; t++) {
            double in[2] = {0.0, 0.0};
            for (int i = 0; i < nl; i++) in[0] += channel_tick(*left[i]);
            for (int i = 0; i < nr; i++) in[1] += channel_tick(*right[i]);
            for (int s = 0; s < 2; s++) {
                p->rc_state[s] = p->rc_state[s] + p->rc_alpha * (0.5 * in[s] - p->rc_state[s]);
                double x = p->rc_state[s];
                double y = x;
                if (p->led_on) {
                    y = p->led_b0 * x + p->led_z1[s];
                    // Uses led_z2 from the previous tick, so it must come before the line that
                    // updates led_z2.
                    p->led_z1[s] = p->led_b1 * x - p->led_a1 * y + p->led_z2[s];
                    p->led_z2[s] = p->led_b2 * x - p->led_a2 * y;
                }
                // Scales by 1/128: two channels at -128, halved above, reach -1.0.
                double v = limit(y * 0.0078125);
                for (int i = 0; i < 4; i++) {
                    double b0 = p->aa_b0[i];
                    double o = b0 * v + p->aa_z1[i][s];
                    p->aa_z1[i][s] = 2 * b0 * v - p->aa_a1[i] * o + p->aa_z2[i][s];
                    p->aa_z2[i][s] = b0 * v - p->aa_a2[i] * o;
                    v = o;
                }
                h[s] += v;
            }
        }
        // A frame is the mean of its ticks' filtered values, so its level does not depend on the
        // tick count.
        double inv = 1.0 / double(ticks);
        out[2 * f] += float(h[0] * inv);
        out[2 * f + 1] += float(h[1] * inv);
        // once per frame, states below 2^-100 become exactly 0 (the LED filter's only
        // while it runs)
        double* states[] = {p->aa_z1[0], p->aa_z1[1], p->aa_z1[2], p->aa_z1[3], p->aa_z2[0],
                            p->aa_z2[1], p->aa_z2[2], p->aa_z2[3], p->rc_state,
                            p->led_z1,   p->led_z2};
        for (double* st : states) {
            if (!p->led_on && (st == p->led_z1 || st == p->led_z2)) continue;
            for (int s = 0; s < 2; s++)
                if (std::fabs(st[s]) < 0x1p-100) st[s] = 0.0;
        }
    }
}

}  // namespace paula_reference
