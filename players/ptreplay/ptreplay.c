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
#include "byteorder.h"
#include "ptreplay.h"
#include "ptam.h"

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
    uint16_t repstart; /* words (halved on loading where the file counts bytes) */
    uint16_t replen;
    uint16_t head_repstart, head_replen;   /* the loop as the header gives it, in words */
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
    uint8_t loop_only;      /* a looped sample plays its loop part only, from the repeat offset */
    uint16_t timer;         /* the module's own CIA timer value, 0 = none (125 BPM) */
    uint8_t cut_sample;     /* the sample the file ends in, 0 = none */
    uint32_t cut_words;     /* that sample's length as its header gives it */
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
    uint8_t end_found;      /* a scan met the song's end */
    uint8_t vblank;         /* Fxx is a speed whatever xx: the song was made for the 50 Hz clock */
} pt;

/* ---- where a song ends ----
 *
 * The song has played through when the replay is about to play a row a second time in the
 * same state: the same position and row and, after the row's own commands, the same four
 * pattern-loop counters. A backward jump alone is no end (a jump back over rows not yet
 * played, B00 with D63 on one row, a pattern loop taken again after a break out of it), and a
 * row played again inside another turn of a loop plays on. Speed and tempo are not part of the
 * state: a row met again at another tempo ends the song, as openmpt123 and xmp both measure
 * it (ode2ptk.mod runs its tempo slides once at 85.47 s; with the tempo in the state it would
 * play on to 85.63 s). The states played since the start (or since the last end) are kept in
 * an open-addressed set. */
enum { SEEN_BITS = 14, SEEN_SLOTS = 1 << SEEN_BITS, SEEN_FULL = SEEN_SLOTS - SEEN_SLOTS / 8 };

/* A state: 1 << 31 | position << 24 | row << 16 | the four loop counters; 0 = an empty slot. */
static uint32_t seen[SEEN_SLOTS];
static uint32_t seen_count;

static void seen_clear(void)
{
    uint32_t i;
    for (i = 0; i < SEEN_SLOTS; i++) seen[i] = 0;
    seen_count = 0;
}

/* Adds the state; returns 1 when it was there already (or the set is full). */
static int seen_add(uint32_t where)
{
    uint32_t i = (where * 0x9E3779B1u) >> (32 - SEEN_BITS);
    while (seen[i]) {
        if (seen[i] == where) return 1;
        i = (i + 1) & (SEEN_SLOTS - 1);
    }
    if (seen_count >= SEEN_FULL) return 1;
    seen[i] = where;
    seen_count++;
    return 0;
}

static void begin_at(uint8_t pos);
static void find_subsongs(void);
static uint8_t sub_first[128];   /* the first position of each song */
static uint8_t sub_count;
static uint8_t pos_owner[128];   /* the first song that plays each position, 0xFF = none */
static uint8_t song_now;         /* the song being scanned or played */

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

/* While the song's order is scanned for its subsongs the replay runs without sound: the row
 * logic is the one that plays, only the writes to the machine are left out. */
static uint8_t scanning;
static uint32_t scan_clock;   /* the E-clocks (709379 Hz) of the ticks a scan played */

static void hw_dmacon(uint16_t v) { if (!scanning) pt_hw_dmacon(v); }
static void hw_location(int c, const int8_t *d) { if (!scanning) pt_hw_location(c, d); }
static void hw_length(int c, uint16_t w) { if (!scanning) pt_hw_length(c, w); }
static void hw_period(int c, uint16_t p) { if (!scanning) pt_hw_period(c, p); }
static void hw_volume(int c, uint16_t v) { if (!scanning) pt_hw_volume(c, v); }
static void hw_filter(int on) { if (!scanning) pt_hw_filter(on); }
static void hw_tempo(uint16_t bpm) { if (!scanning) pt_hw_tempo(bpm); }

static void set_period(int c, uint16_t p)
{
    pt.out_period[c] = p;
    hw_period(c, p);
}

static void set_volume(int c, int v)
{
    pt.out_volume[c] = (uint16_t)v;
    hw_volume(c, (uint16_t)v);
}

/* ---- identification ---- */

