/* AHX / HivelyTracker replay core (see ahxreplay.h; the measured behaviour is written down
 * in README.md beside this file).
 *
 * A song is a position list: each position names, per voice, a track and a transpose. A track
 * is a column of rows (note, instrument, one command in AHX, two in HVL). An instrument is an
 * envelope, a few modulations and a performance list: entries played one after the other
 * every plist-speed ticks, each choosing a waveform, a note and two commands.
 *
 * Hardware-free: compiled for the host in the tests as well. */
#include "byteorder.h"
#include "ahxreplay.h"

#define AHX_MAX_INSTRUMENTS 64
#define AHX_MAX_POSITIONS 1000
#define AHX_MAX_TRACKS 256
#define AHX_MAX_ROWS 64

enum { WAVE_NONE = 0, WAVE_TRIANGLE = 1, WAVE_SAWTOOTH = 2, WAVE_SQUARE = 3, WAVE_NOISE = 4 };
enum { ADSR_ATTACK, ADSR_DECAY, ADSR_SUSTAIN, ADSR_RELEASE, ADSR_DONE };

/* Performance-list commands under HVL's numbering (AHX's 6, volume, and 7, speed, are HVL's
 * C and F). */
enum { PL_VOLUME = 0xC, PL_SPEED = 0xF };

typedef struct {
    uint8_t volume, wavelength;
    uint8_t attack_len, attack_vol, decay_len, decay_vol, sustain_len, release_len, release_vol;
    uint8_t filter_lo, filter_hi, filter_speed;
    uint8_t vib_delay, vib_depth, vib_speed;
    uint8_t hardcut, release_cut;
    uint8_t square_lo, square_hi, square_speed;
    uint8_t plist_speed, plist_len;
    const uint8_t *plist;
} instrument;

typedef struct {
    uint8_t cmd[2], data[2];
    uint8_t wave, fixed, note;
} plist_entry;

typedef struct {
    uint8_t note, instrument;
    uint8_t cmd[2], data[2];
} row;

typedef struct {
    /* what the position list gives the voice */
    uint8_t track;
    int8_t transpose;
    /* the note playing */
    const instrument *ins;
    uint8_t track_note;        /* the row's note with the transpose, 1..60 */
    uint8_t row_note;          /* the row's note as written */
    int8_t note_transpose;     /* the transpose the list's relative notes use */
    uint8_t keep_transpose;    /* HVL's EF1: note_transpose stays until the next note */
    int16_t note_index;        /* index into the period table */
    int16_t period_slide;      /* performance-list slides, added to the period */
    int16_t slide_speed;
    int16_t porta;             /* track portamento, added to the period */
    int16_t porta_target;      /* the period tone portamento slides to */
    uint8_t porta_speed;
    uint8_t tone_porta;        /* 3xx / 5xx active in this row */
    int8_t porta_step;         /* 1xx/2xx: period change per tick */
    uint8_t volume_slide_up, volume_slide_down;
    /* envelope, in 1/256 of a volume step */
    uint8_t adsr_stage, adsr_count;
    int32_t adsr, adsr_step;
    int16_t note_volume;       /* Cxx 00-40 and the performance list's volume, 0..64 */
    int16_t track_volume;      /* CA0-CE0, 0..64 */
    int16_t instrument_volume; /* the performance list's 5x-9x volume, 0..64 */
    /* performance list */
    uint8_t plist_pos, plist_wait, plist_speed, plist_running, plist_jumped;
    uint8_t square_init_blocked;   /* 9xx set the relation: the first 3xx is ignored */
    uint8_t filter_override;       /* 4xx 00-3F: used for the list's filter commands */
    /* synthesis */
    uint8_t waveform, wavelength;
    uint8_t square_pos, square_on, square_wait;
    int8_t square_dir;
    uint8_t filter_pos, filter_on, filter_wait;
    int8_t filter_dir;
    uint8_t vib_delay, vib_depth, vib_speed, vib_phase;
    uint8_t hardcut_at, hardcut_release;   /* ticks before the next note */
    uint8_t cut_tick, delay_tick;          /* ECx, EDx: tick of the row (0: none) */
    uint8_t delayed;
    row delayed_row;
    int16_t pan, ins_pan;
    uint8_t ring_wave, ring_fixed;
    int16_t ring_note;
    uint16_t ring_phase;
    uint8_t noise_pos;
    /* what went to the hardware */
    uint16_t period;
    uint16_t volume;
    uint8_t restart;
    uint16_t wave_len;
    uint32_t wave_key;         /* what the buffer holds: waveform, wavelength, square, filter */
    int8_t wave[AHX_WAVE_BYTES];
} voice;

static struct {
    const uint8_t *mod;
    uint32_t length;
    int format;
    int version;               /* the byte after the format's letters */
    int voices;
    uint16_t positions, restart;
    uint8_t track_len, tracks, instruments, subsongs;
    uint8_t track0_saved;
    uint8_t speed_multiplier;
    uint8_t mix_gain, stereo;
    const uint8_t *subsong_list;
    const uint8_t *position_list;
    const uint8_t *track_data[AHX_MAX_TRACKS];
    instrument ins[AHX_MAX_INSTRUMENTS];
    char title[64];
    /* song state */
    uint16_t pos, next_pos;
    uint16_t row_index, next_row;
    uint8_t speed, wait, jump_hundreds, jump_pending;
    uint8_t stopped, end_pending;
    int16_t master_volume;
    voice v[AHX_MAX_VOICES];
} S;

