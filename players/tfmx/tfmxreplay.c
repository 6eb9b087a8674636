/* TFMX replay core.
 *
 * Song file layout (big-endian; offsets from the start of the file):
 *   0x000  "TFMX-SONG " (also "TFMX_SONG", "tfmxsong" and the older "TFMX "), a word and a
 *          long of no meaning
 *   0x010  240 bytes of text, six lines of 40 characters
 *   0x100  32 words: first trackstep line of each song
 *   0x140  32 words: last trackstep line of each song
 *   0x180  32 words: tempo of each song (0-15: a pattern step every n + 1 ticks of 50 Hz;
 *          16 and more: beats per minute, a beat of 24 ticks)
 *   0x1D0  three longs: offsets of the trackstep, the pattern pointers and the macro pointers
 *          (all zero in files written unpacked: 0x800, 0x400 and 0x600)
 *   trackstep: lines of eight words, one per track: pattern number in the high byte and
 *          transpose in the low byte; 0x80 keeps the running pattern, 0xFF switches the track
 *          off, 0xFE stops the voice named in the low byte. A line that starts with 0xEFFE is
 *          a command (stop, loop, tempo, seven-voice mode, master volume fade).
 *   patterns and macros: lists of longs, one command or note each.
 *
 * Timing: one call of tfmx_tick per timer tick (50 Hz unless the song sets beats per minute).
 * Every tick the macros of all voices run and their effects (vibrato, portamento, envelope,
 * sample-start sweep) step; every speed + 1 ticks the tracks read their patterns. Both list
 * kinds run command after command until one that waits.
 *
 * Where the description is silent, the choices here were checked against renders of the
 * reference player on songs written by scripts/make_tfmx.py (notes in the functions). */
#include "byteorder.h"
#include "tfmxreplay.h"

/* Switches become compare chains rather than jump tables, so that the code section holds
 * instructions only (the 68000 instruction check disassembles it). */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

#define MAX_PATTERNS 128
#define MAX_MACROS 128
#define MAX_LINES 512
/* Commands one list may run in one tick before it is made to wait: a list of jumps without a
 * waiting command would otherwise hold the replay for ever. */
#define MAX_COMMANDS 256

enum { LOOP_IDLE = -1 };

/* Periods of the notes 0x00-0x3F: four octaves up from C at 1710 (measured note by note from
 * the reference player's pitch), the last sixteen a repeat of the top octave (the editor's
 * table marks them with "!"). */
static const uint16_t note_periods[64] = {
    /* C-1 */ 1710, 1614, 1524, 1438, 1357, 1281, 1209, 1141, 1077, 1017, 960, 908,
    /* C-2 */ 856, 810, 764, 720, 680, 642, 606, 571, 539, 509, 480, 454,
    /* C-3 */ 428, 404, 381, 360, 340, 320, 303, 286, 270, 254, 240, 227,
    /* C-4 */ 214, 202, 191, 180, 170, 160, 151, 143, 135, 127, 120, 113,
    /* C-4 again */ 214, 202, 191, 180, 170, 160, 151, 143, 135, 127, 120, 113,
    /* and again */ 214, 202, 191, 180};

/* Where a pattern or macro runs: its number and the long it reads next. */
typedef struct {
    uint8_t list;
    uint16_t step;
} place;

typedef struct {
    uint8_t pattern;   /* 0xFF: off */
    int8_t transpose;
    uint16_t step;
    uint16_t wait;
    int16_t loop;
    place sub;         /* where a pattern gosub returns to */
    uint8_t has_sub;
    uint8_t forever;   /* jumped back by a loop without count: plays on for ever */
} track;

typedef struct {
    /* the macro program */
    uint8_t running;
    uint8_t macro;
    uint16_t step;
    uint16_t wait;
    int16_t loop;
    uint8_t wait_key;       /* waiting for key up (14) */
    place sub;              /* where a macro gosub returns to */
    uint8_t has_sub;
    uint32_t dma_plays;     /* 1A: plays of the sample still to wait for */
    uint32_t dma_clock;     /* color clocks of the current play so far */
    /* the note */
    uint8_t note, prev_note, relvol;
    int8_t detune;
    uint8_t key_up;
    uint16_t lock;
    /* sound */
    int16_t volume;         /* 0..64 */
    uint16_t period;        /* the note's period (portamento target) */
    uint32_t start;         /* sample offset in the sample file */
    uint16_t length;        /* words */
    uint8_t dma;
    uint8_t dma_on_pending; /* 01 ran: DMA starts when the tick's work is done */
    uint8_t dma_off_next;   /* off when the next tick begins */
    /* effects */
    uint8_t porta_on, porta_speed;
    uint16_t porta_count;
    uint16_t porta_rate, porta_period;
    uint8_t vib_time, vib_count;
    int8_t vib_rate;
    int16_t vib_offset;
    uint8_t env_on, env_speed, env_count, env_rate, env_target;
    uint8_t sweep_time, sweep_count;
    int16_t sweep_delta;
    /* the waveform synthesis of 22-29: a buffer rebuilt every tick from a short looped
     * waveform of the sample file */
    uint8_t sid_on;         /* the voice plays its buffer */
    uint8_t sid_run;        /* the buffer is rebuilt every tick */
    uint8_t sid_len;        /* buffer bytes */
    uint16_t sid_mask;      /* source bytes - 1, a power of two less one */
    uint32_t sid_src;       /* source offset in the sample file */
    uint32_t sid_step;      /* source bytes per buffer byte, 16.16 */
    int32_t sid_step_mod;   /* added to sid_step, moved by the step's oscillator */
    uint32_t sid_accel;     /* added to the step after every buffer byte, 16.16 */
    int16_t sid_step_rate, sid_accel_rate;
    uint8_t sid_step_time, sid_step_count, sid_accel_time, sid_accel_count;
    /* last values written */
    uint16_t out_period, out_volume;
} voice;

