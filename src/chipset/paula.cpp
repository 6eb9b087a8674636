// Paula: four DMA audio channels stepped at the Paula clock (3546895 Hz), gated by
// the 6-bit pulse-width volume, summed into two sides (0+3 left, 1+2 right), then
// the output chain of every tick: one-pole low-pass, LED filter, soft limiter and an
// 8th-order anti-alias low-pass, averaged down to 48 kHz float frames.
//
// The chain is not run tick by tick. While the limiter stays out, it is linear and
// the same at every tick, so a frame's end state and output sum are a fixed linear
// map of its start state plus, for every tick at which a channel's value changes,
// the change times a precomputed response; paula_recalc builds these frame maps for
// both frame lengths (73 and 74 ticks). A bound on the LED filter's output tells
// whether the limiter could engage in a frame; in such frames the level at the limiter
// is worked out for every tick, and where the limiter bends it, the bend goes through
// the anti-alias low-pass's response to that tick. Only frames longer than the maps
// run tick by tick.
#include <cmath>
#include <cstring>
#include <memory>

#include "vorlo/chipset.h"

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

struct Segment {
    const uint8_t* data;
    uint32_t bytes;
};

// 2*AUDxLEN bytes (0 means 65536 words) at AUDxLC. A segment that would run past
// the end of the memory image is cut at its end, so fetches stay inside the image.
Segment segment_of(Machine* m, int x) {
    uint32_t start = m->aud_lc[x] & 0xFFFFFF;
    uint32_t bytes = m->aud_len[x] ? 2u * m->aud_len[x] : 131072u;
    if (bytes > MEM_SIZE - start) bytes = MEM_SIZE - start;
    return {m->mem + start, bytes};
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

// The channel after `ticks` more Paula ticks, without stepping them one by one: a
// tick adds one to the pulse-width counter and 65536 to tick_acc, and every whole
// period in tick_acc is one byte advance.
void channel_advance_ticks(PaulaChannel& c, uint64_t ticks) {
    c.pwm = uint8_t((c.pwm + ticks) & 63);
    uint64_t acc = c.tick_acc + ticks * kTickOne;
    uint64_t bytes = acc / c.period_fx;
    c.tick_acc = acc % c.period_fx;
    if (bytes == 0) return;
    while (bytes > 0) {
        uint64_t to_end = c.len - c.pos;  // advances up to and including the crossing
        if (bytes < to_end) {
            c.pos += uint32_t(bytes);
            break;
        }
        bytes -= to_end;
        c.pos = c.len - 1;
        advance_byte(c);
        // nothing queued: the rest goes round the loop
        if (!c.next_pending && c.loop_len && c.pos == c.loop_start &&
            c.len == c.loop_start + c.loop_len)
            bytes %= c.loop_len;
    }
    c.sample = int8_t(c.data[c.pos]);
}

// 2^(j/32), j = 0..31, correctly rounded.
constexpr double kExp2Table[32] = {
    0x1.0000000000000p+0, 0x1.059b0d3158574p+0, 0x1.0b5586cf9890fp+0, 0x1.11301d0125b51p+0,
    0x1.172b83c7d517bp+0, 0x1.1d4873168b9aap+0, 0x1.2387a6e756238p+0, 0x1.29e9df51fdee1p+0,
    0x1.306fe0a31b715p+0, 0x1.371a7373aa9cbp+0, 0x1.3dea64c123422p+0, 0x1.44e086061892dp+0,
    0x1.4bfdad5362a27p+0, 0x1.5342b569d4f82p+0, 0x1.5ab07dd485429p+0, 0x1.6247eb03a5585p+0,
    0x1.6a09e667f3bcdp+0, 0x1.71f75e8ec5f74p+0, 0x1.7a11473eb0187p+0, 0x1.82589994cce13p+0,
    0x1.8ace5422aa0dbp+0, 0x1.93737b0cdc5e5p+0, 0x1.9c49182a3f090p+0, 0x1.a5503b23e255dp+0,
    0x1.ae89f995ad3adp+0, 0x1.b7f76f2fb5e47p+0, 0x1.c199bdd85529cp+0, 0x1.cb720dcef9069p+0,
    0x1.d5818dcfba487p+0, 0x1.dfc97337b9b5fp+0, 0x1.ea4afa2a490dap+0, 0x1.f50765b6e4540p+0,
};

// Two pairs side by side (two rows of a map, four rows of one side, or two ticks of
// both sides). Built without AVX, the compiler does each operation as two operations on
// pairs; either way every lane gets the same operations in the same order. Only inlined
// functions take or give them, so the note that their passing differs with AVX is moot.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef double Quad __attribute__((vector_size(32)));
typedef int64_t Mask4 __attribute__((vector_size(32)));
typedef double LooseQuad __attribute__((vector_size(32), aligned(8)));
typedef double LoosePair __attribute__((vector_size(16), aligned(8)));

// tanh(u) for u >= 0 from +, -, *, / alone, so that every C library and compiler
// gives the same bits: tanh(u) = (1 - e) / (1 + e) with e = exp(-2u) = 2^(k/32) exp(r),
// |r| <= ln 2 / 64, exp(r) by its Taylor series to r^6. Within 4e-16 of the exact value.
// Of N lanes at once (V holds N doubles, M N 64-bit integers): each lane takes the same
// operations in the same order as a single double would, and u >= 20 (exp(-40) no
// longer shows next to 1) or NaN gives 1.
template <class V, class M, int N>
__attribute__((always_inline)) inline V limiter_tanh(V u) {
    const V one = V{} + 1.0;
    const M far = !(u < V{} + 20.0);
    u = far ? V{} + 0.0 : u;
    constexpr double kLn2Hi32 = 6.93147180369123816490e-01 / 32.0;  // ln 2 / 32 in two parts
    constexpr double kLn2Lo32 = 1.90821492927058770002e-10 / 32.0;
    constexpr double k32InvLn2 = 32.0 * 1.44269504088896338700e+00;
    const V x = -2.0 * u;  // in (-40, 0]
    // 32 x / ln 2 rounded (truncation of a negative): k in [-1847, 0]
    const V kx = x * k32InvLn2 - 0.5;
    V kd, tab;
    M bits;
    for (int i = 0; i < N; i++) {
        const int k = int(kx[i]);
        kd[i] = double(k);
        tab[i] = kExp2Table[k & 31];
        bits[i] = int64_t(k >> 5) + 1023;  // 2^floor(k/32) >= 2^-58 from its exponent bits
    }
    const V r = (x - kd * kLn2Hi32) - kd * kLn2Lo32;
    const V r2 = r * r;
    const V p = (1.0 + r) + r2 * ((0.5 + r * (1.0 / 6.0)) +
                                  r2 * ((1.0 / 24.0 + r * (1.0 / 120.0)) + r2 * (1.0 / 720.0)));
    const V scale = __builtin_bit_cast(V, bits << 52);
    const V e = p * tab * scale;
    const V t = (1.0 - e) / (1.0 + e);
    return far ? one : t;
}

// The soft limiter of N lanes: above 0.8 in magnitude the level bends into
// 0.8 + 0.2 tanh((|v| - 0.8) / 0.2), with the sign of v; below it (and NaN) v passes.
template <class V, class M, int N>
__attribute__((always_inline)) inline V soft_limit(V v) {
    const M sign = M{} + INT64_MIN;
    const M vbits = __builtin_bit_cast(M, v);
    const V a = __builtin_bit_cast(V, vbits & ~sign);
    const M over = a > kLimit;
    const V bent = kLimit + kKnee * limiter_tanh<V, M, N>((a - kLimit) / kKnee);
    return over ? __builtin_bit_cast(V, __builtin_bit_cast(M, bent) | (vbits & sign)) : v;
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

// What the channels feed one side over at most PAULA_MAP_TICKS ticks: the ticks at
// which its input changes and by how much (from 0 before the first tick), and the sum
// over the side's channels of their largest |value|.
struct SideInput {
    int n;
    int peak;
    uint8_t tick[2 * PAULA_MAP_TICKS + 1];
    int16_t delta[2 * PAULA_MAP_TICKS + 1];
};

// A channel's value changes to `value` at tick `at` (nothing when it equals prev): the
// change goes to `in`, and top keeps the channel's largest |value|.
__attribute__((always_inline)) inline void value_from(uint32_t at, int value, int& prev, int& top,
                                                      SideInput& in, int& n) {
    if (value == prev) return;
    in.tick[n] = uint8_t(at);
    in.delta[n] = int16_t(value - prev);
    n++;
    prev = value;
    int mag = value < 0 ? -value : value;
    if (mag > top) top = mag;
}

// The ticks after the last one counted into acc before the tick that takes the next
// byte (0 when the next tick takes it).
__attribute__((always_inline)) inline uint64_t ticks_ahead(uint64_t acc, uint64_t period) {
    return acc < period ? ((period - acc + kTickOne - 1) >> 16) - 1 : 0;
}

// The value a channel feeds over ticks [t, end) that hold the same sample byte, for a
// volume of 1-63: the pulse-width gate passes `sample` while the counter is below the
// volume. phase is the counter at tick t and becomes the counter at tick end.
__attribute__((always_inline)) inline void gate_stretch(uint32_t t, uint32_t end, int sample,
                                                        uint32_t volume, uint32_t& phase, int& prev,
                                                        int& top, SideInput& in, int& n) {
    while (t < end) {
        const bool on = phase < volume;
        value_from(t, on ? sample : 0, prev, top, in, n);
        const uint32_t len = (on ? volume : 64) - phase;
        const uint32_t step = len < end - t ? len : end - t;
        t += step;
        phase = (phase + step) & 63;
    }
}

// The gate of a channel over a frame: closed (volume 0), open (64) or pulse width.
enum class Gate { closed, open, pulse };

// Moves one channel on by `ticks` ticks and records the changes of its value against
// prev. Every tick adds 65536 to tick_acc, takes a byte for each whole period in it and
// then counts the pulse-width counter on; the ticks between two byte advances, and the
// tick of the advance that starts them, are one stretch of one byte. A closed gate feeds
// 0 all frame, so only the bytes are counted on.
template <Gate G>
__attribute__((always_inline)) inline void walk_channel(PaulaChannel& c, uint32_t ticks, int& prev,
                                                        int& top, SideInput& in, int& n) {
    const uint64_t period = c.period_fx;
    uint64_t acc = c.tick_acc;
    if (G == Gate::closed) {
        value_from(0, 0, prev, top, in, n);
        acc += uint64_t(ticks) * kTickOne;
        while (acc >= period) {
            acc -= period;
            advance_byte(c);
        }
    } else {
        const uint32_t volume = c.volume;
        uint32_t phase = (c.pwm + 1u) & 63;  // the counter at tick t
        const uint64_t ahead = ticks_ahead(acc, period);
        uint32_t t = 0;
        uint32_t end = ahead < ticks ? uint32_t(ahead) : ticks;
        acc += uint64_t(end) * kTickOne;
        for (;;) {
            if (G == Gate::open) {
                if (t < end) value_from(t, c.sample, prev, top, in, n);
            } else {
                gate_stretch(t, end, c.sample, volume, phase, prev, top, in, n);
            }
            if (end == ticks) break;
            // tick `end` takes the next byte and starts the next stretch
            acc += kTickOne;
            while (acc >= period) {
                acc -= period;
                advance_byte(c);
            }
            t = end;
            const uint64_t next = ticks_ahead(acc, period);
            const uint32_t rest = ticks - t - 1;
            const uint32_t more = next < rest ? uint32_t(next) : rest;
            end = t + 1 + more;
            acc += uint64_t(more) * kTickOne;
        }
    }
    c.tick_acc = acc;
    c.pwm = uint8_t((c.pwm + ticks) & 63);
}

// Moves one side's channels on by `ticks` ticks and records the changes of their values.
// held[i] is channel i's value at the last tick before (0 at the start of a call) and
// becomes its value at the frame's last tick; the held values together make one change
// at tick 0.
template <int Count>
__attribute__((always_inline)) inline void walk_side_of(PaulaChannel* const* channels, int* held,
                                                        uint32_t ticks, SideInput& in) {
    int n = 0, peak = 0, level = 0;
#pragma GCC unroll 2
    for (int i = 0; i < Count; i++) level += held[i];
    if (level != 0) {
        in.tick[0] = 0;
        in.delta[0] = int16_t(level);
        n = 1;
    }
    const uint64_t span = uint64_t(ticks) * kTickOne;
#pragma GCC unroll 2
    for (int i = 0; i < Count; i++) {
        PaulaChannel& c = *channels[i];
        int prev = held[i], top = prev < 0 ? -prev : prev;
        if (c.volume >= 64 && c.tick_acc + span < c.period_fx) {
            // the usual case: one byte through an open gate all frame long (the entry is
            // written either way and kept when the value changes)
            const int value = c.sample, mag = value < 0 ? -value : value;
            in.tick[n] = 0;
            in.delta[n] = int16_t(value - prev);
            n += value != prev;
            held[i] = value;
            peak += mag > top ? mag : top;
            c.tick_acc += span;
            c.pwm = uint8_t((c.pwm + ticks) & 63);
            continue;
        }
        if (c.volume >= 64 && c.tick_acc < c.period_fx) {
            // the next usual case: an open gate and one byte advance in the frame, at
            // tick `ahead` (before the frame's end, as the case above did not hold)
            const uint64_t acc = c.tick_acc, period = c.period_fx;
            const uint32_t ahead = uint32_t(((period - acc + kTickOne - 1) >> 16) - 1);
            const uint64_t after = acc + uint64_t(ahead + 1) * kTickOne - period;
            const uint64_t end = after + uint64_t(ticks - ahead - 1) * kTickOne;
            if (end < period) {
                auto put = [&](uint32_t at, int value) {
                    const int mag = value < 0 ? -value : value;
                    in.tick[n] = uint8_t(at);
                    in.delta[n] = int16_t(value - prev);
                    n += value != prev;
                    prev = value;
                    top = mag > top ? mag : top;
                };
                if (ahead > 0) put(0, c.sample);
                advance_byte(c);
                put(ahead, c.sample);
                c.tick_acc = end;
                c.pwm = uint8_t((c.pwm + ticks) & 63);
                held[i] = prev;
                peak += top;
                continue;
            }
        }
        if (c.volume == 0)
            walk_channel<Gate::closed>(c, ticks, prev, top, in, n);
        else if (c.volume >= 64)
            walk_channel<Gate::open>(c, ticks, prev, top, in, n);
        else
            walk_channel<Gate::pulse>(c, ticks, prev, top, in, n);
        held[i] = prev;
        peak += top;
    }
    in.n = n;
    in.peak = peak;
}

// A side has at most two channels (left 0 and 3, right 1 and 2).
__attribute__((noinline)) void walk_side(PaulaChannel* const* channels, int* held, int count,
                                         uint32_t ticks, SideInput& in) {
    if (count == 2)
        walk_side_of<2>(channels, held, ticks, in);
    else if (count == 1)
        walk_side_of<1>(channels, held, ticks, in);
    else
        walk_side_of<0>(channels, held, ticks, in);
}

// Ticks run one by one through the whole chain, limiter included, with the inputs the
// channels recorded; the outputs are added to h.
template <bool LED>
__attribute__((always_inline)) inline void ticks_one_by_one(const PaulaState* p, Pair* state, const SideInput* in, uint32_t ticks,
                      Pair& h) {
    const Chain<Pair> k = chain_of<Pair>(p);
    int x[2][PAULA_MAP_TICKS] = {};
    for (int side = 0; side < 2; side++)
        for (int e = 0; e < in[side].n; e++) x[side][in[side].tick[e]] += in[side].delta[e];
    const Pair half = pair(0.5), hi = pair(kLimit), lo = pair(-kLimit);
    Pair s[kStates];
    for (int r = 0; r < kStates; r++) s[r] = state[r];
    // Three passes, so that the limiter's long chain of operations never holds up the
    // filters' recurrences: the front of the chain, the limiter, the anti-alias low-pass.
    Pair v[PAULA_MAP_TICKS + 1];
    int sl = 0, sr = 0;
    for (uint32_t t = 0; t < ticks; t++) {
        sl += x[0][t];
        sr += x[1][t];
        v[t] = chain_front<Pair, LED>(k, s, half * Pair{double(sl), double(sr)}) * k.scale;
    }
    for (uint32_t t = 0; t < ticks; t++) {
        const Mask over = (v[t] > hi) | (v[t] < lo);
        if ((over[0] | over[1]) != 0) v[t] = soft_limit<Pair, Mask, 2>(v[t]);
    }
    for (uint32_t t = 0; t < ticks; t++) h = h + chain_back(k, s, v[t]);
    for (int r = 0; r < kStates; r++) state[r] = s[r];
}

// Four doubles as the frame loop uses them: Quad, one register with AVX, or Quads, two
// pairs for the build without it (each of its operations is the same two operations
// on pairs the compiler would make of a Quad, without its round trips through memory).
struct Quads {
    Pair lo, hi;
};
inline Quads operator+(Quads a, Quads b) { return {a.lo + b.lo, a.hi + b.hi}; }
inline Quads operator*(Quads a, Quads b) { return {a.lo * b.lo, a.hi * b.hi}; }
inline Quads operator*(double a, Quads b) { return {a * b.lo, a * b.hi}; }
inline Quads operator*(Quads a, double b) { return {a.lo * b, a.hi * b}; }
inline Quads& operator+=(Quads& a, Quads b) { return a = a + b; }

template <class Q>
Q q_load(const double* p);
template <>
__attribute__((always_inline)) inline Quad q_load<Quad>(const double* p) {
    return *reinterpret_cast<const LooseQuad*>(p);
}
template <>
__attribute__((always_inline)) inline Quads q_load<Quads>(const double* p) {
    return {*reinterpret_cast<const LoosePair*>(p), *reinterpret_cast<const LoosePair*>(p + 2)};
}
__attribute__((always_inline)) inline void q_store(double* p, Quad q) {
    *reinterpret_cast<Quad*>(p) = q;
}
__attribute__((always_inline)) inline void q_store(double* p, Quads q) {
    *reinterpret_cast<Pair*>(p) = q.lo;
    *reinterpret_cast<Pair*>(p + 2) = q.hi;
}
template <class Q>
Q q_make(Pair lo, Pair hi);
template <>
__attribute__((always_inline)) inline Quad q_make<Quad>(Pair lo, Pair hi) {
    return __builtin_shufflevector(lo, hi, 0, 1, 2, 3);
}
template <>
__attribute__((always_inline)) inline Quads q_make<Quads>(Pair lo, Pair hi) {
    return {lo, hi};
}
template <class Q>
__attribute__((always_inline)) inline Q q_splat(double v) {
    return q_make<Q>(pair(v), pair(v));
}
// {a0, b0, a2, b2} and {a1, b1, a3, b3}
__attribute__((always_inline)) inline Quad q_interleave_lo(Quad a, Quad b) {
    return __builtin_shufflevector(a, b, 0, 4, 2, 6);
}
__attribute__((always_inline)) inline Quad q_interleave_hi(Quad a, Quad b) {
    return __builtin_shufflevector(a, b, 1, 5, 3, 7);
}
__attribute__((always_inline)) inline Quads q_interleave_lo(Quads a, Quads b) {
    return {__builtin_shufflevector(a.lo, b.lo, 0, 2), __builtin_shufflevector(a.hi, b.hi, 0, 2)};
}
__attribute__((always_inline)) inline Quads q_interleave_hi(Quads a, Quads b) {
    return {__builtin_shufflevector(a.lo, b.lo, 1, 3), __builtin_shufflevector(a.hi, b.hi, 1, 3)};
}
__attribute__((always_inline)) inline Pair q_lo(Quad q) { return __builtin_shufflevector(q, q, 0, 1); }
__attribute__((always_inline)) inline Pair q_hi(Quad q) { return __builtin_shufflevector(q, q, 2, 3); }
__attribute__((always_inline)) inline Pair q_lo(Quads q) { return q.lo; }
__attribute__((always_inline)) inline Pair q_hi(Quads q) { return q.hi; }

// A frame through its map: the start state goes through the map's matrix, and each
// change of a channel's value adds the change times the response to a value held
// from its tick to the frame's end. Where a bound says the limiter could engage, the
// level at the limiter is worked out for every tick; at the ticks where it does, the
// limiter's change of the level goes through the anti-alias low-pass's response as
// well (the filters before the limiter never see it).
template <bool LED, class Q>
__attribute__((always_inline)) inline void frame_by_map(const PaulaFrameMap& map, Pair* s,
                                                        const SideInput* in, Pair* h) {
    Mask live = s[0] != pair(0.0);
#pragma GCC unroll 10
    for (int r = 1; r < kStates; r++) live |= s[r] != pair(0.0);
    if (in[0].n == 0 && in[1].n == 0 && (live[0] | live[1]) == 0) {
        *h = pair(0.0);
        return;
    }

    bool safe = true;
    if (LED) {
        // the LED filter's state as its output and its change per tick, both sides at once
        const Mask sign = Mask{INT64_MIN, INT64_MIN};
        auto magnitude = [&](Pair v) { return __builtin_bit_cast(Pair, __builtin_bit_cast(Mask, v) & ~sign); };
        const Pair z1 = s[1], slope = s[2] + map.led_slope * z1;
        const Pair peak = Pair{double(in[0].peak), double(in[1].peak)};
        const Pair bound = map.bound_state[0] * magnitude(s[0]) + map.bound_state[1] * magnitude(z1) +
                           map.bound_state[2] * magnitude(slope) + map.bound_input * peak;
        const Mask ok = bound <= pair(kSafeLevel);
        safe = (ok[0] & ok[1]) != 0;
    } else {
        // the one-pole output is a weighted mean of its state and its inputs
        for (int side = 0; side < 2; side++)
            safe = safe && std::fmax(std::fabs(s[0][side]), 0.5 * double(in[side].peak)) <= kSafeLevel;
    }

    // The channels' changes, per side, rows four by four.
    Q acc[2][3];
    for (int side = 0; side < 2; side++) {
        Q* a = acc[side];
        const Q zero = q_splat<Q>(0.0);
        a[0] = zero;
        a[1] = zero;
        a[2] = zero;
        for (int e = 0; e < in[side].n; e++) {
            const Q d = q_splat<Q>(double(in[side].delta[e]));
            const double* col = map.from_tick[in[side].tick[e]];
            a[0] += d * q_load<Q>(col);
            a[1] += d * q_load<Q>(col + 4);
            a[2] += d * q_load<Q>(col + 8);
        }
    }
    if (__builtin_expect(!safe, 0)) {
        // the level at the limiter, four ticks at a time
        const uint32_t ticks = map.ticks;
        alignas(32) double level[2][PAULA_MAP_TICKS + 4];
        for (int side = 0; side < 2; side++) {
            for (uint32_t t = 0; t < ticks; t += 4) {
                Q y = q_load<Q>(&map.level_of_state[0][t]) * s[0][side];
                if (LED) {
                    y += q_load<Q>(&map.level_of_state[1][t]) * s[1][side];
                    y += q_load<Q>(&map.level_of_state[2][t]) * s[2][side];
                }
                for (int e = 0; e < in[side].n; e++)
                    y += double(in[side].delta[e]) *
                         q_load<Q>(&map.level_of_value[PAULA_MAP_TICKS + t - in[side].tick[e]]);
                q_store(&level[side][t], y);
            }
        }
        const Pair hi = pair(kLimit), lo = pair(-kLimit);
        for (uint32_t t = 0; t < ticks; t++) {
            const Pair v = Pair{level[0][t], level[1][t]};
            const Mask over = (v > hi) | (v < lo);
            if ((over[0] | over[1]) == 0) continue;
            const Pair change = soft_limit<Pair, Mask, 2>(v) - v;  // 0 where it passes
            const double* col = map.from_limit[t];
            for (int side = 0; side < 2; side++) {
                const Q d = q_splat<Q>(change[side]);
                acc[side][0] += d * q_load<Q>(col);
                acc[side][1] += d * q_load<Q>(col + 4);
                acc[side][2] += d * q_load<Q>(col + 8);
            }
        }
    }
    // Then both sides at once: the start state through the map, row 0, rows 1 and 2 to
    // 9 and 10 two by two, then the output row. The LED filter's states stay as they
    // are while it is off. The rows' order in acc makes the pairs of rows (and row 0
    // with the output row) by interleaving left and right.
    Q rows[5] = {
        q_interleave_lo(acc[0][0], acc[1][0]), q_interleave_hi(acc[0][0], acc[1][0]),
        q_interleave_lo(acc[0][1], acc[1][1]), q_interleave_hi(acc[0][1], acc[1][1]),
        q_interleave_lo(acc[0][2], acc[1][2]),
    };
    const Q ends = q_interleave_hi(acc[0][2], acc[1][2]);  // row 0, then the output row
    const Pair next0 = q_lo(ends) + *reinterpret_cast<const Pair*>(map.from_state[0][0]) * s[0];
    Q both[kStates];
#pragma GCC unroll 11
    for (int c = 0; c < kStates; c++) both[c] = q_make<Q>(s[c], s[c]);
#pragma GCC unroll 5
    for (int q = 0; q < 5; q++) {
        Q sum = rows[q];
#pragma GCC unroll 11
        for (int c = 0; c < kRowCols[2 * q + 1]; c++) {
            if (!LED && (c == 1 || c == 2)) continue;
            sum += q_load<Q>(map.from_state_rows[q][c]) * both[c];
        }
        rows[q] = sum;
    }
    Pair out = q_hi(ends);
#pragma GCC unroll 11
    for (int c = 0; c < kStates; c++) {
        if (!LED && (c == 1 || c == 2)) continue;
        out += *reinterpret_cast<const Pair*>(map.from_state[kStates][c]) * s[c];
    }
    s[0] = next0;
#pragma GCC unroll 5
    for (int q = 0; q < 5; q++) {
        if (LED || q != 0) {
            s[2 * q + 1] = q_lo(rows[q]);
            s[2 * q + 2] = q_hi(rows[q]);
        }
    }
    *h = out;
}

template <bool LED, class Q>
__attribute__((always_inline)) inline void mix_frames(PaulaState* p, float* out, int32_t n,
                                                      PaulaChannel* const* voices, int nleft,
                                                      int nall) {
    Pair s[kStates];
    s[0] = Pair{p->rc_state[0], p->rc_state[1]};
    s[1] = Pair{p->led_z1[0], p->led_z1[1]};
    s[2] = Pair{p->led_z2[0], p->led_z2[1]};
    for (int i = 0; i < 4; i++) {
        s[3 + 2 * i] = Pair{p->aa_z1[i][0], p->aa_z1[i][1]};
        s[4 + 2 * i] = Pair{p->aa_z2[i][0], p->aa_z2[i][1]};
    }
    const PaulaFrameMap* maps = p->maps[LED ? 1 : 0];
    const uint64_t tick_step = p->tick_step;
    uint64_t tick_frac = p->tick_frac;
    SideInput in[2];
    int held[4] = {0, 0, 0, 0};

    for (int32_t f = 0; f < n; f++) {
        uint64_t sum = tick_step + tick_frac;
        uint32_t ticks = uint32_t(sum >> 16);
        if (ticks == 0) ticks = 1;
        tick_frac = sum & 0xFFFF;
        const PaulaFrameMap* map = ticks == maps[0].ticks   ? &maps[0]
                                   : ticks == maps[1].ticks ? &maps[1]
                                                            : nullptr;
        Pair h = pair(0.0);
        if (map) {
            walk_side(voices, held, nleft, ticks, in[0]);
            walk_side(voices + nleft, held + nleft, nall - nleft, ticks, in[1]);
            frame_by_map<LED, Q>(*map, s, in, &h);
        } else {
            // a frame length without a map, in pieces the inputs have room for
            for (uint32_t done = 0; done < ticks;) {
                uint32_t piece = ticks - done < uint32_t(PAULA_MAP_TICKS) ? ticks - done
                                                                          : uint32_t(PAULA_MAP_TICKS);
                walk_side(voices, held, nleft, piece, in[0]);
                walk_side(voices + nleft, held + nleft, nall - nleft, piece, in[1]);
                ticks_one_by_one<LED>(p, s, in, piece, h);
                done += piece;
            }
        }
        // the mean of the frame's ticks, both sides at once
        const Pair inv = pair(map ? map->inv_ticks : 1.0 / double(ticks));
        typedef float FloatPair __attribute__((vector_size(8)));
        FloatPair o;
        std::memcpy(&o, out + 2 * f, sizeof o);
        o += __builtin_convertvector(h * inv, FloatPair);
        std::memcpy(out + 2 * f, &o, sizeof o);
        // Decaying states lose far less than 2^200 in 16 frames, so flushing every 16th
        // frame (and at the end of the call) keeps them out of the subnormal range.
        if ((f & 15) == 15 || f == n - 1)
            for (int r = 0; r < kStates; r++)
                if (LED || (r != 1 && r != 2)) flush_tiny(s[r]);
    }

    p->tick_frac = tick_frac;
    p->rc_state[0] = s[0][0];
    p->rc_state[1] = s[0][1];
    if (LED) {
        p->led_z1[0] = s[1][0];
        p->led_z1[1] = s[1][1];
        p->led_z2[0] = s[2][0];
        p->led_z2[1] = s[2][1];
    }
    for (int i = 0; i < 4; i++) {
        p->aa_z1[i][0] = s[3 + 2 * i][0];
        p->aa_z1[i][1] = s[3 + 2 * i][1];
        p->aa_z2[i][0] = s[4 + 2 * i][0];
        p->aa_z2[i][1] = s[4 + 2 * i][1];
    }
}

// The frame loop twice: for any x86-64 processor (SSE2) and for one with AVX.
void mix_frames_sse2(PaulaState* p, float* out, int32_t n, PaulaChannel* const* voices,
                     int nleft, int nall) {
    if (p->led_on)
        mix_frames<true, Quads>(p, out, n, voices, nleft, nall);
    else
        mix_frames<false, Quads>(p, out, n, voices, nleft, nall);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) void mix_frames_avx(PaulaState* p, float* out, int32_t n,
                                                   PaulaChannel* const* voices, int nleft,
                                                   int nall) {
    if (p->led_on)
        mix_frames<true, Quad>(p, out, n, voices, nleft, nall);
    else
        mix_frames<false, Quad>(p, out, n, voices, nleft, nall);
}
#endif

// Runs one side's chain (limiter left out) over `ticks` ticks with input x[t] from
// state s; returns the sum of the outputs and, when y is given, records the LED
// filter's output of every tick.
double chain_run(const Chain<double>& k, bool led, double* s, const double* x, uint32_t ticks,
                 double* y) {
    double h = 0.0;
    for (uint32_t t = 0; t < ticks; t++) {
        double v = led ? chain_front<double, true>(k, s, x[t]) : chain_front<double, false>(k, s, x[t]);
        if (y) y[t] = v;
        h += chain_back(k, s, v * k.scale);
    }
    return h;
}

// The map of a frame of `ticks` ticks, found by running the chain from unit states and
// from channel values held from each tick on.
void build_frame_map(const PaulaState* p, bool led, uint32_t ticks, PaulaFrameMap* map) {
    std::memset(map, 0, sizeof *map);
    if (ticks == 0 || ticks > uint32_t(PAULA_MAP_TICKS)) return;
    map->ticks = ticks;
    map->inv_ticks = 1.0 / double(ticks);
    const Chain<double> k = chain_of<double>(p);
    double x[PAULA_MAP_TICKS] = {};
    double y[PAULA_MAP_TICKS];
    double y_of[3][PAULA_MAP_TICKS];  // LED output per unit rc, led_z1, led_z2
    for (int c = 0; c < kStates; c++) {
        double st[kStates] = {};
        st[c] = 1.0;
        const double sum = chain_run(k, led, st, x, ticks, c < 3 ? y_of[c] : nullptr);
        for (int lane = 0; lane < 2; lane++) {
            for (int r = 0; r < kStates; r++) map->from_state[r][c][lane] = st[r];
            map->from_state[kStates][c][lane] = sum;
        }
        for (int q = 0; q < 5; q++)
            for (int lane = 0; lane < 4; lane++)
                map->from_state_rows[q][c][lane] = st[2 * q + 1 + lane / 2];
    }
    // Taken one by one, led_z1 and led_z2 move the output far more than they do
    // together (they nearly cancel), so the bound takes them as z1, which is the
    // output, and led_z2 + led_slope * z1, its change per tick.
    map->led_slope = -p->led_a1 - 1.0;
    for (uint32_t t = 0; t < ticks; t++) {
        map->bound_state[0] = std::fmax(map->bound_state[0], std::fabs(y_of[0][t]));
        map->bound_state[1] = std::fmax(map->bound_state[1],
                                        std::fabs(y_of[1][t] - map->led_slope * y_of[2][t]));
        map->bound_state[2] = std::fmax(map->bound_state[2], std::fabs(y_of[2][t]));
    }
    for (uint32_t from = 0; from <= ticks; from++) {
        double st[kRows] = {};
        for (uint32_t t = 0; t < ticks; t++) x[t] = t >= from ? 0.5 : 0.0;  // value 1
        st[kStates] = chain_run(k, led, st, x, ticks, nullptr);
        for (int i = 0; i < kRows; i++) map->from_tick[from][i] = st[kChangeRows[i]];
    }
    double st[kStates] = {};
    for (uint32_t t = 0; t < ticks; t++) x[t] = t == 0 ? 0.5 : 0.0;
    chain_run(k, led, st, x, ticks, y);
    for (uint32_t t = 0; t < ticks; t++) map->bound_input += std::fabs(y[t]);

    // the level at the limiter, and the response to the limiter's changes of it
    for (int c = 0; c < 3; c++)
        for (uint32_t t = 0; t < ticks; t++) map->level_of_state[c][t] = y_of[c][t] * 0.0078125;
    double held[kStates] = {};
    for (uint32_t t = 0; t < ticks; t++) x[t] = 0.5;
    chain_run(k, led, held, x, ticks, y);
    for (uint32_t t = 0; t < ticks; t++) map->level_of_value[PAULA_MAP_TICKS + t] = y[t] * 0.0078125;
    for (uint32_t from = 0; from < ticks; from++) {
        double z[kRows] = {};
        double sum = 0.0;
        for (uint32_t t = from; t < ticks; t++) sum += chain_back(k, z, t == from ? 1.0 : 0.0);
        z[kStates] = sum;
        for (int i = 0; i < kRows; i++) map->from_limit[from][i] = z[kChangeRows[i]];
    }
}

// What the frame maps are built from: the coefficients and the frame lengths.
struct MapKey {
    double rc_alpha, led[5], aa_b0[4], aa_a1[4], aa_a2[4];
    uint64_t tick_step;
};

MapKey map_key_of(const PaulaState* p) {
    MapKey k;
    std::memset(&k, 0, sizeof k);
    k.rc_alpha = p->rc_alpha;
    k.led[0] = p->led_b0;
    k.led[1] = p->led_b1;
    k.led[2] = p->led_b2;
    k.led[3] = p->led_a1;
    k.led[4] = p->led_a2;
    for (int i = 0; i < 4; i++) {
        k.aa_b0[i] = p->aa_b0[i];
        k.aa_a1[i] = p->aa_a1[i];
        k.aa_a2[i] = p->aa_a2[i];
    }
    k.tick_step = p->tick_step;
    return k;
}

}  // namespace

void paula_set_led(PaulaState* p, bool on) { p->led_on = on ? 1 : 0; }
void paula_set_a1200(PaulaState* p, bool a1200) { p->a1200 = a1200 ? 1 : 0; }
void paula_set_period(PaulaState* p, int x, uint64_t period_fx) { p->ch[x].period_fx = period_fx; }
void paula_set_volume(PaulaState* p, int x, uint8_t volume) { p->ch[x].volume = volume; }

void paula_recalc(PaulaState* p) {
    const double clock = double(p->clock);
    const double fc = p->a1200 == 1 ? kOnePoleA1200Hz : kOnePoleA500Hz;
    // one-pole RC low-pass stepped once a tick: alpha = dt / (RC + dt), RC = 1 / (2 pi fc)
    p->rc_alpha = (1.0 / clock) / (1.0 / (2.0 * kPi * fc) + 1.0 / clock);

    // LED filter: 2nd-order Butterworth low-pass at 3300 Hz
    double w = kLedOmega / clock;
    double s = std::sin(w), c = std::cos(w);
    double alpha = s / kLedTwoQ;
    double h = 1.0 + alpha;
    p->led_b0 = ((1.0 - c) * 0.5) / h;
    p->led_b1 = (1.0 - c) / h;
    p->led_b2 = ((1.0 - c) * 0.5) / h;
    p->led_a1 = (-2.0 * c) / h;
    p->led_a2 = (1.0 - alpha) / h;

    // anti-alias filter: 8th-order Butterworth at 0.45 x out_rate, four biquads
    w = double(p->out_rate) * kAaCutoffOfRate * 2.0 * kPi / clock;
    s = std::sin(w);
    c = std::cos(w);
    for (int i = 0; i < 4; i++) {
        double t = s / kAaQ[i];
        p->aa_b0[i] = ((1.0 - c) * 0.5) / (t + 1.0);
        p->aa_a1[i] = (-2.0 * c) / (t + 1.0);
        p->aa_a2[i] = (1.0 - t) / (t + 1.0);
    }

    p->tick_step = (uint64_t(uint32_t(p->clock)) * 65536u) / uint64_t(uint32_t(p->out_rate));

    // Building the maps runs the chain some 25 000 ticks, as long as a few hundred frames of
    // mixing; every machine reset asks for them anew with the same coefficients, so the last
    // maps built are kept (per thread) and copied while the coefficients are the same.
    struct Memo {
        bool valid;
        MapKey key;
        PaulaFrameMap maps[2][2];
    };
    static thread_local std::unique_ptr<Memo> memo;
    const MapKey key = map_key_of(p);
    if (!memo) memo = std::make_unique<Memo>();
    if (memo->valid && std::memcmp(&memo->key, &key, sizeof key) == 0) {
        std::memcpy(p->maps, memo->maps, sizeof p->maps);
        return;
    }
    const uint32_t ticks = uint32_t(p->tick_step >> 16);
    for (int led = 0; led < 2; led++)
        for (uint32_t i = 0; i < 2; i++) build_frame_map(p, led != 0, ticks + i, &p->maps[led][i]);
    memo->key = key;
    std::memcpy(memo->maps, p->maps, sizeof p->maps);
    memo->valid = true;
}

void custom_paula_init(Machine* m) {
    PaulaState* p = &m->paula;
    std::memset(p, 0, sizeof *p);
    p->out_rate = kOutputRate;
    p->clock = PAULA_CLOCK;
    p->a1200 = m->model == 1 ? 1 : 0;
    p->avx = paula_has_avx();
    paula_recalc(p);
    p->led_on = 1;
    m->wrap_rate = kOutputRate;

    m->dmacon = m->intreq = m->intena = m->adkcon = 0;
    m->mute_mask = 0;
    m->beam_v = m->beam_h = 0;
    for (int x = 0; x < 4; x++) {
        m->aud_lc[x] = 0;
        m->aud_len[x] = 0;
        m->aud_per[x] = 0;
        m->aud_vol[x] = 0;
        m->reload_pending[x] = 0;
        m->wrap_frames[x] = 0.0;
    }
}

void channel_start(Machine* m, int x) {
    PaulaChannel& c = m->paula.ch[x];
    Segment seg = segment_of(m, x);
    c.data = seg.data;
    c.len = seg.bytes;
    c.pos = 0;
    c.loop_start = 0;
    c.loop_len = seg.bytes;
    c.next_pending = 0;
    c.next_data = nullptr;
    c.tick_acc = 0;
    c.active = 1;
    c.sample = int8_t(c.data[0]);
    c.period_fx = custom_period_fixed(m->aud_per[x]);
    c.volume = custom_heard_volume(m, x);
    m->reload_pending[x] = 0;

    double per = m->aud_per[x] ? double(m->aud_per[x]) : 1.0;
    double frames = per * double(seg.bytes) / 3546895.0 * double(m->wrap_rate);
    m->wrap_frames[x] = frames > 0.0 ? frames : 1.0;
}

void channel_stop(Machine* m, int x) {
    m->paula.ch[x].active = 0;
    m->reload_pending[x] = 0;
    m->wrap_frames[x] = 0.0;
}

void channel_queue(Machine* m, int x) {
    PaulaChannel& c = m->paula.ch[x];
    Segment seg = segment_of(m, x);
    c.next_data = seg.data;
    c.next_pos = 0;
    c.next_len = seg.bytes;
    c.next_pending = 1;
    c.loop_start = 0;
    c.loop_len = seg.bytes;
    m->reload_pending[x] = 1;
}

void paula_mix_frames(PaulaState* p, float* out, int32_t n) {
    if (n <= 0) return;
    // channels taking part: left group 0, 3, then right group 1, 2
    static constexpr int kOrder[4] = {0, 3, 1, 2};
    PaulaChannel* voices[4];
    int nall = 0, nleft = 0;
    for (int k = 0; k < 4; k++) {
        PaulaChannel* c = &p->ch[kOrder[k]];
        if (c->active && c->period_fx != 0) {
            voices[nall++] = c;
            if (k < 2) nleft++;
        }
    }
#if defined(__x86_64__)
    if (p->avx) {
        mix_frames_avx(p, out, n, voices, nleft, nall);
        return;
    }
#endif
    mix_frames_sse2(p, out, n, voices, nleft, nall);
}

int paula_has_avx() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx") ? 1 : 0;
#else
    return 0;
#endif
}

void paula_skip_frames(PaulaState* p, int32_t n) {
    if (n <= 0) return;
    uint64_t ticks = 0;
    if (p->tick_step >= kTickOne) {
        uint64_t sum = p->tick_step * uint64_t(n) + p->tick_frac;
        ticks = sum >> 16;
        p->tick_frac = sum & 0xFFFF;
    } else {
        // every frame takes at least one tick
        for (int32_t f = 0; f < n; f++) {
            uint64_t sum = p->tick_step + p->tick_frac;
            ticks += (sum >> 16) ? (sum >> 16) : 1;
            p->tick_frac = sum & 0xFFFF;
        }
    }
    for (PaulaChannel& c : p->ch)
        if (c.active && c.period_fx != 0) channel_advance_ticks(c, ticks);
}

void custom_check_wraps(Machine* m) {
    uint16_t mask = 0;
    for (int x = 0; x < 4; x++) {
        if (m->reload_pending[x] && !m->paula.ch[x].next_pending) {
            m->reload_pending[x] = 0;
            mask |= uint16_t(1u << (INT_AUD0 + x));
        }
    }
    if (mask) m->intreq |= mask;
}
