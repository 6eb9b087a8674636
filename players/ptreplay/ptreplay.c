/* ProTracker-family replay core.
 *
 * Module layout (all values big-endian, lengths in words):
 *   31 instruments: title[20], 31 sample headers of 30 bytes, song length at 950, restart at 951,
 *                   order table[128] at 952, tag at 1080, patterns from 1084.
 *   15 instruments: title[20], 15 sample headers, song length at 470, restart at 471,
 *                   order table at 472, patterns from 600.
 *   Sample header: name[22], length, finetune, volume, repeat offset, repeat length.
 *   Pattern: 64 rows of 4 notes of 4 bytes; sample data follows the highest pattern in order.
 *
 * The tick logic follows the ProTracker 2 replay: a row is read when the tick counter reaches
 * the speed; on the other ticks the running effects are updated. Known ProTracker behaviour is
 * kept where it is audible: the sample-offset memory that sticks to the sample start, the
 * sample swap on an instrument number without a note, the loop registers rewritten after every
 * row, the tremolo ramp that follows the vibrato position, the 37th-entry arpeggio search. */
#include "ptreplay.h"

/* Switches become compare chains rather than jump tables, so that the code section holds
 * instructions only (the 68000 instruction check disassembles it). */
#pragma GCC optimize("no-jump-tables")

typedef struct {
    const int8_t *start;     /* where the next triggered note starts */
    const int8_t *loopstart; /* loop part, queued after the start part */
    uint16_t length;         /* words played from start */
    uint16_t replen;         /* loop length in words */
    uint16_t note;           /* first word of the current note (sample high bits + period) */
    uint8_t cmd;             /* effect command 0..15 */
    uint8_t param;           /* effect parameter */
    uint16_t period;         /* the channel's base period */
    uint16_t wantperiod;     /* tone portamento target, 0 = none */
    uint8_t tpspeed;
    uint8_t tpdir;           /* 1 = sliding up (period falling) */
    uint8_t finetune;        /* 0..15 */
    int8_t volume;           /* 0..64 */
    uint8_t vibcmd, vibpos;
    uint8_t tremcmd, trempos;
    uint8_t wavecontrol;     /* low nibble vibrato, high nibble tremolo */
    uint8_t glissando;
    uint8_t sampleoffset;
    uint8_t looprow, loopcount;
    uint16_t dmabit;
} pt_chan;

typedef struct {
    const int8_t *start;
    uint16_t length;   /* words, clipped to the file */
    uint8_t finetune;
    uint8_t volume;
    uint16_t repstart; /* words (bytes for ST24 and byte-offset 15-instrument files) */
    uint16_t replen;
} pt_sample;

static struct {
    const uint8_t *mod;
    uint32_t modlen;
    int variant;
    int instruments;        /* 15 or 31 */
    const uint8_t *orders;
    const uint8_t *patterns;
    uint8_t songlen;
    uint8_t restart;
    uint8_t byte_repeat;    /* repeat offsets counted in bytes */
    pt_sample samples[32];  /* index 1..31 */
    pt_chan ch[4];
    uint8_t speed, counter;
    uint8_t songpos;
    uint16_t patternpos;    /* row * 16 */
    uint8_t pbreakpos, posjumpflag, pbreakflag;
    uint8_t pattdeltime, pattdeltime2;
    uint8_t lowmask;
    uint16_t dmacontemp;
    uint16_t bpm;
    uint16_t out_period[4];
    uint16_t out_volume[4];
    uint8_t started;
    uint8_t end_pending;    /* the song wrapped: signalled when its first row is read */
} pt;

/* Two silent words that non-looping samples fall back to once they have played. */
static int8_t pt_silence[4];

/* Period table, 16 finetunes (0..7, then -8..-1) of 36 notes (C-1 .. B-3), with spare entries
 * at the end because the arpeggio search may read past a row. */