static struct {
    const uint8_t *mdat;
    uint32_t mdat_len;
    const int8_t *smpl;
    uint32_t smpl_len;
    uint32_t ts, pp, mp;
    uint16_t lines;          /* trackstep lines in the file */
    uint16_t patterns, macros;
    int kind;
    int songs;
    uint8_t song_entry[TFMX_MAX_SONGS];
    char title[41];
    /* the running song */
    uint16_t first, last, pos;
    int16_t ts_loop;
    uint8_t speed, speed_count;
    uint16_t latch;
    uint8_t master, fade_target, fade_speed, fade_count, fading;
    uint8_t stopped, ended;
    uint8_t idle;            /* every track off or in an endless loop: the end was signalled */
    uint8_t voice_mask;      /* 3 or 7 */
    uint8_t nvoices;
    uint8_t done[TFMX_TRACKS];
    uint16_t signal[4];
    track tr[TFMX_TRACKS];
    voice vo[TFMX_VOICES];
} S;

/* Two silent bytes for voices without a sound. */
static const int8_t null_sample[2];

/* Where the synthesised waveforms of the voices live (TFMX_SID_BYTES each), memory the
 * hardware can play; none until tfmx_sid_memory is called. */
static int8_t *sid_area;

void tfmx_sid_memory(int8_t *area) { sid_area = area; }

/* ---- reading the file ---- */

static uint16_t rd16(uint32_t off)
{
    if (off > S.mdat_len || S.mdat_len - off < 2) return 0;
    return bytes_be16(S.mdat + off);
}

static uint32_t rd32(uint32_t off)
{
    return ((uint32_t)rd16(off) << 16) | rd16(off + 2);
}

static int lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

/* The four letters "tfmx" in any case, then "-SONG", "_SONG", "song" (any case) or a space. */
static int has_id(const uint8_t *m, uint32_t len)
{
    if (len < 0x200) return 0;
    if (lower(m[0]) != 't' || lower(m[1]) != 'f' || lower(m[2]) != 'm' || lower(m[3]) != 'x') return 0;
    if (m[4] == '-' || m[4] == '_') return m[5] == 'S' && m[6] == 'O' && m[7] == 'N' && m[8] == 'G';
    if (lower(m[4]) == 's') return lower(m[5]) == 'o' && lower(m[6]) == 'n' && lower(m[7]) == 'g';
    return m[4] == ' ';
}

/* The long at offset `at` of list `table` (pattern or macro pointers), or 0 when the entry or
 * the list it points to lies outside the file. */
static uint32_t list_offset(uint32_t table, unsigned count, unsigned n)
{
    uint32_t p;
    if (n >= count) return 0;
    p = rd32(table + 4u * n);
    if (p < 0x200 || p > S.mdat_len - 4) return 0;
    return p;
}

/* The command long number `step` of the list at `base`; 0 when it lies outside the file. */
static int fetch(uint32_t base, uint16_t step, uint8_t b[4])
{
    uint32_t at = base + 4u * step;
    if (!base || at > S.mdat_len - 4) return 0;
    b[0] = S.mdat[at];
    b[1] = S.mdat[at + 1];
    b[2] = S.mdat[at + 2];
    b[3] = S.mdat[at + 3];
    return 1;
}

static uint32_t pattern_base(uint8_t p) { return list_offset(S.pp, S.patterns, p); }
static uint32_t macro_base(uint8_t m) { return list_offset(S.mp, S.macros, m & 0x7F); }

/* A trackstep line a song may play: a command of the five known, or tracks that name patterns
 * of the file, hold, switch off or stop a voice. Lines of other bytes are left-overs of the
 * editor behind the last song. */
static int line_valid(uint16_t line)
{
    uint32_t at = S.ts + 16u * line;
    int t;
    if (rd16(at) == 0xEFFE) return rd16(at + 2) <= 4;
    for (t = 0; t < TFMX_TRACKS; t++) {
        uint8_t hi = (uint8_t)(rd16(at + 2u * t) >> 8);
        if (hi == 0x80 || hi == 0xFE || hi == 0xFF) continue;
        if (hi >= S.patterns || !pattern_base(hi)) return 0;
    }
    return 1;
}

static void read_title(void)
{
    int line, i, n = 0;
    S.title[0] = 0;
    for (line = 0; line < 6 && !n; line++) {
        const uint8_t *t = S.mdat + 0x10 + 40 * line;
        int a = 0, b = 40;
        while (a < b && (t[a] == ' ' || t[a] == 0)) a++;
        while (b > a && (t[b - 1] == ' ' || t[b - 1] == 0)) b--;
        for (i = a; i < b; i++) S.title[n++] = (char)(t[i] >= 0x20 && t[i] < 0x7F ? t[i] : '?');
    }
    S.title[n] = 0;
}

int tfmx_identify(const uint8_t *mdat, uint32_t length)
{
    return mdat && has_id(mdat, length) ? 0 : -1;
}

/* The number of entries of a pointer table: up to the table that follows it, 128 at most. */
static uint16_t table_count(uint32_t table, uint32_t next)
{
    uint32_t n = MAX_PATTERNS;
    if (next > table && (next - table) / 4 < n) n = (next - table) / 4;
    if (table >= S.mdat_len) return 0;
    if ((S.mdat_len - table) / 4 < n) n = (S.mdat_len - table) / 4;
    return (uint16_t)n;
}

static void find_songs(void)
{
    int i, j;
    S.songs = 0;
    for (i = 0; i < TFMX_MAX_SONGS; i++) {
        uint16_t a = rd16(0x100 + 2 * i), b = rd16(0x140 + 2 * i);
        int dup = 0, ok = 1;
        uint16_t l;
        if (a > b || b >= S.lines || (i > 0 && a == 0 && b == 0)) continue;
        for (j = 0; j < S.songs; j++)
            if (rd16(0x100 + 2 * S.song_entry[j]) == a && rd16(0x140 + 2 * S.song_entry[j]) == b) dup = 1;
        if (dup) continue;
        for (l = a; l <= b && ok; l++) ok = line_valid(l);
        if (ok) S.song_entry[S.songs++] = (uint8_t)i;
    }
}

/* Seven voices when the trackstep switches the mode on; TFMX Pro when a macro uses a command
 * that TFMX 1.5 does not have (0x1A and later) or a pattern uses the later pattern commands. */