/* Header offsets of the layouts other than the 31-instrument one. */
enum {
    ST_SONGLEN = 470, ST_TEMPO = 471, ST_ORDERS = 472, ST_PATTERNS = 600,
    UST_MAX_SAMPLE = 9999,          /* bytes: the longest sample Ultimate Soundtracker loads */
    UST_DEFAULT_TEMPO = 120,        /* the tempo byte of files that keep the 50 Hz default */
    UST_MAX_TEMPO = 220,
    SFX_DELAY_DEFAULT = 14565
};


/* Bytes of sample data that the 15 sample headers of a Soundtracker file announce. */
static uint32_t st15_sample_bytes(const uint8_t *m)
{
    uint32_t i, total = 0;
    for (i = 0; i < 15; i++) total += 2u * bytes_be16(m + 20 + 30 * i + 22);
    return total;
}

static uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

/* Number of patterns stored in a 15-instrument file, 0 when the song names a pattern that is
 * not there. Old trackers saved every pattern up to the highest number of the whole order
 * table, but files edited or ripped later often hold only those of the song's own positions
 * and leave stale numbers behind it: whichever count accounts for the file's size is taken. */
static uint32_t st15_pattern_count(const uint8_t *m, uint32_t len)
{
    uint32_t i, all = 0, used = 0, want = st15_sample_bytes(m);
    uint8_t songlen = m[ST_SONGLEN];
    for (i = 0; i < 128; i++) {
        uint8_t o = m[ST_ORDERS + i];
        if (o > all) all = o;
        if (i < songlen && o > used) used = o;
    }
    all++;
    used++;
    if (ST_PATTERNS + used * 1024 > len) return 0;
    if (all != used && ST_PATTERNS + all * 1024 <= len &&
        distance(len, ST_PATTERNS + all * 1024 + want) <= distance(len, ST_PATTERNS + used * 1024 + want))
        return all;
    return used;
}

/* Plausibility of a 15-instrument file. Sample names may hold any bytes (rippers cleared
 * them or left garbage), so the numbers decide: volumes, lengths, a song that names only
 * patterns 0..63, and a size that holds those patterns and most of the sample data (files cut
 * a little short or padded at the end are common). */
static int st15_plausible(const uint8_t *m, uint32_t len)
{
    uint32_t i, npat, want, need;
    if (len < ST_PATTERNS + 1024) return 0;
    if (m[ST_SONGLEN] == 0 || m[ST_SONGLEN] > 128) return 0;
    for (i = 0; i < m[ST_SONGLEN]; i++)
        if (m[ST_ORDERS + i] > 63) return 0;
    for (i = 0; i < 15; i++) {
        const uint8_t *h = m + 20 + 30 * i;
        if (h[24] > 15 || h[25] > 64) return 0;
        if (bytes_be16(h + 22) > 32768 || bytes_be16(h + 28) > 32768) return 0;
    }
    npat = st15_pattern_count(m, len);
    if (!npat) return 0;
    want = st15_sample_bytes(m);
    need = ST_PATTERNS + npat * 1024;
    if (len < need + want - want / 4) return 0;
    /* a file much longer than its contents is something else */
    if (len > need + want + 65536) return 0;
    return 1;
}

/* Ultimate Soundtracker or a later Soundtracker? Ultimate Soundtracker loads samples of up to
 * 9999 bytes and knows two effects only, 1xy (arpeggio) and 2xy (pitch bend), whose
 * parameters are usually large; the later ones use 1xx and 2xx as slides by small steps, add
 * 0xy, Cxx, Dxx, Exx and Fxx, and ask for disk names ("st-01:") in sample names. A file with
 * no effects and no disk names is taken as Ultimate Soundtracker. */
static int st15_is_ultimate(const uint8_t *m, uint32_t len)
{
    uint32_t i, n, npat = st15_pattern_count(m, len);
    int big_bend = 0, small_bend = 0;
    for (i = 0; i < 15; i++)
        if (2u * bytes_be16(m + 20 + 30 * i + 22) > UST_MAX_SAMPLE) return 0;
    for (n = 0; n < npat * 256; n++) {
        const uint8_t *e = m + ST_PATTERNS + 4 * n;
        uint8_t cmd = e[2] & 15, par = e[3];
        if (cmd >= 3 || (cmd == 0 && par)) return 0;
        if (cmd && par > 0x1F) big_bend = 1;
        else if (cmd && par) small_bend = 1;
    }
    if (big_bend) return 1;
    if (small_bend) return 0;
    for (i = 0; i < 15; i++) {
        const uint8_t *h = m + 20 + 30 * i;
        if ((h[0] | 0x20) == 's' && (h[1] | 0x20) == 't' && h[2] == '-' && h[5] == ':') return 0;
    }
    return 1;
}