/* AHX's periods: index 1 is C-1 (3424), 60 is B-5 (113); index 0 plays at the shortest
 * period the replay allows (measured: a note one below C-1 sounds at 113). */
static const uint16_t periods[61] = {
    0,
    /* octave 1: C, C#, D, D#, E, F ... */ 3424, 3232, 3048, 2880, 2712, 2560,
    /* ... F#, G, G#, A, A#, B */ 2416, 2280, 2152, 2032, 1920, 1812,
    /* octave 2 */ 1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    /* octave 3 */ 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    /* octave 4 */ 428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    /* octave 5 */ 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};
#define PERIOD_MIN 113
#define PERIOD_MAX 3424

/* Vibrato: one sine cycle of 64 steps. */
static const int8_t vib_sine[64] = {
    0,    12,   25,   37,   49,   60,   71,   81,   90,   98,   106,  112,  117,  122,  125,  126,
    127,  126,  125,  122,  117,  112,  106,  98,   90,   81,   71,   60,   49,   37,   25,   12,
    0,    -12,  -25,  -37,  -49,  -60,  -71,  -81,  -90,  -98,  -106, -112, -117, -122, -125, -126,
    -127, -126, -125, -122, -117, -112, -106, -98,  -90,  -81,  -71,  -60,  -49,  -37,  -25,  -12,
};

/* ---- reading the file ---- */


int ahx_identify(const uint8_t *mod, uint32_t length)
{
    if (!mod || length < 14) return -1;
    if (mod[0] == 'T' && mod[1] == 'H' && mod[2] == 'X' && mod[3] <= 1) return AHX_FORMAT_AHX;
    if (length >= 16 && mod[0] == 'H' && mod[1] == 'V' && mod[2] == 'L' && mod[3] <= 1)
        return AHX_FORMAT_HVL;
    return -1;
}

/* The bytes of one HVL track row: 1 for an empty row (0x3F), 5 otherwise. */
static uint32_t hvl_row_bytes(const uint8_t *p) { return p[0] == 0x3F ? 1u : 5u; }

static void read_instrument(instrument *ins, const uint8_t *h)
{
    ins->volume = h[0] > 64 ? 64 : h[0];
    ins->wavelength = (uint8_t)(h[1] & 7) > 5 ? 5 : (uint8_t)(h[1] & 7);
    ins->filter_speed = (uint8_t)((h[1] >> 3) | ((h[12] >> 7) << 5) | ((h[19] >> 7) << 6));
    ins->attack_len = h[2] ? h[2] : 1;
    ins->attack_vol = h[3] > 64 ? 64 : h[3];
    ins->decay_len = h[4] ? h[4] : 1;
    ins->decay_vol = h[5] > 64 ? 64 : h[5];
    ins->sustain_len = h[6];
    ins->release_len = h[7] ? h[7] : 1;
    ins->release_vol = h[8] > 64 ? 64 : h[8];
    ins->filter_lo = h[12] & 0x7F;
    ins->vib_delay = h[13];
    ins->hardcut = (h[14] >> 4) & 7;
    ins->release_cut = h[14] >> 7;
    ins->vib_depth = h[14] & 15;
    ins->vib_speed = h[15];
    ins->square_lo = h[16];
    ins->square_hi = h[17];
    ins->square_speed = h[18];
    ins->filter_hi = h[19] & 0x7F;
    ins->plist_speed = h[20];
    ins->plist_len = h[21];
    ins->plist = h + 22;
}

int ahx_init(const uint8_t *mod, uint32_t length)
{
    uint32_t p, t, r, i;
    int hvl;
    const uint8_t *end = mod + length;
    S.format = ahx_identify(mod, length);
    if (S.format < 0) return 1;
    hvl = S.format == AHX_FORMAT_HVL;
    S.version = mod[3];
    S.mod = mod;
    S.length = length;
    S.track0_saved = (mod[6] & 0x80) == 0;
    S.speed_multiplier = (uint8_t)(((mod[6] >> 5) & 3) + 1);
    S.positions = bytes_be16(mod + 6) & 0xFFF;
    if (hvl) {
        S.voices = (mod[8] >> 2) + 4;
        S.restart = (uint16_t)(((mod[8] & 3) << 8) | mod[9]);
        S.mix_gain = mod[14];
        S.stereo = mod[15];
    } else {
        S.voices = 4;
        S.restart = bytes_be16(mod + 8);
        S.mix_gain = 100;
        S.stereo = 4;
    }
    S.track_len = mod[10];
    S.tracks = mod[11];
    S.instruments = mod[12];
    S.subsongs = mod[13];
    if (S.positions == 0 || S.positions > AHX_MAX_POSITIONS || S.track_len == 0 ||
        S.track_len > AHX_MAX_ROWS || S.voices > AHX_MAX_VOICES || S.instruments >= AHX_MAX_INSTRUMENTS)
        return 1;
    if (S.restart >= S.positions) S.restart = 0;
    p = hvl ? 16u : 14u;
    S.subsong_list = mod + p;
    p += 2u * S.subsongs;
    S.position_list = mod + p;
    p += (uint32_t)S.positions * 2u * (uint32_t)S.voices;
    if (p > length) return 1;
    for (i = 0; i < S.subsongs; i++)
        if (bytes_be16(S.subsong_list + 2 * i) >= S.positions) return 1;
    for (t = 0; t < AHX_MAX_TRACKS; t++) S.track_data[t] = 0;
    for (t = S.track0_saved ? 0u : 1u; t <= S.tracks; t++) {
        S.track_data[t] = mod + p;
        if (hvl) {
            for (r = 0; r < S.track_len; r++) {
                if (p >= length) return 1;
                p += hvl_row_bytes(mod + p);
            }
        } else {
            p += 3u * S.track_len;
        }
        if (p > length) return 1;
    }
    for (i = 1; i <= S.instruments; i++) {
        if (p + 22 > length) return 1;
        read_instrument(&S.ins[i], mod + p);
        p += 22u + (uint32_t)S.ins[i].plist_len * (hvl ? 5u : 4u);
        if (p > length) return 1;
    }
    /* the names: AHX's follow the instruments; HVL's offset word is kept right */
    {
        const uint8_t *name = mod + p;
        int n = 0;
        if (hvl && bytes_be16(mod + 4) < length) name = mod + bytes_be16(mod + 4);
        while (name < end && *name && n < 63) S.title[n++] = (char)*name++;
        S.title[n] = 0;
    }
    return 0;
}

