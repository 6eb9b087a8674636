/* DigiBooster Pro replay core (the interface: dbmreplay.h).
 *
 * The file: "DBM0", the tracker's version (major byte, minor byte in hex digits: 2.21), then
 * hunks of a four-letter name and a length: NAME (the module's name, 44 bytes), INFO (the
 * counts of instruments, samples, songs, patterns and channels, words), SONG (for every song
 * its name of 44 bytes, the number of positions and the positions, words), INST (50 bytes an
 * instrument: name 30, sample number, volume 0-64, the rate C-4 plays at in Hz, loop start
 * and length in samples, panning -128..128, flags: 1 forward loop, 2 back-and-forth loop),
 * PATT (for every pattern its rows, the size of its packed data and the data), SMPL (for
 * every sample its flags, 1: 8-bit, 2: 16-bit, 4: 32-bit, its length in samples and its
 * signed big-endian data), and optionally VENV and PENV (a count, then 136 bytes an
 * envelope: instrument, flags (1 on, 2 sustain, 4 loop, 8 second sustain), the index of
 * the last point, the sustain point, loop start and end points, the second sustain point, a
 * spare byte, then 32 points of a time in ticks and a value) and DSPE (echo settings). Other
 * hunks are skipped.
 *
 * A packed row is a list of cells ended by a zero byte: the channel (from 1), a mask (1 note,
 * 2 instrument, 4 and 8 the first effect's type and parameter, 16 and 32 the second's), then
 * the bytes the mask names. A note byte is the octave in its high nibble and the semitone in
 * its low one; 0x1F releases the note (key off). Some files carry a few bytes past a
 * pattern's last row; they are never read.
 *
 * Measured against the references and chosen where the description is silent:
 * - C-4 (0x40) plays the sample at the instrument's rate; each semitone is a twelfth of an
 *   octave. Slides move a ProTracker-like period (that of a sample at 8363 Hz), so that they
 *   bend every instrument alike whatever its rate.
 * - Panning is linear: a channel at -128 is heard left only, at 0 at half level on both
 *   sides; 8xx sets it from 00 (left) through 80 (middle) to FF, E8x in sixteen steps.
 * - Fxx below 32 sets the speed, from 32 on the tempo in beats a minute (ProTracker's tick
 *   of bpm * 2 / 5 a second); Sxx sets the tempo likewise.
 * - Effects whose parameter is zero take the last nonzero one of that effect on the channel.
 * - A release with no volume envelope on silences the note; with one the envelope goes on
 *   past its sustain points. Panning envelope values run -128..128 and move the channel's
 *   panning within what is left on that side.
 * - E3x plays the row's note backwards, from reversed copies of the sounds made when some
 *   cell of the song asks for it. E30 (and any x but 1) goes from the sound's end through its
 *   loop backwards, as both references do; E31, as DigiBooster 1.x defines it, plays the
 *   sound backwards once and then its loop forwards (both references play it like E30).
 * - E7x sets the high part of the sample offset (x * 65536 samples), the role DigiBooster
 *   1.x gave E8x before that became panning; Oxx starts a note xx * 256 samples past where
 *   the channel's last offset note started. Neither reference plays E7x or Oxx (measured:
 *   their renders are those of the same cells without them); nothing but those names
 *   describes them, so these are our readings of "set offset" and "sample offset slide".
 * - E00 switches the low-pass (LED) filter on, E01 (any x but 0) off; a song starts with it
 *   on, as the Amiga has it at power-on (switching it off there moves the renders away from
 *   openmpt123's, measured on the development files).
 * - The echo (V-Z, DSPE) is not played.
 * - The song ends when its positions run out (it starts over) or a jump goes to a position
 *   already played. */
#include "byteorder.h"
#include "dbmreplay.h"
#include "rowclock.h"
#include "soundparts.h"
#include "vibsine.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

#define MAX_INST 255
#define MAX_PATTERNS 1024
#define MAX_ROWS 1024
#define MAX_SONGS 32
#define MAX_ORDERS 1024
#define ENV_SIZE 136
#define KEY_OFF 0x1F
#define MAX_WORK 0x800000     /* the most work area a module's sounds may take: 8 MB */

/* The ProTracker-like period of the notes of octave 0, in 1/16: 16 * 3546895 / 8363 *
 * 2^(4 - s / 12) for the semitone s (octave o: shifted right by o). */
static const uint32_t octave0[12] = {108574, 102480, 96728, 91299, 86175, 81338,
                                     76773, 72464, 68397, 64558, 60935, 57515};
/* 65536 * 2^(-k / 12): k semitones up. */
static const uint32_t semitone_up[16] = {65536, 61858, 58386, 55109, 52016, 49097, 46341, 43740,
                                         41285, 38968, 36781, 34716, 32768, 30929, 29193, 27554};
typedef struct {
    const int8_t *data;      /* the sound as bytes, back-and-forth loops unfolded */
    uint32_t len, loop_start, loop_len;
    uint32_t rate;
    uint8_t volume;
    int16_t pan;
    const uint8_t *venv, *penv;  /* the envelopes switched on, or 0 */
    const int8_t *reversed;      /* the sound backwards (E3x), or 0 */
} inst_t;

