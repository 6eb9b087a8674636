/* Oktalyzer replay core (the interface: oktreplay.h).
 *
 * The file: "OKTASONG", then chunks of a four-byte name and a big-endian length: CMOD (the
 * four channel flags), SAMP (32 bytes a sample: name, length, repeat start and length in
 * words, volume, mode), SPEE (ticks per line), SLEN (patterns), PLEN (positions), PATT (the
 * pattern of each position), a PBOD per pattern (its line count, then four bytes a channel
 * and line: note 1-36, sample, effect, data) and an SBOD per sample of nonzero length, in
 * sample order. Unknown chunks are skipped.
 *
 * Measured against the reference players on fixtures of scripts/make_okta.py, and chosen:
 * - A repeat start and length count words (a loop of 32 words is 64 bytes).
 * - A sample's mode word says where it may sound: 0 only in a paired (mixed) channel, 1 only
 *   in a channel of its own, 2 in both. A note of a sample on a channel it is not made for
 *   silences the voice, as the tracker does.
 * - A looped sample plays its attack and first loop run, then the loop; a release (effect
 *   27) lets the loop run out, plays the rest of the sample once, then silence.
 * - The two voices of a pair share one volume, as if it were their Paula channel's: it starts
 *   at 64, a note does not set it from the sample, and a volume effect of either voice sets
 *   it (and its fades move it) for both.
 * - The fast volume fades move on every tick but a line's first; the period and note slides
 *   and the arpeggios on every tick, the first included.
 * - The song ends when the positions run out (the song starts over) or a position jump goes
 *   to a position already played. */
#include "byteorder.h"
#include "oktreplay.h"
#include "periods.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

#define MAX_SAMPLES 36
#define MAX_PATTERNS 256
#define MAX_POSITIONS 128

typedef struct {
    const int8_t *data;
    uint32_t len;
    uint32_t rep_start, rep_len;   /* bytes */
    uint8_t volume, mode;
} sample_t;

typedef struct {
    const sample_t *smp;
    uint8_t note;        /* 1..36 */
    uint8_t volume;      /* 0..64 */
    uint16_t period;     /* the period of the note, moved by the slides */
    uint16_t out_period; /* what plays this tick (arpeggio) */
    uint8_t effect, data;
} voice_t;

static struct {
    uint8_t flags[4];
    uint8_t voices;
    uint8_t speed0;
    uint16_t patterns, positions;
    uint8_t order[MAX_POSITIONS];
    const uint8_t *pattern[MAX_PATTERNS];
    uint16_t lines[MAX_PATTERNS];
    sample_t smp[MAX_SAMPLES];
    uint8_t samples;
} mod;

static struct {
    uint16_t position, line;
    uint8_t speed, tick, filter;
    int16_t jump;           /* the position a jump goes to after this line, -1: none */
    uint8_t visited[MAX_POSITIONS];
    voice_t v[OKT_MAX_VOICES];
} st;


static int is(const uint8_t *p, const char *id)
{
    return p[0] == (uint8_t)id[0] && p[1] == (uint8_t)id[1] && p[2] == (uint8_t)id[2] &&
           p[3] == (uint8_t)id[3];
}