static const uint16_t pt_periods[16 * 36 + 16] = {
    856,808,762,720,678,640,604,570,538,508,480,453,428,404,381,360,339,320,302,285,269,254,240,226,214,202,190,180,170,160,151,143,135,127,120,113,
    850,802,757,715,674,637,601,567,535,505,477,450,425,401,379,357,337,318,300,284,268,253,239,225,213,201,189,179,169,159,150,142,134,126,119,113,
    844,796,752,709,670,632,597,563,532,502,474,447,422,398,376,355,335,316,298,282,266,251,237,224,211,199,188,177,167,158,149,141,133,125,118,112,
    838,791,746,704,665,628,592,559,528,498,470,444,419,395,373,352,332,314,296,280,264,249,235,222,209,198,187,176,166,157,148,140,132,125,118,111,
    832,785,741,699,660,623,588,555,524,495,467,441,416,392,370,350,330,312,294,278,262,247,233,220,208,196,185,175,165,156,147,139,131,124,117,110,
    826,779,736,694,655,619,584,551,520,491,463,437,413,390,368,347,328,309,292,276,260,245,232,219,206,195,184,174,164,155,146,138,130,123,116,109,
    820,774,730,689,651,614,580,547,516,487,460,434,410,387,365,345,325,307,290,274,258,244,230,217,205,193,183,172,163,154,145,137,129,122,115,109,
    814,768,725,684,646,610,575,543,513,484,457,431,407,384,363,342,323,305,288,272,256,242,228,216,204,192,181,171,161,152,144,136,128,121,114,108,
    907,856,808,762,720,678,640,604,570,538,508,480,453,428,404,381,360,340,320,302,285,269,254,240,226,214,202,190,180,170,160,151,143,135,127,120,
    900,850,802,757,715,675,636,601,567,535,505,477,450,425,401,379,357,337,318,300,284,268,253,238,225,212,200,189,179,169,159,150,142,134,126,119,
    894,844,796,752,709,670,632,597,563,532,502,474,447,422,398,376,355,335,316,298,282,266,251,237,223,211,199,188,177,167,158,149,141,133,125,118,
    887,838,791,746,704,665,628,592,559,528,498,470,444,419,395,373,352,332,314,296,280,264,249,235,222,209,198,187,176,166,157,148,140,132,125,118,
    881,832,785,741,699,660,623,588,555,524,494,467,441,416,392,370,350,330,312,294,278,262,247,233,220,208,196,185,175,165,156,147,139,131,123,117,
    875,826,779,736,694,655,619,584,551,520,491,463,437,413,390,368,347,328,309,292,276,260,245,232,219,206,195,184,174,164,155,146,138,130,123,116,
    868,820,774,730,689,651,614,580,547,516,487,460,434,410,387,365,345,325,307,290,274,258,244,230,217,205,193,183,172,163,154,145,137,129,122,115,
    862,814,768,725,684,646,610,575,543,513,484,457,431,407,384,363,342,323,305,288,272,256,242,228,216,203,192,181,171,161,152,144,136,128,121,114,
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0
};

static const uint8_t pt_sine[32] = {
    0, 24, 49, 74, 97, 120, 141, 161, 180, 197, 212, 224, 235, 244, 250, 253,
    255, 253, 250, 244, 235, 224, 212, 197, 180, 161, 141, 120, 97, 74, 49, 24
};

static uint16_t be16(const uint8_t *p) { return (uint16_t)((p[0] << 8) | p[1]); }

static int tag_is(const uint8_t *t, const char *s)
{
    return t[0] == (uint8_t)s[0] && t[1] == (uint8_t)s[1] && t[2] == (uint8_t)s[2] &&
           t[3] == (uint8_t)s[3];
}

static int str_is(const char *a, const char *b)
{
    if (!a) return 0;
    while (*a && *a == *b) { a++; b++; }
    return *a == *b;
}

/* ---- hardware writes, remembered for pt_get_status ---- */

static void set_period(int c, uint16_t p)
{
    pt.out_period[c] = p;
    pt_hw_period(c, p);
}