int ahx_format(void) { return S.format; }
int ahx_voices(void) { return S.voices; }
int ahx_subsongs(void) { return S.subsongs + 1; }
const char *ahx_title(void) { return S.title; }
int ahx_stereo_mode(void) { return S.stereo; }
int ahx_mix_gain(void) { return S.mix_gain; }

static plist_entry plist_at(const instrument *ins, int pos)
{
    plist_entry e;
    if (S.format == AHX_FORMAT_HVL) {
        const uint8_t *b = ins->plist + 5 * pos;
        e.cmd[0] = b[0] & 15;
        e.cmd[1] = (b[1] >> 3) & 15;
        e.wave = b[1] & 7;
        e.fixed = (b[2] >> 6) & 1;
        e.note = b[2] & 63;
        e.data[0] = b[3];
        e.data[1] = b[4];
    } else {
        const uint8_t *b = ins->plist + 4 * pos;
        uint8_t c1 = (b[0] >> 2) & 7, c2 = (b[0] >> 5) & 7;
        e.cmd[0] = c1 == 6 ? PL_VOLUME : c1 == 7 ? PL_SPEED : c1;
        e.cmd[1] = c2 == 6 ? PL_VOLUME : c2 == 7 ? PL_SPEED : c2;
        e.wave = (uint8_t)(((b[0] & 3) << 1) | (b[1] >> 7));
        e.fixed = (b[1] >> 6) & 1;
        e.note = b[1] & 63;
        e.data[0] = b[2];
        e.data[1] = b[3];
    }
    return e;
}

static row row_at(int track, int r)
{
    row out = {0, 0, {0, 0}, {0, 0}};
    const uint8_t *p = S.track_data[track];
    if (!p || r >= S.track_len) return out;
    if (S.format == AHX_FORMAT_HVL) {
        int i;
        for (i = 0; i < r; i++) p += hvl_row_bytes(p);
        if (p[0] == 0x3F) return out;
        out.note = p[0] > 60 ? 0 : p[0];
        out.instrument = p[1];
        out.cmd[0] = p[2] >> 4;
        out.data[0] = p[3];
        out.cmd[1] = p[2] & 15;
        out.data[1] = p[4];
    } else {
        p += 3 * r;
        out.note = (uint8_t)(p[0] >> 2);
        if (out.note > 60) out.note = 0;
        out.instrument = (uint8_t)(((p[0] & 3) << 4) | (p[1] >> 4));
        out.cmd[0] = p[1] & 15;
        out.data[0] = p[2];
    }
    if (out.instrument > S.instruments) out.instrument = 0;
    return out;
}

/* ---- the envelope ---- */

static void adsr_stage(voice *v, int stage)
{
    const instrument *ins = v->ins;
    int32_t from = v->adsr, to = 0;
    int len = 1;
    v->adsr_stage = (uint8_t)stage;
    switch (stage) {
    case ADSR_ATTACK: to = ins->attack_vol; len = ins->attack_len; from = 0; break;
    case ADSR_DECAY: to = ins->decay_vol; len = ins->decay_len; break;
    case ADSR_SUSTAIN: v->adsr_count = ins->sustain_len; v->adsr_step = 0; return;
    case ADSR_RELEASE: to = ins->release_vol; len = ins->release_len; break;
    default: v->adsr_step = 0; return;
    }
    v->adsr = from;
    v->adsr_count = (uint8_t)len;
    v->adsr_step = (to * 256 - from) / len;
}

/* One tick of the envelope: a stage moves by its step and lands on its target. */
static void adsr_tick(voice *v)
{
    const instrument *ins = v->ins;
    if (!ins || v->adsr_stage == ADSR_DONE) return;
    if (v->adsr_stage == ADSR_SUSTAIN) {
        if (v->adsr_count) {
            v->adsr_count--;
            return;
        }
        adsr_stage(v, ADSR_RELEASE);
    }
    v->adsr += v->adsr_step;
    if (--v->adsr_count) return;
    switch (v->adsr_stage) {
    case ADSR_ATTACK: v->adsr = ins->attack_vol * 256; adsr_stage(v, ADSR_DECAY); break;
    case ADSR_DECAY: v->adsr = ins->decay_vol * 256; adsr_stage(v, ADSR_SUSTAIN); break;
    case ADSR_RELEASE: v->adsr = ins->release_vol * 256; adsr_stage(v, ADSR_DONE); break;
    default: break;
    }
}