/* SoundFX: a table of sample sizes (15 or 31 longs), then "SONG" or "SO31", the CIA timer
 * value, 14 spare bytes, the sample headers, song length, a spare byte, 128 orders and the
 * patterns (SoundFX 2.0 keeps 4 more bytes before them). */
static uint32_t sfx_song(int n) { return 4u * n + 20 + 30u * n; }
static uint32_t sfx_patterns(int n) { return sfx_song(n) + 130 + (n == 31 ? 4 : 0); }

/* Returns the number of instruments of a SoundFX file, or 0 when the file is not one. */
static int sfx_instruments(const uint8_t *m, uint32_t len)
{
    int n;
    uint32_t i, hdr, song, pats, maxpat = 0, total = 0;
    if (len >= 64 && tag_is(m + 60, "SONG")) n = 15;
    else if (len >= 128 && tag_is(m + 124, "SO31")) n = 31;
    else return 0;
    hdr = 4u * n + 20;
    song = sfx_song(n);
    pats = sfx_patterns(n);
    if (len < pats + 1024) return 0;
    if (m[song] == 0 || m[song] > 128) return 0;
    for (i = 0; i < 128; i++) {
        if (m[song + 2 + i] > 127) return 0;
        if (m[song + 2 + i] > maxpat) maxpat = m[song + 2 + i];
    }
    for (i = 0; i < (uint32_t)n; i++) {
        uint32_t size = bytes_be32(m + 4 * i);
        if (size > 131072 || m[hdr + 30 * i + 25] > 64) return 0;
        total += size;
    }
    if (pats + (maxpat + 1) * 1024 > len) return 0;
    if (len > pats + (maxpat + 1) * 1024 + total + 65536) return 0;
    return n;
}

/* A 31-instrument file must hold every pattern its order table names. */
static int patterns_fit(const uint8_t *m, uint32_t len)
{
    uint32_t i, maxpat = 0;
    for (i = 0; i < 128; i++)
        if (m[952 + i] > maxpat) maxpat = m[952 + i];
    return 1084 + (maxpat + 1) * 1024 <= len;
}

/* Formats of their own that a 15-instrument check must not take for one. */
static int other_format(const uint8_t *m, uint32_t len)
{
    static const char xm[] = "Extended Module:";
    uint32_t i;
    for (i = 0; i < 16 && m[i] == (uint8_t)xm[i]; i++) {}
    if (i == 16) return 1;
    if (len >= 48 && tag_is(m + 44, "SCRM")) return 1;
    return tag_is(m, "IMPM") || tag_is(m, "MMD0") || tag_is(m, "MMD1") || tag_is(m, "MMD2") ||
           tag_is(m, "MMD3") || tag_is(m, "OKTA") || tag_is(m, "MTM\x10") || tag_is(m, "RIFF");
}

int pt_identify(const uint8_t *m, uint32_t len, const char *type)
{
    const uint8_t *tag = len >= 1084 ? m + 1080 : 0;
    if (tag) {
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
    }
    /* after the tags: a sample name of a tagged module may hold "SONG" where SoundFX has it */
    if (sfx_instruments(m, len)) return PT_VARIANT_SFX;
    /* some other 31-instrument tag: more channels or a format of its own */
    if (tag && (tag[0] >= 32 && tag[0] < 127) && (tag[1] >= 32 && tag[1] < 127) &&
        (tag[2] >= 32 && tag[2] < 127) && (tag[3] >= 32 && tag[3] < 127) && !st15_plausible(m, len))
        return -1;
    if (len < ST_PATTERNS || other_format(m, len) || !st15_plausible(m, len)) return -1;
    if (str_is(type, "type:ust") || st15_is_ultimate(m, len)) return PT_VARIANT_UST;
    return PT_VARIANT_ST15;
}