typedef struct {
    const uint8_t *data;
    uint32_t size;
    uint16_t rows;
} pattern_t;

typedef struct {
    const uint8_t *order;    /* words */
    uint16_t length;
} song_t;

typedef struct {
    uint16_t pos;            /* ticks */
} env_state;

typedef struct {
    const inst_t *inst;
    uint32_t period;         /* ProTracker-like, in 1/16, moved by the slides */
    uint32_t target;         /* of the tone portamento */
    uint32_t out_period;     /* what plays this tick, in 1/16 */
    uint8_t note;            /* octave * 12 + semitone */
    int8_t volume;
    int16_t pan;
    uint8_t out_volume;
    int16_t out_pan;
    uint8_t held;            /* the note is not released */
    uint8_t muted;           /* E50 */
    env_state venv, penv;
    uint8_t fx[2], par[2];   /* this row's effects, parameters after the memory */
    uint8_t memory[36];      /* the last nonzero parameter of every effect */
    uint8_t porta_speed, vib_speed, vib_depth, vib_pos, trem_speed, trem_depth, trem_pos;
    uint8_t loop_row_set;
    uint16_t loop_row;
    uint8_t loop_count;
    uint8_t delay_tick;      /* EDx: the row's note waits until this tick (0: none) */
    uint8_t delay_note, delay_inst;
    uint32_t offset;         /* where the last note of 9xx, E7x or Oxx started */
} voice_t;

static struct {
    uint8_t major, minor;
    uint16_t instruments, samples, songs, patterns, channels;
    inst_t inst[MAX_INST];
    pattern_t pattern[MAX_PATTERNS];
    song_t song[MAX_SONGS];
    char title[45];
    char format[48];
} mod;

static struct {
    uint8_t song;
    uint16_t position, row, pattern;
    row_clock clock;
    uint16_t bpm;
    uint8_t global;
    uint8_t global_memory;
    row_jump jump;
    uint8_t looping;
    uint32_t cursor;                 /* the bytes of the current row in its pattern */
    uint16_t cursor_row, cursor_pattern;
    uint8_t cursor_valid;
    uint8_t visited[MAX_ORDERS / 8];
    voice_t v[DBM_MAX_VOICES];
} st;

static int tag_is(const uint8_t *p, const char *t) { return p[0] == t[0] && p[1] == t[1] && p[2] == t[2] && p[3] == t[3]; }

static int bits6(uint8_t m)
{
    int n = 0, b;
    for (b = 0; b < 6; b++) n += (m >> b) & 1;
    return n;
}

/* Walks a pattern's rows: 0 when every cell of every row lies inside its data (rows cut
 * short by the data's end are empty). */
static int pattern_ok(const pattern_t *p)
{
    uint32_t i = 0;
    uint16_t row = 0;
    while (row < p->rows && i < p->size) {
        uint8_t c = p->data[i++];
        if (!c) {
            row++;
            continue;
        }
        if (i >= p->size) return -1;
        i += 1u + (uint32_t)bits6(p->data[i]);
        if (i > p->size) return -1;
    }
    return 0;
}

/* Whether a cell of the pattern (one that pattern_ok let through) plays a note backwards:
 * either effect E3x. */
static int pattern_backwards(const pattern_t *p)
{
    uint32_t i = 0;
    uint16_t row = 0;
    while (row < p->rows && i < p->size) {
        uint8_t c = p->data[i++], mask, k;
        const uint8_t *f;
        if (!c) {
            row++;
            continue;
        }
        mask = p->data[i++];
        f = p->data + i + (mask & 1) + ((mask >> 1) & 1);
        for (k = 0; k < 2; k++) {
            uint8_t has_type = (uint8_t)(mask & (4u << (2 * k))), has_par = (uint8_t)(mask & (8u << (2 * k)));
            if (has_type && has_par && f[0] == 14 && (f[1] >> 4) == 3) return 1;
            f += (has_type != 0) + (has_par != 0);
        }
        i += (uint32_t)bits6(mask);
    }
    return 0;
}

/* An envelope record is usable when it is switched on and its points are in range. */
static const uint8_t *envelope_of(const uint8_t *e)
{
    uint8_t flags = e[2], last = e[3];
    if (!(flags & 1)) return 0;
    if (last > 31 || e[4] > last || e[5] > last || e[6] > last || e[7] > last) return 0;
    return e;
}

static uint32_t sample_bytes(uint32_t flags) { return (flags & 4) ? 4u : (flags & 2) ? 2u : 1u; }

/* Reads the module; with work given also builds the instruments' sounds into it. The bytes
 * of work the sounds take (or -1 when refused). */