/* Reads the module into mod: 0, or -1 when it is not one or is damaged. */
static int parse(const uint8_t *m, uint32_t length)
{
    uint32_t pos = 8;
    int have = 0, pbod = 0, sbod = 0, i;
    enum { CMOD = 1, SAMP = 2, SPEE = 4, SLEN = 8, PLEN = 16, PATT = 32 };
    if (!m || length < 8 || !is(m, "OKTA") || !is(m + 4, "SONG")) return -1;
    for (i = 0; i < MAX_SAMPLES; i++) {
        mod.smp[i].data = 0;
        mod.smp[i].len = 0;
    }
    mod.samples = 0;
    while (pos + 8 <= length) {
        const uint8_t *c = m + pos;
        uint32_t len = bytes_be32(c + 4);
        const uint8_t *b = c + 8;
        uint32_t room = length - pos - 8;
        if (is(c, "SBOD")) {
            /* the last sample may be cut short: what the file holds of it plays */
            while (sbod < mod.samples && mod.smp[sbod].len == 0) sbod++;
            if (sbod < mod.samples) {
                sample_t *s = &mod.smp[sbod++];
                s->data = (const int8_t *)b;
                if (s->len > len) s->len = len;
                if (s->len > room) s->len = room;
            }
            if (len > room) break;
            pos += 8 + len;
            continue;
        }
        if (len > room) return -1;
        if (is(c, "CMOD")) {
            if (len < 8) return -1;
            mod.voices = 0;
            for (i = 0; i < 4; i++) {
                mod.flags[i] = bytes_be16(b + 2 * i) != 0;
                mod.voices = (uint8_t)(mod.voices + 1 + mod.flags[i]);
            }
            have |= CMOD;
        } else if (is(c, "SAMP")) {
            uint32_t n = len / 32;
            if (n > MAX_SAMPLES) n = MAX_SAMPLES;
            for (i = 0; i < (int)n; i++) {
                const uint8_t *e = b + 32 * i;
                sample_t *s = &mod.smp[i];
                s->len = bytes_be32(e + 20);
                s->rep_start = 2u * bytes_be16(e + 24);
                s->rep_len = 2u * bytes_be16(e + 26);
                s->volume = e[29] > 64 ? 64 : e[29];
                s->mode = (uint8_t)bytes_be16(e + 30);
                s->data = 0;
            }
            mod.samples = (uint8_t)n;
            have |= SAMP;
        } else if (is(c, "SPEE")) {
            if (len < 2) return -1;
            mod.speed0 = (uint8_t)(bytes_be16(b) > 255 ? 255 : bytes_be16(b));
            if (!mod.speed0) mod.speed0 = 6;
            have |= SPEE;
        } else if (is(c, "SLEN")) {
            if (len < 2 || bytes_be16(b) == 0 || bytes_be16(b) > MAX_PATTERNS) return -1;
            mod.patterns = bytes_be16(b);
            have |= SLEN;
        } else if (is(c, "PLEN")) {
            if (len < 2 || bytes_be16(b) == 0 || bytes_be16(b) > MAX_POSITIONS) return -1;
            mod.positions = bytes_be16(b);
            have |= PLEN;
        } else if (is(c, "PATT")) {
            for (i = 0; i < MAX_POSITIONS; i++) mod.order[i] = i < (int)len ? b[i] : 0;
            have |= PATT;
        } else if (is(c, "PBOD")) {
            uint16_t lines;
            if (!(have & CMOD) || len < 2 || pbod >= MAX_PATTERNS) return -1;
            lines = bytes_be16(b);
            if (lines == 0 || lines > 256 || 2u + (uint32_t)lines * mod.voices * 4u > len) return -1;
            mod.pattern[pbod] = b + 2;
            mod.lines[pbod] = lines;
            pbod++;
        }
        pos += 8 + len;
    }
    if (have != (CMOD | SAMP | SPEE | SLEN | PLEN | PATT) || pbod < mod.patterns) return -1;
    if (mod.positions > MAX_POSITIONS) return -1;
    for (i = 0; i < mod.positions; i++)
        if (mod.order[i] >= mod.patterns) return -1;
    /* samples the file holds no data for stay silent */
    for (i = 0; i < mod.samples; i++) {
        sample_t *s = &mod.smp[i];
        if (!s->data) s->len = 0;
        if (s->rep_start > s->len) s->rep_start = s->len;
        if (s->rep_start + s->rep_len > s->len) s->rep_len = s->len - s->rep_start;
        if (s->rep_len < 2) s->rep_len = 0;
    }
    return 0;
}

