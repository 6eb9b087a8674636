/* Startrekker's AM synthesis (see ptam.h for the companion's layout).
 *
 * What the tracker's own text leaves open was measured on its AM test songs and zob-the-zob
 * against xmp's replay (openmpt123 plays these instruments silent):
 * - the octave lengthens the period: a note of period P at FQ n plays its 32-byte wave at
 *   period P << n (zob's chip3, FQ 1 at 381, sounds at 145 Hz = 3546895 / (381 * 2 * 32));
 * - the pitch fall is added to that lengthened period once a tick, from the note's first tick
 *   on (a fall of 16 at FQ 2 on period 428 lowers the tone by 0.6 Hz a tick from 64.1 Hz);
 * - a phase moves its level by its speed once a tick and ends on the tick it reaches its
 *   target; the next phase starts on the following tick (chip3: 214, 256, 186, 116, 46, 37
 *   over its first ticks, L0 207 with speeds 256, 76 and 70 to a sustain of 37);
 * - the level holds for the sustain time and one tick more, and the release moves it on the
 *   tick after (levels 64 64 64 64 32 0 from the tick the sustain level 64 is reached, with a
 *   sustain time of 2 and a release speed of 32);
 * - a speed of 0 holds the level where it is for good, as the tracker's text says;
 * - sawtooth rises from -128 to 120 and falls back at once; the pulse is half up, half down;
 * - a level of 256 sounds as loud as a plain sample at volume 64 (a pulse at level 256 peaks
 *   where the test song's 32-byte square sample does), scaled by the channel's volume;
 * - the vibrato adds a sine to the lengthened period, up by amplitude / 4 at its crest first,
 *   then down; its position moves by the speed every tick over 256 steps a cycle (amplitude
 *   64, speed 4 on period 428: 249.7 to 268.9 Hz, a cycle of 64 ticks). */
#include "ptam.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

/* Tables live in the data section: read-only data would lie in the code section, which the
 * 68000 instruction check disassembles. */
#define AM_DATA __attribute__((section(".data")))

static int8_t am_sine[AM_WAVE_BYTES] AM_DATA = {
    0,   25,   49,   71,   90,   106,  117,  125,  127,  125,  117,  106,  90,  71,  49,  25,
    0,   -25,  -49,  -71,  -90,  -106, -117, -125, -127, -125, -117, -106, -90, -71, -49, -25};

static uint8_t am_tag[] AM_DATA = "ST1.";
static uint8_t am_tag_tail[] AM_DATA = " ModuleINFO";

/* The word at off of a block of avail bytes; 0 where the block is cut before it. */
static int16_t rd16(const uint8_t *b, uint32_t avail, uint32_t off)
{
    return off + 2 <= avail ? (int16_t)((b[off] << 8) | b[off + 1]) : 0;
}

static int16_t hold(int16_t v, int16_t lo, int16_t hi) { return v < lo ? lo : v > hi ? hi : v; }

int am_parse(const uint8_t *nt, uint32_t len, am_instrument set[AM_INSTRUMENTS + 1])
{
    uint32_t i, k;
    int count = 0;
    uint8_t *z = (uint8_t *)set;
    for (i = 0; i < sizeof(am_instrument) * (AM_INSTRUMENTS + 1); i++) z[i] = 0;
    if (!nt || len < AM_HEADER_BYTES) return -1;
    for (k = 0; k < 4; k++)
        if (nt[k] != am_tag[k]) return -1;
    if (nt[4] < '0' || nt[4] > '9') return -1;
    for (k = 0; k < 11; k++)
        if (nt[5 + k] != am_tag_tail[k]) return -1;
    for (i = 1; i <= AM_INSTRUMENTS; i++) {
        uint32_t at = AM_HEADER_BYTES + AM_BLOCK_BYTES * (i - 1);
        const uint8_t *b = nt + at;
        am_instrument *s = &set[i];
        uint32_t avail;
        if (at + 2 > len) break;
        avail = len - at < AM_FIELD_BYTES ? len - at : AM_FIELD_BYTES;
        if (b[0] != 'A' || b[1] != 'M') continue;
        s->used = 1;
        s->l0 = hold(rd16(b, avail, 6), 0, AM_LEVEL_MAX);
        s->a1l = hold(rd16(b, avail, 8), 0, AM_LEVEL_MAX);
        s->a1s = hold(rd16(b, avail, 10), 0, AM_LEVEL_MAX);
        s->a2l = hold(rd16(b, avail, 12), 0, AM_LEVEL_MAX);
        s->a2s = hold(rd16(b, avail, 14), 0, AM_LEVEL_MAX);
        s->sl = hold(rd16(b, avail, 16), 0, AM_LEVEL_MAX);
        s->ds = hold(rd16(b, avail, 18), 0, AM_LEVEL_MAX);
        s->st = hold(rd16(b, avail, 20), 0, 0x7FFF);
        s->rs = hold(rd16(b, avail, 24), 0, AM_LEVEL_MAX);
        s->wave = (uint8_t)hold(rd16(b, avail, 26), 0, AM_WAVES - 1);
        s->fall = hold(rd16(b, avail, 28), -0x400, 0x400);
        s->vib_amp = hold(rd16(b, avail, 30), 0, 0x100);
        s->vib_speed = hold(rd16(b, avail, 32), 0, 0x100);
        s->fq = (uint8_t)hold(rd16(b, avail, 34), 0, AM_FQ_MAX);
        count++;
    }
    return count;
}

