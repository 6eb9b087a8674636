/* Software mixing of more voices than Paula has channels (the model and the API: mixer.h).
 *
 * Written for the 68000 the way its fast mixers are: no multiply per sample (a table of
 * sample * volume for every volume), no end test per sample (the number of samples before a
 * voice reaches the end of its part is worked out once, then a loop without tests, unrolled
 * four times, runs that far), and each Paula buffer made in one pass per voice plus one pass
 * that turns the 16-bit sums into bytes. */
#include "mixer.h"

/* Switches become compare chains rather than jump tables, so that the code section holds
 * instructions only (the 68000 instruction check disassembles it). */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

#define ALWAYS_INLINE inline __attribute__((always_inline))

/* sample * volume, for volumes 0..64; row v starts at v * 256 + 128, indexed by the signed
 * sample itself. */
static int16_t voltab[65 * 256];
/* A sum shifted by 6 or more (-512..511 whatever the voices: the sums are 16-bit) held to a
 * byte, at 512 + the value. */
static int8_t clamp[1024];
static uint8_t tables_ready;

/* The sums of the channel being made. */
static int16_t acc[MIX_BUFFER_SAMPLES(MIX_MIN_PERIOD)];

void mix_init(void)
{
    int v, s;
    if (tables_ready) return;
    for (v = 0; v <= 64; v++)
        for (s = -128; s < 128; s++) voltab[v * 256 + 128 + s] = (int16_t)(s * v);
    for (s = -512; s < 512; s++) clamp[512 + s] = (int8_t)(s > 127 ? 127 : s < -128 ? -128 : s);
    tables_ready = 1;
}

static void set_levels(mix_voice *v)
{
    v->level[0] = (uint8_t)(((uint16_t)v->volume * v->weight[0]) >> 6);
    v->level[1] = (uint8_t)(((uint16_t)v->volume * v->weight[1]) >> 6);
}

void mix_voice_init(mix_voice *v)
{
    uint8_t *b = (uint8_t *)v;
    uint32_t i;
    for (i = 0; i < sizeof *v; i++) b[i] = 0;
    v->weight[0] = v->weight[1] = 64;
}

void mix_play(mix_voice *v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len)
{
    v->c.data = data;
    v->c.pos = 0;
    v->c.frac = 0;
    v->c.end = len;
    v->c.loop = loop;
    v->c.loop_len = loop_len;
    v->c.once = 0;
    v->c.active = len > 0;
}

void mix_queue(mix_voice *v, const int8_t *loop, uint32_t loop_len)
{
    v->c.loop = loop;
    v->c.loop_len = loop_len;
    v->c.once = 0;
}

void mix_release(mix_voice *v, const int8_t *part, uint32_t len)
{
    v->c.loop = part;
    v->c.loop_len = len;
    v->c.once = 1;
}

void mix_stop(mix_voice *v) { v->c.active = 0; }

void mix_period(mix_voice *v, uint16_t period)
{
    if (period < 28) period = 28;
    if (period != v->period) v->step_rate = 0;
    v->period = period;
}

void mix_volume(mix_voice *v, uint16_t volume)
{
    v->volume = (uint8_t)(volume > 64 ? 64 : volume);
    set_levels(v);
}

void mix_pan(mix_voice *v, uint16_t left, uint16_t right)
{
    v->weight[0] = (uint8_t)(left > 64 ? 64 : left);
    v->weight[1] = (uint8_t)(right > 64 ? 64 : right);
    set_levels(v);
}

void mix_channel_init(mix_channel *ch, int clip, int shift)
{
    ch->out = 0;
    ch->count = 0;
    ch->clip = (uint8_t)clip;
    ch->shift = (uint8_t)shift;
}

int mix_feed(mix_channel *ch, mix_voice *v, int side)
{
    if (ch->count >= MIX_MAX_FEEDS) return 0;
    ch->src[ch->count].voice = v;
    ch->src[ch->count].side = (uint8_t)(side ? MIX_RIGHT : MIX_LEFT);
    ch->count++;
    return 1;
}

int mix_headroom(int n)
{
    int s = 6;
    while (n > 1) {
        s++;
        n = (n + 1) >> 1;
    }
    return s;
}