static int32_t parse(const uint8_t *m, uint32_t length, int8_t *work)
{
    static const char t_info[] = "INFO", t_song[] = "SONG", t_inst[] = "INST", t_patt[] = "PATT",
                      t_smpl[] = "SMPL", t_name[] = "NAME", t_venv[] = "VENV", t_penv[] = "PENV",
                      t_dbm0[] = "DBM0";
    const uint8_t *info = 0, *song = 0, *inst = 0, *patt = 0, *smpl = 0, *venv = 0, *penv = 0, *name = 0;
    uint32_t song_len = 0, inst_len = 0, patt_len = 0, smpl_len = 0, venv_len = 0, penv_len = 0, off = 8;
    const uint8_t *smp_data[MAX_INST];
    uint32_t smp_len[MAX_INST], smp_width[MAX_INST];
    uint32_t used = 0, i, pos;
    if (!m || length < 16 || !tag_is(m, t_dbm0)) return -1;
    while (off + 8 <= length) {
        const uint8_t *h = m + off;
        uint32_t len = bytes_be32(h + 4);
        if (len > length - off - 8) {
            /* a file cut short plays what it holds of its samples */
            if (!tag_is(h, t_smpl)) return -1;
            len = length - off - 8;
        }
        if (tag_is(h, t_info) && len >= 10) info = h + 8;
        else if (tag_is(h, t_song)) song = h + 8, song_len = len;
        else if (tag_is(h, t_inst)) inst = h + 8, inst_len = len;
        else if (tag_is(h, t_patt)) patt = h + 8, patt_len = len;
        else if (tag_is(h, t_smpl)) smpl = h + 8, smpl_len = len;
        else if (tag_is(h, t_venv)) venv = h + 8, venv_len = len;
        else if (tag_is(h, t_penv)) penv = h + 8, penv_len = len;
        else if (tag_is(h, t_name) && len >= 44) name = h + 8;
        off += 8 + len;
    }
    if (!info || !song || !inst || !patt || !smpl) return -1;
    mod.major = m[4];
    mod.minor = m[5];
    mod.instruments = bytes_be16(info);
    mod.samples = bytes_be16(info + 2);
    mod.songs = bytes_be16(info + 4);
    mod.patterns = bytes_be16(info + 6);
    mod.channels = bytes_be16(info + 8);
    if (mod.instruments > MAX_INST || mod.samples > MAX_INST || mod.songs < 1 || mod.songs > MAX_SONGS ||
        mod.patterns < 1 || mod.patterns > MAX_PATTERNS || mod.channels < 1 || mod.channels > DBM_MAX_VOICES)
        return -1;
    for (i = 0; i < 44; i++) mod.title[i] = (char)(name && name[i] >= 32 && name[i] < 127 ? name[i] : 0);
    mod.title[44] = 0;

    /* songs */
    for (pos = 0, i = 0; i < mod.songs; i++) {
        uint32_t n, k;
        if (pos + 46 > song_len) return -1;
        n = bytes_be16(song + pos + 44);
        if (n < 1 || pos + 46 + 2 * n > song_len) return -1;
        mod.song[i].order = song + pos + 46;
        mod.song[i].length = (uint16_t)(n > MAX_ORDERS ? MAX_ORDERS : n);
        for (k = 0; k < mod.song[i].length; k++)
            if (bytes_be16(mod.song[i].order + 2 * k) >= mod.patterns) return -1;
        pos += 46 + 2 * n;
    }

    /* patterns */
    for (pos = 0, i = 0; i < mod.patterns; i++) {
        pattern_t *p = &mod.pattern[i];
        if (pos + 6 > patt_len) return -1;
        p->rows = bytes_be16(patt + pos);
        p->size = bytes_be32(patt + pos + 2);
        if (p->rows < 1 || p->rows > MAX_ROWS || p->size > patt_len - pos - 6) return -1;
        p->data = patt + pos + 6;
        if (pattern_ok(p)) return -1;
        pos += 6 + p->size;
    }

    /* samples: where each one's data are, in the file's width */
    for (pos = 0, i = 0; i < mod.samples; i++) {
        uint32_t flags, len, w;
        if (pos + 8 > smpl_len) {
            smp_data[i] = 0, smp_len[i] = 0, smp_width[i] = 1;
            continue;
        }
        flags = bytes_be32(smpl + pos);
        len = bytes_be32(smpl + pos + 4);
        w = sample_bytes(flags);
        pos += 8;
        if (len > (smpl_len - pos) / w) len = (smpl_len - pos) / w;
        smp_data[i] = smpl + pos;
        smp_len[i] = len;
        smp_width[i] = w;
        pos += len * w;
    }

    /* instruments, their sounds as bytes: 8-bit data in place, wider data by their high
     * bytes in the work area, back-and-forth loops unfolded there (the loop forwards, then
     * backwards) */
    if (inst_len < 50u * mod.instruments) return -1;
    for (i = 0; i < mod.instruments; i++) {
        const uint8_t *e = inst + 50 * i;
        inst_t *in = &mod.inst[i];
        uint32_t s = bytes_be16(e + 30), flags = bytes_be16(e + 48), len, w, ls, ll, k;
        const uint8_t *src;
        in->volume = (uint8_t)(bytes_be16(e + 32) > 64 ? 64 : bytes_be16(e + 32));
        in->rate = bytes_be32(e + 34);
        if (in->rate > 0xFFFFF) in->rate = 0xFFFFF;
        in->pan = (int16_t)bytes_be16(e + 46);
        if (in->pan < -128) in->pan = -128;
        if (in->pan > 128) in->pan = 128;
        in->venv = in->penv = 0;
        in->reversed = 0;
        in->data = 0;
        in->len = in->loop_start = in->loop_len = 0;
        if (s < 1 || s > mod.samples || !smp_len[s - 1] || !in->rate) continue;
        src = smp_data[s - 1];
        len = smp_len[s - 1];
        w = smp_width[s - 1];
        ls = bytes_be32(e + 38);
        ll = bytes_be32(e + 42);
        if (!(flags & 3) || ls >= len) ll = 0;
        else if (ll > len - ls) ll = len - ls;
        if (ll < 2) ll = 0;
        if (ll && (flags & 2) == 2 && !(flags & 1)) {
            uint32_t end = ls + ll;
            if (work)
                for (k = 0; k < end + ll; k++) {
                    uint32_t at = k < end ? k : end - 1 - (k - end);
                    work[used + k] = (int8_t)src[at * w];
                }
            in->data = work ? work + used : 0;
            in->len = end + ll;
            in->loop_start = ls;
            in->loop_len = 2 * ll;
            used += end + ll;
            if (used > MAX_WORK) return -1;
            continue;
        }
        in->len = len;
        in->loop_start = ls;
        in->loop_len = ll;
        if (w == 1) {
            in->data = (const int8_t *)src;
            continue;
        }
        if (work)
            for (k = 0; k < len; k++) work[used + k] = (int8_t)src[k * w];
        in->data = work ? work + used : 0;
        used += len;
        if (used > MAX_WORK) return -1;
    }

    /* the sounds backwards, when some cell asks for it */
    for (pos = 0, i = 0; i < mod.patterns && !pos; i++) pos = (uint32_t)pattern_backwards(&mod.pattern[i]);
    for (i = 0; pos && i < mod.instruments; i++) {
        inst_t *in = &mod.inst[i];
        uint32_t k;
        if (!in->len) continue;
        if (work) {
            for (k = 0; k < in->len; k++) work[used + k] = in->data[in->len - 1 - k];
            in->reversed = work + used;
        }
        used += in->len;
        if (used > MAX_WORK) return -1;
    }

    /* envelopes */
    for (pos = 0; pos < 2; pos++) {
        const uint8_t *h = pos ? penv : venv;
        uint32_t n, hl = pos ? penv_len : venv_len, k;
        if (!h || hl < 2) continue;
        n = bytes_be16(h);
        if (2 + n * ENV_SIZE > hl) return -1;
        for (k = 0; k < n; k++) {
            const uint8_t *e = h + 2 + k * ENV_SIZE;
            uint32_t which = bytes_be16(e);
            if (which < 1 || which > mod.instruments) continue;
            if (pos) mod.inst[which - 1].penv = envelope_of(e);
            else mod.inst[which - 1].venv = envelope_of(e);
        }
    }
    return (int32_t)used;
}