int okt_identify(const uint8_t *m, uint32_t length) { return parse(m, length); }

int okt_init(const uint8_t *m, uint32_t length) { return parse(m, length); }

int okt_voices(void) { return mod.voices; }

int okt_paired(int channel) { return channel >= 0 && channel < 4 && mod.flags[channel]; }

/* Whether voice n is one of a mixed pair. */
static int mixed_voice(int n)
{
    int c, v = 0;
    for (c = 0; c < 4; c++) {
        int k = 1 + mod.flags[c];
        if (n < v + k) return mod.flags[c];
        v += k;
    }
    return 0;
}

void okt_start(void)
{
    int i;
    st.position = 0;
    st.line = 0;
    st.speed = mod.speed0;
    st.tick = 0;
    st.filter = 0;
    st.jump = -1;
    for (i = 0; i < MAX_POSITIONS; i++) st.visited[i] = 0;
    st.visited[0] = 1;
    for (i = 0; i < OKT_MAX_VOICES; i++) {
        voice_t *v = &st.v[i];
        v->smp = 0;
        v->note = 0;
        v->volume = mixed_voice(i) ? 64 : 0;
        v->period = v->out_period = 0;
        v->effect = v->data = 0;
        if (i < mod.voices) okt_hw_stop(i);
    }
    okt_hw_filter(0);
    okt_hw_commit();
}

void okt_stop(void)
{
    int i;
    for (i = 0; i < mod.voices; i++) okt_hw_stop(i);
    okt_hw_commit();
}

static uint16_t note_period(int note)
{
    if (note < 1) note = 1;
    if (note > 36) note = 36;
    return note_periods[note - 1];
}

static void clamp_note(voice_t *v, int note)
{
    if (note < 1) note = 1;
    if (note > 36) note = 36;
    v->note = (uint8_t)note;
    v->period = note_periods[note - 1];
}

static void start_note(int n, voice_t *v, int note, int inst)
{
    const sample_t *s;
    if (inst >= mod.samples) return;
    s = &mod.smp[inst];
    v->smp = s;
    clamp_note(v, note);
    if (!mixed_voice(n)) v->volume = s->volume;
    if (!s->len || (mixed_voice(n) ? s->mode == 1 : s->mode == 0)) {
        okt_hw_stop(n);
        v->smp = 0;
        return;
    }
    if (s->rep_len)
        okt_hw_play(n, s->data, s->rep_start + s->rep_len, s->data + s->rep_start, s->rep_len);
    else
        okt_hw_play(n, s->data, s->len, 0, 0);
}

static void volume_by(voice_t *v, int d)
{
    int x = v->volume + d;
    v->volume = (uint8_t)(x < 0 ? 0 : x > 64 ? 64 : x);
}

/* The partner of a voice in a pair, or -1. */
static int partner(int n)
{
    int c, v = 0;
    for (c = 0; c < 4; c++) {
        if (mod.flags[c] && (n == v || n == v + 1)) return n == v ? v + 1 : v;
        v += 1 + mod.flags[c];
    }
    return -1;
}

/* The volume a voice's effect has just set, shared with its partner. */
static void share_volume(int n)
{
    int p = partner(n);
    if (p >= 0) st.v[p].volume = st.v[n].volume;
}

/* The effects of a line's first tick. */
static void line_effect(int n, voice_t *v)
{
    uint8_t d = v->data;
    switch (v->effect) {
    case 15: st.filter = d != 0; okt_hw_filter(st.filter); break;
    case 21: clamp_note(v, v->note - d); break;
    case 25:
        if (d < mod.positions) st.jump = d;
        break;
    case 27:
        if (v->smp && v->smp->rep_len) {
            const sample_t *s = v->smp;
            uint32_t end = s->rep_start + s->rep_len;
            okt_hw_release(n, s->data + end, s->len - end);
        }
        break;
    case 28:
        if (d) st.speed = d;
        break;
    case 30: clamp_note(v, v->note + d); break;
    case 31:
        if (d <= 0x40) v->volume = d;
        else if (d > 0x60 && d <= 0x70) volume_by(v, -(d - 0x60));
        else if (d > 0x70 && d <= 0x80) volume_by(v, d - 0x70);
        share_volume(n);
        break;
    default: break;
    }
}