static int find_kind(void)
{
    uint16_t l, m;
    for (l = 0; l < S.lines; l++) {
        uint32_t at = S.ts + 16u * l;
        if (rd16(at) == 0xEFFE && rd16(at + 2) == 3) return TFMX_KIND_7V;
    }
    for (m = 0; m < S.macros; m++) {
        uint32_t base = macro_base((uint8_t)m);
        uint16_t s;
        uint8_t b[4];
        for (s = 0; s < 1024 && fetch(base, s, b); s++) {
            if (b[0] >= 0x1A && b[0] <= 0x29) return TFMX_KIND_PRO;
            if (b[0] == 0x07) break;
        }
    }
    return TFMX_KIND_15;
}

int tfmx_init(const uint8_t *mdat, uint32_t mdat_len, const int8_t *smpl, uint32_t smpl_len)
{
    uint32_t end, p;
    unsigned n;
    S.songs = 0;
    if (tfmx_identify(mdat, mdat_len)) return 1;
    S.mdat = mdat;
    S.mdat_len = mdat_len;
    S.smpl = smpl;
    S.smpl_len = smpl ? smpl_len : 0;
    S.ts = rd32(0x1D0);
    S.pp = rd32(0x1D4);
    S.mp = rd32(0x1D8);
    if (!S.ts && !S.pp && !S.mp) {
        S.ts = 0x800;
        S.pp = 0x400;
        S.mp = 0x600;
    }
    if (S.ts < 0x200 || S.ts >= mdat_len || S.pp < 0x200 || S.pp >= mdat_len || S.mp < 0x200 ||
        S.mp >= mdat_len)
        return 1;
    S.patterns = table_count(S.pp, S.mp > S.pp ? S.mp : 0);
    S.macros = table_count(S.mp, S.pp > S.mp ? S.pp : (S.ts > S.mp ? S.ts : 0));
    /* The trackstep ends where the first pattern or macro (or pointer table) begins. */
    end = mdat_len;
    if (S.pp > S.ts && S.pp < end) end = S.pp;
    if (S.mp > S.ts && S.mp < end) end = S.mp;
    for (n = 0; n < S.patterns; n++)
        if ((p = pattern_base((uint8_t)n)) > S.ts && p < end) end = p;
    for (n = 0; n < S.macros; n++)
        if ((p = macro_base((uint8_t)n)) > S.ts && p < end) end = p;
    n = (end - S.ts) / 16;
    S.lines = (uint16_t)(n > MAX_LINES ? MAX_LINES : n);
    read_title();
    find_songs();
    if (!S.songs) return 1;
    S.kind = find_kind();
    return 0;
}

int tfmx_song_count(void) { return S.songs; }
int tfmx_kind(void) { return S.kind; }
const char *tfmx_title(void) { return S.title; }

/* ---- sound ---- */

/* Hands the voice's sample start and length to the hardware, kept inside the sample file. */
static void write_sample(int v)
{
    voice *c = &S.vo[v];
    uint32_t words = c->length ? c->length : 0x10000u;
    const int8_t *at = null_sample;
    if (c->dma_off_next) return; /* the sound ends with its current loop (see mac_dma_off) */
    if (c->sid_on && sid_area) {
        tfmx_hw_sample(v, sid_area + TFMX_SID_BYTES * v, (uint16_t)(c->sid_len / 2 ? c->sid_len / 2 : 1));
        return;
    }
    if (c->start < S.smpl_len && S.smpl_len - c->start >= 2) {
        uint32_t room = (S.smpl_len - c->start) / 2;
        at = S.smpl + c->start;
        if (words > room) words = room;
    } else {
        words = 1;
    }
    if (words > 0xFFFF) words = 0xFFFF;
    tfmx_hw_sample(v, at, (uint16_t)words);
}

static void set_dma(int v, int on)
{
    S.vo[v].dma = (uint8_t)on;
    tfmx_hw_dma(v, on);
}

/* The period of a note with a finetune: 0 is the note itself, +0x80 half as much again
 * (a lower sound), -0x80 half the period. */
static uint16_t note_period(int note, int finetune)
{
    uint32_t p = note_periods[note & 0x3F];
    int32_t f = 256 + finetune;
    if (f < 1) f = 1;
    p = (p * (uint32_t)f) >> 8;
    if (p > 0xFFFF) p = 0xFFFF;
    return (uint16_t)p;
}

static void reset_effects(voice *c)
{
    c->porta_on = 0;
    c->porta_speed = 0;
    c->vib_time = 0;
    c->vib_offset = 0;
    c->env_on = 0;
    c->sweep_time = 0;
}

/* ---- what patterns and macros share ---- */

/* A gosub of one level: remembers where the list runs and goes to list `to` at `at`. */
static void call_list(uint8_t *list, uint16_t *step, place *saved, uint8_t *has, uint8_t to, uint16_t at)
{
    saved->list = *list;
    saved->step = *step;
    *has = 1;
    *list = to;
    *step = at;
}

static void return_list(uint8_t *list, uint16_t *step, const place *saved, uint8_t *has)
{
    if (!*has) return;
    *list = saved->list;
    *step = saved->step;
    *has = 0;
}

/* ---- macro commands ---- */

enum { GO_ON = 0, BREAK_TICK = 1 };

static int loop_back(int16_t *loop, uint8_t count)
{
    /* A loop of count 0 repeats for ever; otherwise the section plays count + 1 times. */
    if (count == 0) return 1;
    if (*loop == LOOP_IDLE) {
        *loop = (int16_t)count;
    }
    if (*loop > 0) {
        (*loop)--;
        return 1;
    }
    *loop = LOOP_IDLE;
    return 0;
}

/* When DMA starts and stops, measured on the reference player with two samples and one voice:
 * 01 marks the start, which happens once the tick's work is done (so a start and end set in the
 * same tick after 01 are the ones that play; an 01 while the sound plays changes nothing). 00
 * or 13 with aa 0 stops the sound at once; a start marked before it still happens, and the
 * program goes on in the same tick (the reference never waits there, not even for three in a
 * row, where the format's description has the voice wait a tick: waiting puts the notes of the
 * real songs a tick late). With aa not 0, a start marked before it happens there and then,
 * with the sample set so far, and the sound plays to the end of its current loop and stops
 * there: the drum macros play their attack sample so. Here the hardware gets the silent word
 * as what follows the loop, and DMA goes off as the next tick begins; samples set in between
 * are kept for the next start. A start marked while such a stop waits restarts the sound with
 * them. */
