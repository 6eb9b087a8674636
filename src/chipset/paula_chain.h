// What the parts of Paula's emulation share (src/chipset/paula_*.cpp): the output chain's
// constants, the pair of sides that travels through it, its coefficients and one tick of it,
// the layout of the frame maps' rows, and a channel's advance to its next sample byte.
#pragma once

#include <cstdint>

#include "vorlo/chipset.h"

// Internal to each file that includes it, as when the three were one file: the compiler
// inlines and lays out the frame loops' helpers exactly as before.
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLimit = 0.8;
constexpr double kKnee = 0.19999999999999996;  // 1.0 - 0.8 as a double
// The anti-alias low-pass, 8th-order Butterworth, as four biquads: section k's Q is
// 1 / (2 cos((2k - 1) pi / 16)) for k = 1..4; these hold 2Q = 1 / cos((2k - 1) pi / 16),
// the divisor of sin w in the biquad's alpha = sin w / (2Q).
constexpr double kAaQ[4] = {1.01959116, 1.20268978, 1.79995244, 5.1258309};
// Its cutoff as a fraction of the output rate: 0.45 x 48000 = 21600 Hz, below Nyquist.
constexpr double kAaCutoffOfRate = 0.45;
// The one-pole RC low-pass at the output: 1 / (2 pi R C) of the A500's 360 ohm and 0.1 uF
// is 4421 Hz, of the A1200's 680 ohm and 6800 pF 34419 Hz; both taken rounded.
constexpr double kOnePoleA500Hz = 4400.0;
constexpr double kOnePoleA1200Hz = 34000.0;
// The LED filter, a 12 dB/octave low-pass, as a 2nd-order Butterworth at the usually
// quoted 3.3 kHz: its angular frequency 2 pi x 3300 rad/s, and 2Q = 2 / sqrt(2) = sqrt(2).
constexpr double kLedOmega = 20734.511513692636;
static_assert(kLedOmega == 2.0 * kPi * 3300.0);
constexpr double kLedTwoQ = 1.4142135623730951;
constexpr uint64_t kTickOne = 65536;

// Left and right travel together through every filter: one lane per side.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t Mask __attribute__((vector_size(16)));

inline Pair pair(double v) { return Pair{v, v}; }

// Filter states below this magnitude are set to exactly 0 (every 16th frame and at the
// end of every mix call). With no input the states decay geometrically and, left
// alone, end up in the subnormal range, where every operation takes the processor's
// slow path; 2^-100 is hundreds of dB below the smallest step of any output format.
// Plain compares and selects: no processor mode bit is involved.
constexpr double kFlushBelow = 0x1p-100;

inline void flush_tiny(Pair& v) {
    const Pair t = pair(kFlushBelow);
    Mask tiny = (v < t) & (v > -t);
    v = tiny ? pair(0.0) : v;
}

// The channel moves on to its next sample byte: within the segment, into the
// queued segment, or back to the loop start.
inline void advance_byte(PaulaChannel& c) {
    if (c.pos + 1 < c.len) {
        c.pos += 1;
    } else if (c.next_pending) {
        c.data = c.next_data;
        c.len = c.next_len;
        c.pos = c.next_pos;
        c.next_pending = 0;
        c.next_data = nullptr;
    } else {
        c.pos = c.loop_start + (c.loop_len ? (c.pos + 1 - c.len) % c.loop_len : 0);
        c.len = c.loop_start + c.loop_len;
    }
    c.sample = int8_t(c.data[c.pos]);
}

template <class V>
inline V splat(double v) {
    return V{} + v;
}

// The chain's coefficients, one lane per side (V = Pair) or a single side (V = double).
template <class V>
struct Chain {
    V rc_alpha, led_b0, led_b1, led_b2, led_a1, led_a2, scale;
    V aa_b0[4], aa_b0x2[4], aa_a1[4], aa_a2[4];  // b1 = 2*b0, b2 = b0
};

template <class V>
Chain<V> chain_of(const PaulaState* p) {
    Chain<V> k;
    k.rc_alpha = splat<V>(p->rc_alpha);
    k.led_b0 = splat<V>(p->led_b0);
    k.led_b1 = splat<V>(p->led_b1);
    k.led_b2 = splat<V>(p->led_b2);
    k.led_a1 = splat<V>(p->led_a1);
    k.led_a2 = splat<V>(p->led_a2);
    k.scale = splat<V>(0.0078125);
    for (int i = 0; i < 4; i++) {
        k.aa_b0[i] = splat<V>(p->aa_b0[i]);
        k.aa_b0x2[i] = splat<V>(2.0 * p->aa_b0[i]);
        k.aa_a1[i] = splat<V>(p->aa_a1[i]);
        k.aa_a2[i] = splat<V>(p->aa_a2[i]);
    }
    return k;
}

// One tick of the chain up to the limiter: the one-pole low-pass takes input x and
// the LED filter (when in circuit) follows; returns the LED filter's output. The
// state s is rc, led_z1, led_z2, then z1 and z2 of each anti-alias section.
template <class V, bool LED>
inline V chain_front(const Chain<V>& k, V* s, V x) {
    s[0] = s[0] + k.rc_alpha * (x - s[0]);
    if (!LED) return s[0];
    V y = k.led_b0 * s[0] + s[1];
    s[1] = k.led_b1 * s[0] - k.led_a1 * y + s[2];
    s[2] = k.led_b2 * s[0] - k.led_a2 * y;
    return y;
}

// The rest of the tick after the limiter: four biquad sections (transposed direct
// form II) of the anti-alias low-pass; returns the tick's output.
template <class V>
inline V chain_back(const Chain<V>& k, V* s, V v) {
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        V* z = s + 3 + 2 * i;
        V bx = k.aa_b0[i] * v;
        V y = bx + z[0];
        z[0] = k.aa_b0x2[i] * v - k.aa_a1[i] * y + z[1];
        z[1] = bx - k.aa_a2[i] * y;
        v = y;
    }
    return v;
}

constexpr int kStates = PAULA_CHAIN_STATES;
constexpr int kRows = PAULA_CHAIN_STATES + 1;  // the states and the output sum
// The chain only feeds forward (low-pass, LED, section 1..4), so a row of a frame map
// only depends on the start states of its own stage and the stages before.
constexpr int kRowCols[kRows] = {1, 3, 3, 5, 5, 7, 7, 9, 9, 11, 11, 11};
// The rows of the responses to a channel's change and to the limiter, in the order
// they are kept in (from_tick, from_limit).
constexpr int kChangeRows[kRows] = {1, 3, 2, 4, 5, 7, 6, 8, 9, 0, 10, 11};
// The limiter stays out of a frame whose bound on the LED output is below this.
constexpr double kSafeLevel = kLimit * (1.0 - 1e-9) / 0.0078125;

}  // namespace
