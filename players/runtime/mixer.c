/* Software mixing of more voices than Paula has channels (the model and the API: mixer.h).
 *
 * Written for the 68000 the way its fast mixers are: no multiply per sample (a table of
 * sample * volume for every volume), no end test per sample (the number of samples before a
 * voice reaches the end of its part is worked out once, then a loop without tests runs that
 * far), and each Paula buffer made in one pass where its channel has one or two voices
 * sounding: both voices summed in registers and the sum turned into Paula's byte by a table
 * of every 16-bit sum, the shift and the clipping in one look-up (mixloop.S). More voices
 * go two at a time through a buffer of 16-bit sums, the last pair on its way to the bytes. */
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

/* a * b in 32 bits: the 68000's MULU (gcc would call the 32-bit multiply). */
static ALWAYS_INLINE uint32_t mulu16(uint16_t a, uint16_t b)
{
#if defined(__mc68000__)
    uint32_t r = a;
    __asm__("mulu.w %1,%0" : "+d"(r) : "d"(b) : "cc");
    return r;
#else
    return (uint32_t)a * b;
#endif
}

/* n * step <= limit, for n below 2^16. */
static int product_within(uint32_t n, uint32_t step, uint32_t limit)
{
    uint32_t hi = mulu16((uint16_t)n, (uint16_t)(step >> 16));
    uint32_t lo = mulu16((uint16_t)n, (uint16_t)step), sum;
    if (hi > 0xFFFFu) return 0;
    sum = (hi << 16) + lo;
    return sum >= lo && sum <= limit;
}

#if defined(__mc68000__)
static ALWAYS_INLINE uint16_t divu16(uint32_t num, uint16_t den)
{
    __asm__("divu.w %1,%0" : "+d"(num) : "d"(den) : "cc");
    return (uint16_t)num;
}