static void set_volume(int c, int v)
{
    pt.out_volume[c] = (uint16_t)v;
    pt_hw_volume(c, (uint16_t)v);
}

/* ---- identification ---- */

/* Plausibility of a 15-instrument file: sane header values and a size that holds the
 * patterns the order table names. */
static int st15_plausible(const uint8_t *m, uint32_t len)
{
    uint32_t i, maxpat = 0, total = 0;
    if (len < 600 + 1024) return 0;
    if (m[470] == 0 || m[470] > 128) return 0;
    for (i = 0; i < 128; i++) {
        if (m[472 + i] > 63) return 0;
        if (m[472 + i] > maxpat) maxpat = m[472 + i];
    }
    for (i = 0; i < 15; i++) {
        const uint8_t *h = m + 20 + 30 * i;
        uint32_t j;
        if (h[25] > 64) return 0;
        if (be16(h + 22) > 32768) return 0;
        for (j = 0; j < 22; j++)
            if (h[j] != 0 && (h[j] < 32 || h[j] > 126)) return 0;
        total += 2u * be16(h + 22);
    }
    if (600 + (maxpat + 1) * 1024 > len) return 0;
    /* a file much longer than its contents is something else */
    if (len > 600 + (maxpat + 1) * 1024 + total + 65536) return 0;
    return 1;
}

/* A 31-instrument file must hold every pattern its order table names. */
static int patterns_fit(const uint8_t *m, uint32_t len)
{
    uint32_t i, maxpat = 0;
    for (i = 0; i < 128; i++)
        if (m[952 + i] > maxpat) maxpat = m[952 + i];
    return 1084 + (maxpat + 1) * 1024 <= len;
}

int pt_identify(const uint8_t *m, uint32_t len, const char *type)
{
    if (len >= 1084) {
        const uint8_t *tag = m + 1080;
        int four = tag_is(tag, "M.K.") || tag_is(tag, "M!K!") || tag_is(tag, "4CHN") ||
                   tag_is(tag, "N.T.") || tag_is(tag, "FLT4") || tag_is(tag, "EXO4");
        if (four && !patterns_fit(m, len)) return -1;
        if (tag_is(tag, "M.K.") || tag_is(tag, "M!K!") || tag_is(tag, "4CHN")) {
            if (str_is(type, "type:st24")) return PT_VARIANT_ST24;
            if (str_is(type, "type:nt10") || str_is(type, "type:nt20")) return PT_VARIANT_NT;
            return PT_VARIANT_PT;
        }
        if (tag_is(tag, "N.T.")) return PT_VARIANT_NT;
        if (tag_is(tag, "FLT4") || tag_is(tag, "EXO4")) return PT_VARIANT_FLT4;
        /* some other 31-instrument tag: more channels or a format of its own */
        if ((tag[0] >= 32 && tag[0] < 127) && (tag[1] >= 32 && tag[1] < 127) &&
            (tag[2] >= 32 && tag[2] < 127) && (tag[3] >= 32 && tag[3] < 127) &&
            !st15_plausible(m, len))
            return -1;
    }
    if (st15_plausible(m, len)) return PT_VARIANT_ST15;
    return -1;
}

/* ---- set-up ---- */