/* Points a sample at its data and fits the header's loop into the words that are there. */
static void set_sample_data(pt_sample *s, const int8_t *start, uint32_t words)
{
    if (words > 0xFFFF) words = 0xFFFF;
    s->start = start;
    s->length = (uint16_t)words;
    s->repstart = s->head_repstart;
    s->replen = s->head_replen;
    if (s->replen <= 1 || words == 0) {
        s->repstart = 0;
        s->replen = 1;
    } else {
        if (s->repstart >= words) { s->repstart = 0; s->replen = 1; }
        else if ((uint32_t)s->repstart + s->replen > words)
            s->replen = (uint16_t)(words - s->repstart);
        if (s->replen < 2) { s->repstart = 0; s->replen = 1; }
    }
}

uint32_t pt_cut_sample_size(void)
{
    if (!pt.cut_sample) return 0;
    return 2u * pt.cut_words;
}

void pt_pad_cut_sample(int8_t *copy)
{
    pt_sample *s = &pt.samples[pt.cut_sample];
    uint32_t i, have = 2u * s->length;
    if (!pt.cut_sample) return;
    for (i = 0; i < have; i++) copy[i] = s->start[i];
    set_sample_data(s, copy, pt.cut_words);
}

/* Where the sample headers, the song length (followed by the restart byte and the orders) and
 * the patterns of each layout are. */
static void layout(const uint8_t *m, uint32_t len, int variant, uint32_t *headers, uint32_t *song,
                   uint32_t *patterns, uint32_t *npat)
{
    uint32_t i, maxpat = 0;
    if (variant == PT_VARIANT_SFX) {
        pt.instruments = sfx_instruments(m, len);
        *headers = 4u * pt.instruments + 20;
        *song = sfx_song(pt.instruments);
        *patterns = sfx_patterns(pt.instruments);
    } else if (variant == PT_VARIANT_ST15 || variant == PT_VARIANT_UST) {
        pt.instruments = 15;
        *headers = 20;
        *song = ST_SONGLEN;
        *patterns = ST_PATTERNS;
        *npat = st15_pattern_count(m, len);
        return;
    } else {
        pt.instruments = 31;
        *headers = 20;
        *song = 950;
        *patterns = 1084;
    }
    for (i = 0; i < 128; i++)
        if (m[*song + 2 + i] > maxpat) maxpat = m[*song + 2 + i];
    *npat = maxpat + 1;
}