void am_make_waves(int8_t *out)
{
    uint32_t i;
    uint16_t lfsr = 0xACE1u;
    for (i = 0; i < AM_WAVE_BYTES; i++) {
        out[i] = am_sine[i];
        out[AM_WAVE_BYTES + i] = (int8_t)(i * 8 - 128);
        out[2 * AM_WAVE_BYTES + i] = (int8_t)(i < AM_WAVE_BYTES / 2 ? 127 : -128);
    }
    /* the noise: a 16-bit Galois shift register, eight steps a byte */
    for (i = 0; i < AM_NOISE_BYTES; i++) {
        uint32_t b;
        for (b = 0; b < 8; b++) lfsr = (uint16_t)((lfsr >> 1) ^ (-(lfsr & 1u) & 0xB400u));
        out[3 * AM_WAVE_BYTES + i] = (int8_t)(lfsr & 0xFF);
    }
}

void am_start(am_voice *v, const am_instrument *ins)
{
    v->ins = ins;
    v->phase = AM_ATTACK1;
    v->vib_pos = 0;
    v->level = ins ? ins->l0 : 0;
    v->sustain_left = ins ? (uint16_t)ins->st : 0;
    v->fall = 0;
}

/* Moves the level toward target by speed; 1 when the target is reached. */
static int approach(am_voice *v, int16_t target, int16_t speed)
{
    if (speed == 0) return 0;
    if (v->level < target) {
        v->level = (int16_t)(v->level + speed);
        if (v->level >= target) { v->level = target; return 1; }
        return 0;
    }
    if (v->level > target) {
        v->level = (int16_t)(v->level - speed);
        if (v->level <= target) { v->level = target; return 1; }
        return 0;
    }
    return 1;
}

static void envelope(am_voice *v)
{
    const am_instrument *s = v->ins;
    switch (v->phase) {
    case AM_ATTACK1:
        if (approach(v, s->a1l, s->a1s)) v->phase = AM_ATTACK2;
        break;
    case AM_ATTACK2:
        if (approach(v, s->a2l, s->a2s)) v->phase = AM_DECAY;
        break;
    case AM_DECAY:
        if (approach(v, s->sl, s->ds)) v->phase = AM_SUSTAIN;
        break;
    case AM_SUSTAIN:
        if (v->sustain_left) v->sustain_left--;
        else v->phase = AM_RELEASE;
        break;
    case AM_RELEASE:
        if (approach(v, 0, s->rs)) v->phase = AM_DONE;
        break;
    default:
        break;
    }
}

void am_step(am_voice *v, uint16_t period, uint16_t volume, uint16_t *out_period,
             uint16_t *out_volume)
{
    const am_instrument *s = v->ins;
    int32_t p;
    if (!s) {
        *out_period = period;
        *out_volume = volume;
        return;
    }
    envelope(v);
    v->fall += s->fall;
    if (v->fall > 0xFFFF) v->fall = 0xFFFF;
    if (v->fall < -0xFFFF) v->fall = -0xFFFF;
    p = ((int32_t)period << s->fq) + v->fall;
    if (s->vib_amp) {
        p += (am_sine[v->vib_pos >> 3] * s->vib_amp) / 512;
        v->vib_pos = (uint8_t)(v->vib_pos + s->vib_speed);
    }
    if (p < AM_PERIOD_MIN) p = AM_PERIOD_MIN;
    if (p > 0xFFFF) p = 0xFFFF;
    *out_period = (uint16_t)p;
    if (volume > 64) volume = 64;
    *out_volume = (uint16_t)(((uint32_t)v->level * volume) >> 8);
}

/* ---- the ProTracker replay's side ---- */

static const am_instrument *pt_set;
static const int8_t *pt_waves;
static am_voice pt_voice[4];
static const am_instrument *pt_chosen[4];   /* the AM sound set on each channel, if any */

void ptam_attach(const am_instrument *set, const int8_t *waves)
{
    pt_set = set && waves ? set : 0;
    pt_waves = pt_set ? waves : 0;
    ptam_reset();
}

void ptam_reset(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        am_start(&pt_voice[c], 0);
        pt_chosen[c] = 0;
    }
}

const int8_t *ptam_wave(int s, uint16_t *words)
{
    if (!pt_set || s < 1 || s > AM_INSTRUMENTS || !pt_set[s].used) return 0;
    *words = pt_set[s].wave == AM_WAVE_NOISE ? AM_NOISE_BYTES / 2 : AM_WAVE_BYTES / 2;
    return pt_waves + AM_WAVE_BYTES * pt_set[s].wave;
}

void ptam_select(int c, int s)
{
    uint16_t words;
    if (c < 0 || c > 3) return;
    pt_chosen[c] = ptam_wave(s, &words) ? &pt_set[s] : 0;
    /* A plain sample set on the channel ends its AM sound at once. An AM sound set without a
     * note that starts it (none, or a tone portamento's target) silences the channel until
     * the next note: so xmp plays the tracker's AM test song of new notes. */
    am_start(&pt_voice[c], pt_chosen[c]);
    if (pt_chosen[c]) {
        pt_voice[c].level = 0;
        pt_voice[c].phase = AM_DONE;
    }
}

void ptam_trigger(int c)
{
    if (c < 0 || c > 3) return;
    am_start(&pt_voice[c], pt_chosen[c]);
}

int ptam_tick(int c, uint16_t period, uint16_t volume, uint16_t *out_period, uint16_t *out_volume)
{
    if (c < 0 || c > 3 || !pt_voice[c].ins) return 0;
    am_step(&pt_voice[c], period, volume, out_period, out_volume);
    return 1;
}