int pt_init(const uint8_t *m, uint32_t len, int variant)
{
    uint32_t i, maxpat = 0, hdr, pos;
    uint8_t *z = (uint8_t *)&pt;
    for (i = 0; i < sizeof pt; i++) z[i] = 0;
    if (variant < 0) return 1;
    pt.mod = m;
    pt.modlen = len;
    pt.variant = variant;
    pt.instruments = variant == PT_VARIANT_ST15 ? 15 : 31;
    hdr = pt.instruments == 15 ? 470 : 950;
    pt.songlen = m[hdr];
    pt.restart = m[hdr + 1];
    pt.orders = m + hdr + 2;
    if (pt.songlen == 0) pt.songlen = 1;
    if (pt.songlen > 128) pt.songlen = 128;
    if (variant != PT_VARIANT_NT || pt.restart >= pt.songlen) pt.restart = 0;
    for (i = 0; i < 128; i++)
        if (pt.orders[i] > maxpat) maxpat = pt.orders[i];
    pt.patterns = m + (pt.instruments == 15 ? 600 : 1084);
    pos = (uint32_t)(pt.patterns - m) + (maxpat + 1) * 1024;
    if (pos > len) return 1;

    pt.byte_repeat = variant == PT_VARIANT_ST24;
    if (variant == PT_VARIANT_ST15) {
        /* Soundtracker counted repeat offsets in bytes; a loop that runs past its sample when
         * read in words tells such a file. */
        for (i = 0; i < 15; i++) {
            const uint8_t *h = m + 20 + 30 * i;
            uint32_t l = be16(h + 22), rs = be16(h + 26), rl = be16(h + 28);
            if (l && rl > 1 && rs + rl > l) pt.byte_repeat = 1;
        }
    }
    for (i = 1; i <= (uint32_t)pt.instruments; i++) {
        const uint8_t *h = m + 20 + 30 * (i - 1);
        pt_sample *s = &pt.samples[i];
        uint32_t words = be16(h + 22);
        uint32_t avail = pos < len ? (len - pos) / 2 : 0;
        if (words > avail) words = avail;
        s->start = (const int8_t *)(m + pos);
        s->length = (uint16_t)words;
        s->finetune = h[24] & 15;
        s->volume = h[25] > 64 ? 64 : h[25];
        s->repstart = be16(h + 26);
        s->replen = be16(h + 28);
        if (pt.byte_repeat) s->repstart = (uint16_t)(s->repstart / 2);
        if (s->replen <= 1 || words == 0) {
            s->repstart = 0;
            s->replen = 1;
        } else {
            if (s->repstart >= words) { s->repstart = 0; s->replen = 1; }
            else if ((uint32_t)s->repstart + s->replen > words)
                s->replen = (uint16_t)(words - s->repstart);
            if (s->replen < 2) { s->repstart = 0; s->replen = 1; }
        }
        pos += 2u * be16(h + 22);
    }
    for (i = 0; i < 4; i++) {
        pt.ch[i].dmabit = (uint16_t)(1u << i);
        pt.ch[i].start = pt_silence;
        pt.ch[i].loopstart = pt_silence;
        pt.ch[i].length = 1;
        pt.ch[i].replen = 1;
    }
    pt.speed = 6;
    pt.counter = 5;   /* the first tick reads row 0 */
    pt.bpm = 125;
    pt.lowmask = 0xFF;
    return 0;
}

void pt_start(void)
{
    int c;
    pt_hw_dmacon(0x000F);
    for (c = 0; c < 4; c++) {
        set_volume(c, 0);
        pt_hw_location(c, pt_silence);
        pt_hw_length(c, 1);
    }
    pt.bpm = 125;
    pt_hw_tempo(125);
    pt_hw_filter(1);
    pt.started = 1;
}

void pt_stop(void)
{
    int c;
    pt_hw_dmacon(0x000F);
    for (c = 0; c < 4; c++) set_volume(c, 0);
    pt.started = 0;
}

void pt_get_status(pt_status *out)
{
    int c;
    out->song_pos = pt.songpos;
    out->row = (uint8_t)(pt.patternpos >> 4);
    out->speed = pt.speed;
    out->counter = pt.counter;
    out->bpm = pt.bpm;
    for (c = 0; c < 4; c++) {
        out->period[c] = pt.out_period[c];
        out->volume[c] = pt.out_volume[c];
    }
}

/* ---- effects ---- */

static uint16_t note_period(const pt_chan *ch) { return ch->note & 0x0FFF; }

static void per_nop(int c) { set_period(c, pt.ch[c].period); }