static void start_dma_now(int v)
{
    voice *c = &S.vo[v];
    c->dma_on_pending = 0;
    c->dma_off_next = 0;
    if (c->dma) {
        write_sample(v);
        set_dma(v, 0);
    }
    set_dma(v, 1);
}

static void mac_dma_off(int v, const uint8_t *b, int reset)
{
    voice *c = &S.vo[v];
    if (reset) reset_effects(c);
    c->dma_plays = 0;
    if (!b[1]) {
        set_dma(v, 0);
        return;
    }
    if (c->dma_on_pending) start_dma_now(v);
    if (c->dma && !c->dma_off_next) {
        tfmx_hw_sample(v, null_sample, 1);
        c->dma_off_next = 1;
    }
}

static void mac_dma_on(int v)
{
    voice *c = &S.vo[v];
    c->dma_clock = 0;
    c->dma_on_pending = 1;
}

static void mac_set_begin(int v, const uint8_t *b)
{
    S.vo[v].sid_on = 0;
    S.vo[v].start = ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    S.vo[v].sweep_time = 0;
    write_sample(v);
}

static void mac_set_length(int v, const uint8_t *b)
{
    S.vo[v].length = (uint16_t)((b[2] << 8) | b[3]);
    write_sample(v);
}

static int mac_wait(voice *c, uint16_t ticks)
{
    c->wait = ticks;
    return BREAK_TICK;
}

static void mac_jump(voice *c, uint8_t macro, uint16_t step)
{
    c->macro = macro & 0x7F;
    c->step = step;
    c->loop = LOOP_IDLE;
}

static int mac_note(voice *c, int note, int16_t finetune)
{
    c->period = note_period(note, c->detune + finetune);
    return BREAK_TICK;
}

/* A slide of the sounding period towards the note's period, rate/256 of it every speed ticks
 * (speed 0: every 256). The first step comes at once from a macro and in the next tick from a
 * pattern, whose commands run after the tick's macros (measured; a pattern's portamento note
 * takes its speed from the macro byte). A slide that runs already goes on from where it is. */
static void start_portamento(voice *c, uint8_t speed, uint16_t rate, uint8_t first)
{
    if (!c->porta_on) c->porta_period = c->out_period ? c->out_period : c->period;
    c->porta_on = 1;
    c->porta_speed = speed;
    c->porta_count = first;
    c->porta_rate = rate;
}

/* The first turn comes after time / 2 ticks, then every time ticks; a count of 0 runs out after
 * 256 (a vibrato of time 1 slides the period on for 256 ticks before it turns, measured). */
static void start_vibrato(voice *c, uint8_t time, int8_t rate)
{
    c->vib_time = time;
    c->vib_count = (uint8_t)(time / 2);
    c->vib_rate = rate;
    c->vib_offset = 0;
}

static void add_volume(voice *c, int8_t add)
{
    int v = c->relvol * 3 + add;
    c->volume = (int16_t)(v < 0 ? 0 : v > 64 ? 64 : v);
}

/* A step of rate every speed + 1 ticks, the first after speed ticks from a macro and a tick
 * later from a pattern (later: 0 or 1); speed 0 holds the volume (the reference player's
 * envelope of speed 0 has not moved after 400 ticks).
 * The first step of a macro's envelope was measured with one- and two-voice songs of our own
 * (after DMA on, with and without a vibrato before it and a wait after it, at tempos 0 and 3,
 * on a square wave and on a real song's sample): always speed ticks after the command's tick.
 * In the sound-effect subsongs of one real song (world_5 of Turrican 2) the reference player
 * holds every step of voices 0 and 3 a tick longer, which makes the left side 1.28 times as
 * loud there; that longer hold goes away with any change to the first entry of pattern 0,
 * which those subsongs never play (another macro, another voice, or a stop in its place),
 * while the same macro and notes in a song of our own keep the rule above. The reference
 * player seems to recognise that file by its content and treat it apart; the rule here
 * stays as measured on its own. */
static void start_envelope(voice *c, uint8_t rate, uint8_t speed, uint8_t target, uint8_t later)
{
    c->env_on = speed != 0;
    c->env_rate = rate;
    c->env_speed = speed;
    c->env_count = (uint8_t)(speed + later);
    c->env_target = target > 64 ? 64 : target;
}

static void mac_add_begin(int v, const uint8_t *b)
{
    voice *c = &S.vo[v];
    int16_t d = (int16_t)((b[2] << 8) | b[3]);
    if (b[1] == 0) {
        c->start = (uint32_t)((int32_t)c->start + d);
        write_sample(v);
        return;
    }
    /* a sweep moves the start at once too, then every tick (measured: from block 8 of a
     * sample the reference plays blocks 10, 11, ... 14, then back down to 9) */
    c->start = (uint32_t)((int32_t)c->start + d);
    write_sample(v);
    c->sweep_time = b[1];
    c->sweep_count = b[1];
    c->sweep_delta = d;
}

static void mac_sample_loop(int v, const uint8_t *b)
{
    voice *c = &S.vo[v];
    uint32_t add = ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
    c->start += add;
    c->length = (uint16_t)(c->length - (add >> 1));
    write_sample(v);
}

static void mac_one_shot(int v)
{
    /* the first word of the sample file, silent by custom; a sweep of the start ends here
     * (the reference player falls silent at this command even while a sweep runs) */
    S.vo[v].sweep_time = 0;
    S.vo[v].sid_on = 0;
    S.vo[v].start = 0;
    S.vo[v].length = 1;
    write_sample(v);
}

static int mac_wait_dma(voice *c, uint16_t plays)
{
    c->dma_plays = (uint32_t)plays + 1;
    return BREAK_TICK;
}

static void start_note(int v, uint8_t macro, int note, uint8_t relvol, int8_t detune);

static void clear_sid(voice *c)
{
    c->sid_step = c->sid_accel = 0;
    c->sid_step_mod = 0;
    c->sid_step_rate = c->sid_accel_rate = 0;
    c->sid_step_time = c->sid_accel_time = 0;
    c->sid_len = 0;
    c->sid_mask = 0;
}