/* Bit lengths of the bytes. */
static const uint8_t bit_length[256] = {
    0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
    8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
#endif

/* num / den where the quotient is known to be below 2^16. On the 68000 one DIVU: by the
 * divisor itself when it is a word, else by its top fifteen bits plus one (num and den both
 * shifted right by sh), which gives at most a few too little; the remainder's steps make up
 * the rest. */
static uint32_t small_quotient(uint32_t num, uint32_t den)
{
#if defined(__mc68000__)
    uint32_t h = den >> 16, q, r;
    int sh = 1;
    if (!h) return divu16(num, (uint16_t)den);
    if (h >> 8) {
        h >>= 8;
        sh += 8;
    }
    sh += bit_length[h];
    q = divu16(num >> sh, (uint16_t)((den >> sh) + 1));
    r = num - (mulu16((uint16_t)q, (uint16_t)den) + (mulu16((uint16_t)q, (uint16_t)(den >> 16)) << 16));
    while (r >= den) {
        r -= den;
        q++;
    }
    return q;
#else
    return num / den;
#endif
}

/* The number of samples, at most n, that read inside the current part. */
static uint32_t run_length(const mix_cursor *c, uint32_t step, uint32_t n)
{
    uint32_t left = c->end - c->pos, num;
    if (left >= 0x7FFF) {
        /* far from the end: as many as n, as long as the position stays countable */
        if (product_within(n, step, 0x7FFF0000u)) return n;
        return small_quotient(0x7FFF0000u, step);
    }
    num = (left << 16) - c->frac + step - 1;
    if (product_within(n, step, num)) return n;
    return small_quotient(num, step);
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

/* Paula's byte of every 16-bit sum of a channel, for one clipping and shift: a table of 64 KB
 * indexed by the signed sum. The two last asked for are kept (a song of five to seven
 * tracks has channels of one voice and of two at different shifts). */
typedef struct {
    uint8_t ready, clip, shift;
    int8_t byte[65536];
} conv_table;
static conv_table conv[2];
static uint8_t conv_newest;

static const int8_t *conv_for(int clip, int shift)
{
    conv_table *t;
    int32_t v, lo, hi;
    uint32_t run, i;
    int8_t *p;
    int k;
    if (shift > 15) shift = 15;   /* a 16-bit sum shifted further is 0 or -1 all the same */
    for (k = 0; k < 2; k++) {
        t = &conv[(conv_newest + k) & 1];
        if (t->ready && t->clip == clip && t->shift == shift) {
            conv_newest = (uint8_t)((conv_newest + k) & 1);
            return t->byte + 32768;
        }
    }
    conv_newest ^= 1;
    t = &conv[conv_newest];
    /* the sums that shift to the same value come in runs of 2^shift */
    lo = -32768 >> shift;
    hi = 32767 >> shift;
    run = 1u << shift;
    p = t->byte;
    for (v = lo; v <= hi; v++) {
        int8_t b = (int8_t)(clip == MIX_CLIP_SATURATE ? (v > 127 ? 127 : v < -128 ? -128 : v) : v);
        for (i = 0; i < run; i++) *p++ = b;
    }
    t->ready = 1;
    t->clip = (uint8_t)clip;
    t->shift = (uint8_t)shift;
    return t->byte + 32768;
}

/* n bytes of c: memset (the 68000 runtime's stores longs). */
static void fill(void *d, int c, uint32_t n)
{
    if (n) __builtin_memset(d, c, n);
}

/* One stretch of the one-pass loops (mixloop.S on the 68000): count samples of one or two
 * voices. A position: the fraction of a byte in the high word, the byte offset from p in the
 * low one; a step the same way. The layout is that of the 68000 code. */
typedef struct {
    const int8_t *p[2];
    uint32_t pos[2];
    uint32_t step[2];
    const int16_t *t[2];
    int16_t *acc;
    int8_t *out;
    const int8_t *conv;
    uint16_t count;
} mix_job;

/* What a stretch does with its sums: into acc, added to acc, to the bytes, added to acc
 * on their way to the bytes. */
enum { PASS_SET, PASS_ADD, PASS_BYTES, PASS_ACC_BYTES };

#if defined(__mc68000__)
void mix_pass_1s(mix_job *j);
void mix_pass_1a(mix_job *j);
void mix_pass_1b(mix_job *j);
void mix_pass_1c(mix_job *j);
void mix_pass_2s(mix_job *j);
void mix_pass_2a(mix_job *j);
void mix_pass_2b(mix_job *j);
void mix_pass_2c(mix_job *j);
void mix_pass_0c(mix_job *j);

static void run_pass(mix_job *j, int voices, int kind)
{
    static void (*const pass[3][4])(mix_job *) = {
        {0, 0, 0, mix_pass_0c},
        {mix_pass_1s, mix_pass_1a, mix_pass_1b, mix_pass_1c},
        {mix_pass_2s, mix_pass_2a, mix_pass_2b, mix_pass_2c},
    };
    pass[voices][kind](j);
}
#else
static void run_pass(mix_job *j, int voices, int kind)
{
    uint32_t i;
    int v;
    for (i = 0; i < j->count; i++) {
        int16_t sum = 0;
        if (voices == 0) sum = j->acc[i];
        for (v = 0; v < voices; v++) {
            uint32_t pos = j->pos[v], next = pos + j->step[v];
            sum = (int16_t)(sum + j->t[v][j->p[v][(int16_t)(uint16_t)pos]]);
            /* the carry out of the fraction into the offset, the offset's own carry dropped */
            j->pos[v] = (next & 0xFFFF0000u) | ((next + (next < pos)) & 0xFFFFu);
        }
        switch (kind) {
        case PASS_SET: j->acc[i] = sum; break;
        case PASS_ADD: j->acc[i] = (int16_t)(j->acc[i] + sum); break;
        case PASS_BYTES: j->out[i] = j->conv[sum]; break;
        default:
            if (voices) sum = (int16_t)(sum + j->acc[i]);
            j->out[i] = j->conv[sum];
            break;
        }
    }
}
#endif

/* A voice sounding in a channel: where it is, its step, its row of the volume table, and
 * the samples of its stretch still to come. */
typedef struct {
    mix_cursor c;
    uint32_t step;
    const int16_t *t;
    mix_voice *voice;
    uint32_t left;
} live_voice;

/* Starts a voice's stretch at its cursor in slot s of the job: the slot rebased there, and
 * the samples, at most n, until the voice reaches the end of its part (or as far as its
 * offset stays countable). */
static void slot_start(mix_job *j, int s, live_voice *g, uint32_t n)
{
    j->p[s] = g->c.data + g->c.pos;
    j->pos[s] = (uint32_t)g->c.frac << 16;
    j->step[s] = (g->step << 16) | (g->step >> 16);
    j->t[s] = g->t;
    g->left = run_length(&g->c, g->step, n);
}

/* Moves a voice's cursor to where its slot has got to, into the part that follows where it
 * has reached the end of its part. */
static void slot_settle(const mix_job *j, int s, live_voice *g)
{
    g->c.pos += j->pos[s] & 0xFFFFu;
    g->c.frac = (uint16_t)(j->pos[s] >> 16);
    if (g->c.pos >= g->c.end) wrap(&g->c);
}

/* n samples of up to two sounding voices, as kind says (out and tab for the bytes), in
 * stretches that end where one of the voices reaches the end of its part. */
static void render_group(live_voice *g, int voices, uint32_t n, int kind, int8_t *out, const int8_t *tab)
{
    mix_job j;
    live_voice *slot[2];
    uint32_t i = 0;
    int s;
    j.conv = tab;
    for (s = 0; s < voices; s++) {
        slot[s] = g + s;
        slot_start(&j, s, slot[s], n);
    }
    while (i < n) {
        uint32_t k = n - i;
        if (!voices) {
            if (kind == PASS_SET)
                fill(acc + i, 0, 2 * (n - i));
            else if (kind == PASS_BYTES)
                fill(out + i, tab[0], n - i);
            else if (kind == PASS_ACC_BYTES) {
                j.acc = acc + i;
                j.out = out + i;
                j.count = (uint16_t)(n - i);
                run_pass(&j, 0, PASS_ACC_BYTES);
            }
            return;
        }
        if (slot[0]->left < k) k = slot[0]->left;
        if (voices > 1 && slot[1]->left < k) k = slot[1]->left;
        j.acc = acc + i;
        j.out = out + i;
        j.count = (uint16_t)k;
        run_pass(&j, voices, kind);
        i += k;
        for (s = 0; s < voices;) {
            live_voice *v = slot[s];
            v->left -= k;
            if (v->left) {
                s++;
                continue;
            }
            slot_settle(&j, s, v);
            if (v->c.active) {
                slot_start(&j, s, v, n - i);
                s++;
                continue;
            }
            /* a voice that has stopped leaves its slot to the other */
            voices--;
            if (s < voices) {
                slot[s] = slot[voices];
                j.p[s] = j.p[voices];
                j.pos[s] = j.pos[voices];
                j.step[s] = j.step[voices];
                j.t[s] = j.t[voices];
            }
        }
    }
    for (s = 0; s < voices; s++) slot_settle(&j, s, slot[s]);
}

/* The step of a voice at the mixing period rate. */
static void voice_step(mix_voice *v, uint16_t rate)
{
    if (v->period && v->step_rate != rate) {
        v->step = ((uint32_t)rate << 16) / v->period;
        v->step_rate = rate;
    }
}

/* A channel with its own output and no halving, in one pass per two sounding voices. */
static void render_channel(mix_channel *k, uint32_t n, uint16_t rate)
{
    live_voice live[MIX_MAX_FEEDS], *g = live, *end;
    const int8_t *tab = conv_for(k->clip, k->shift);
    const mix_source *src = k->src, *last = k->src + k->count;
    int count = 0;
    for (; src < last; src++) {
        mix_voice *v = src->voice;
        mix_cursor c = v->c;
        voice_step(v, rate);
        if (c.active && v->step && c.pos >= c.end) wrap(&c);
        if (c.active && v->step && v->level[src->side]) {
            g->c = c;
            g->step = v->step;
            g->t = voltab + v->level[src->side] * 256 + 128;
            g->voice = v;
            g++;
            count++;
        } else {
            if (c.active && v->step) advance(&c, v->step, n);
            v->next = c;
            v->moved = 1;
        }
    }
    end = g;
    if (count <= 2) {
        render_group(live, count, n, PASS_BYTES, k->out, tab);
    } else {
        for (g = live; count > 2; g += 2, count -= 2) render_group(g, 2, n, g == live ? PASS_SET : PASS_ADD, 0, tab);
        render_group(g, count, n, PASS_ACC_BYTES, k->out, tab);
    }
    for (g = live; g < end; g++) {
        g->voice->next = g->c;
        g->voice->moved = 1;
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
        if (!quiet && !half && k->out) {
            render_channel(k, len, mix_period);
            continue;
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
