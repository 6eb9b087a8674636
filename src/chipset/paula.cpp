// Paula: four DMA audio channels stepped at the Paula clock (3546895 Hz), gated by
// the 6-bit pulse-width volume, summed into two sides (0+3 left, 1+2 right), then
// the output chain of every tick: one-pole low-pass, LED filter, soft limiter and an
// 8th-order anti-alias low-pass, averaged down to 48 kHz float frames.
#include <cmath>
#include <cstring>

#include "vorlo/chipset.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLimit = 0.8;
constexpr double kKnee = 0.19999999999999996;  // 1.0 - 0.8 as a double
constexpr double kAaQ[4] = {1.01959116, 1.20268978, 1.79995244, 5.1258309};
constexpr uint64_t kTickOne = 65536;

// Left and right travel together through every filter: one lane per side.
typedef double Pair __attribute__((vector_size(16)));
typedef int64_t Mask __attribute__((vector_size(16)));

inline Pair pair(double v) { return Pair{v, v}; }

// Filter states below this magnitude are set to exactly 0 once per frame. With no
// input the states decay geometrically and, left alone, end up in the subnormal range,
// where every operation takes the processor's slow path; 2^-100 is hundreds of dB
// below the smallest step of any output format.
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

// One channel during a mix call. Between two of its events (a byte advance or a
// flip of the pulse-width gate) its tick value is constant, so the mixer steps a
// channel exactly only at the first tick of such a run and lets the filters run
// over the whole stretch with a constant input.
struct Voice {
    PaulaChannel* src;
    PaulaChannel c;   // working copy, written back at the end of the call
    uint32_t run;     // ticks of the current run not yet consumed
    uint32_t budget;  // length of the current run (0 before its first tick)
    int value;        // tick value during the current run
};

constexpr uint32_t kNever = 1u << 24;

// Begins a new run: brings the channel up to date over the ticks of the last run
// that were not stepped one by one, then steps the first tick of the new run
// exactly and counts how many following ticks keep its value.
inline void voice_begin_run(Voice& v) {
    PaulaChannel& c = v.c;
    if (v.budget > 1) {
        uint32_t skipped = v.budget - 1;
        c.tick_acc += uint64_t(skipped) * kTickOne;
        c.pwm = uint8_t((c.pwm + skipped) & 63);
    }
    c.tick_acc += kTickOne;
    while (c.tick_acc >= c.period_fx) {
        c.tick_acc -= c.period_fx;
        advance_byte(c);
    }
    c.pwm = uint8_t((c.pwm + 1) & 63);
    bool gate = c.pwm < c.volume;
    v.value = gate ? c.sample : 0;
    uint64_t to_advance = (c.period_fx - c.tick_acc - 1) >> 16;
    uint32_t more = to_advance < kNever ? uint32_t(to_advance) : kNever;
    if (c.volume > 0 && c.volume < 64) {
        uint32_t to_flip = gate ? uint32_t(c.volume - 1 - c.pwm) : uint32_t(63 - c.pwm);
        if (to_flip < more) more = to_flip;
    }
    v.budget = more + 1;
    v.run = v.budget;
}

inline void voice_finish(Voice& v) {
    uint32_t consumed = v.budget - v.run;
    if (consumed > 1) {
        uint32_t skipped = consumed - 1;
        v.c.tick_acc += uint64_t(skipped) * kTickOne;
        v.c.pwm = uint8_t((v.c.pwm + skipped) & 63);
    }
    *v.src = v.c;
}

inline double soft_limit(double v) {
    if (v > kLimit) return kLimit + kKnee * std::tanh((v - kLimit) / kKnee);
    if (v < -kLimit) return -(kLimit + kKnee * std::tanh((-v - kLimit) / kKnee));
    return v;
}

// One biquad section of the anti-alias chain (transposed direct form II).
struct Section {
    Pair b0, b0x2, a1, a2;  // b1 = 2*b0, b2 = b0
};

inline Pair section_step(const Section& k, Pair x, Pair& z1, Pair& z2) {
    Pair bx = k.b0 * x;
    Pair y = bx + z1;
    z1 = k.b0x2 * x - k.a1 * y + z2;
    z2 = bx - k.a2 * y;
    return y;
}