/* A latch unit lasts an even number of samples at period p and a whole number of CIA
 * clocks: 2 samples when p / 5 is whole, else 10. */
static uint32_t latch_unit(uint16_t p) { return p % 5 == 0 ? 2u * p / 5u : 2u * p; }

uint16_t mix_latch(uint16_t wanted, uint16_t mix_period)
{
    uint32_t unit = latch_unit(mix_period);
    uint32_t most = MIX_BUFFER_SAMPLES(mix_period) * mix_period / 5u;
    uint32_t l = ((uint32_t)wanted + unit / 2) / unit * unit;
    if (most > 65535) most = 65535;
    most = most / unit * unit;
    if (l < 1000) l = (1000 + unit - 1) / unit * unit;
    if (l > most) l = most;
    return (uint16_t)l;
}

uint16_t mix_samples(uint16_t latch, uint16_t mix_period)
{
    return (uint16_t)((uint32_t)latch * 5u / mix_period);
}

void mix_pace_set(mix_pace *p, uint32_t num, uint32_t den, uint16_t mix_period)
{
    p->num = num;
    p->den = den ? den : 1;
    p->debt = 0;
    p->period = mix_period;
}

uint16_t mix_pace_next(mix_pace *p, uint16_t *samples)
{
    uint32_t unit = latch_unit(p->period);
    int32_t want = (int32_t)p->num + p->debt;   /* 1/den CIA clocks */
    uint32_t units = want > 0 ? ((uint32_t)want / p->den + unit / 2) / unit : 0;
    uint16_t latch = mix_latch((uint16_t)(units * unit > 65535 ? 65535 : units * unit), p->period);
    p->debt = want - (int32_t)((uint32_t)latch * p->den);
    /* a rate out of the latches' range does not pile up a debt */
    if (p->debt > (int32_t)(unit * p->den) || p->debt < -(int32_t)(unit * p->den)) p->debt = 0;
    *samples = mix_samples(latch, p->period);
    return latch;
}

/* Past the end of the current part: into the part that follows (round its loop as many
 * times as it takes), or to a stop. 0 when the voice has stopped. */
static int wrap(mix_cursor *c)
{
    while (c->pos >= c->end) {
        if (!c->loop_len) {
            c->active = 0;
            return 0;
        }
        c->pos -= c->end;
        c->data = c->loop;
        c->end = c->loop_len;
        if (c->once) {
            c->loop_len = 0;
            c->once = 0;
        } else if (c->pos >= c->end) {
            c->pos %= c->end;
        }
    }
    return 1;
}

/* The number of samples, at most n, that read inside the current part. */
static uint32_t run_length(const mix_cursor *c, uint32_t step, uint32_t n)
{
    uint32_t left = c->end - c->pos, k;
    if (left >= 0x7FFF) {
        /* far from the end: as many as n, as long as the position stays countable */
        k = 0x7FFF0000u / step;
        return k < n ? k : n;
    }
    k = ((left << 16) - c->frac + step - 1) / step;
    return k < n ? k : n;
}

/* The inner loops: k samples from p on, into a, with the table row t. ADD adds to the sums
 * (else writes them); HALF is the halving of many-voice channels. */
#define STEP(op)                               \
    do {                                       \
        op;                                    \
        a++;                                   \
        frac += part;                          \
        if (frac < part) p++;                  \
        p += whole;                            \
    } while (0)

static ALWAYS_INLINE const int8_t *run(int16_t *a, const int8_t *p, uint16_t *fracp, uint32_t k,
                                       uint32_t whole, uint16_t part, const int16_t *t, int add,
                                       int half)
{
    uint16_t frac = *fracp;
#define ONE                                                                 \
    STEP(if (add) *a = (int16_t)(*a + (int16_t)(t[*p] >> half));            \
         else *a = (int16_t)(t[*p] >> half))
    while (k >= 4) {
        ONE;
        ONE;
        ONE;
        ONE;
        k -= 4;
    }
    while (k--) ONE;
#undef ONE
    *fracp = frac;
    return p;
}

#if defined(__mc68000__)
/* The same loops for the 68000 where no halving is asked for, two samples a turn: the
 * position a byte offset from p whose whole step and the carry of the fraction come in one
 * ADDX, the table row indexed by the doubled sample. Seven instructions a sample. */