/* Runs the macro of voice v until a command that waits. */
static void run_macro(int v)
{
    voice *c = &S.vo[v];
    int n;
    if (c->dma_off_next) {
        c->dma_off_next = 0;
        set_dma(v, 0);
        write_sample(v); /* what was set meanwhile, for the next start */
    }
    if (!c->running) return;
    if (c->wait_key) {
        if (c->key_up) c->wait_key = 0, c->wait = 0;
        else if (c->wait_key == 2) return;
    }
    if (c->dma_plays) return;
    if (c->wait) {
        c->wait--;
        if (c->wait_key && !c->wait) c->wait_key = 0;
        return;
    }
    c->wait_key = 0;
    for (n = 0; n < MAX_COMMANDS && c->running; n++) {
        uint8_t b[4];
        uint16_t w;
        if (!fetch(macro_base(c->macro), c->step, b)) {
            c->running = 0;
            return;
        }
        c->step++;
        w = (uint16_t)((b[2] << 8) | b[3]);
        switch (b[0]) {
        case 0x00: mac_dma_off(v, b, 1); break;
        case 0x01: mac_dma_on(v); break;
        case 0x02: mac_set_begin(v, b); break;
        case 0x03: mac_set_length(v, b); break;
        case 0x04: mac_wait(c, w); return;
        case 0x05:
            if (loop_back(&c->loop, b[1])) c->step = w;
            break;
        case 0x06: mac_jump(c, b[1], w); break;
        case 0x07: c->running = 0; return;
        case 0x08: mac_note(c, c->note + (int8_t)b[1], (int16_t)w); return;
        case 0x09: mac_note(c, b[1], (int16_t)w); return;
        case 0x0A: reset_effects(c); break;
        case 0x0B: start_portamento(c, b[1], (uint16_t)w, 1); break;
        case 0x0C: start_vibrato(c, b[1], (int8_t)b[3]); break;
        case 0x0D: add_volume(c, (int8_t)b[3]); break;
        case 0x0E: c->volume = (int16_t)(b[3] > 64 ? 64 : b[3]); break; /* the low byte, as 0D */
        case 0x0F: start_envelope(c, b[1], b[2], b[3], 0); break;
        case 0x10:
            if (!c->key_up && loop_back(&c->loop, b[1])) c->step = w;
            break;
        case 0x11: mac_add_begin(v, b); break;
        case 0x12:
            c->length = (uint16_t)(c->length + w);
            write_sample(v);
            break;
        case 0x13: mac_dma_off(v, b, 0); break;
        case 0x14:
            if (c->key_up) break;
            c->wait_key = b[3] ? 1 : 2;
            c->wait = b[3];
            return;
        case 0x15: call_list(&c->macro, &c->step, &c->sub, &c->has_sub, b[1] & 0x7F, w); break;
        case 0x16: return_list(&c->macro, &c->step, &c->sub, &c->has_sub); break;
        case 0x17: c->period = w; return;
        case 0x18: mac_sample_loop(v, b); break;
        case 0x19: mac_one_shot(v); break;
        case 0x1A: mac_wait_dma(c, w); return;
        case 0x1C:
            if (c->note < b[1]) c->step = w;
            break;
        case 0x1D:
            if (c->volume < b[1]) c->step = w;
            break;
        case 0x1E:
            add_volume(c, (int8_t)b[3]);
            mac_note(c, c->note + (int8_t)b[1], 0);
            return;
        case 0x1F: mac_note(c, c->prev_note + (int8_t)b[1], (int16_t)w); return;
        case 0x20: S.signal[b[1] & 3] = w; break;
        case 0x21: start_note(b[2] & S.voice_mask, b[1], c->note, c->relvol, (int8_t)b[3]); break;
        case 0x22: /* source waveform */
            c->sid_src = ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) | b[3];
            c->sid_run = 1;
            break;
        case 0x23: /* buffer bytes, source bytes - 1; the voice plays the buffer from here */
            c->sid_len = b[1] & 0xFE;
            c->sid_mask = w;
            c->sid_on = c->sid_run = 1;
            write_sample(v);
            break;
        case 0x24: c->sid_step = (((uint32_t)b[1] << 16) | w) << 8; break;
        case 0x25:
            c->sid_step_time = c->sid_step_count = b[1];
            c->sid_step_rate = (int16_t)w;
            break;
        case 0x26: c->sid_accel = ((uint32_t)b[1] << 16) | w; break;
        case 0x27:
            c->sid_accel_time = c->sid_accel_count = b[1];
            c->sid_accel_rate = (int16_t)w;
            break;
        case 0x29: /* the buffer stays as it is; 1 also forgets the settings */
            c->sid_run = 0;
            if (b[1]) clear_sid(c);
            break;
        default:
            /* 0x1B (random play) and the filter 0x28 are not played; their longs are passed
             * over. */
            break;
        }
    }
}

/* ---- effects of every tick ---- */

static void step_portamento(voice *c)
{
    uint32_t p = c->porta_period, d;
    if (!c->porta_on) return;
    if (c->porta_count > 1) {
        c->porta_count--;
        return;
    }
    c->porta_count = c->porta_speed ? c->porta_speed : 256;
    d = (p * c->porta_rate) >> 8;
    if (d == 0) d = 1;
    if (p < c->period) {
        p += d;
        if (p >= c->period) p = c->period, c->porta_on = 0;
    } else if (p > c->period) {
        p = p > d ? p - d : 0;
        if (p <= c->period) p = c->period, c->porta_on = 0;
    } else {
        c->porta_on = 0;
    }
    c->porta_period = (uint16_t)p;
}

static void step_vibrato(voice *c)
{
    if (!c->vib_time) return;
    c->vib_offset = (int16_t)(c->vib_offset + c->vib_rate);
    if (--c->vib_count == 0) {
        c->vib_count = c->vib_time;
        c->vib_rate = (int8_t)-c->vib_rate;
    }
}