static void format_line(void)
{
    /* texts in the data section: the code section holds instructions only */
    static char name[] = "DigiBooster Pro ", one[] = " channel)", more[] = " channels)";
    static char hex[] = "0123456789ABCDEF";
    char *o = mod.format;
    const char *t;
    char digits[4];
    int n = mod.channels, k = 0;
    for (t = name; *t; t++) *o++ = *t;
    if (mod.major >= 10) *o++ = hex[(mod.major / 10) % 10];
    *o++ = hex[mod.major % 10];
    *o++ = '.';
    *o++ = hex[mod.minor >> 4];
    *o++ = hex[mod.minor & 15];
    *o++ = ' ';
    *o++ = '(';
    do {
        digits[k++] = (char)('0' + n % 10);
        n /= 10;
    } while (n);
    while (k) *o++ = digits[--k];
    for (t = mod.channels == 1 ? one : more; *t; t++) *o++ = *t;
    *o = 0;
}

int dbm_identify(const uint8_t *m, uint32_t length) { return parse(m, length, 0) < 0 ? -1 : 0; }

uint32_t dbm_work_size(const uint8_t *m, uint32_t length)
{
    int32_t n = parse(m, length, 0);
    return n < 0 ? 0 : (uint32_t)n + 2;
}

int dbm_init(const uint8_t *m, uint32_t length, int8_t *work)
{
    if (!work || parse(m, length, work) < 0) return -1;
    format_line();
    return 0;
}

int dbm_channels(void) { return mod.channels; }
int dbm_songs(void) { return mod.songs; }
const char *dbm_title(void) { return mod.title; }
const char *dbm_format(void) { return mod.format; }

/* ---- pitch ---- */

static uint32_t note_period(int note)
{
    int o = note / 12;
    return octave0[note % 12] >> (o > 16 ? 16 : o);
}

/* A period k semitones above p. */
static uint32_t transpose(uint32_t p, int k) { return ((p >> 4) * (semitone_up[k & 15] >> 4)) >> 8; }