template <bool LED>
void mix_frames(PaulaState* p, float* out, int32_t n, Voice* voices, int nleft, int nall) {
    // filter state and coefficients in locals for the whole call
    const Pair rc_alpha = pair(p->rc_alpha);
    Pair rc = {p->rc_state[0], p->rc_state[1]};
    const Pair led_b0 = pair(p->led_b0), led_b1 = pair(p->led_b1), led_b2 = pair(p->led_b2);
    const Pair led_a1 = pair(p->led_a1), led_a2 = pair(p->led_a2);
    Pair led_z1 = {p->led_z1[0], p->led_z1[1]};
    Pair led_z2 = {p->led_z2[0], p->led_z2[1]};
    Section aa[4];
    for (int i = 0; i < 4; i++)
        aa[i] = Section{pair(p->aa_b0[i]), pair(2.0 * p->aa_b0[i]), pair(p->aa_a1[i]),
                        pair(p->aa_a2[i])};
    Pair z1_0 = {p->aa_z1[0][0], p->aa_z1[0][1]}, z2_0 = {p->aa_z2[0][0], p->aa_z2[0][1]};
    Pair z1_1 = {p->aa_z1[1][0], p->aa_z1[1][1]}, z2_1 = {p->aa_z2[1][0], p->aa_z2[1][1]};
    Pair z1_2 = {p->aa_z1[2][0], p->aa_z1[2][1]}, z2_2 = {p->aa_z2[2][0], p->aa_z2[2][1]};
    Pair z1_3 = {p->aa_z1[3][0], p->aa_z1[3][1]}, z2_3 = {p->aa_z2[3][0], p->aa_z2[3][1]};
    const Pair half = pair(0.5), scale = pair(0.0078125);
    const Pair hi = pair(kLimit), lo = pair(-kLimit);
    const uint64_t tick_step = p->tick_step;
    uint64_t tick_frac = p->tick_frac;

    for (int32_t f = 0; f < n; f++) {
        uint64_t sum = tick_step + tick_frac;
        uint32_t ticks = uint32_t(sum >> 16);
        if (ticks == 0) ticks = 1;
        tick_frac = sum & 0xFFFF;
        Pair h = pair(0.0);
        uint32_t left_ticks = ticks;
        while (left_ticks > 0) {
            // the channels: the longest stretch of ticks over which no value changes
            uint32_t r = left_ticks;
            int sl = 0, sr = 0;
            for (int i = 0; i < nall; i++) {
                Voice& v = voices[i];
                if (v.run == 0) voice_begin_run(v);
                if (v.run < r) r = v.run;
                (i < nleft ? sl : sr) += v.value;
            }
            for (int i = 0; i < nall; i++) voices[i].run -= r;
            left_ticks -= r;

            // the output chain, once per tick
            const Pair x = half * Pair{double(sl), double(sr)};
            for (uint32_t k = 0; k < r; k++) {
                rc = rc + rc_alpha * (x - rc);
                Pair y;
                if (LED) {
                    y = led_b0 * rc + led_z1;
                    led_z1 = led_b1 * rc - led_a1 * y + led_z2;
                    led_z2 = led_b2 * rc - led_a2 * y;
                } else {
                    y = rc;
                }
                Pair v = y * scale;
                Mask over = (v > hi) | (v < lo);
                if (__builtin_expect((over[0] | over[1]) != 0, 0))
                    v = Pair{soft_limit(v[0]), soft_limit(v[1])};
                v = section_step(aa[0], v, z1_0, z2_0);
                v = section_step(aa[1], v, z1_1, z2_1);
                v = section_step(aa[2], v, z1_2, z2_2);
                v = section_step(aa[3], v, z1_3, z2_3);
                h = h + v;
            }
        }
        const double inv = 1.0 / double(ticks);
        out[2 * f] += float(h[0] * inv);
        out[2 * f + 1] += float(h[1] * inv);
        flush_tiny(rc);
        if (LED) {
            flush_tiny(led_z1);
            flush_tiny(led_z2);
        }
        flush_tiny(z1_0), flush_tiny(z2_0), flush_tiny(z1_1), flush_tiny(z2_1);
        flush_tiny(z1_2), flush_tiny(z2_2), flush_tiny(z1_3), flush_tiny(z2_3);
    }

    p->tick_frac = tick_frac;
    p->rc_state[0] = rc[0];
    p->rc_state[1] = rc[1];
    if (LED) {
        p->led_z1[0] = led_z1[0];
        p->led_z1[1] = led_z1[1];
        p->led_z2[0] = led_z2[0];
        p->led_z2[1] = led_z2[1];
    }
    const Pair* z1[4] = {&z1_0, &z1_1, &z1_2, &z1_3};
    const Pair* z2[4] = {&z2_0, &z2_1, &z2_2, &z2_3};
    for (int i = 0; i < 4; i++) {
        p->aa_z1[i][0] = (*z1[i])[0];
        p->aa_z1[i][1] = (*z1[i])[1];
        p->aa_z2[i][0] = (*z2[i])[0];
        p->aa_z2[i][1] = (*z2[i])[1];
    }
}

}  // namespace