static void step_envelope(voice *c)
{
    if (!c->env_on) return;
    if (c->env_count) {
        c->env_count--;
        return;
    }
    c->env_count = c->env_speed;
    /* An envelope ends when a step reaches its target; one that starts at its target waits
     * for the volume to move (a pattern's F7 often comes before the macro sets the volume). */
    if (c->volume < c->env_target) {
        c->volume = (int16_t)(c->volume + c->env_rate);
        if (c->volume >= c->env_target) c->volume = c->env_target, c->env_on = 0;
    } else if (c->volume > c->env_target) {
        c->volume = (int16_t)(c->volume - c->env_rate);
        if (c->volume <= c->env_target) c->volume = c->env_target, c->env_on = 0;
    }
}

static void step_sweep(int v)
{
    voice *c = &S.vo[v];
    if (!c->sweep_time) return;
    c->start = (uint32_t)((int32_t)c->start + c->sweep_delta);
    write_sample(v);
    if (--c->sweep_count == 0) {
        c->sweep_count = c->sweep_time;
        c->sweep_delta = (int16_t)-c->sweep_delta;
    }
}

/* The synthesised waveform, rebuilt every tick (measured on the reference player with
 * single-voice songs, buffer by buffer): byte n of the buffer (n from 1) is source byte
 * (phase >> 16) & mask, where the phase grows by the step after every byte and the step by
 * the acceleration (26) before it; both start afresh every tick, so a constant step gives the
 * same buffer each time. The step is 24's value plus a modulation that each tick after the
 * build moves by 25's rate/256, the acceleration moves by 27's rate; a time other than 0 turns
 * the direction of either round every that many ticks. */
static void step_sid(int v)
{
    voice *c = &S.vo[v];
    int8_t *out;
    uint32_t phase = 0, step, i, mask, room;
    if (!c->sid_run || !sid_area) return;
    out = sid_area + TFMX_SID_BYTES * v;
    step = c->sid_step + ((uint32_t)c->sid_step_mod & ~0xFFu);
    mask = c->sid_mask;
    room = c->sid_src < S.smpl_len ? S.smpl_len - c->sid_src : 0;
    for (i = 0; i < c->sid_len; i++) {
        uint32_t at;
        step += c->sid_accel;
        phase += step;
        at = (phase >> 16) & mask;
        out[i] = at < room ? S.smpl[c->sid_src + at] : 0;
    }
    c->sid_step_mod += c->sid_step_rate;
    if (c->sid_step_time && --c->sid_step_count == 0) {
        c->sid_step_count = c->sid_step_time;
        c->sid_step_rate = (int16_t)-c->sid_step_rate;
    }
    c->sid_accel += (uint32_t)(int32_t)c->sid_accel_rate;
    if (c->sid_accel_time && --c->sid_accel_count == 0) {
        c->sid_accel_count = c->sid_accel_time;
        c->sid_accel_rate = (int16_t)-c->sid_accel_rate;
    }
}

/* 1A: counts the plays of the sample from the time that passed in this tick. */
static void step_dma_wait(voice *c)
{
    uint32_t play, clocks;
    if (!c->dma_plays) return;
    play = (uint32_t)(c->length ? c->length : 1) * 2u * (c->out_period ? c->out_period : 428);
    clocks = (uint32_t)S.latch * 5u;
    c->dma_clock += clocks;
    while (c->dma_plays && c->dma_clock >= play) {
        c->dma_clock -= play;
        c->dma_plays--;
    }
}

static void output(int v)
{
    voice *c = &S.vo[v];
    int32_t p = c->porta_on ? c->porta_period : c->period;
    uint16_t vol;
    if (p) {
        /* the vibrato's offset counts in 2048ths of the period (measured: a depth of 32 moves
         * period 856 by 13 and period 151 by 2) */
        int32_t f = 2048 + c->vib_offset;
        p = (int32_t)(((uint32_t)p * (uint32_t)(f < 1 ? 1 : f)) >> 11);
        if (p < 1) p = 1;
        if (p > 0xFFFF) p = 0xFFFF;
        if ((uint16_t)p != c->out_period) {
            c->out_period = (uint16_t)p;
            tfmx_hw_period(v, (uint16_t)p);
        }
    }
    vol = (uint16_t)(((uint32_t)(c->volume < 0 ? 0 : c->volume) * S.master) >> 6);
    if (vol != c->out_volume) {
        c->out_volume = vol;
        tfmx_hw_volume(v, vol);
    }
}

static void run_voice_effects(int v)
{
    voice *c = &S.vo[v];
    if (c->lock) c->lock--;
    step_dma_wait(c);
    step_sid(v);
    step_sweep(v);
    step_vibrato(c);
    step_portamento(c);
    step_envelope(c);
    output(v);
}

/* The starts marked in the tick, all at the same moment (voices that play the same sound with a
 * detune stay in the phase the reference player gives them). A voice whose sound is waiting to
 * stop is stopped first, so that it restarts. */
static void start_marked_dma(void)
{
    unsigned v, mask = 0;
    for (v = 0; v < S.nvoices; v++) {
        voice *c = &S.vo[v];
        if (!c->dma_on_pending) continue;
        c->dma_on_pending = 0;
        if (c->dma && !c->dma_off_next) continue;
        if (c->dma_off_next) {
            c->dma_off_next = 0;
            write_sample((int)v);
            set_dma((int)v, 0);
        }
        c->dma = 1;
        mask |= 1u << v;
    }
    if (mask) tfmx_hw_dma_start((uint8_t)mask);
}

/* The master volume slides by 1 every `speed` quarter ticks: the reference player's fades
 * (trackstep EFFE0004 and pattern FA alike) take 16 ticks from 0 to 64 at speed 1, 32 at 2,
 * 48 at 3 and 128 at 8, in steps spread evenly over the ticks (+1, +1, +2 at speed 3). */
static void step_fade(void)
{
    if (!S.fading) return;
    S.fade_count = (uint8_t)(S.fade_count + 4);
    while (S.fading && S.fade_count >= S.fade_speed) {
        S.fade_count = (uint8_t)(S.fade_count - S.fade_speed);
        if (S.master < S.fade_target) S.master++;
        else if (S.master > S.fade_target) S.master--;
        if (S.master == S.fade_target) S.fading = 0;
    }
}

static void start_fade(uint8_t speed, uint8_t target)
{
    if (target > 64) target = 64;
    S.fade_target = target;
    if (speed == 0) {
        S.master = target;
        S.fading = 0;
        return;
    }
    S.fade_speed = speed;
    S.fade_count = 0;
    S.fading = S.master != target;
}