/* The Paula period of a ProTracker-like one in 1/16 for an instrument of the given rate. */
static uint16_t paula_period(uint32_t p, uint32_t rate)
{
    uint32_t q;
    if (!rate) return 0;
    q = (p * 8363u / rate + 8) >> 4;
    if (p > 0x70000) q = (p / rate * 8363u + 8) >> 4;
    return (uint16_t)(q < 1 ? 1 : q > 65535 ? 65535 : q);
}

static void slide_period(voice_t *v, int d)
{
    int32_t p = (int32_t)v->period + d * 16;
    v->period = (uint32_t)(p < 16 ? 16 : p > 0x1FFFFF ? 0x1FFFFF : p);
}

/* ---- envelopes ---- */

static int env_value(const uint8_t *e, uint16_t pos)
{
    int last = e[3], i;
    const uint8_t *pt = e + 8;
    if (pos <= bytes_be16(pt)) return (int16_t)bytes_be16(pt + 2);
    for (i = 0; i < last; i++) {
        uint16_t t0 = bytes_be16(pt + 4 * i), t1 = bytes_be16(pt + 4 * i + 4);
        if (pos < t1 && t1 > t0) {
            int v0 = (int16_t)bytes_be16(pt + 4 * i + 2), v1 = (int16_t)bytes_be16(pt + 4 * i + 6);
            return v0 + (v1 - v0) * (int)(pos - t0) / (int)(t1 - t0);
        }
    }
    return (int16_t)bytes_be16(pt + 4 * last + 2);
}

/* Moves an envelope on by a tick: it stays on a sustain point while the note is held and
 * goes back from the loop's end to its start. */
static void env_step(const uint8_t *e, env_state *s, int held)
{
    uint8_t flags = e[2];
    const uint8_t *pt = e + 8;
    if (held && (flags & 2) && s->pos == bytes_be16(pt + 4 * e[4])) return;
    if (held && (flags & 8) && s->pos == bytes_be16(pt + 4 * e[7])) return;
    if (s->pos < 0xFFFF) s->pos++;
    if ((flags & 4) && s->pos >= bytes_be16(pt + 4 * e[6])) s->pos = bytes_be16(pt + 4 * e[5]);
}

/* ---- the replay ---- */

static void visit_clear(void)
{
    int i;
    for (i = 0; i < MAX_ORDERS / 8; i++) st.visited[i] = 0;
}
static void visit(uint16_t p) { st.visited[p >> 3] |= (uint8_t)(1u << (p & 7)); }
static int visited(uint16_t p) { return (st.visited[p >> 3] >> (p & 7)) & 1; }

static uint16_t order_at(uint16_t p) { return bytes_be16(mod.song[st.song].order + 2u * p); }

void dbm_start(int song)
{
    uint8_t *b = (uint8_t *)&st;
    uint32_t k;
    int i;
    for (k = 0; k < sizeof st; k++) b[k] = 0;
    st.song = (uint8_t)(song >= 0 && song < mod.songs ? song : 0);
    st.clock.speed = 6;
    st.bpm = 125;
    st.global = 64;
    st.jump.position = st.jump.row = -1;
    st.pattern = order_at(0);
    visit(0);
    for (i = 0; i < mod.channels; i++) {
        st.v[i].held = 0;
        dbm_hw_stop(i);
        dbm_hw_set(i, 0, 0, 32, 32);
    }
    dbm_hw_tempo(125);
    dbm_hw_filter(1);
}

void dbm_stop(void)
{
    int i;
    for (i = 0; i < mod.channels; i++) dbm_hw_stop(i);
}

#define BACKWARDS 0xFFFFFFFFu   /* trigger's offset for E3x (x not 1) */
#define BACKWARDS_THEN_LOOP 0xFFFFFFFEu  /* and for E31 */

static void trigger(int n, voice_t *v, uint32_t offset)
{
    const inst_t *s = v->inst;
    if (s && s->reversed && offset == BACKWARDS_THEN_LOOP) {
        /* from the end to the start, then the loop forwards (none: silence) */
        dbm_hw_play(n, s->reversed, s->len, s->loop_len ? s->data + s->loop_start : 0, s->loop_len);
        v->vib_pos = v->trem_pos = 0;
        return;
    }
    if (s && s->reversed && offset == BACKWARDS) {
        /* from the end: what follows the loop backwards, then the loop backwards */
        if (s->loop_len)
            dbm_hw_play(n, s->reversed, s->len - s->loop_start, s->reversed + s->len - s->loop_start - s->loop_len,
                        s->loop_len);
        else
            dbm_hw_play(n, s->reversed, s->len, 0, 0);
        v->vib_pos = v->trem_pos = 0;
        return;
    }
    if (offset == BACKWARDS || offset == BACKWARDS_THEN_LOOP) offset = 0;
    if (!s || !s->data || !s->len || offset >= s->len) {
        dbm_hw_stop(n);
        return;
    }
    {
        sound_parts p = sound_parts_at(s->data, s->len, s->loop_start, s->loop_len, offset);
        dbm_hw_play(n, p.first, p.first_len, p.loop, p.loop_len);
    }
    v->vib_pos = v->trem_pos = 0;
}