/* ---- notes and instruments ---- */

static int clamp_index(int n) { return n < 0 ? 0 : n > 60 ? 60 : n; }

static void start_instrument(voice *v, const instrument *ins)
{
    v->ins = ins;
    v->adsr = 0;
    adsr_stage(v, ADSR_ATTACK);
    v->note_volume = ins->volume;   /* Cxx 00-40 and the list's volume replace it */
    v->instrument_volume = 64;
    v->plist_pos = 0;
    v->plist_wait = 0;
    v->plist_speed = ins->plist_speed;
    v->plist_running = ins->plist_len > 0;
    v->square_init_blocked = 0;
    v->period_slide = 0;
    v->slide_speed = 0;
    v->wavelength = ins->wavelength;
    /* the modulations wait for the list's toggle command; the filter starts open */
    v->square_on = v->square_wait = v->filter_on = v->filter_wait = 0;
    v->square_dir = v->filter_dir = 1;
    v->filter_pos = 32;
    v->vib_delay = ins->vib_delay;
    v->vib_depth = ins->vib_depth;
    v->vib_speed = ins->vib_speed;
    v->vib_phase = 0;
    v->ring_wave = 0;
    v->ins_pan = v->pan;
    v->restart = 1;
}

/* The tick of the row at which the instrument's hard cut ends the note: hardcut ticks before
 * a next row with a note. */
static void look_ahead_hardcut(voice *v, int track, int r)
{
    row next;
    int nr = r + 1, t = track, i, tone;
    v->hardcut_at = 0;
    if (!v->ins || !v->ins->hardcut) return;
    if (nr >= S.track_len) {
        uint16_t np = (uint16_t)(S.pos + 1 >= S.positions ? 0 : S.pos + 1);
        int vi = (int)(v - S.v);
        t = S.position_list[2 * (np * S.voices + vi)];
        nr = 0;
    }
    next = row_at(t, nr);
    tone = 0;
    for (i = 0; i < 2; i++)
        if (next.cmd[i] == 3 || next.cmd[i] == 5) tone = 1;
    if (!next.note || tone) return;
    v->hardcut_at = (uint8_t)(v->ins->hardcut > S.speed ? S.speed : v->ins->hardcut);
    v->hardcut_release = v->ins->release_cut;
}

/* ---- track commands (the row's first tick) ---- */

static void cmd_position_jump(int data)
{
    int target = S.jump_hundreds * 100 + (data >> 4) * 10 + (data & 15);
    S.jump_hundreds = 0;
    if (target >= S.positions) target = 0;
    /* a jump back (or to itself): the song has played, with the jump's own tick */
    if (target <= S.pos) S.end_pending = 1;
    S.next_pos = (uint16_t)target;
    S.next_row = 0;
    S.jump_pending = 1;
}

static void cmd_position_break(int data)
{
    int r = (data >> 4) * 10 + (data & 15);
    if (r >= S.track_len) r = 0;
    if (!S.jump_pending) S.next_pos = (uint16_t)(S.pos + 1);
    S.next_row = (uint16_t)r;
    S.jump_pending = 1;
}

static void cmd_set_volume(voice *v, int data)
{
    if (data <= 0x40) v->note_volume = (int16_t)data;
    else if (data >= 0x50 && data <= 0x90) S.master_volume = (int16_t)(data - 0x50);
    else if (data >= 0xA0 && data <= 0xE0) v->track_volume = (int16_t)(data - 0xA0);
}

static void cmd_set_filter(voice *v, int data)
{
    if (data < 0x40) v->filter_override = (uint8_t)data;
    else if (data < 0x80) {
        v->filter_pos = (uint8_t)(data - 0x40);
        if (!v->filter_pos) v->filter_pos = 32;
    }
}

static void volume_slide(voice *v, int data)
{
    v->volume_slide_up = (uint8_t)(data >> 4);
    v->volume_slide_down = (uint8_t)(data & 15);
}

static void cmd_set_square(voice *v, int data)
{
    v->square_pos = (uint8_t)(data & 63);
    v->square_init_blocked = 1;
}

/* E1x-EDx, each a function of its own; the table below dispatches on x's high nibble. */
static void fx_fine_slide_up(voice *v, int x) { v->porta = (int16_t)(v->porta - x); }
static void fx_fine_slide_down(voice *v, int x) { v->porta = (int16_t)(v->porta + x); }
static void fx_vibrato_depth(voice *v, int x) { v->vib_depth = (uint8_t)x; }
static void fx_fine_volume_up(voice *v, int x)
{
    v->note_volume = (int16_t)(v->note_volume + x > 64 ? 64 : v->note_volume + x);
}
static void fx_fine_volume_down(voice *v, int x)
{
    v->note_volume = (int16_t)(v->note_volume - x < 0 ? 0 : v->note_volume - x);
}
static void fx_note_cut(voice *v, int x)
{
    v->cut_tick = (uint8_t)x;
    if (!x) v->note_volume = 0;
}
static void fx_note_delay(voice *v, int x) { v->delay_tick = (uint8_t)x; }
/* EFx, HVL's flags (version 1 files): EF1 keeps the note's transpose, EF0 lets it follow the
 * positions again. */