#define M68K_ONE(store)                  \
    "move.b 0(%[p],%[off].l),%%d0\n\t"    \
    "ext.w %%d0\n\t"                      \
    "add.w %%d0,%%d0\n\t"                 \
    "move.w 0(%[t],%%d0.w),%%d1\n\t"      \
    store                                 \
    "add.w %[part],%[frac]\n\t"           \
    "addx.l %[whole],%[off]\n\t"
#define M68K_RUN(store)                                                                          \
    do {                                                                                         \
        uint32_t off = 0, cnt = k / 2 - 1;                                                       \
        uint16_t frac = *fracp;                                                                  \
        if (k & 1)                                                                               \
            __asm__ volatile(M68K_ONE(store)                                                     \
                             : [a] "+a"(a), [off] "+d"(off), [frac] "+d"(frac)                   \
                             : [p] "a"(p), [t] "a"(t), [part] "d"(part), [whole] "d"(whole)      \
                             : "d0", "d1", "cc", "memory");                                      \
        if (k >= 2)                                                                              \
            __asm__ volatile("1:\n\t" M68K_ONE(store) M68K_ONE(store) "dbra %[cnt],1b\n\t"       \
                             : [a] "+a"(a), [off] "+d"(off), [frac] "+d"(frac), [cnt] "+d"(cnt)  \
                             : [p] "a"(p), [t] "a"(t), [part] "d"(part), [whole] "d"(whole)      \
                             : "d0", "d1", "cc", "memory");                                      \
        *fracp = frac;                                                                           \
        return p + off;                                                                          \
    } while (0)

static const int8_t *run_add(int16_t *a, const int8_t *p, uint16_t *fracp, uint32_t k, uint32_t whole,
                             uint16_t part, const int16_t *t)
{
    M68K_RUN("add.w %%d1,(%[a])+\n\t");
}

static const int8_t *run_set(int16_t *a, const int8_t *p, uint16_t *fracp, uint32_t k, uint32_t whole,
                             uint16_t part, const int16_t *t)
{
    M68K_RUN("move.w %%d1,(%[a])+\n\t");
}
#else
static const int8_t *run_add(int16_t *a, const int8_t *p, uint16_t *fracp, uint32_t k, uint32_t whole,
                             uint16_t part, const int16_t *t)
{
    return run(a, p, fracp, k, whole, part, t, 1, 0);
}

static const int8_t *run_set(int16_t *a, const int8_t *p, uint16_t *fracp, uint32_t k, uint32_t whole,
                             uint16_t part, const int16_t *t)
{
    return run(a, p, fracp, k, whole, part, t, 0, 0);
}
#endif

/* Moves a cursor on by n samples without summing anything. */
static void advance(mix_cursor *c, uint32_t step, uint32_t n)
{
    if (c->active && c->pos >= c->end) wrap(c);
    while (n && c->active) {
        if (n < 0x10000u && step < 0x1000000u) {
            /* The whole move at once where no wrap or only rounds of a loop that repeats
             * itself lie in it, instead of a run (and a division) per pass. The bytes moved
             * are n x step in 16.16, made of 16 x 16-bit products (the 68000's MULU); with
             * fewer than 2^16 samples of a step below 256 bytes they fit 32 bits. */
            uint32_t lo = (uint32_t)(uint16_t)n * (uint16_t)step + c->frac;
            uint32_t bytes = (uint32_t)(uint16_t)n * (uint16_t)(step >> 16) + (lo >> 16);
            int repeats = c->data == c->loop && c->end == c->loop_len && !c->once;
            if (repeats || bytes < c->end - c->pos) {
                c->frac = (uint16_t)lo;
                c->pos += bytes;
                if (c->pos >= c->end) c->pos %= c->end;
                return;
            }
        }
        uint32_t k = run_length(c, step, n);
        uint32_t total = (uint32_t)c->frac + k * step;
        c->pos += total >> 16;
        c->frac = (uint16_t)total;
        n -= k;
        if (c->pos >= c->end && !wrap(c)) break;
    }
}

/* One voice into the sums of a channel: from its state at the start of this render, leaving
 * where it ends up in v->next. */
