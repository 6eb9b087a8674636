// Paula's frame loops: four DMA audio channels stepped at the Paula clock (3546895 Hz), gated by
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
// run tick by tick. The channels are in paula_channels.cpp, the chain's coefficients and
// the frame maps in paula_chain.cpp.
#include <cmath>
#include <cstring>
#include <type_traits>

#include "chipset/paula_chain.h"

namespace {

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

// N 32-bit integers, for the lanes' exponents.
template <int N>
struct Lanes32;
template <>
struct Lanes32<2> {
    typedef int32_t type __attribute__((vector_size(8)));
};
template <>
struct Lanes32<4> {
    typedef int32_t type __attribute__((vector_size(16)));
};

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
    // the conversions in vector form (truncation, as int() of each lane); only the table
    // is read lane by lane
    typedef typename Lanes32<N>::type K;
    const K k = __builtin_convertvector(kx, K);
    const V kd = __builtin_convertvector(k, V);
    const M bits = __builtin_convertvector(k >> 5, M) + 1023;  // 2^floor(k/32) >= 2^-58
    const K j = k & 31;
    V tab;
    for (int i = 0; i < N; i++) tab[i] = kExp2Table[j[i]];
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
__attribute__((always_inline)) inline void walk_side(PaulaChannel* const* channels, int* held,
                                                     int count, uint32_t ticks, SideInput& in) {
    if (count == 2)
        walk_side_of<2>(channels, held, ticks, in);
    else if (count == 1)
        walk_side_of<1>(channels, held, ticks, in);
    else
        walk_side_of<0>(channels, held, ticks, in);
}

// Both sides in one call (one call's cost a frame): the first nleft of the nall channels
// are the left side's.
__attribute__((noinline)) void walk_sides(PaulaChannel* const* voices, int* held, int nleft,
                                          int nall, uint32_t ticks, SideInput* in) {
    walk_side(voices, held, nleft, ticks, in[0]);
    walk_side(voices + nleft, held + nleft, nall - nleft, ticks, in[1]);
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
__attribute__((always_inline)) inline Q q_splat(double v);
template <>
__attribute__((always_inline)) inline Quad q_splat<Quad>(double v) {
    return Quad{v, v, v, v};
}
template <>
__attribute__((always_inline)) inline Quads q_splat<Quads>(double v) {
    return {pair(v), pair(v)};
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

// The limiter's change of the level, soft_limit(v) - v, at the ticks [0, ticks) of one
// side, a group of four ticks at a time: exactly 0 where it passes (and past the frame's
// end, where the level is 0). The AVX loop takes a group in one operation, the SSE2 loop
// in two; either way each lane takes the same operations as one tick alone. Returns the
// groups in which the limiter bends any tick, one bit each.
__attribute__((always_inline)) inline bool any_lane(Mask m) { return (m[0] | m[1]) != 0; }
__attribute__((always_inline)) inline bool any_lane(Mask4 m) {
    return any_lane(Mask(__builtin_shufflevector(m, m, 0, 1) | __builtin_shufflevector(m, m, 2, 3)));
}
template <class V, class M, int N>
__attribute__((always_inline)) inline uint32_t limit_changes_of(const double* level,
                                                                uint32_t ticks, double* change) {
    uint32_t groups = 0;
    for (uint32_t t = 0; t < ticks; t += N) {
        const V v = *reinterpret_cast<const V*>(level + t);
        V c = V{};
        if (any_lane(M((v > kLimit) | (v < -kLimit)))) {
            c = soft_limit<V, M, N>(v) - v;
            groups |= 1u << (t / 4);
        }
        *reinterpret_cast<V*>(change + t) = c;
    }
    return groups;
}
template <class Q>
__attribute__((always_inline)) inline uint32_t limit_changes(const double* level, uint32_t ticks,
                                                             double* change) {
    if constexpr (std::is_same_v<Q, Quad>)
        return limit_changes_of<Quad, Mask4, 4>(level, ticks, change);
    else
        return limit_changes_of<Pair, Mask, 2>(level, ticks, change);
}

// The limiter's part of a frame whose bound failed: the level at the limiter at every
// tick and, where the limiter bends it, the bends through the anti-alias low-pass's
// responses, added to the channels' changes in acc. Out of the frame loop's way: the
// frames that need it are few in most music, and kept out of line the usual frames keep
// their values in registers.
template <bool LED, class Q>
__attribute__((always_inline)) inline void limit_frame(const PaulaFrameMap& map, const Pair* s,
                                                       const SideInput* in, Q (*acc)[3]) {
    // The level at the limiter, sixteen ticks (four groups) at a time: each tick adds
    // the start states' terms, then the channels' changes in their order. The ticks
    // past the frame's end in its last group are set to 0; any after it are never read.
    const uint32_t ticks = map.ticks;
    alignas(32) double level[2][PAULA_MAP_TICKS + 4];
    static_assert((PAULA_MAP_TICKS + 15) / 16 * 16 <= PAULA_MAP_TICKS + 4 &&
                  PAULA_MAP_TICKS % 16 == 0, "the level of whole blocks of 16 ticks fits");
    for (int side = 0; side < 2; side++) {
        for (uint32_t t = 0; t < ticks; t += 16) {
            Q y[4];
#pragma GCC unroll 4
            for (int g = 0; g < 4; g++) {
                y[g] = q_load<Q>(&map.level_of_state[0][t + 4 * g]) * s[0][side];
                if (LED) {
                    y[g] += q_load<Q>(&map.level_of_state[1][t + 4 * g]) * s[1][side];
                    y[g] += q_load<Q>(&map.level_of_state[2][t + 4 * g]) * s[2][side];
                }
            }
            for (int e = 0; e < in[side].n; e++) {
                const Q d = q_splat<Q>(double(in[side].delta[e]));
                const double* from = &map.level_of_value[PAULA_MAP_TICKS + t - in[side].tick[e]];
#pragma GCC unroll 4
                for (int g = 0; g < 4; g++) y[g] += d * q_load<Q>(from + 4 * g);
            }
#pragma GCC unroll 4
            for (int g = 0; g < 4; g++) q_store(&level[side][t + 4 * g], y[g]);
        }
        for (uint32_t t = ticks; t % 4 != 0; t++) level[side][t] = 0.0;
    }
    // the limiter's change of the level where it bends it, then through the anti-alias
    // low-pass's responses in the order of the ticks, both sides at every tick of a
    // group in which either bends one (the others add 0)
    alignas(32) double bend[2][PAULA_MAP_TICKS + 4];
    uint32_t groups = limit_changes<Q>(level[0], ticks, bend[0]);
    groups |= limit_changes<Q>(level[1], ticks, bend[1]);
    Q l0 = acc[0][0], l1 = acc[0][1], l2 = acc[0][2];
    Q r0 = acc[1][0], r1 = acc[1][1], r2 = acc[1][2];
    auto add_tick = [&](uint32_t t) __attribute__((always_inline)) {
        const double* col = map.from_limit[t];
        const Q c0 = q_load<Q>(col), c1 = q_load<Q>(col + 4), c2 = q_load<Q>(col + 8);
        const Q dl = q_splat<Q>(bend[0][t]), dr = q_splat<Q>(bend[1][t]);
        l0 += dl * c0;
        l1 += dl * c1;
        l2 += dl * c2;
        r0 += dr * c0;
        r1 += dr * c1;
        r2 += dr * c2;
    };
    while (groups) {
        const uint32_t t0 = 4 * uint32_t(__builtin_ctz(groups));
        groups &= groups - 1;
        add_tick(t0);
        add_tick(t0 + 1);
        add_tick(t0 + 2);
        add_tick(t0 + 3);
    }
    acc[0][0] = l0;
    acc[0][1] = l1;
    acc[0][2] = l2;
    acc[1][0] = r0;
    acc[1][1] = r1;
    acc[1][2] = r2;
}

template <bool LED>
__attribute__((noinline)) void limit_frame_sse2(const PaulaFrameMap& map, const Pair* s,
                                                const SideInput* in, Quads (*acc)[3]) {
    limit_frame<LED, Quads>(map, s, in, acc);
}
#if defined(__x86_64__)
template <bool LED>
__attribute__((noinline, target("avx"))) void limit_frame_avx(const PaulaFrameMap& map,
                                                              const Pair* s, const SideInput* in,
                                                              Quad (*acc)[3]) {
    limit_frame<LED, Quad>(map, s, in, acc);
}
#endif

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
#if defined(__x86_64__)
        if constexpr (std::is_same_v<Q, Quad>)
            limit_frame_avx<LED>(map, s, in, acc);
        else
#endif
            limit_frame_sse2<LED>(map, s, in, acc);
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
            walk_sides(voices, held, nleft, nall, ticks, in);
            frame_by_map<LED, Q>(*map, s, in, &h);
        } else {
            // a frame length without a map, in pieces the inputs have room for
            for (uint32_t done = 0; done < ticks;) {
                uint32_t piece = ticks - done < uint32_t(PAULA_MAP_TICKS) ? ticks - done
                                                                          : uint32_t(PAULA_MAP_TICKS);
                walk_sides(voices, held, nleft, nall, piece, in);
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

}  // namespace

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