int pt_init(const uint8_t *m, uint32_t len, int variant)
{
    uint32_t i, hdr, song, pats, npat = 0, pos, cuts = 0;
    uint8_t *z = (uint8_t *)&pt;
    for (i = 0; i < sizeof pt; i++) z[i] = 0;
    if (variant < 0) return 1;
    if (variant == PT_VARIANT_SFX && !sfx_instruments(m, len)) return 1;
    if ((variant == PT_VARIANT_ST15 || variant == PT_VARIANT_UST) && len < ST_PATTERNS) return 1;
    if (len < 1084 && variant != PT_VARIANT_SFX && variant != PT_VARIANT_ST15 && variant != PT_VARIANT_UST)
        return 1;
    pt.mod = m;
    pt.modlen = len;
    pt.variant = variant;
    layout(m, len, variant, &hdr, &song, &pats, &npat);
    pt.songlen = m[song];
    pt.restart = m[song + 1];
    pt.orders = m + song + 2;
    if (pt.songlen == 0) pt.songlen = 1;
    if (pt.songlen > 128) pt.songlen = 128;
    if (variant != PT_VARIANT_NT || pt.restart >= pt.songlen) pt.restart = 0;
    pt.patterns = m + pats;
    pos = pats + npat * 1024;
    if (npat == 0 || pos > len) return 1;
    for (i = 0; i < pt.songlen; i++)
        if (pt.orders[i] >= npat) return 1;

    /* Every tracker that wrote 15-instrument files counted repeat offsets in bytes (word
     * offsets came with the 31-instrument trackers), and so does SoundFX. Those that wrote 15
     * instruments also started a looped sample at its repeat offset and played the loop part
     * only. */
    pt.byte_repeat = variant == PT_VARIANT_ST24 || variant == PT_VARIANT_ST15 ||
                     variant == PT_VARIANT_UST || variant == PT_VARIANT_SFX;
    pt.loop_only = variant == PT_VARIANT_ST15 || variant == PT_VARIANT_UST;
    for (i = 1; i <= (uint32_t)pt.instruments; i++) {
        const uint8_t *h = m + hdr + 30 * (i - 1);
        pt_sample *s = &pt.samples[i];
        uint32_t bytes = variant == PT_VARIANT_SFX ? bytes_be32(m + 4 * (i - 1)) : 2u * bytes_be16(h + 22);
        uint32_t avail = pos < len ? len - pos : 0;
        s->finetune = pt.instruments == 31 && variant != PT_VARIANT_SFX ? h[24] & 15 : 0;
        s->volume = h[25] > 64 ? 64 : h[25];
        s->head_repstart = bytes_be16(h + 26);
        s->head_replen = bytes_be16(h + 28);
        if (pt.byte_repeat) s->head_repstart = (uint16_t)(s->head_repstart / 2);
        if (bytes > avail && bytes >= 4) {
            /* the file ends inside this sample: it can be given its full length later, when it
             * is the only one that lacks data */
            cuts++;
            pt.cut_sample = cuts == 1 ? (uint8_t)i : 0;
            pt.cut_words = bytes / 2;
        }
        set_sample_data(s, (const int8_t *)(m + pos), (bytes < avail ? bytes : avail) / 2);
        pos += bytes;
    }
    pt.timer = 0;
    /* The byte after the song length is the tempo that Ultimate Soundtracker 1.8 and later
     * (and Soundtracker IX) set, 0 to 220: a CIA timer of (240 - tempo) * 122. The earlier
     * versions ran from the vertical blank at 50 Hz and always wrote the default, 120, which
     * was meant to be those 50 Hz; so 120 and 0 keep the vertical blank's rate. */
    if ((variant == PT_VARIANT_UST || variant == PT_VARIANT_ST15) && m[ST_TEMPO] != 0 &&
        m[ST_TEMPO] != UST_DEFAULT_TEMPO && m[ST_TEMPO] <= UST_MAX_TEMPO)
        pt.timer = (uint16_t)((240u - m[ST_TEMPO]) * 122u);
    if (variant == PT_VARIANT_SFX) {
        pt.timer = bytes_be16(m + 4u * pt.instruments + 4);
        if (pt.timer == 0) pt.timer = SFX_DELAY_DEFAULT;
    }
    for (i = 0; i < 4; i++) {
        pt.ch[i].dmabit = (uint16_t)(1u << i);
        pt.ch[i].start = pt_silence;
        pt.ch[i].loopstart = pt_silence;
        pt.ch[i].length = 1;
        pt.ch[i].replen = 1;
    }
    begin_at(0);
    find_subsongs();
    return 0;
}