static void sum_voice(mix_voice *v, int side, uint32_t n, int first, int half, uint16_t rate)
{
    mix_cursor c = v->c;
    uint32_t i = 0;
    if (v->period && v->step_rate != rate) {
        v->step = ((uint32_t)rate << 16) / v->period;
        v->step_rate = rate;
    }
    if (c.active && v->step && v->level[side]) {
        const int16_t *t = voltab + v->level[side] * 256 + 128;
        uint32_t whole = v->step >> 16;
        uint16_t part = (uint16_t)v->step;
        if (c.pos >= c.end) wrap(&c);
        while (i < n && c.active) {
            uint32_t k = run_length(&c, v->step, n - i);
            const int8_t *p = c.data + c.pos, *q;
            if (first) {
                if (half) q = run(acc + i, p, &c.frac, k, whole, part, t, 0, half);
                else q = run_set(acc + i, p, &c.frac, k, whole, part, t);
            } else {
                if (half) q = run(acc + i, p, &c.frac, k, whole, part, t, 1, half);
                else q = run_add(acc + i, p, &c.frac, k, whole, part, t);
            }
            c.pos = (uint32_t)(q - c.data);
            i += k;
            if (c.pos >= c.end) wrap(&c);
        }
    } else if (c.active && v->step) {
        advance(&c, v->step, n);
    }
    if (first)
        for (; i < n; i++) acc[i] = 0;
    v->next = c;
    v->moved = 1;
}

static void quiet_voice(mix_voice *v, uint32_t n, uint16_t rate)
{
    mix_cursor c = v->c;
    if (v->period && v->step_rate != rate) {
        v->step = ((uint32_t)rate << 16) / v->period;
        v->step_rate = rate;
    }
    if (c.active && v->step) advance(&c, v->step, n);
    v->next = c;
    v->moved = 1;
}

/* The sums of a channel into Paula's bytes. */
static void to_bytes(int8_t *out, uint32_t n, int shift, int saturate)
{
    const int16_t *a = acc;
    if (!saturate) {
        while (n >= 4) {
            out[0] = (int8_t)(a[0] >> shift);
            out[1] = (int8_t)(a[1] >> shift);
            out[2] = (int8_t)(a[2] >> shift);
            out[3] = (int8_t)(a[3] >> shift);
            out += 4;
            a += 4;
            n -= 4;
        }
        while (n--) *out++ = (int8_t)(*a++ >> shift);
        return;
    }
    if (shift >= 6) {
        const int8_t *t = clamp + 512;
        while (n >= 4) {
            out[0] = t[a[0] >> shift];
            out[1] = t[a[1] >> shift];
            out[2] = t[a[2] >> shift];
            out[3] = t[a[3] >> shift];
            out += 4;
            a += 4;
            n -= 4;
        }
        while (n--) *out++ = t[*a++ >> shift];
        return;
    }
    while (n--) {
        int16_t s = (int16_t)(*a++ >> shift);
        *out++ = (int8_t)(s > 127 ? 127 : s < -128 ? -128 : s);
    }
}

void mix_render(mix_channel *ch, int channels, int n, uint16_t mix_period, int quiet)
{
    int c, i;
    uint32_t len = (uint32_t)n, most = MIX_BUFFER_SAMPLES(MIX_MIN_PERIOD);
    if (n <= 0) return;
    if (len > most) len = most;
    for (c = 0; c < channels; c++) {
        mix_channel *k = &ch[c];
        int half = 0, m = k->count;
        if (!m && !k->out) continue;
        while (m > 4) {
            half++;
            m = (m + 1) >> 1;
        }
        for (i = 0; i < k->count; i++) {
            mix_voice *v = k->src[i].voice;
            if (quiet) {
                if (!v->moved) quiet_voice(v, len, mix_period);
            } else {
                sum_voice(v, k->src[i].side, len, i == 0, half, mix_period);
            }
        }
        if (quiet) continue;
        if (!k->count)
            for (i = 0; i < (int)len; i++) acc[i] = 0;
        if (k->out) to_bytes(k->out, len, k->shift > half ? k->shift - half : 0, k->clip == MIX_CLIP_SATURATE);
    }
    for (c = 0; c < channels; c++)
        for (i = 0; i < ch[c].count; i++) {
            mix_voice *v = ch[c].src[i].voice;
            if (v->moved) {
                v->c = v->next;
                v->moved = 0;
            }
        }
}