static void set_volume(voice_t *v, int x) { v->volume = (int8_t)(x < 0 ? 0 : x > 64 ? 64 : x); }
static void set_pan(voice_t *v, int x) { v->pan = (int16_t)(x < -128 ? -128 : x > 128 ? 128 : x); }

/* A volume slide: x up or y down every tick after the first; xF (x nonzero) x up and Fy (y
 * nonzero) y down on the first tick only. */
static void volume_slide(voice_t *v, uint8_t p, int first)
{
    uint8_t x = p >> 4, y = p & 15;
    if (y == 15 && x) {
        if (first) set_volume(v, v->volume + x);
    } else if (x == 15 && y) {
        if (first) set_volume(v, v->volume - y);
    } else if (!first) {
        set_volume(v, v->volume + (x ? x : -y));
    }
}

static void tone_porta(voice_t *v)
{
    uint32_t d = (uint32_t)v->porta_speed * 16;
    if (!v->target) return;
    if (v->period < v->target) v->period = v->period + d > v->target ? v->target : v->period + d;
    else if (v->period > v->target) v->period = v->period < v->target + d ? v->target : v->period - d;
}

/* The instrument a row names: its volume and panning, envelopes from their start. */
static void take_instrument(voice_t *v, int inst)
{
    if (inst < 1 || inst > mod.instruments) return;
    v->inst = &mod.inst[inst - 1];
    v->volume = (int8_t)v->inst->volume;
    v->pan = v->inst->pan;
}

static void release(int n, voice_t *v)
{
    v->held = 0;
    if (!v->inst || !v->inst->venv) {
        v->volume = 0;
        (void)n;
    }
}

/* A note starts: its period, the sound from offset, the envelopes from their start. */
static void start_note(int n, voice_t *v, int note, uint32_t offset)
{
    v->note = (uint8_t)note;
    v->period = note_period(note);
    v->target = 0;
    v->held = 1;
    v->venv.pos = v->penv.pos = 0;
    trigger(n, v, offset);
}

static int is_porta(const voice_t *v, int k) { return v->fx[k] == 3 || v->fx[k] == 5; }

static int note_number(uint8_t b) { return (b >> 4) * 12 + (b & 15); }

/* Where the row's note starts in its sound: 9xx sets the offset's low part in 256 samples,
 * E7x its high part in 65536 samples (the two add up when a cell has both); Oxx starts from
 * the channel's last offset (of 9xx, E7x or Oxx) moved on by xx * 256, so that a run of notes
 * with Oxx walks through the sound; E3x plays it backwards. */
static uint32_t note_offset(voice_t *v)
{
    uint32_t low = 0, high = 0, slide = 0;
    int k, set = 0, slides = 0;
    for (k = 0; k < 2; k++) {
        uint8_t e = v->fx[k], p = v->par[k];
        if (e == 14 && (p >> 4) == 3) return (p & 15) == 1 ? BACKWARDS_THEN_LOOP : BACKWARDS;
        if (e == 9) low = (uint32_t)p << 8, set = 1;
        if (e == 14 && (p >> 4) == 7) high = (uint32_t)(p & 15) << 16, set = 1;
        if (e == 24) slide += (uint32_t)p << 8, slides = 1;
    }
    if (set) v->offset = high + low;
    else if (!slides) return 0;
    v->offset += slide;
    return v->offset;
}