/* The effects of every tick. */
static void tick_effect(int n, voice_t *v)
{
    uint8_t d = v->data;
    int hi = d >> 4, lo = d & 15, t = st.tick;
    v->out_period = v->period;
    if (v->effect == 31 && d > 0x40 && d <= 0x60) {
        if (t == 0) return;
        volume_by(v, d <= 0x50 ? -(d - 0x40) : d - 0x50);
        share_volume(n);
        return;
    }
    if (!v->note) return;
    switch (v->effect) {
    case 1:
        v->period = (uint16_t)(v->period - d < 113 ? 113 : v->period - d);
        v->out_period = v->period;
        break;
    case 2:
        v->period = (uint16_t)(v->period + d > 856 ? 856 : v->period + d);
        v->out_period = v->period;
        break;
    case 10: /* L, N, H */
        v->out_period = note_period(t % 3 == 0 ? v->note - hi : t % 3 == 1 ? v->note : v->note + lo);
        break;
    case 11: /* N, H, N, L */
        v->out_period = note_period((t & 3) == 1 ? v->note + lo : (t & 3) == 3 ? v->note - hi : v->note);
        break;
    case 12: /* H, H, N */
        v->out_period = note_period(t % 3 == 2 ? v->note : v->note + lo);
        break;
    case 13: clamp_note(v, v->note - d); v->out_period = v->period; break;
    case 17: clamp_note(v, v->note + d); v->out_period = v->period; break;
    default: break;
    }
}

static void next_line(void)
{
    int p = st.position;
    if (st.jump >= 0) {
        p = st.jump;
        st.jump = -1;
        st.line = 0;
        if (st.visited[p]) {
            okt_hw_song_end();
            for (int i = 0; i < MAX_POSITIONS; i++) st.visited[i] = 0;
        }
    } else if (++st.line >= mod.lines[mod.order[p]]) {
        st.line = 0;
        if (++p >= mod.positions) {
            p = 0;
            okt_hw_song_end();
            for (int i = 0; i < MAX_POSITIONS; i++) st.visited[i] = 0;
        }
    } else {
        return;
    }
    st.position = (uint16_t)p;
    st.visited[p] = 1;
}

static void read_line(void)
{
    int n;
    const uint8_t *row = mod.pattern[mod.order[st.position]] + (uint32_t)st.line * mod.voices * 4u;
    for (n = 0; n < mod.voices; n++) {
        const uint8_t *c = row + 4 * n;
        voice_t *v = &st.v[n];
        v->effect = c[2];
        v->data = c[3];
        if (c[0] && c[0] <= 36) start_note(n, v, c[0], c[1]);
        line_effect(n, v);
    }
}

void okt_tick(void)
{
    int n;
    if (st.tick == 0) read_line();
    for (n = 0; n < mod.voices; n++) {
        voice_t *v = &st.v[n];
        tick_effect(n, v);
        if (v->out_period) okt_hw_period(n, v->out_period);
        okt_hw_volume(n, v->volume);
    }
    okt_hw_commit();
    if (++st.tick >= st.speed) {
        st.tick = 0;
        next_line();
    }
}

void okt_get_status(okt_status *out)
{
    int i;
    okt_status now = {st.position, mod.order[st.position], st.line, st.speed, st.tick, st.filter, {0}, {0}, {0}};
    for (i = 0; i < OKT_MAX_VOICES; i++) {
        now.period[i] = st.v[i].out_period;
        now.volume[i] = st.v[i].volume;
        now.note[i] = st.v[i].note;
    }
    *out = now;
}