/* ---- notes ---- */

static void start_note(int v, uint8_t macro, int note, uint8_t relvol, int8_t detune)
{
    voice *c = &S.vo[v];
    if (c->lock) return;
    c->prev_note = c->note;
    c->note = (uint8_t)(note & 0x3F);
    c->relvol = relvol;
    c->detune = detune;
    c->macro = macro & 0x7F;
    c->step = 0;
    c->wait = 0;
    c->wait_key = 0;
    c->loop = LOOP_IDLE;
    c->has_sub = 0;
    c->key_up = 0;
    c->dma_plays = 0;
    c->running = 1;
}

/* A note of the form C0-EF: a slide from the sounding period to the new note's, at the speed
 * the macro byte gives and the rate of the low byte. */
static void porta_note(int v, int note, uint8_t speed, uint8_t rate)
{
    voice *c = &S.vo[v];
    c->prev_note = c->note;
    start_portamento(c, speed, rate, 2);
    c->note = (uint8_t)(note & 0x3F);
    c->period = note_period(c->note, c->detune);
}

static void stop_voice(int v)
{
    voice *c = &S.vo[v];
    c->running = 0;
    c->dma_on_pending = c->dma_off_next = 0;
    reset_effects(c);
    set_dma(v, 0);
}

/* ---- the trackstep ---- */

static void song_end(void)
{
    if (S.ended < 255) S.ended++;
    tfmx_hw_song_end();
}

static void set_tempo_bpm(uint16_t bpm)
{
    uint32_t l;
    if (bpm == 0 || bpm & 0x8000) return;
    l = 1773447u / bpm;
    if (l > 0xFFFF) l = 0xFFFF;
    if (l < 1000) l = 1000;
    S.latch = (uint16_t)l;
    tfmx_hw_timer(S.latch);
}

/* The tempo of the seven-voice mode: the low byte of the command's second word is a signed
 * share x (-32 at the least; a word above 0xFF counts as 0), and the replay ticks at
 * 12500 / (100 + x) beats per minute (integer division: 125 at 0). Measured on the reference
 * player, whose song lengths for x from -40 to 127 all come out as whole beats per minute of
 * that rule. */
static void set_timeshare(uint16_t word)
{
    int x = word > 0xFF ? 0 : (int8_t)word;
    if (x < -32) x = -32;
    set_tempo_bpm((uint16_t)(12500 / (100 + x)));
}

/* Reads trackstep lines from S.pos: commands act at once; the first line of tracks is
 * loaded. Tracks that get a pattern are marked to run in this step. */
static void load_line(void)
{
    int guard;
    for (guard = 0; guard < 64; guard++) {
        uint32_t at;
        int t;
        if (S.pos > S.last || S.pos >= S.lines) {
            S.pos = S.first;
            song_end();
        }
        at = S.ts + 16u * S.pos;
        if (rd16(at) == 0xEFFE) {
            uint16_t a = rd16(at + 4), b = rd16(at + 6);
            switch (rd16(at + 2)) {
            case 0: /* stop */
                S.stopped = 1;
                for (t = 0; t < TFMX_VOICES; t++) stop_voice(t);
                song_end();
                return;
            case 1: /* loop: a forever when the count is 0 (or negative), else count times */
                if (b == 0 || (b & 0x8000)) {
                    song_end();
                    S.pos = a;
                } else if (loop_back(&S.ts_loop, (uint8_t)(b > 255 ? 255 : b))) {
                    S.pos = a;
                } else {
                    S.pos++;
                }
                continue;
            case 2: /* tempo: pattern speed, then beats per minute */
                S.speed = (uint8_t)a;
                set_tempo_bpm(b);
                S.pos++;
                continue;
            case 4: /* master volume fade */
                start_fade((uint8_t)a, (uint8_t)b);
                S.pos++;
                continue;
            case 3: /* seven-voice mode: the mixing runs for the whole song; its share of the
                     * time sets the tempo */
                set_timeshare(b);
                S.pos++;
                continue;
            default:
                S.pos++;
                continue;
            }
        }
        for (t = 0; t < TFMX_TRACKS; t++) {
            uint16_t w = rd16(at + 2u * t);
            uint8_t hi = (uint8_t)(w >> 8);
            track *k = &S.tr[t];
            if (hi == 0x80) {
                k->transpose = (int8_t)w;
                continue;
            }
            if (hi == 0xFE) {
                k->pattern = 0xFF;
                stop_voice(w & S.voice_mask);
                continue;
            }
            if (hi >= 0x80 || hi >= S.patterns) {
                k->pattern = 0xFF;
                continue;
            }
            k->pattern = hi;
            k->transpose = (int8_t)w;
            k->step = 0;
            k->wait = 0;
            k->loop = LOOP_IDLE;
            k->has_sub = 0;
            k->forever = 0;
            S.done[t] = 0;
        }
        return;
    }
    /* a trackstep of commands only: the song stops */
    S.stopped = 1;
}

static void next_line(void)
{
    S.pos++;
    load_line();
}

/* ---- pattern commands ---- */

enum { TRACK_WAITS = 0, TRACK_END = 1 };

static void pat_play_pattern(const uint8_t *b)
{
    track *k = &S.tr[b[2] & 7];
    k->pattern = b[1] < S.patterns ? b[1] : 0xFF;
    k->transpose = (int8_t)b[3];
    k->step = 0;
    k->wait = 0;
    k->loop = LOOP_IDLE;
    k->has_sub = 0;
    k->forever = 0;
}