/* Reads a row's cells into the voices (their effects; notes and instruments at once). */
static void read_cells(void)
{
    const pattern_t *p = &mod.pattern[st.pattern];
    uint32_t i;
    int n;
    if (!st.cursor_valid || st.cursor_pattern != st.pattern || st.cursor_row > st.row) {
        st.cursor = 0;
        st.cursor_row = 0;
        st.cursor_pattern = st.pattern;
        st.cursor_valid = 1;
    }
    /* skip the rows before this one */
    i = st.cursor;
    while (st.cursor_row < st.row && i < p->size) {
        uint8_t c = p->data[i++];
        if (!c) st.cursor_row++;
        else i += 1u + (uint32_t)bits6(p->data[i]);
    }
    for (n = 0; n < mod.channels; n++) {
        voice_t *v = &st.v[n];
        v->fx[0] = v->fx[1] = v->par[0] = v->par[1] = 0;
    }
    while (i < p->size) {
        uint8_t c = p->data[i++], mask, note = 0, inst = 0, f[2] = {0, 0}, q[2] = {0, 0};
        voice_t *v;
        int k;
        if (!c) break;
        mask = p->data[i++];
        if (mask & 1) note = p->data[i++];
        if (mask & 2) inst = p->data[i++];
        if (mask & 4) f[0] = p->data[i++];
        if (mask & 8) q[0] = p->data[i++];
        if (mask & 16) f[1] = p->data[i++];
        if (mask & 32) q[1] = p->data[i++];
        if (c > mod.channels) continue;
        n = c - 1;
        v = &st.v[n];
        for (k = 0; k < 2; k++) {
            uint8_t e = f[k] < 36 ? f[k] : 0, x = q[k];
            if (f[k] >= 36) x = 0;
            /* the memory of the effects that keep their last parameter */
            if (e == 1 || e == 2 || e == 3 || e == 4 || e == 5 || e == 6 || e == 9 || e == 10 || e == 17 ||
                e == 24 || e == 25) {
                if (x) v->memory[e] = x;
                else x = v->memory[e];
            }
            v->fx[k] = e;
            v->par[k] = x;
        }
        /* a note delay keeps the row's note for later */
        for (k = 0; k < 2; k++)
            if (v->fx[k] == 14 && (v->par[k] >> 4) == 13 && (v->par[k] & 15)) {
                v->delay_tick = v->par[k] & 15;
                v->delay_note = note;
                v->delay_inst = inst;
                note = inst = 0;
            }
        take_instrument(v, inst);
        if (note == KEY_OFF) {
            release(n, v);
        } else if (note && (note & 15) < 12) {
            int num = note_number(note);
            if (is_porta(v, 0) || is_porta(v, 1)) {
                v->target = note_period(num);
                v->note = (uint8_t)num;
                if (inst) {
                    v->held = 1;
                    v->venv.pos = v->penv.pos = 0;
                }
            } else {
                start_note(n, v, num, note_offset(v));
            }
        } else if (inst) {
            v->held = 1;
            v->venv.pos = v->penv.pos = 0;
        }
    }
    st.cursor = i;
    st.cursor_row = (uint16_t)(st.row + 1);
}

/* The first tick's part of an effect. */
static void first_tick(int n, voice_t *v, uint8_t e, uint8_t p)
{
    uint8_t x = p >> 4, y = p & 15;
    switch (e) {
    case 1:
        if (x == 15) slide_period(v, -y);
        break;
    case 2:
        if (x == 15) slide_period(v, y);
        break;
    case 3: v->porta_speed = p; break;
    case 4:
    case 6:
        if (e == 4) {
            if (x) v->vib_speed = x;
            if (y) v->vib_depth = y;
        } else {
            volume_slide(v, p, 1);
        }
        break;
    case 5: volume_slide(v, p, 1); break;
    case 7:
        if (x) v->trem_speed = x;
        if (y) v->trem_depth = y;
        break;
    case 8: set_pan(v, (int)p - 128 + (p > 128)); break;
    case 10: volume_slide(v, p, 1); break;
    case 11: row_jump_position(&st.jump, p); break;
    case 12: set_volume(v, p); break;
    case 13: row_jump_break(&st.jump, p, st.position + 1); break;
    case 14:
        switch (x) {
        case 0: dbm_hw_filter(y == 0); break;
        case 1: slide_period(v, -y); break;
        case 2: slide_period(v, y); break;
        case 4:
            if (!y) dbm_hw_stop(n);
            break;
        case 5: v->muted = (uint8_t)(y == 0); break;
        case 6:
            if (!y) {
                v->loop_row = st.row;
            } else if (!v->loop_count) {
                v->loop_count = y;
                st.jump.row = (int16_t)v->loop_row;
                st.jump.position = (int16_t)st.position;
                st.looping = 1;
            } else if (--v->loop_count) {
                st.jump.row = (int16_t)v->loop_row;
                st.jump.position = (int16_t)st.position;
                st.looping = 1;
            }
            break;
        case 8: set_pan(v, y * 17 - 128); break;
        case 10: set_volume(v, v->volume + y); break;
        case 11: set_volume(v, v->volume - y); break;
        case 12:
            if (!y) v->volume = 0;
            break;
        case 14: st.clock.pattern_delay = y; break;
        default: break;
        }
        break;
    case 15:
    case 28:
        if (!p) break;
        if (e == 15 && p < 32) {
            st.clock.speed = p;
        } else {
            st.bpm = p < 32 ? 32 : p;
            dbm_hw_tempo(st.bpm);
        }
        break;
    case 16: st.global = (uint8_t)(p > 64 ? 64 : p); break;
    case 20:
        if (!p) release(n, v);
        break;
    case 21:
        v->venv.pos = v->penv.pos = p;
        break;
    default: break;
    }
}

/* The later ticks' part of an effect. */
static void later_tick(int n, voice_t *v, uint8_t e, uint8_t p)
{
    uint8_t x = p >> 4, y = p & 15;
    switch (e) {
    case 1:
        if (x != 15) slide_period(v, -p);
        break;
    case 2:
        if (x != 15) slide_period(v, p);
        break;
    case 3: tone_porta(v); break;
    case 5:
        tone_porta(v);
        volume_slide(v, p, 0);
        break;
    case 6: volume_slide(v, p, 0); break;
    case 10: volume_slide(v, p, 0); break;
    case 14:
        if (x == 9 && y && st.clock.tick % y == 0) trigger(n, v, 0);
        if (x == 12 && st.clock.tick == y) v->volume = 0;
        if (x == 13 && v->delay_tick && st.clock.tick == v->delay_tick) {
            v->delay_tick = 0;
            take_instrument(v, v->delay_inst);
            if (v->delay_note == KEY_OFF) release(n, v);
            else if (v->delay_note && (v->delay_note & 15) < 12) start_note(n, v, note_number(v->delay_note), 0);
        }
        break;
    case 17: {
        int g = st.global + (x ? x : -y);
        st.global = (uint8_t)(g < 0 ? 0 : g > 64 ? 64 : g);
        break;
    }
    case 20:
        if (st.clock.tick == p) release(n, v);
        break;
    case 25: set_pan(v, v->pan + (x ? x : -y)); break;
    default: break;
    }
}