void pt_start(int subsong)
{
    int c;
    song_now = (uint8_t)(subsong > 0 && subsong < sub_count ? subsong : 0);
    begin_at(sub_first[song_now]);
    ptam_reset();
    pt_hw_dmacon(0x000F);
    for (c = 0; c < 4; c++) {
        set_volume(c, 0);
        pt_hw_location(c, pt_silence);
        pt_hw_length(c, 1);
    }
    if (pt.timer) {
        pt.bpm = (uint16_t)(1773447u / pt.timer);
        pt_hw_timer(pt.timer);
    } else {
        pt.bpm = 125;
        pt_hw_tempo(125);
    }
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

/* The names live in the data section: read-only data would lie in the code section, which the
 * 68000 instruction check disassembles. */
#define NAME_DATA __attribute__((section(".data")))
static char name_st15[] NAME_DATA = "Soundtracker (15-instrument)";
static char name_st24[] NAME_DATA = "DOC Soundtracker 2.4 (byte-offset srep)";
static char name_nt[] NAME_DATA = "NoiseTracker";
static char name_flt4[] NAME_DATA = "Startrekker 4ch (FLT4)";
static char name_ust[] NAME_DATA = "Ultimate Soundtracker";
static char name_sfx1[] NAME_DATA = "SoundFX 1.0";
static char name_sfx2[] NAME_DATA = "SoundFX 2.0";
static char name_pt31[] NAME_DATA = "ProTracker (31-instrument ";

const char *pt_format_name(void)
{
    static char name[40];
    uint32_t i, n = 0;
    switch (pt.variant) {
    case PT_VARIANT_ST15: return name_st15;
    case PT_VARIANT_ST24: return name_st24;
    case PT_VARIANT_NT: return name_nt;
    case PT_VARIANT_FLT4: return name_flt4;
    case PT_VARIANT_UST: return name_ust;
    case PT_VARIANT_SFX: return pt.instruments == 15 ? name_sfx1 : name_sfx2;
    default: break;
    }
    /* ProTracker and its tags: M.K., M!K!, 4CHN */
    for (i = 0; name_pt31[i]; i++) name[n++] = name_pt31[i];
    for (i = 0; i < 4; i++) {
        uint8_t c = pt.mod[1080 + i];
        name[n++] = c >= 32 && c < 127 ? (char)c : '?';
    }
    name[n++] = ')';
    name[n] = 0;
    return name;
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
    hw_dmacon(ch->dmabit);
    if (!scanning) ptam_trigger(c);
    hw_location(c, ch->start);
    hw_length(c, ch->length);
    hw_dmacon((uint16_t)(0x8000 | ch->dmabit));
    hw_location(c, ch->loopstart);
    hw_length(c, ch->replen);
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
    if (v >= 32 && !pt.vblank && pt.variant != PT_VARIANT_NT && pt.variant != PT_VARIANT_ST15) {
        pt.bpm = v;
        hw_tempo(v);
        return;
    }
    if (v >= 32 && !pt.vblank) return;   /* no tempo command in these trackers */
    pt.counter = 0;
    pt.speed = v;
}

static void e_commands(int c)
{
    pt_chan *ch = &pt.ch[c];
    int x = ch->param & 15;
    switch (ch->param >> 4) {
    case 0x0: hw_filter(!(x & 1)); break;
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

/* Pitch bend 2xy of Ultimate Soundtracker and SoundFX: every tick between rows x is added to
 * the period (the pitch falls) and y taken from it (the pitch rises). */
static void pitch_bend(int c)
{
    pt_chan *ch = &pt.ch[c];
    int p = (int)ch->period + (ch->param >> 4) - (ch->param & 15);
    if (p < 113) p = 113;
    if (p > 856) p = 856;
    ch->period = (uint16_t)p;
    set_period(c, ch->period);
}

/* SoundFX 7xx and 8xx: the period steps by one every tick towards the row's period plus (7)
 * or minus (8) xx, set up by sfx_row_effects. */
static void sfx_step(int c)
{
    pt_chan *ch = &pt.ch[c];
    if (ch->wantperiod && ch->period < ch->wantperiod) ch->period++;
    else if (ch->wantperiod && ch->period > ch->wantperiod) ch->period--;
    if (ch->period == ch->wantperiod) ch->wantperiod = 0;
    set_period(c, ch->period);
}

/* Ultimate Soundtracker knows 1xy and 2xy only; SoundFX adds the row commands 3 to 6 and the
 * steps 7 and 8. */
static void old_tick_effects(int c)
{
    pt_chan *ch = &pt.ch[c];
    if (ch->cmd == 0x1) arpeggio(c);
    else if (ch->cmd == 0x2) pitch_bend(c);
    else if (pt.variant == PT_VARIANT_SFX && (ch->cmd == 0x7 || ch->cmd == 0x8)) sfx_step(c);
    else per_nop(c);
}

static void sfx_row_effects(int c)
{
    pt_chan *ch = &pt.ch[c];
    int v = ch->volume;
    switch (ch->cmd) {
    case 0x3: hw_filter(1); break;
    case 0x4: hw_filter(0); break;
    case 0x5:
    case 0x6:
        v += ch->cmd == 0x5 ? ch->param : -(int)ch->param;
        if (v > 64) v = 64;
        if (v < 0) v = 0;
        ch->volume = (int8_t)v;
        set_volume(c, v);
        break;
    case 0x7:
    case 0x8: {
        int t = (int)ch->period + (ch->cmd == 0x7 ? ch->param : -(int)ch->param);
        if (t < 113) t = 113;
        if (t > 856) t = 856;
        ch->wantperiod = (uint16_t)t;
        break;
    }
    default: break;
    }
    per_nop(c);
}

/* Effects of the ticks between rows (and of every tick of a delayed row). */
static void check_efx(int c)
{
    pt_chan *ch = &pt.ch[c];
    if (pt.variant == PT_VARIANT_UST || pt.variant == PT_VARIANT_SFX) { old_tick_effects(c); return; }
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
    if (pt.variant == PT_VARIANT_SFX) { sfx_row_effects(c); return; }
    if (pt.variant == PT_VARIANT_UST) { per_nop(c); return; }
    switch (ch->cmd) {
    case 0x9: sample_offset(c); break;
    case 0xB:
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
        if (pt.loop_only) {
            ch->start = ch->loopstart;
            ch->length = smp->replen;
        } else if (smp->repstart) {
            ch->length = (uint16_t)(smp->repstart + smp->replen);
        }
        ch->replen = smp->replen;
    } else {
        ch->loopstart = pt_silence;
        ch->replen = 1;
    }
    {
        /* an AM sound of the companion plays its wave in a loop */
        uint16_t words;
        const int8_t *wave = ptam_wave(s, &words);
        if (wave) {
            ch->start = ch->loopstart = wave;
            ch->length = ch->replen = words;
        }
        if (!scanning) ptam_select(c, s);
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
    if (pt.variant == PT_VARIANT_SFX && n[0] == 0xFF) {
        /* SoundFX marks: FFFE stops the voice, the others carry no note */
        ch->note = 0;
        if (n[1] == 0xFE) {
            hw_dmacon(ch->dmabit);
            ch->volume = 0;
            set_volume(c, 0);
        }
        check_more_efx(c);
        return;
    }
    s = (n[0] & 0xF0) | (n[2] >> 4);
    if (s > 0 && s <= pt.instruments) load_sample(c, s);

    if (!note_period(ch)) { check_more_efx(c); return; }
    if (pt.variant == PT_VARIANT_UST || pt.variant == PT_VARIANT_SFX) {
        /* no finetune, no tone portamento, no sample offset, no note delay */
    } else if (ch->cmd == 0xE && (ch->param >> 4) == 0x5) {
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
    if (ch->cmd == 0xE && (ch->param >> 4) == 0xD && pt.variant != PT_VARIANT_UST &&
        pt.variant != PT_VARIANT_SFX) {
        check_more_efx(c);
        return;
    }
    hw_dmacon(ch->dmabit);
    if (!(ch->wavecontrol & 0x04)) ch->vibpos = 0;
    if (!(ch->wavecontrol & 0x40)) ch->trempos = 0;
    if (!scanning) ptam_trigger(c);
    hw_location(c, ch->start);
    hw_length(c, ch->length);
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
    if (pt.songpos >= pt.songlen) pt.songpos = pt.restart;
}

static void get_new_note(void)
{
    const uint8_t *row = pt.patterns + (uint32_t)pt.orders[pt.songpos] * 1024 + pt.patternpos;
    int c;
    pt.dmacontemp = 0;
    for (c = 0; c < 4; c++) play_voice(c, row + 4 * c);
    /* start the triggered channels, then queue every channel's loop part */
    hw_dmacon((uint16_t)(0x8000 | pt.dmacontemp));
    for (c = 0; c < 4; c++) {
        hw_location(c, pt.ch[c].loopstart);
        hw_length(c, pt.ch[c].replen);
    }
}

/* The row at pos and row has just been read and its commands applied. */
static void row_played(uint8_t pos, uint8_t row)
{
    uint32_t where = 0x80000000u | (uint32_t)pos << 24 | (uint32_t)row << 16;
    int c;
    for (c = 0; c < 4; c++) where |= (uint32_t)(pt.ch[c].loopcount & 15) << (4 * c);
    if (scanning && pos_owner[pos] == 0xFF) pos_owner[pos] = song_now;
    /* a later song ends where it runs into one played before it */
    if (!seen_add(where) && pos_owner[pos] >= song_now) return;
    if (scanning) {
        pt.end_found = 1;
        return;
    }
    /* this row starts the next pass of the song */
    pt_hw_song_end();
    seen_clear();
    seen_add(where);
}

/* The flow of a song started at position pos: row 0, speed 6, the start tempo, no loops. */
static void begin_at(uint8_t pos)
{
    int c;
    pt.songpos = pos;
    pt.patternpos = 0;
    pt.speed = 6;
    pt.counter = 5;   /* the first tick reads row 0 */
    pt.bpm = pt.timer ? (uint16_t)(1773447u / pt.timer) : 125;
    pt.pbreakpos = pt.posjumpflag = pt.pbreakflag = 0;
    pt.pattdeltime = pt.pattdeltime2 = 0;
    pt.lowmask = 0xFF;
    for (c = 0; c < 4; c++) pt.ch[c].looprow = pt.ch[c].loopcount = 0;
    seen_clear();
}

/* Plays the song from pos without sound until its end, marking the positions it plays as
 * song_now's where no earlier song played them; the replay's state is as it was before.
 * Returns the rows it read. */
static uint32_t scan_from(uint8_t pos)
{
    static uint8_t saved[sizeof pt];
    uint8_t *p = (uint8_t *)&pt;
    uint32_t i, rows = 0;
    for (i = 0; i < sizeof pt; i++) saved[i] = p[i];
    scanning = 1;
    scan_clock = 0;
    begin_at(pos);
    pt.end_found = 0;
    /* the set of states fills up at the latest after SEEN_FULL rows; pattern delays count */
    while (!pt.end_found && rows < 4u * SEEN_SLOTS) {
        if (pt.counter + 1 >= pt.speed) rows++;
        pt_tick();
    }
    scanning = 0;
    for (i = 0; i < sizeof pt; i++) p[i] = saved[i];
    return rows;
}

/* Positions the main song never plays start songs of their own, in the order of the table:
 * each plays from its first position until it repeats itself, and the next starts at the
 * first position no earlier song has played. */
enum { SCAN_ROWS_MAX = 60000 };   /* rows read by all scans together, within one routine call */

static void find_subsongs(void)
{
    uint32_t i, rows;
    for (i = 0; i < 128; i++) pos_owner[i] = 0xFF;
    song_now = 0;
    rows = scan_from(0);
    /* A ProTracker module whose tempo commands would make it play for more than ten minutes
     * (klisje_paa_klisje.mod: F20 and F30 once each, 29 minutes) is taken as made for the
     * 50 Hz clock, where those are speeds, when that plays shorter: both references play it
     * so (10:37), and both play TempoChange.mod, 2.8 s with its tempo commands and 1.2 s
     * without, with them. */
    if (pt.variant == PT_VARIANT_PT && scan_clock > 600u * 709379u) {
        uint32_t cia = scan_clock;
        for (i = 0; i < 128; i++) pos_owner[i] = 0xFF;
        pt.vblank = 1;
        rows += scan_from(0);
        if (scan_clock >= cia) {
            pt.vblank = 0;
            for (i = 0; i < 128; i++) pos_owner[i] = 0xFF;
            rows += scan_from(0);
        }
    }
    sub_first[0] = 0;
    sub_count = 1;
    for (i = 1; i < pt.songlen && rows < SCAN_ROWS_MAX; i++) {
        if (pos_owner[i] != 0xFF) continue;
        song_now = sub_count;
        sub_first[sub_count++] = (uint8_t)i;
        rows += scan_from((uint8_t)i);
    }
    song_now = 0;
}

int pt_subsongs(void) { return sub_count ? sub_count : 1; }

/* The AM sounds take over the period and volume the replay gave their channels this tick. */
static void am_output(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        uint16_t p, v;
        if (ptam_tick(c, pt.out_period[c], pt.out_volume[c], &p, &v)) {
            hw_period(c, p);
            hw_volume(c, v);
        }
    }
}

void pt_tick(void)
{
    int c;
    if (!pt.mod) return;
    pt.counter++;
    if (scanning && scan_clock < 0xF0000000u)
        scan_clock += pt.timer ? pt.timer : 1773447u / (pt.bpm < 32 ? 32 : pt.bpm);
    if (pt.counter < pt.speed) {
        /* between rows only the sound changes: a scan has nothing to do there */
        if (scanning) return;
        for (c = 0; c < 4; c++) check_efx(c);
        if (pt.posjumpflag) next_position();
        am_output();
        return;
    }
    pt.counter = 0;
    if (pt.pattdeltime2 == 0) {
        uint8_t pos = pt.songpos, row = (uint8_t)(pt.patternpos >> 4);
        get_new_note();
        row_played(pos, row);
    } else {
        for (c = 0; c < 4; c++) check_efx(c);
    }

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
    if (!scanning) am_output();
}