static void arpeggio(int c)
{
    pt_chan *ch = &pt.ch[c];
    int k = pt.counter % 3, n, i;
    const uint16_t *row;
    if (k == 0) { set_period(c, ch->period); return; }
    n = k == 1 ? ch->param >> 4 : ch->param & 15;
    row = pt_periods + ch->finetune * 36;
    for (i = 0; i < 37; i++) {
        if (ch->period >= row[i]) {
            set_period(c, row[i + n]);
            return;
        }
    }
}

static void porta_up(int c)
{
    pt_chan *ch = &pt.ch[c];
    int p = (int)(ch->period & 0x0FFF) - (ch->param & pt.lowmask);
    pt.lowmask = 0xFF;
    if (p < 113) p = 113;
    ch->period = (uint16_t)p;
    set_period(c, ch->period);
}

static void porta_down(int c)
{
    pt_chan *ch = &pt.ch[c];
    int p = (int)(ch->period & 0x0FFF) + (ch->param & pt.lowmask);
    pt.lowmask = 0xFF;
    if (p > 856) p = 856;
    ch->period = (uint16_t)p;
    set_period(c, ch->period);
}

static void set_tone_porta(int c)
{
    pt_chan *ch = &pt.ch[c];
    uint16_t target = note_period(ch);
    const uint16_t *row = pt_periods + ch->finetune * 36;
    int i;
    for (i = 0; i < 36; i++)
        if (target >= row[i]) break;
    if (i == 36) i = 35;
    if ((ch->finetune & 8) && i) i--;
    ch->wantperiod = row[i];
    ch->tpdir = 0;
    if (ch->wantperiod == ch->period) ch->wantperiod = 0;
    else if (ch->wantperiod < ch->period) ch->tpdir = 1;
}

static void tone_porta_nochange(int c)
{
    pt_chan *ch = &pt.ch[c];
    uint16_t p;
    if (!ch->wantperiod) return;
    if (ch->tpdir) {
        int np = (int)ch->period - ch->tpspeed;
        if (np <= (int)ch->wantperiod) { np = ch->wantperiod; ch->wantperiod = 0; }
        ch->period = (uint16_t)np;
    } else {
        int np = (int)ch->period + ch->tpspeed;
        if (np >= (int)ch->wantperiod) { np = ch->wantperiod; ch->wantperiod = 0; }
        ch->period = (uint16_t)np;
    }
    p = ch->period;
    if (ch->glissando & 15) {
        const uint16_t *row = pt_periods + ch->finetune * 36;
        int i;
        for (i = 0; i < 36; i++)
            if (p >= row[i]) break;
        if (i == 36) i = 35;
        p = row[i];
    }
    set_period(c, p);
}

static void tone_porta(int c)
{
    pt_chan *ch = &pt.ch[c];
    if (ch->param) {
        ch->tpspeed = ch->param;
        ch->param = 0;
    }
    tone_porta_nochange(c);
}

static int wave_value(uint8_t pos, int wave, uint8_t rampsign)
{
    int idx = (pos >> 2) & 31;
    switch (wave & 3) {
    case 0: return pt_sine[idx];
    case 1: return (rampsign & 0x80) ? 255 - (idx << 3) : (idx << 3);
    default: return 255;
    }
}

static void vibrato2(int c)
{
    pt_chan *ch = &pt.ch[c];
    int v = wave_value(ch->vibpos, ch->wavecontrol, ch->vibpos);
    int d = (v * (ch->vibcmd & 15)) >> 7;
    int p = (ch->vibpos & 0x80) ? ch->period - d : ch->period + d;
    set_period(c, (uint16_t)p);
    ch->vibpos = (uint8_t)(ch->vibpos + ((ch->vibcmd >> 2) & 0x3C));
}