/* What every tick plays: the period with vibrato or arpeggio, the volume with tremolo, the
 * envelopes and the global volume. */
static void output(int n, voice_t *v, int first)
{
    int k, vol, pan;
    uint32_t period = v->period;
    for (k = 0; k < 2; k++) {
        uint8_t e = v->fx[k], p = v->par[k];
        if ((e == 4 || e == 6) && v->vib_depth) {
            period = (uint32_t)((int32_t)period + vib_sine(v->vib_pos) * v->vib_depth / 8);
            if (!first) v->vib_pos = (uint8_t)((v->vib_pos + v->vib_speed) & 63);
        }
        if (e == 0 && p) {
            int t = st.clock.tick % 3;
            if (t) period = transpose(period, t == 1 ? p >> 4 : p & 15);
        }
    }
    vol = v->volume;
    for (k = 0; k < 2; k++)
        if (v->fx[k] == 7) {
            vol += vib_sine(v->trem_pos) * v->trem_depth / 64;
            if (!first) v->trem_pos = (uint8_t)((v->trem_pos + v->trem_speed) & 63);
        }
    vol = vol < 0 ? 0 : vol > 64 ? 64 : vol;
    pan = v->pan;
    if (v->inst && v->inst->venv) {
        int e = env_value(v->inst->venv, v->venv.pos);
        vol = vol * (e < 0 ? 0 : e > 64 ? 64 : e) / 64;
        env_step(v->inst->venv, &v->venv, v->held);
    }
    if (v->inst && v->inst->penv) {
        int e = env_value(v->inst->penv, v->penv.pos), room = 128 - (pan < 0 ? -pan : pan);
        e = e < -128 ? -128 : e > 128 ? 128 : e;
        pan += e * room / 128;
        env_step(v->inst->penv, &v->penv, v->held);
    }
    vol = vol * st.global / 64;
    if (v->muted) vol = 0;
    v->out_period = period;
    v->out_volume = (uint8_t)vol;
    v->out_pan = (int16_t)pan;
    dbm_hw_set(n, v->inst && period ? paula_period(period, v->inst->rate) : 0, (uint16_t)vol,
               (uint16_t)((128 - pan) / 4), (uint16_t)((128 + pan) / 4));
}

static void next_row(void)
{
    uint16_t p = st.position;
    uint16_t rows = mod.pattern[st.pattern].rows;
    if (st.jump.position >= 0) {
        int row = st.jump.row >= 0 ? st.jump.row : 0;
        int back = st.jump.position < (int)st.position || (st.jump.position == (int)st.position && row <= (int)st.row);
        p = (uint16_t)st.jump.position;
        st.jump.position = st.jump.row = -1;
        if (p >= mod.song[st.song].length) {
            p = 0;
            row = 0;
            back = 1;
        }
        /* a pattern loop plays the same position again: not a song end */
        if (back && visited(p) && !st.looping) {
            dbm_hw_song_end();
            visit_clear();
        }
        st.looping = 0;
        st.row = (uint16_t)row;
    } else if (++st.row >= rows) {
        st.row = 0;
        if (++p >= mod.song[st.song].length) {
            p = 0;
            dbm_hw_song_end();
            visit_clear();
        }
    }
    st.position = p;
    st.pattern = order_at(p);
    if (st.row >= mod.pattern[st.pattern].rows) st.row = 0;
    visit(p);
}

void dbm_tick(void)
{
    int first = row_clock_first(&st.clock), n, k;
    if (first) read_cells();
    for (n = 0; n < mod.channels; n++) {
        voice_t *v = &st.v[n];
        for (k = 0; k < 2; k++) {
            if (first) first_tick(n, v, v->fx[k], v->par[k]);
            else later_tick(n, v, v->fx[k], v->par[k]);
        }
        output(n, v, first);
    }
    if (row_clock_end_tick(&st.clock)) next_row();
}

void dbm_get_status(dbm_status *out)
{
    int i;
    dbm_status now = {st.position, st.pattern, st.row, st.clock.speed, st.clock.tick, st.bpm, st.global, {0}, {0}, {0}};
    for (i = 0; i < DBM_MAX_VOICES; i++) {
        const inst_t *in = st.v[i].inst;
        now.period[i] = in ? paula_period(st.v[i].out_period, in->rate) : 0;
        now.volume[i] = st.v[i].out_volume;
        now.pan[i] = st.v[i].out_pan;
    }
    *out = now;
}