static void fx_flags(voice *v, int x)
{
    if (S.format != AHX_FORMAT_HVL || S.version < 1 || x > 1) return;
    v->keep_transpose = (uint8_t)x;
    if (!x) v->note_transpose = v->transpose;
}

typedef void (*voice_command)(voice *v, int data);

static const voice_command extended_commands[16] = {
    0, fx_fine_slide_up, fx_fine_slide_down, 0, fx_vibrato_depth, 0, 0, 0,
    0, 0, fx_fine_volume_up, fx_fine_volume_down, fx_note_cut, fx_note_delay, 0, fx_flags,
};

static void start_note(voice *v, const row *rw)
{
    int tone = 0, i;
    for (i = 0; i < 2; i++)
        if (rw->cmd[i] == 3 || rw->cmd[i] == 5) tone = 1;
    if (rw->instrument && !tone) {
        start_instrument(v, &S.ins[rw->instrument]);
        v->porta = 0;
    }
    if (rw->note) {
        int n = rw->note + v->transpose;
        if (n < 1) n = 1;
        if (n > 60) n = 60;
        v->row_note = rw->note;
        v->note_transpose = v->transpose;
        v->keep_transpose = 0;
        if (tone && v->ins) {
            /* tone portamento: the new note is the target, the pitch stays */
            int from = periods[clamp_index(v->note_index)] + v->porta;
            v->track_note = (uint8_t)n;
            v->note_index = (int16_t)(n - 1);
            v->porta = (int16_t)(from - periods[clamp_index(v->note_index)]);
        } else {
            v->track_note = (uint8_t)n;
            v->note_index = (int16_t)(n - 1);
            v->porta = 0;
            v->period_slide = 0;
        }
    }
}

/* The track commands, one function each (data: the command's byte), dispatched by the
 * table below on the row's first tick. */
static void fx_jump_hundreds(voice *v, int d)
{
    (void)v;
    if (d >= 1 && d <= 9) S.jump_hundreds = (uint8_t)d;
}
static void fx_portamento_up(voice *v, int d) { v->porta_step = (int8_t)-(d > 127 ? 127 : d); }
static void fx_portamento_down(voice *v, int d) { v->porta_step = (int8_t)(d > 127 ? 127 : d); }
static void fx_tone_portamento(voice *v, int d)
{
    v->tone_porta = 1;
    if (d) v->porta_speed = (uint8_t)d;
}
static void fx_tone_portamento_volume_slide(voice *v, int d)
{
    v->tone_porta = 1;
    volume_slide(v, d);
}
static void fx_pan(voice *v, int d)
{
    if (S.format == AHX_FORMAT_HVL) v->pan = v->ins_pan = (int16_t)(int8_t)d;
}
static void fx_position_jump(voice *v, int d)
{
    (void)v;
    cmd_position_jump(d);
}
static void fx_position_break(voice *v, int d)
{
    (void)v;
    cmd_position_break(d);
}
static void fx_extended(voice *v, int d)
{
    voice_command f = extended_commands[(d >> 4) & 15];
    if (f) f(v, d & 15);
}
static void fx_speed(voice *v, int d)
{
    (void)v;
    S.speed = (uint8_t)d;
    if (!d) S.stopped = 1;
}

static const voice_command track_commands[16] = {
    fx_jump_hundreds, fx_portamento_up, fx_portamento_down, fx_tone_portamento,
    cmd_set_filter, fx_tone_portamento_volume_slide, 0, fx_pan,
    0, cmd_set_square, volume_slide, fx_position_jump,
    cmd_set_volume, fx_position_break, fx_extended, fx_speed,
};

static void read_row(voice *v, int vi)
{
    row rw;
    int i;
    const uint8_t *pl = S.position_list + 2 * (S.pos * S.voices + vi);
    v->track = pl[0];
    v->transpose = (int8_t)pl[1];
    if (!v->keep_transpose) v->note_transpose = v->transpose;
    rw = row_at(v->track, S.row_index);
    v->porta_step = 0;
    v->tone_porta = 0;
    v->volume_slide_up = v->volume_slide_down = 0;
    v->cut_tick = 0;
    v->delay_tick = 0;
    v->delayed = 0;
    /* the note (and its instrument) first, unless EDx delays it; then the commands */
    for (i = 0; i < 2; i++)
        if (rw.cmd[i] == 0xE && (rw.data[i] >> 4) == 0xD) v->delay_tick = rw.data[i] & 15;
    if (v->delay_tick) {
        v->delayed = 1;
        v->delayed_row = rw;
    } else {
        start_note(v, &rw);
    }
    for (i = 0; i < 2; i++) {
        voice_command f = track_commands[rw.cmd[i] & 15];
        if (f) f(v, rw.data[i]);
    }
    look_ahead_hardcut(v, v->track, S.row_index);
}

/* ---- the performance list ---- */

/* The note the list's relative notes are counted from: the row's note with the transpose of
 * the position playing now, not of the one that started the note (measured: a held note's
 * arpeggio moves an octave when the next position transposes its track by 12), unless HVL's
 * EF1 (files of version 1 and later) keeps the note's own transpose. */
static int list_note(const voice *v)
{
    int n = v->row_note + v->note_transpose;
    return n < 1 ? 1 : n > 60 ? 60 : n;
}