static void vibrato(int c)
{
    pt_chan *ch = &pt.ch[c];
    if (ch->param) {
        uint8_t v = ch->vibcmd;
        if (ch->param & 0x0F) v = (uint8_t)((v & 0xF0) | (ch->param & 0x0F));
        if (ch->param & 0xF0) v = (uint8_t)((v & 0x0F) | (ch->param & 0xF0));
        ch->vibcmd = v;
    }
    vibrato2(c);
}

static void tremolo(int c)
{
    pt_chan *ch = &pt.ch[c];
    int v, d, vol;
    if (ch->param) {
        uint8_t t = ch->tremcmd;
        if (ch->param & 0x0F) t = (uint8_t)((t & 0xF0) | (ch->param & 0x0F));
        if (ch->param & 0xF0) t = (uint8_t)((t & 0x0F) | (ch->param & 0xF0));
        ch->tremcmd = t;
    }
    /* ProTracker takes the ramp direction from the vibrato position here */
    v = wave_value(ch->trempos, ch->wavecontrol >> 4, ch->vibpos);
    d = (v * (ch->tremcmd & 15)) >> 6;
    vol = (ch->trempos & 0x80) ? ch->volume - d : ch->volume + d;
    if (vol < 0) vol = 0;
    if (vol > 64) vol = 64;
    set_volume(c, vol);
    ch->trempos = (uint8_t)(ch->trempos + ((ch->tremcmd >> 2) & 0x3C));
}

static void volume_slide(int c)
{
    pt_chan *ch = &pt.ch[c];
    int up = ch->param >> 4, v = ch->volume;
    if (up) {
        v += up;
        if (v > 64) v = 64;
    } else {
        v -= ch->param & 15;
        if (v < 0) v = 0;
    }
    ch->volume = (int8_t)v;
    set_volume(c, v);
}

static void retrigger(int c)
{
    pt_chan *ch = &pt.ch[c];
    pt_hw_dmacon(ch->dmabit);
    pt_hw_location(c, ch->start);
    pt_hw_length(c, ch->length);
    pt_hw_dmacon((uint16_t)(0x8000 | ch->dmabit));
    pt_hw_location(c, ch->loopstart);
    pt_hw_length(c, ch->replen);
}

static void sample_offset(int c)
{
    pt_chan *ch = &pt.ch[c];
    uint32_t off;
    if (ch->param) ch->sampleoffset = ch->param;
    off = (uint32_t)ch->sampleoffset << 7;   /* in words */
    if (off < ch->length) {
        ch->length = (uint16_t)(ch->length - off);
        ch->start += off * 2;
    } else {
        ch->length = 1;
    }
}

static void set_speed(int c)
{
    uint8_t v = pt.ch[c].param;
    if (v == 0) return;
    if (v >= 32 && pt.variant != PT_VARIANT_NT && pt.variant != PT_VARIANT_ST15) {
        pt.bpm = v;
        pt_hw_tempo(v);
        return;
    }
    if (v >= 32) return;   /* no tempo command in these trackers */
    pt.counter = 0;
    pt.speed = v;
}

