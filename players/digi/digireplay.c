/* DigiBooster 1.x replay core (the interface: digireplay.h).
 *
 * The file: a header of 1572 bytes ("DIGI Booster module", the version text and byte, the
 * channel count, whether the patterns are packed, the pattern and position counts less one,
 * 128 positions, then for 31 samples their lengths, loop starts and loop lengths in bytes,
 * volumes, finetunes, the song's name and the samples' names), the patterns, then the sample
 * data in sample order. A packed pattern is a word (the bytes that follow), 64 bytes of
 * channel masks (one a row, the highest bit the first channel) and the cells of the channels
 * whose bit is set, row by row; an unpacked one is 64 rows of every channel's cell. A cell is
 * ProTracker's: sample number in the top nibbles, the period, the effect and its parameter.
 *
 * The effects are ProTracker's, on every channel. Chosen where the description is silent:
 * - Fxx below 32 sets the speed (ticks a row), from 32 on the tempo in beats a minute.
 * - A finetune moves a note's period by 1/8 of a semitone a step (-8..7).
 * - E3x plays the row's note backwards, from the sample's end to its start: E30 then stops,
 *   E31 goes on with the sample's loop forwards (none: silence), as openmpt123 plays them
 *   (xmp plays them forwards). It needs the samples reversed in a work area
 *   (digi_backward_size); without one the note plays forwards.
 * - 8xx (robot) is not played: the description gives no more than its name and neither
 *   reference changes the sound for it. E40 stops the channel's sample; E8x adds x * 65535 bytes to the next sample offset.
 * - The song ends when its positions run out (it starts over) or a jump goes to a position
 *   already played. */
#include "byteorder.h"
#include "digireplay.h"
#include "periods.h"
#include "rowclock.h"
#include "soundparts.h"
#include "vibsine.h"

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

#define HEADER 1572
#define ROWS 64

/* 65536 * 2^(-finetune / 96) for the finetune nibble 0..15 (8..15: -8..-1). */
static const uint32_t finetune_scale[16] = {65536, 65065, 64596, 64132, 63670, 63212, 62757, 62306,
                                            69433, 68933, 68438, 67945, 67456, 66971, 66489, 66011};

typedef struct {
    const int8_t *data;
    uint32_t len, loop_start, loop_len;
    uint8_t volume, finetune;
    uint32_t first;          /* the bytes of the samples before this one */
} sample_t;

typedef struct {
    const sample_t *smp;
    uint16_t period;         /* the note's period, moved by the slides */
    uint16_t out_period;     /* what plays this tick */
    uint16_t target;         /* of the tone portamento */
    uint8_t note;            /* 0..35: the note the period came from (arpeggio) */
    int8_t volume, out_volume;
    uint8_t effect, param;
    uint8_t porta_speed, vib_speed, vib_depth, vib_pos, trem_speed, trem_depth, trem_pos;
    uint8_t loop_row, loop_count;
    uint32_t offset_hi;      /* E8x: added to the next sample offset */
    uint8_t delay_pending;   /* EDx: the row's note waits */
    uint16_t delay_period;
    uint8_t delay_sample;
} voice_t;

static struct {
    uint8_t kind;                    /* DIGI_KIND_* */
    uint8_t channels, packed;
    uint8_t halves;                  /* FLT8: a pattern is two patterns of four channels */
    uint8_t patterns, positions;
    const uint8_t *order;
    const uint8_t *pattern[256];
    sample_t smp[31];
    char version[5];
    char tag[5];                     /* the tag of a multichannel MOD */
    char title[33];
    char format[40];
    const int8_t *backward;  /* the samples reversed, each where its first byte counts from */
} mod;

static struct {
    uint8_t position, row;
    row_clock clock;
    uint16_t bpm;
    row_jump jump;
    uint8_t looping;                 /* the jump of this row is a pattern loop's */
    uint8_t visited[128];
    voice_t v[DIGI_MAX_VOICES];
} st;