static void toggle_mod(voice *v, int data)
{
    int f = data >> 4, s = data & 15;
    if (f == 0) v->filter_on = 0;
    else { v->filter_on = 1; v->filter_dir = (int8_t)(f == 15 ? -1 : 1); }
    if (s == 0) v->square_on = 0;
    else { v->square_on = 1; v->square_dir = (int8_t)(s == 15 ? -1 : 1); }
}

static void ring_note(voice *v, int wave, int data)
{
    v->ring_wave = (uint8_t)(data & 0x7F ? wave : 0);
    v->ring_fixed = (data & 0x80) == 0;
    v->ring_note = (int16_t)(data & 0x7F);
}

/* The performance list's commands, one function each, dispatched by the table below. */
static void pl_filter(voice *v, int d)
{
    if (v->filter_override) d = v->filter_override;
    if (d > 0 && d < 0x40) v->filter_pos = (uint8_t)d;
}
static void pl_slide_up(voice *v, int d) { v->slide_speed = (int16_t)-d; }
static void pl_slide_down(voice *v, int d) { v->slide_speed = (int16_t)d; }
static void pl_square(voice *v, int d)
{
    if (v->square_init_blocked) v->square_init_blocked = 0;
    else if (d & 63) v->square_pos = (uint8_t)(d & 63);
}
static void pl_jump(voice *v, int d)
{
    v->plist_pos = (uint8_t)d;
    v->plist_jumped = 1;
}
static void pl_ring_triangle(voice *v, int d)
{
    if (S.format == AHX_FORMAT_HVL) ring_note(v, WAVE_TRIANGLE, d);
}
static void pl_ring_sawtooth(voice *v, int d)
{
    if (S.format == AHX_FORMAT_HVL) ring_note(v, WAVE_SAWTOOTH, d);
}
static void pl_pan(voice *v, int d)
{
    if (S.format == AHX_FORMAT_HVL) v->pan = (int16_t)(int8_t)d;
}
static void pl_volume(voice *v, int d)
{
    if (d <= 0x40) v->note_volume = (int16_t)d;
    else if (d >= 0x50 && d <= 0x90) v->instrument_volume = (int16_t)(d - 0x50);
    else if (d >= 0xA0 && d <= 0xF0) v->track_volume = (int16_t)(d - 0xA0 > 64 ? 64 : d - 0xA0);
}
static void pl_speed(voice *v, int d) { v->plist_speed = (uint8_t)d; }

static const voice_command plist_commands[16] = {
    pl_filter, pl_slide_up, pl_slide_down, pl_square, toggle_mod, pl_jump, 0, pl_ring_triangle,
    pl_ring_sawtooth, pl_pan, 0, 0, pl_volume, 0, 0, pl_speed,
};

static void plist_tick(voice *v)
{
    const instrument *ins = v->ins;
    plist_entry e;
    int i;
    if (!ins || !v->plist_running) return;
    if (v->plist_wait) {
        v->plist_wait--;
        if (v->plist_wait) return;
    }
    if (v->plist_pos >= ins->plist_len) {
        v->plist_running = 0;
        return;
    }
    e = plist_at(ins, v->plist_pos);
    if (e.wave) v->waveform = e.wave > WAVE_NOISE ? WAVE_NOISE : e.wave;
    if (e.note) {
        if (e.fixed) v->note_index = e.note;
        else v->note_index = (int16_t)clamp_index(list_note(v) - 1 + e.note);
    }
    v->plist_jumped = 0;
    for (i = 0; i < 2; i++) {
        voice_command f = plist_commands[e.cmd[i] & 15];
        if (f) f(v, e.data[i]);
    }
    if (!v->plist_jumped) v->plist_pos++;
    v->plist_wait = v->plist_speed;
}

/* ---- the modulations ---- */

/* A modulation (the square's relation, the filter's setting) moves one step at a time: at or
 * below its lower limit up, at or above the upper one down, otherwise on in its direction;
 * so a relation set outside the limits walks into them one step at a time instead of jumping
 * (0 limits: the whole range). Measured on squares: relation 24 with limits 44-52 and the
 * toggle pointing down climbs 25, 26, ... to 52, then swings between 44 and 52. */
typedef struct {
    uint8_t *pos, *wait;
    int8_t *dir;
} modulation;

static void modulate_step(modulation m, int lo, int hi)
{
    if (!lo) lo = 1;
    if (!hi) hi = 63;
    if (lo > hi) { int t = lo; lo = hi; hi = t; }
    if ((int)*m.pos <= lo) *m.dir = 1;
    else if ((int)*m.pos >= hi) *m.dir = -1;
    *m.pos = (uint8_t)(*m.pos + *m.dir);
}

/* The square moves one step every speed ticks (speed 0 as 1), the first on the tick it is
 * switched on. The filter's speed counts differently (measured with a sawtooth swept over
 * 1-63, each tick's level matched to the levels of the fixed settings): speeds 0-3 move it
 * 5, 4, 3, 2 steps a tick, speed 4 one step a tick, a higher speed s one step every s - 3
 * ticks; from setting 32 the first tick already has its steps. */