static void e_commands(int c)
{
    pt_chan *ch = &pt.ch[c];
    int x = ch->param & 15;
    switch (ch->param >> 4) {
    case 0x0: pt_hw_filter(!(x & 1)); break;
    case 0x1:
        if (pt.counter) break;
        pt.lowmask = 0x0F;
        porta_up(c);
        break;
    case 0x2:
        if (pt.counter) break;
        pt.lowmask = 0x0F;
        porta_down(c);
        break;
    case 0x3: ch->glissando = (uint8_t)x; break;
    case 0x4: ch->wavecontrol = (uint8_t)((ch->wavecontrol & 0xF0) | x); break;
    case 0x5: ch->finetune = (uint8_t)x; break;
    case 0x6:
        if (pt.counter) break;
        if (x == 0) {
            ch->looprow = (uint8_t)(pt.patternpos >> 4);
            break;
        }
        if (ch->loopcount == 0) {
            ch->loopcount = (uint8_t)x;
        } else if (--ch->loopcount == 0) {
            break;
        }
        pt.pbreakpos = ch->looprow;
        pt.pbreakflag = 1;
        break;
    case 0x7: ch->wavecontrol = (uint8_t)((ch->wavecontrol & 0x0F) | (x << 4)); break;
    case 0x9:
        if (x == 0) break;
        if (pt.counter == 0 && note_period(ch)) break;
        if (pt.counter % x) break;
        retrigger(c);
        break;
    case 0xA:
        if (pt.counter) break;
        ch->volume = (int8_t)(ch->volume + x > 64 ? 64 : ch->volume + x);
        set_volume(c, ch->volume);
        break;
    case 0xB:
        if (pt.counter) break;
        ch->volume = (int8_t)(ch->volume - x < 0 ? 0 : ch->volume - x);
        set_volume(c, ch->volume);
        break;
    case 0xC:
        if (pt.counter != x) break;
        ch->volume = 0;
        set_volume(c, 0);
        break;
    case 0xD:
        if (pt.counter != x || !note_period(ch)) break;
        retrigger(c);
        break;
    case 0xE:
        if (pt.counter || pt.pattdeltime2) break;
        pt.pattdeltime = (uint8_t)(x + 1);
        break;
    default: break;   /* E8x unused, EFx (invert loop) not played */
    }
}

/* Effects of the ticks between rows (and of every tick of a delayed row). */
static void check_efx(int c)
{
    pt_chan *ch = &pt.ch[c];
    if (ch->cmd == 0 && ch->param == 0) { per_nop(c); return; }
    switch (ch->cmd) {
    case 0x0: arpeggio(c); return;
    case 0x1: porta_up(c); return;
    case 0x2: porta_down(c); return;
    case 0x3: tone_porta(c); return;
    case 0x4: vibrato(c); return;
    case 0x5: tone_porta_nochange(c); volume_slide(c); return;
    case 0x6: vibrato2(c); volume_slide(c); return;
    case 0xE: e_commands(c); return;
    default: break;
    }
    per_nop(c);
    if (ch->cmd == 0x7) tremolo(c);
    else if (ch->cmd == 0xA) volume_slide(c);
}

/* Effects that act on the row itself. */
static void check_more_efx(int c)
{
    pt_chan *ch = &pt.ch[c];
    switch (ch->cmd) {
    case 0x9: sample_offset(c); break;
    case 0xB:
        if (ch->param <= pt.songpos) pt.end_pending = 1;
        pt.songpos = (uint8_t)(ch->param - 1);
        pt.pbreakpos = 0;
        pt.posjumpflag = 1;
        break;
    case 0xD: {
        int row = (ch->param >> 4) * 10 + (ch->param & 15);
        pt.pbreakpos = (uint8_t)(row > 63 ? 0 : row);
        pt.posjumpflag = 1;
        break;
    }
    case 0xE: e_commands(c); break;
    case 0xC: {
        int v = ch->param > 64 ? 64 : ch->param;
        ch->volume = (int8_t)v;
        set_volume(c, v);
        break;
    }
    case 0xF: set_speed(c); break;
    default: per_nop(c); break;
    }
}

static void load_sample(int c, int s)
{
    pt_chan *ch = &pt.ch[c];
    const pt_sample *smp = &pt.samples[s];
    ch->start = smp->length ? smp->start : pt_silence;
    ch->length = smp->length ? smp->length : 1;
    ch->finetune = smp->finetune;
    ch->volume = (int8_t)smp->volume;
    if (smp->replen > 1) {
        ch->loopstart = smp->start + 2u * smp->repstart;
        if (smp->repstart) ch->length = (uint16_t)(smp->repstart + smp->replen);
        ch->replen = smp->replen;
    } else {
        ch->loopstart = pt_silence;
        ch->replen = 1;
    }
    set_volume(c, ch->volume);
}