void paula_recalc(PaulaState* p) {
    const double clock = double(p->clock);
    const double fc = p->a1200 == 1 ? 34000.0 : 4400.0;
    p->rc_alpha = (1.0 / clock) / (1.0 / (2.0 * kPi * fc) + 1.0 / clock);

    // LED filter: 2nd-order Butterworth low-pass at 3300 Hz
    double w = 20734.511513692636 / clock;
    double s = std::sin(w), c = std::cos(w);
    double alpha = s / 1.4142135623730951;
    double h = 1.0 + alpha;
    p->led_b0 = ((1.0 - c) * 0.5) / h;
    p->led_b1 = (1.0 - c) / h;
    p->led_b2 = ((1.0 - c) * 0.5) / h;
    p->led_a1 = (-2.0 * c) / h;
    p->led_a2 = (1.0 - alpha) / h;

    // anti-alias filter: 8th-order Butterworth at 0.45 x out_rate, four biquads
    w = double(p->out_rate) * 0.45 * 2.0 * kPi / clock;
    s = std::sin(w);
    c = std::cos(w);
    for (int i = 0; i < 4; i++) {
        double t = s / kAaQ[i];
        p->aa_b0[i] = ((1.0 - c) * 0.5) / (t + 1.0);
        p->aa_a1[i] = (-2.0 * c) / (t + 1.0);
        p->aa_a2[i] = (1.0 - t) / (t + 1.0);
    }

    p->tick_step = (uint64_t(uint32_t(p->clock)) * 65536u) / uint64_t(uint32_t(p->out_rate));
}

void custom_paula_init(Machine* m) {
    PaulaState* p = &m->paula;
    std::memset(p, 0, sizeof *p);
    p->out_rate = PAULA_OUT_RATE;
    p->clock = PAULA_CLOCK;
    p->a1200 = m->model == 1 ? 1 : 0;
    paula_recalc(p);
    p->led_on = 1;
    m->wrap_rate = 48000;

    m->dmacon = m->intreq = m->intena = m->adkcon = 0;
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
    c.volume = m->aud_vol[x] > 64 ? 64 : m->aud_vol[x];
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
    Voice voices[4];
    int nall = 0, nleft = 0;
    for (int k = 0; k < 4; k++) {
        PaulaChannel* c = &p->ch[kOrder[k]];
        if (c->active && c->period_fx != 0) {
            voices[nall] = Voice{c, *c, 0, 0, 0};
            nall++;
            if (k < 2) nleft++;
        }
    }
    if (p->led_on)
        mix_frames<true>(p, out, n, voices, nleft, nall);
    else
        mix_frames<false>(p, out, n, voices, nleft, nall);
    for (int i = 0; i < nall; i++) voice_finish(voices[i]);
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
            mask |= uint16_t(1u << (7 + x));
        }
    }
    if (mask) m->intreq |= mask;
}