static void modulations_tick(voice *v)
{
    const instrument *ins = v->ins;
    if (!ins) return;
    if (v->square_on) {
        modulation m = {&v->square_pos, &v->square_wait, &v->square_dir};
        if (v->square_wait) v->square_wait--;
        else {
            modulate_step(m, ins->square_lo, ins->square_hi);
            v->square_wait = (uint8_t)(ins->square_speed > 1 ? ins->square_speed - 1 : 0);
        }
    }
    if (v->filter_on) {
        modulation m = {&v->filter_pos, &v->filter_wait, &v->filter_dir};
        int sp = ins->filter_speed, n;
        if (v->filter_wait) v->filter_wait--;
        else if (sp < 4) {
            for (n = 5 - sp; n > 0; n--) modulate_step(m, ins->filter_lo, ins->filter_hi);
        } else {
            modulate_step(m, ins->filter_lo, ins->filter_hi);
            v->filter_wait = (uint8_t)(sp - 4);
        }
    }
}

static int vibrato_offset(voice *v)
{
    int o;
    if (!v->vib_depth || !v->vib_speed) return 0;
    if (v->vib_delay) {
        v->vib_delay--;
        return 0;
    }
    o = (vib_sine[v->vib_phase & 63] * v->vib_depth) >> 6;
    v->vib_phase = (uint8_t)((v->vib_phase + v->vib_speed) & 63);
    return o;
}

/* ---- the per-tick effects of the track ---- */

/* Portamento, tone portamento and volume slides act on every tick of their row, its first
 * included (measured: 102 slides a period of 135 by 2 six times in a row of six ticks, to
 * 123; A04 takes the volume from 64 to 40). */

static void track_effects_tick(voice *v)
{
    if (v->porta_step) v->porta = (int16_t)(v->porta + v->porta_step);
    if (v->tone_porta && v->porta) {
        int s = v->porta_speed;
        if (v->porta > 0) v->porta = (int16_t)(v->porta > s ? v->porta - s : 0);
        else v->porta = (int16_t)(-v->porta > s ? v->porta + s : 0);
    }
    if (v->volume_slide_up) {
        v->note_volume = (int16_t)(v->note_volume + v->volume_slide_up);
        if (v->note_volume > 64) v->note_volume = 64;
    } else if (v->volume_slide_down) {
        v->note_volume = (int16_t)(v->note_volume - v->volume_slide_down);
        if (v->note_volume < 0) v->note_volume = 0;
    }
}

/* ---- generating the waveform ---- */

static uint32_t noise_seed = 0x41595321u;

/* xorshift: shifts and exclusive ors only, no multiply on the 68000. AHX's noise is not
 * uniform: about half its bytes sit at the top rail (+127), the rest spread evenly over the
 * byte range (measured over 4000 bytes: 48 % at +127, the lower rail no more often than any
 * other value), so it is a good deal louder than plain white noise. */
static int8_t noise_byte(void)
{
    noise_seed ^= noise_seed << 13;
    noise_seed ^= noise_seed >> 17;
    noise_seed ^= noise_seed << 5;
    if (noise_seed & 0x100u) return 127;
    return (int8_t)(noise_seed >> 24);
}

static void make_wave(voice *v)
{
    int8_t raw[128];
    int wl = v->wavelength, len = 4 << wl, i;
    /* the same wave as last tick: the buffer already holds it */
    uint32_t key = (uint32_t)v->waveform | (uint32_t)wl << 4 | (uint32_t)v->square_pos << 8 |
                   (uint32_t)v->filter_pos << 16;
    if (key == v->wave_key && v->waveform != WAVE_NOISE && !v->ring_wave) return;
    v->wave_key = key;
    switch (v->waveform) {
    case WAVE_TRIANGLE: ahx_make_triangle(raw, wl); break;
    case WAVE_SAWTOOTH: ahx_make_sawtooth(raw, wl); break;
    case WAVE_SQUARE: ahx_make_square(raw, wl, v->square_pos ? v->square_pos : 1); break;
    case WAVE_NOISE:
        /* noise does not follow the wavelength: a stretch of it, new every tick */
        len = 128;
        for (i = 0; i < len; i++) raw[i] = noise_byte();
        break;
    default:
        for (i = 0; i < len; i++) raw[i] = 0;
        break;
    }
    ahx_filter_wave(v->wave, raw, len, v->filter_pos);
    if (v->ring_wave) {
        /* ring modulation: the wave times a triangle or sawtooth of the ring note, at the
         * ratio of the two pitches */
        int8_t ring[128];
        int rn = v->ring_fixed ? v->ring_note : list_note(v) - 1 + v->ring_note;
        uint32_t step = ((uint32_t)periods[clamp_index(v->note_index)] << 8) /
                        (periods[clamp_index(rn)] ? periods[clamp_index(rn)] : PERIOD_MIN);
        uint32_t ph = v->ring_phase;
        if (v->ring_wave == WAVE_TRIANGLE) ahx_make_triangle(ring, wl);
        else ahx_make_sawtooth(ring, wl);
        for (i = 0; i < len; i++) {
            v->wave[i] = (int8_t)((v->wave[i] * ring[(ph >> 8) & (uint32_t)(len - 1)]) >> 7);
            ph += step;
        }
        v->ring_phase = (uint16_t)ph;
        v->wave_key = 0;
    }
    v->wave_len = (uint16_t)len;
}

/* ---- one tick ---- */