static void play_voice(int c, const uint8_t *n)
{
    pt_chan *ch = &pt.ch[c];
    int s;
    if (ch->note == 0 && ch->cmd == 0 && ch->param == 0) per_nop(c);
    ch->note = (uint16_t)((n[0] << 8) | n[1]);
    ch->cmd = n[2] & 15;
    ch->param = n[3];
    s = (n[0] & 0xF0) | (n[2] >> 4);
    if (s > 0 && s <= pt.instruments) load_sample(c, s);

    if (!note_period(ch)) { check_more_efx(c); return; }
    if (ch->cmd == 0xE && (ch->param >> 4) == 0x5) {
        ch->finetune = ch->param & 15;
    } else if (ch->cmd == 0x3 || ch->cmd == 0x5) {
        set_tone_porta(c);
        check_more_efx(c);
        return;
    } else if (ch->cmd == 0x9) {
        check_more_efx(c);
    }
    {
        /* the note's position in the finetune-0 row picks the entry of the channel's row */
        uint16_t p = note_period(ch);
        int i;
        for (i = 0; i < 36; i++)
            if (p >= pt_periods[i]) break;
        if (i > 36) i = 36;
        ch->period = pt_periods[ch->finetune * 36 + i];
    }
    if (ch->cmd == 0xE && (ch->param >> 4) == 0xD) { check_more_efx(c); return; }
    pt_hw_dmacon(ch->dmabit);
    if (!(ch->wavecontrol & 0x04)) ch->vibpos = 0;
    if (!(ch->wavecontrol & 0x40)) ch->trempos = 0;
    pt_hw_location(c, ch->start);
    pt_hw_length(c, ch->length);
    set_period(c, ch->period);
    pt.dmacontemp |= ch->dmabit;
    check_more_efx(c);
}

static void next_position(void)
{
    pt.patternpos = (uint16_t)(pt.pbreakpos << 4);
    pt.pbreakpos = 0;
    pt.posjumpflag = 0;
    pt.songpos = (uint8_t)((pt.songpos + 1) & 0x7F);
    if (pt.songpos >= pt.songlen) {
        pt.songpos = pt.restart;
        pt.end_pending = 1;
    }
}

static void get_new_note(void)
{
    const uint8_t *row = pt.patterns + (uint32_t)pt.orders[pt.songpos] * 1024 + pt.patternpos;
    int c;
    pt.dmacontemp = 0;
    for (c = 0; c < 4; c++) play_voice(c, row + 4 * c);
    /* start the triggered channels, then queue every channel's loop part */
    pt_hw_dmacon((uint16_t)(0x8000 | pt.dmacontemp));
    for (c = 0; c < 4; c++) {
        pt_hw_location(c, pt.ch[c].loopstart);
        pt_hw_length(c, pt.ch[c].replen);
    }
}

void pt_tick(void)
{
    int c;
    if (!pt.mod) return;
    pt.counter++;
    if (pt.counter < pt.speed) {
        for (c = 0; c < 4; c++) check_efx(c);
        if (pt.posjumpflag) next_position();
        return;
    }
    pt.counter = 0;
    /* The last row has played all its ticks: the song's pass ends here. */
    if (pt.end_pending) {
        pt.end_pending = 0;
        pt_hw_song_end();
    }
    if (pt.pattdeltime2 == 0) get_new_note();
    else for (c = 0; c < 4; c++) check_efx(c);

    pt.patternpos = (uint16_t)(pt.patternpos + 16);
    if (pt.pattdeltime) {
        pt.pattdeltime2 = pt.pattdeltime;
        pt.pattdeltime = 0;
    }
    if (pt.pattdeltime2) {
        pt.pattdeltime2--;
        if (pt.pattdeltime2) pt.patternpos = (uint16_t)(pt.patternpos - 16);
    }
    if (pt.pbreakflag) {
        pt.pbreakflag = 0;
        pt.patternpos = (uint16_t)(pt.pbreakpos << 4);
        pt.pbreakpos = 0;
    }
    if (pt.patternpos >= 1024) next_position();
    while (pt.posjumpflag) next_position();
}