static int bits(uint8_t m)
{
    static const uint8_t nibble[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    return nibble[m & 15] + nibble[m >> 4];
}

static int parse_digi(const uint8_t *m, uint32_t length)
{
    static const char id[] = "DIGI Booster module";
    uint32_t pos = HEADER, total = 0;
    int i;
    if (!m || length < HEADER) return -1;
    for (i = 0; i < 20; i++)
        if (m[i] != (uint8_t)id[i]) return -1;
    mod.channels = m[25];
    if (mod.channels < 1 || mod.channels > 8) return -1;
    mod.packed = m[26] != 0;
    mod.patterns = (uint8_t)(m[46] + 1 > 255 ? 255 : m[46] + 1);
    mod.positions = (uint8_t)(m[47] + 1 > 128 ? 128 : m[47] + 1);
    mod.order = m + 48;
    for (i = 0; i < mod.positions; i++)
        if (mod.order[i] >= mod.patterns) return -1;
    for (i = 0; i < 4; i++) mod.version[i] = (char)(m[20 + i] >= 32 && m[20 + i] < 127 ? m[20 + i] : '?');
    mod.version[4] = 0;
    for (i = 0; i < 32; i++) mod.title[i] = (char)(m[610 + i] >= 32 && m[610 + i] < 127 ? m[610 + i] : 0);
    mod.title[32] = 0;
    for (i = 0; i < mod.patterns; i++) {
        uint32_t size;
        if (mod.packed) {
            if (pos + 2 + ROWS > length) return -1;
            size = ((uint32_t)m[pos] << 8) | m[pos + 1];
            mod.pattern[i] = m + pos + 2;
            pos += 2;
            /* the cells the masks ask for must be there */
            {
                uint32_t need = ROWS;
                int r;
                for (r = 0; r < ROWS; r++) need += 4u * (uint32_t)bits(m[pos + r]);
                if (size < need || pos + size > length) return -1;
            }
        } else {
            size = (uint32_t)ROWS * mod.channels * 4u;
            if (pos + size > length) return -1;
            mod.pattern[i] = m + pos;
        }
        pos += size;
    }
    for (i = 0; i < 31; i++) {
        sample_t *s = &mod.smp[i];
        s->len = bytes_be32(m + 176 + 4 * i);
        s->loop_start = bytes_be32(m + 300 + 4 * i);
        s->loop_len = bytes_be32(m + 424 + 4 * i);
        s->volume = m[548 + i] > 64 ? 64 : m[548 + i];
        s->finetune = m[579 + i] & 15;
        /* a file cut short plays what it holds of its samples (total: the bytes before this
         * sample, held at what the file has) */
        if (s->len > length - pos - total) s->len = length - pos - total;
        s->data = (const int8_t *)(m + pos + total);
        s->first = total;
        total += s->len;
        if (s->loop_start >= s->len) s->loop_len = 0;
        else if (s->loop_len > s->len - s->loop_start) s->loop_len = s->len - s->loop_start;
        if (s->loop_len < 2) s->loop_len = 0;
    }
    return 0;
}


/* The eight-channel files of the ProTracker layout (31 samples, "M.K." or "FLT8" at 1080, 128
 * positions, patterns of 64 rows after the header, then the samples, lengths and loops in
 * words). Mod's Grave stores eight channels a row under "M.K.": its file is as long as
 * patterns of eight channels make it (a few bytes over allowed), and not as long as four
 * would. Startrekker's FLT8 stores each pattern as two of four channels, the first four
 * channels then the last, and counts its positions in those halves: position entries are
 * the first half's number. */
/* The tags of the PC-era multichannel trackers that kept ProTracker's layout, only wider: a
 * row holds every channel's four bytes one after the other. "xCHN" and "xxCH" count the
 * channels in digits (FastTracker, TakeTracker), "TDZx" in its last digit, and "CD81", "OKTA"
 * and "OCTA" mean eight. */
static int is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int digi_tag_channels(const uint8_t *t)
{
    int n = 0;
    if (is_digit(t[0]) && t[1] == 'C' && t[2] == 'H' && t[3] == 'N') n = t[0] - '0';
    else if (is_digit(t[0]) && is_digit(t[1]) && t[2] == 'C' && t[3] == 'H') n = (t[0] - '0') * 10 + t[1] - '0';
    else if (t[0] == 'T' && t[1] == 'D' && t[2] == 'Z' && is_digit(t[3])) n = t[3] - '0';
    else if ((t[0] == 'C' && t[1] == 'D' && t[2] == '8' && t[3] == '1') ||
             (t[0] == 'O' && (t[1] == 'K' || t[1] == 'C') && t[2] == 'T' && t[3] == 'A'))
        n = 8;
    return n == 4 || n < 1 || n > DIGI_MAX_VOICES ? 0 : n;
}

static int parse_mod8(const uint8_t *m, uint32_t length)
{
    uint32_t samples = 0, pat_bytes, size4, size8, pos;
    int i, patterns = 0, flt8, tagged;
    if (!m || length < 1084) return -1;
    flt8 = m[1080] == 'F' && m[1081] == 'L' && m[1082] == 'T' && m[1083] == '8';
    tagged = digi_tag_channels(m + 1080);
    if (!flt8 && !tagged && !(m[1080] == 'M' && m[1081] == '.' && m[1082] == 'K' && m[1083] == '.')) return -1;
    mod.positions = m[950];
    if (mod.positions < 1 || mod.positions > 128) return -1;
    mod.order = m + 952;
    for (i = 0; i < 128; i++) {
        int p = flt8 ? m[952 + i] / 2 : m[952 + i];
        if (p + 1 > patterns) patterns = p + 1;
    }
    for (i = 0; i < 31; i++) samples += 2u * bytes_be16(m + 42 + 30 * i);
    mod.channels = (uint8_t)(tagged ? tagged : 8);
    pat_bytes = (uint32_t)patterns * 256u * mod.channels;
    size8 = 1084u + pat_bytes + samples;
    size4 = 1084u + (uint32_t)patterns * (flt8 ? 2048u : 1024u) + samples;
    if (tagged || flt8) {
        /* the tag names the layout: the patterns must be there, the samples may be cut short */
        if (length < 1084u + pat_bytes) return -1;
    } else if (length < size8 || length > size8 + 1024u || length == size4) return -1;
    mod.kind = tagged ? DIGI_KIND_TAGGED : flt8 ? DIGI_KIND_FLT8 : DIGI_KIND_MODS_GRAVE;
    for (i = 0; i < 4; i++) mod.tag[i] = (char)m[1080 + i];
    mod.tag[4] = 0;
    mod.packed = 0;
    mod.halves = (uint8_t)flt8;
    mod.patterns = (uint8_t)(patterns > 255 ? 255 : patterns);
    for (i = 0; i < mod.patterns; i++) mod.pattern[i] = m + 1084 + (uint32_t)i * 256u * mod.channels;
    for (i = 0; i < 4; i++) mod.version[i] = 0;
    mod.version[4] = 0;
    for (i = 0; i < 20; i++) mod.title[i] = (char)(m[i] >= 32 && m[i] < 127 ? m[i] : 0);
    mod.title[20] = 0;
    pos = 1084u + pat_bytes;
    for (i = 0; i < 31; i++) {
        const uint8_t *h = m + 20 + 30 * i;
        sample_t *s = &mod.smp[i];
        uint32_t room = length > pos ? length - pos : 0;
        s->len = 2u * bytes_be16(h + 22);
        s->finetune = h[24] & 15;
        s->volume = h[25] > 64 ? 64 : h[25];
        s->loop_start = 2u * bytes_be16(h + 26);
        s->loop_len = 2u * bytes_be16(h + 28);
        if (s->len > room) s->len = room;
        s->data = (const int8_t *)(m + (pos < length ? pos : length));
        s->first = pos - (1084u + pat_bytes);
        pos += s->len;
        if (s->loop_start >= s->len) s->loop_len = 0;
        else if (s->loop_len > s->len - s->loop_start) s->loop_len = s->len - s->loop_start;
        if (s->loop_len <= 2) s->loop_len = 0;
    }
    return 0;
}

static void format_line(void)
{
    /* texts in the data section: the code section holds instructions only */
    static char digi[] = "DigiBooster ", grave[] = "Mod's Grave", flt8[] = "Startrekker FLT8";
    static char one[] = " channel)", more[] = " channels)";
    char *o = mod.format;
    const char *t = mod.kind == DIGI_KIND_DIGI ? digi : mod.kind == DIGI_KIND_FLT8 ? flt8 : mod.kind == DIGI_KIND_TAGGED ? mod.tag : grave;
    while (*t) *o++ = *t++;
    if (mod.kind == DIGI_KIND_DIGI)
        for (t = mod.version; *t; t++) *o++ = *t;
    *o++ = ' ';
    *o++ = '(';
    if (mod.channels >= 10) *o++ = (char)('0' + mod.channels / 10);
    *o++ = (char)('0' + mod.channels % 10);
    for (t = mod.channels == 1 ? one : more; *t; t++) *o++ = *t;
    *o = 0;
}

static int parse(const uint8_t *m, uint32_t length)
{
    mod.kind = DIGI_KIND_DIGI;
    mod.halves = 0;
    mod.backward = 0;
    if (parse_digi(m, length) && parse_mod8(m, length)) return -1;
    format_line();
    return 0;
}

int digi_identify(const uint8_t *m, uint32_t length) { return parse(m, length); }

const char *digi_format(void) { return mod.format; }

int digi_init(const uint8_t *m, uint32_t length) { return parse(m, length); }

int digi_channels(void) { return mod.channels; }
const char *digi_version(void) { return mod.version; }
const char *digi_title(void) { return mod.title; }

/* Where the cells of the current row of a packed pattern begin, found once a row. */
static uint32_t row_start(void)
{
    const uint8_t *p = mod.pattern[mod.order[st.position]];
    uint32_t off = 0;
    int r;
    if (!mod.packed || mod.halves) return 0;
    for (r = 0; r < st.row; r++) off += 4u * (uint32_t)bits(p[r]);
    return off;
}

/* The cell of channel c in the current row (its packed cells from off): 0 when empty. */
static uint32_t cell(int c, uint32_t off)
{
    const uint8_t *p = mod.pattern[mod.order[st.position]];
    if (mod.halves) {
        /* the first four channels in one pattern of four, the last four in the next */
        p = mod.pattern[0] + (uint32_t)mod.order[st.position] / 2u * 2048u + (c >= 4 ? 1024u : 0u);
        return bytes_be32(p + ((uint32_t)st.row * 4u + (uint32_t)(c & 3)) * 4u);
    }
    if (!mod.packed) return bytes_be32(p + ((uint32_t)st.row * mod.channels + (uint32_t)c) * 4u);
    if (!(p[st.row] & (0x80u >> c))) return 0;
    off += 4u * (uint32_t)bits((uint8_t)(p[st.row] & ~(0xFFu >> c)));
    return bytes_be32(p + ROWS + off);
}

/* The samples' bytes when some cell of the song asks for E3x, else 0. */
uint32_t digi_backward_size(void)
{
    uint32_t total = 0;
    int i, used = 0, pos, c;
    for (pos = 0; pos < mod.positions && !used; pos++) {
        st.position = (uint8_t)pos;
        for (st.row = 0; st.row < ROWS && !used; st.row++) {
            uint32_t start = row_start();
            for (c = 0; c < mod.channels; c++)
                if ((cell(c, start) & 0x0FF0) == 0x0E30) used = 1;
        }
    }
    st.position = st.row = 0;
    if (!used) return 0;
    for (i = 0; i < 31; i++) total += mod.smp[i].len;
    return total;
}

void digi_set_backward(int8_t *work)
{
    int i;
    uint32_t k;
    for (i = 0; i < 31 && work; i++) {
        const sample_t *s = &mod.smp[i];
        for (k = 0; k < s->len; k++) work[s->first + k] = s->data[s->len - 1 - k];
    }
    mod.backward = work;
}

static uint16_t tuned(const voice_t *v, int note)
{
    uint32_t ft = v->smp ? finetune_scale[v->smp->finetune] : 65536;
    if (note < 0) note = 0;
    if (note > 35) note = 35;
    return (uint16_t)(((uint32_t)note_periods[note] * ft + 32768) >> 16);
}

/* The note a period is nearest to (for arpeggios and tone portamento targets). */
static int note_of(uint16_t period)
{
    int n;
    for (n = 0; n < 35; n++)
        if (period >= note_periods[n] - (note_periods[n] - note_periods[n + 1]) / 2) return n;
    return 35;
}

void digi_start(void)
{
    uint8_t *b = (uint8_t *)&st;
    uint32_t k;
    int i;
    for (k = 0; k < sizeof st; k++) b[k] = 0;
    st.clock.speed = 6;
    st.bpm = 125;
    st.jump.position = st.jump.row = -1;
    st.visited[0] = 1;
    for (i = 0; i < mod.channels; i++) digi_hw_stop(i);
    digi_hw_tempo(125);
    digi_hw_filter(0);
    digi_hw_commit();
}

void digi_stop(void)
{
    int i;
    for (i = 0; i < mod.channels; i++) digi_hw_stop(i);
    digi_hw_commit();
}

static void trigger(int n, voice_t *v, uint32_t offset)
{
    const sample_t *s = v->smp;
    if (!s || !s->len) {
        digi_hw_stop(n);
        return;
    }
    offset += v->offset_hi;
    v->offset_hi = 0;
    if (offset >= s->len) {
        /* past the end: the loop, as ProTracker's offset does, or nothing */
        if (!s->loop_len) {
            digi_hw_stop(n);
            return;
        }
        offset = s->loop_start;
    }
    {
        sound_parts p = sound_parts_at(s->data, s->len, s->loop_start, s->loop_len, offset);
        digi_hw_play(n, p.first, p.first_len, p.loop, p.loop_len);
    }
    v->vib_pos = v->trem_pos = 0;
}

/* E3x: the sample from its end to its start, then (y = 1) its loop forwards. */
static void trigger_backward(int n, voice_t *v, int y)
{
    const sample_t *s = v->smp;
    if (!mod.backward || !s || !s->len) {
        trigger(n, v, 0);
        return;
    }
    if (y == 1 && s->loop_len) digi_hw_play(n, mod.backward + s->first, s->len, s->data + s->loop_start, s->loop_len);
    else digi_hw_play(n, mod.backward + s->first, s->len, 0, 0);
    v->vib_pos = v->trem_pos = 0;
}

static void set_volume(voice_t *v, int x) { v->volume = (int8_t)(x < 0 ? 0 : x > 64 ? 64 : x); }

static void volume_slide(voice_t *v, uint8_t p) { set_volume(v, v->volume + ((p >> 4) ? (p >> 4) : -(p & 15))); }

static void tone_porta(voice_t *v)
{
    if (!v->target || !v->period) return;
    if (v->period < v->target) {
        v->period = (uint16_t)(v->period + v->porta_speed > v->target ? v->target : v->period + v->porta_speed);
    } else if (v->period > v->target) {
        v->period = (uint16_t)(v->period - v->porta_speed < v->target ? v->target : v->period - v->porta_speed);
    }
}

static void slide_period(voice_t *v, int d)
{
    int p = v->period + d;
    v->period = (uint16_t)(p < 113 ? 113 : p > 856 ? 856 : p);
}

/* Reads the row and does what its first tick asks. */
static void read_row(void)
{
    int n;
    uint32_t start = row_start();
    for (n = 0; n < mod.channels; n++) {
        voice_t *v = &st.v[n];
        uint32_t c = cell(n, start);
        uint16_t period = (uint16_t)((c >> 16) & 0x0FFF);
        int sample = (int)(((c >> 24) & 0xF0) | ((c >> 12) & 0x0F));
        uint8_t e = (uint8_t)((c >> 8) & 15), p = (uint8_t)c, x = p >> 4, y = p & 15;
        v->effect = e;
        v->param = p;
        if (sample >= 1 && sample <= 31) {
            v->smp = &mod.smp[sample - 1];
            v->volume = (int8_t)v->smp->volume;
        }
        if (e == 14 && x == 13 && y) {  /* EDx: the note waits */
            v->delay_pending = y;
            v->delay_period = period;
            v->delay_sample = (uint8_t)sample;
            period = 0;
        }
        if (period) {
            int note = note_of(period);
            uint16_t want = tuned(v, note);
            if (e == 3 || e == 5) {
                v->target = want;
                if (e == 3 && p) v->porta_speed = p;
            } else {
                v->note = (uint8_t)note;
                v->period = want;
                v->target = 0;
                if (e == 14 && x == 3) trigger_backward(n, v, y);
                else trigger(n, v, e == 9 ? (uint32_t)p << 8 : 0);
            }
        } else if (e == 3 && p) {
            v->porta_speed = p;
        }
        switch (e) {
        case 4:
            if (x) v->vib_speed = x;
            if (y) v->vib_depth = y;
            break;
        case 7:
            if (x) v->trem_speed = x;
            if (y) v->trem_depth = y;
            break;
        case 11: row_jump_position(&st.jump, p); break;
        case 12: set_volume(v, p); break;
        case 13: row_jump_break(&st.jump, p, st.position + 1); break;
        case 14:
            switch (x) {
            case 0: digi_hw_filter(y != 0); break;
            case 1: slide_period(v, -y); break;
            case 2: slide_period(v, y); break;
            case 4:
                if (y == 0) digi_hw_stop(n);
                break;
            case 6:
                if (!y) {
                    v->loop_row = st.row;
                } else if (!v->loop_count) {
                    v->loop_count = y;
                    st.jump.row = v->loop_row;
                    st.jump.position = st.position;
                    st.looping = 1;
                } else if (--v->loop_count) {
                    st.jump.row = v->loop_row;
                    st.jump.position = st.position;
                    st.looping = 1;
                }
                break;
            case 8: v->offset_hi = (uint32_t)y * 65535u; break;
            case 10: set_volume(v, v->volume + y); break;
            case 11: set_volume(v, v->volume - y); break;
            case 12:
                if (!y) v->volume = 0;
                break;
            case 14:
                st.clock.pattern_delay = y;
                break;
            default: break;
            }
            break;
        case 15:
            if (p == 0) break;
            if (p < 32) st.clock.speed = p;
            else {
                st.bpm = p;
                digi_hw_tempo(p);
            }
            break;
        default: break;
        }
    }
}

/* What every tick after a row's first does, and what every tick plays. */
static void tick_effects(int first)
{
    int n;
    for (n = 0; n < mod.channels; n++) {
        voice_t *v = &st.v[n];
        uint8_t p = v->param, x = p >> 4, y = p & 15, e = v->effect;
        int vib = 0, trem = 0;
        if (!first) {
            switch (e) {
            case 1: slide_period(v, -p); break;
            case 2: slide_period(v, p); break;
            case 3: tone_porta(v); break;
            case 5:
                tone_porta(v);
                volume_slide(v, p);
                break;
            case 6: volume_slide(v, p); break;
            case 10: volume_slide(v, p); break;
            case 14:
                if (x == 9 && y && st.clock.tick % y == 0) trigger(n, v, 0);
                if (x == 12 && st.clock.tick == y) v->volume = 0;
                if (x == 13 && v->delay_pending && st.clock.tick == v->delay_pending) {
                    v->delay_pending = 0;
                    if (v->delay_sample >= 1 && v->delay_sample <= 31) {
                        v->smp = &mod.smp[v->delay_sample - 1];
                        v->volume = (int8_t)v->smp->volume;
                    }
                    if (v->delay_period) {
                        v->note = (uint8_t)note_of(v->delay_period);
                        v->period = tuned(v, v->note);
                        trigger(n, v, 0);
                    }
                }
                break;
            default: break;
            }
        }
        if (e == 4 || e == 6) {
            vib = vib_sine(v->vib_pos) * v->vib_depth / 128;
            if (!first) v->vib_pos = (uint8_t)((v->vib_pos + v->vib_speed) & 63);
        }
        if (e == 7) {
            trem = vib_sine(v->trem_pos) * v->trem_depth / 64;
            if (!first) v->trem_pos = (uint8_t)((v->trem_pos + v->trem_speed) & 63);
        }
        v->out_period = (uint16_t)(v->period + vib);
        if (e == 0 && p && v->period) {
            int k = st.clock.tick % 3;
            int note = note_of(v->period) + (k == 1 ? x : k == 2 ? y : 0);
            v->out_period = tuned(v, note);
        }
        {
            int vol = v->volume + trem;
            v->out_volume = (int8_t)(vol < 0 ? 0 : vol > 64 ? 64 : vol);
        }
        if (v->out_period) digi_hw_period(n, v->out_period);
        digi_hw_volume(n, (uint16_t)v->out_volume);
    }
}

static void next_row(void)
{
    int p = st.position;
    if (st.jump.position >= 0) {
        int row = st.jump.row >= 0 && st.jump.row < ROWS ? st.jump.row : 0;
        int back = st.jump.position <= st.position && !(st.jump.position == st.position && row > st.row);
        p = st.jump.position;
        st.jump.position = st.jump.row = -1;
        if (p >= mod.positions) {
            p = 0;
            row = 0;
            back = 1;
        }
        /* a pattern loop plays the same position again: not a song end */
        if (back && st.visited[p] && !st.looping) {
            int i;
            digi_hw_song_end();
            for (i = 0; i < 128; i++) st.visited[i] = 0;
        }
        st.looping = 0;
        st.row = (uint8_t)row;
    } else if (++st.row >= ROWS) {
        st.row = 0;
        if (++p >= mod.positions) {
            int i;
            p = 0;
            digi_hw_song_end();
            for (i = 0; i < 128; i++) st.visited[i] = 0;
        }
    }
    st.position = (uint8_t)p;
    st.visited[p] = 1;
}

void digi_tick(void)
{
    int first = row_clock_first(&st.clock);
    if (first) read_row();
    tick_effects(first);
    digi_hw_commit();
    if (row_clock_end_tick(&st.clock)) next_row();
}

void digi_get_status(digi_status *out)
{
    int i;
    digi_status now = {st.position, mod.order[st.position], st.row, st.clock.speed, st.clock.tick, st.bpm, {0}, {0}};
    for (i = 0; i < DIGI_MAX_VOICES; i++) {
        now.period[i] = st.v[i].out_period;
        now.volume[i] = (uint8_t)st.v[i].out_volume;
    }
    *out = now;
}