static void voice_tick(voice *v, int vi, int row_tick)
{
    int period, vol;
    if (v->delayed && row_tick == v->delay_tick) {
        v->delayed = 0;
        start_note(v, &v->delayed_row);
    }
    if (v->cut_tick && row_tick == v->cut_tick) v->note_volume = 0;
    if (v->hardcut_at && S.wait == v->hardcut_at && v->ins) {
        if (v->hardcut_release) adsr_stage(v, ADSR_RELEASE);
        else v->note_volume = 0;
        v->hardcut_at = 0;
    }
    track_effects_tick(v);
    plist_tick(v);
    adsr_tick(v);
    modulations_tick(v);
    v->period_slide = (int16_t)(v->period_slide + v->slide_speed);

    period = periods[clamp_index(v->note_index)];
    if (!period) period = PERIOD_MIN;
    period += v->porta + v->period_slide + vibrato_offset(v);
    if (period < PERIOD_MIN) period = PERIOD_MIN;
    if (period > PERIOD_MAX) period = PERIOD_MAX;
    v->period = (uint16_t)period;

    vol = 0;
    if (v->ins && v->waveform) {
        int32_t x = v->adsr >> 8;
        x = x * v->note_volume / 64;
        x = x * v->instrument_volume / 64;
        x = x * v->track_volume / 64;
        x = x * S.master_volume / 64;
        vol = (int)x;
    }
    v->volume = (uint16_t)vol;
    if (v->waveform) make_wave(v);

    if (v->waveform && v->wave_len) ahx_hw_wave(vi, v->wave, v->wave_len, v->restart);
    v->restart = 0;
    ahx_hw_period(vi, v->period);
    ahx_hw_volume(vi, v->volume);
    if (S.format == AHX_FORMAT_HVL) ahx_hw_pan(vi, v->pan + 128);
}

/* The song end is told at the start of the tick after the one that ended the song, so the
 * song lasts that tick, as hvl2wav plays it. */
static void song_end(void) { S.end_pending = 1; }

static void next_row(void)
{
    if (S.jump_pending) {
        if (S.next_pos >= S.positions) {
            S.next_pos = S.restart;
            song_end();
        }
        S.pos = S.next_pos;
        S.row_index = S.next_row;
        S.jump_pending = 0;
        return;
    }
    S.row_index++;
    if (S.row_index >= S.track_len) {
        S.row_index = 0;
        S.pos++;
        if (S.pos >= S.positions) {
            S.pos = S.restart;
            song_end();
        }
    }
}

void ahx_tick(void)
{
    int vi, row_tick;
    if (S.end_pending) {
        S.end_pending = 0;
        ahx_hw_song_end();
    }
    if (S.stopped) return;
    if (S.wait == 0) {
        for (vi = 0; vi < S.voices; vi++) read_row(&S.v[vi], vi);
        if (S.stopped) {
            song_end();
            return;
        }
        S.wait = S.speed;
        row_tick = 0;
    } else {
        row_tick = S.speed - S.wait;
    }
    for (vi = 0; vi < S.voices; vi++) voice_tick(&S.v[vi], vi, row_tick);
    ahx_hw_commit();
    if (--S.wait == 0) next_row();
}

void ahx_start(int song)
{
    int vi, hvl = S.format == AHX_FORMAT_HVL;
    S.pos = 0;
    if (song > 0 && song <= S.subsongs) S.pos = bytes_be16(S.subsong_list + 2 * (song - 1));
    S.row_index = 0;
    S.speed = 6;
    S.wait = S.jump_hundreds = S.jump_pending = S.stopped = S.end_pending = 0;
    S.master_volume = 64;
    for (vi = 0; vi < AHX_MAX_VOICES; vi++) {
        voice *v = &S.v[vi];
        uint32_t i;
        uint8_t *b = (uint8_t *)v;
        for (i = 0; i < sizeof *v; i++) b[i] = 0;
        v->track_volume = 64;
        v->note_volume = 64;
        v->instrument_volume = 64;
        v->filter_pos = 32;
        v->square_pos = 1;
        /* HVL's stereo positions by voice, from the file's separation s (0 centre .. 4
         * hard): left-right-right-left at pan -32 s and 32 s (measured), held to 127 */
        if (hvl) {
            int sep = 32 * (S.stereo > 4 ? 4 : S.stereo), left = (vi & 3) == 0 || (vi & 3) == 3;
            v->pan = v->ins_pan = (int16_t)(left ? -sep : (sep > 127 ? 127 : sep));
        }
    }
    ahx_hw_timer((uint16_t)(14187 / S.speed_multiplier));
}

/* The voices fall silent; the song stays where it is. */
void ahx_stop(void)
{
    int vi = S.voices;
    S.stopped = 1;
    while (vi--) ahx_hw_volume(vi, 0);
}

void ahx_get_status(ahx_status *out)
{
    int vi;
    ahx_status song = {S.pos, S.row_index, S.speed, S.wait, S.stopped, {{0, 0, 0, 0, 0, 0, 0, 0}}};
    *out = song;
    for (vi = 0; vi < AHX_MAX_VOICES; vi++) {
        const voice *v = &S.v[vi];
        ahx_voice_status *o = &out->voice[vi];
        o->period = v->period;
        o->volume = v->volume;
        o->waveform = v->waveform;
        o->square = v->square_pos;
        o->filter = v->filter_pos;
        o->pan = v->pan;
        o->wave = v->wave;
        o->wave_len = v->wave_len;
    }
}