static int run_track(int t)
{
    track *k = &S.tr[t];
    int n;
    if (k->pattern == 0xFF) return TRACK_WAITS;
    if (k->wait) {
        k->wait--;
        return TRACK_WAITS;
    }
    for (n = 0; n < MAX_COMMANDS && k->pattern != 0xFF; n++) {
        uint8_t b[4];
        uint16_t w;
        int v;
        if (!fetch(pattern_base(k->pattern), k->step, b)) {
            k->pattern = 0xFF;
            break;
        }
        k->step++;
        w = (uint16_t)((b[2] << 8) | b[3]);
        v = b[2] & S.voice_mask;
        if (b[0] < 0xC0) {
            start_note(v, b[1], (b[0] & 0x3F) + k->transpose, b[2] >> 4,
                       b[0] < 0x80 ? (int8_t)b[3] : 0);
            if (b[0] >= 0x80) {
                k->wait = b[3];
                return TRACK_WAITS;
            }
            continue;
        }
        if (b[0] < 0xF0) {
            porta_note(v, (b[0] & 0x3F) + k->transpose, b[1], b[3]);
            continue;
        }
        switch (b[0]) {
        case 0xF0: return TRACK_END;
        case 0xF1:
            if (loop_back(&k->loop, b[1])) k->step = w;
            if (b[1] == 0) k->forever = 1;
            break;
        case 0xF2:
            k->pattern = b[1] < S.patterns ? b[1] : 0xFF;
            k->step = w;
            k->loop = LOOP_IDLE;
            break;
        case 0xF3: k->wait = b[1]; return TRACK_WAITS;
        case 0xF4:
        case 0xFE: k->pattern = 0xFF; return TRACK_WAITS;
        case 0xF5: S.vo[v].key_up = 1; break;
        case 0xF6: start_vibrato(&S.vo[v], b[1], (int8_t)b[3]); break;
        case 0xF7: /* a macro envelope of speed b + 1 that begins a tick later (measured) */
            start_envelope(&S.vo[v], b[1], (uint8_t)((b[2] >> 4) + 1), b[3], 1);
            break;
        case 0xF8: call_list(&k->pattern, &k->step, &k->sub, &k->has_sub, b[1] < S.patterns ? b[1] : 0xFF, w); break;
        case 0xF9: return_list(&k->pattern, &k->step, &k->sub, &k->has_sub); break;
        case 0xFA: start_fade(b[1], b[3]); break;
        case 0xFB: pat_play_pattern(b); break;
        case 0xFC: start_portamento(&S.vo[v], b[1], b[3], 2); break;
        case 0xFD: S.vo[b[1] & 3].lock = w; break;
        default: break; /* FF: nothing */
        }
    }
    return TRACK_WAITS;
}

/* One pattern step of all tracks. A pattern's end moves the trackstep on at once, and the
 * tracks of the new line start in the same step (those that ran already included). */
static void run_tracks(void)
{
    int t, guard, live = 0;
    /* A song whose tracks have all stopped or loop for ever has ended (the jingles of the
     * game songs end so), signalled in the step after; the reference player measures their
     * lengths the same way. */
    for (t = 0; t < TFMX_TRACKS; t++)
        if (S.tr[t].pattern != 0xFF && !S.tr[t].forever) live = 1;
    if (!live && !S.idle) song_end();
    S.idle = (uint8_t)!live;
    for (t = 0; t < TFMX_TRACKS; t++) S.done[t] = 0;
    for (guard = 0; guard < 16 && !S.stopped; guard++) {
        int advanced = 0;
        for (t = 0; t < TFMX_TRACKS && !S.stopped; t++) {
            if (S.done[t]) continue;
            S.done[t] = 1;
            if (run_track(t) == TRACK_END) {
                next_line();
                advanced = 1;
                break;
            }
        }
        if (!advanced) break;
    }
}

/* ---- the song ---- */

void tfmx_start(int song)
{
    int i, e;
    uint16_t tempo;
    if (song < 0 || song >= S.songs) song = 0;
    e = S.song_entry[song];
    for (i = 0; i < TFMX_VOICES; i++) {
        voice *c = &S.vo[i];
        *c = (voice){0};
        c->loop = LOOP_IDLE;
        set_dma(i, 0);
    }
    for (i = 0; i < TFMX_TRACKS; i++) {
        S.tr[i] = (track){0};
        S.tr[i].pattern = 0xFF;
        S.tr[i].loop = LOOP_IDLE;
    }
    for (i = 0; i < 4; i++) S.signal[i] = 0;
    S.voice_mask = (uint8_t)(S.kind == TFMX_KIND_7V ? 7 : 3);
    S.nvoices = (uint8_t)(S.voice_mask + 1);
    S.first = rd16(0x100 + 2 * e);
    S.last = rd16(0x140 + 2 * e);
    tempo = rd16(0x180 + 2 * e);
    S.ts_loop = LOOP_IDLE;
    S.master = 64;
    S.fading = 0;
    S.stopped = 0;
    S.ended = 0;
    S.idle = 0;
    S.latch = 14187;    /* 50 Hz on a PAL machine: 709379 / 50 */
    S.speed = 0;
    if (tempo > 15) {
        S.speed = 5;
        set_tempo_bpm(tempo);
    } else {
        S.speed = (uint8_t)tempo;
        tfmx_hw_timer(S.latch);
    }
    S.speed_count = 0;
    S.pos = S.first;
    load_line();
}

void tfmx_tick(void)
{
    int v;
    if (!S.songs) return;
    step_fade();
    for (v = 0; v < S.nvoices; v++) run_macro(v);
    if (!S.stopped) {
        if (S.speed_count == 0) {
            S.speed_count = S.speed;
            run_tracks();
        } else {
            S.speed_count--;
        }
    }
    for (v = 0; v < S.nvoices; v++) run_voice_effects(v);
    start_marked_dma();
}

void tfmx_stop(void)
{
    int v;
    for (v = 0; v < TFMX_VOICES; v++) {
        S.vo[v].running = 0;
        set_dma(v, 0);
    }
}

void tfmx_get_status(tfmx_status *out)
{
    int i;
    *out = (tfmx_status){.trackstep = S.pos, .speed = S.speed, .cia_latch = S.latch,
                         .master_volume = S.master, .stopped = S.stopped, .ended = S.ended};
    for (i = 0; i < 4; i++) out->signal[i] = S.signal[i];
    for (i = 0; i < TFMX_VOICES; i++) {
        const voice *c = &S.vo[i];
        out->track_pattern[i] = S.tr[i].pattern;
        out->track_step[i] = S.tr[i].step;
        out->period[i] = c->out_period;
        out->volume[i] = c->out_volume;
        out->macro[i] = c->macro;
        out->macro_step[i] = c->step;
        out->note[i] = c->note;
        out->dma[i] = c->dma;
    }
}
