/* MED / OctaMED replay core.
 *
 * Module layout (big-endian; pointers are offsets from the start of the file):
 *   header (52 bytes): id "MMD0".."MMD3", song, blockarr, smplarr, expdata, extra_songs at 51.
 *   song (788 bytes): 63 sample records of 8 bytes (repeat and repeat length in words, volume,
 *     transpose), then the number of blocks, the sequence (MMD0/MMD1: length and 256 block
 *     numbers; MMD2/MMD3: sections naming play sequences), tempo, play transpose, flags, flags2,
 *     ticks per line, track volumes, master volume, number of instruments.
 *   blocks: MMD0 a byte of tracks and a byte of lines - 1, 3-byte notes; MMD1-MMD3 words of
 *     tracks and lines - 1, a block-info pointer, 4-byte notes.
 *   instruments: a long length and a word type (-2 hybrid, -1 synthetic, 0.. sampled, with
 *     bit 4 for 16-bit and bit 5 for stereo data), then the data or the synthetic program.
 *     Sampled types 1-6 are IFF multi-octave samples (5, 3, 2, 4, 6 and 7 octaves): as in IFF
 *     8SVX, the part of the highest octave comes first and each lower octave's part is twice
 *     as long as the one before; repeat and repeat length describe the first part and double
 *     with each part. Type 7 (two extra-low octaves) plays as a plain sample.
 *   expdata: per-instrument hold, decay and finetune, further songs of a multi-song file.
 *
 * Timing: the replay runs one tick per CIA interrupt; a line lasts "ticks per line" ticks. In
 * BPM mode the tick rate is BPM * lines-per-beat / 10 per second (125 BPM with four lines a beat
 * is the 50 Hz of the trackers); in the tempo-slider mode it is tempo * 50 / 33 per
 * second, where the slider values 1-10 stand for tracker speeds; the 5-8 channel mode maps the
 * slider values 1-10 (larger values count as 10) to rates of a table of its own. In MED's own slide mode the pitch and volume slides act on every tick of a
 * line, the first one included; the tracker-compatible mode leaves the first tick out. */
#include "byteorder.h"
#include "medreplay.h"

/* Switches become compare chains rather than jump tables, so that the code section holds
 * instructions only (the 68000 instruction check disassembles it). */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

enum { INST_NONE = 0, INST_SAMPLE, INST_SYNTH, INST_HYBRID };

enum {
    FLAG_FILTERON = 0x01,
    FLAG_VOLHEX = 0x10,
    FLAG_STSLIDE = 0x20,
    FLAG_8CHANNEL = 0x40,
    FLAG2_BMASK = 0x1F,
    FLAG2_BPM = 0x20,
    FLAG2_MIX = 0x80,
    FLAG3_STEREO = 0x01
};

#define MAX_INST 63
#define NOTE_DEFAULT 0xFF /* a note of the instrument's default pitch */
#define MAX_SEQ 1024
#define MAX_SONGS 16

typedef struct {
    uint8_t type;
    uint8_t volume;      /* 0..64 */
    int8_t transpose;
    uint8_t hold, decay;
    int8_t finetune;
    uint8_t default_pitch; /* the note (1 = C-1) a note of "default pitch" plays, 0 none */
    uint8_t loops;
    uint8_t octaves;     /* IFF multi-octave samples: number of octave parts, 0 = one sample */
    const int8_t *data;  /* sample bytes (hybrids: the sample of waveform 0) */
    const int8_t *rdata; /* the same bytes back to front, for command 20 (0: none) */
    uint32_t length;
    uint32_t rep, replen; /* bytes */
    const uint8_t *synth; /* synthetic program (instrument header first) */
} med_inst;

typedef struct {
    /* the note */
    uint8_t inst;          /* 1..63, 0 = none yet */
    uint8_t last_written;  /* the last note the track named (before transposes), 0 none */
    uint8_t note;          /* 1-based note after transposes, 0 = none */
    uint16_t period;       /* base period of the note */
    int8_t volume;         /* 0..64 */
    int8_t finetune;
    uint8_t playing;
    /* the command of the current line */
    uint8_t cmd, param;
    uint8_t newnote;       /* note of the current line, 0 = none */
    uint8_t newinst;
    uint8_t part;          /* octave part of a multi-octave instrument */
    uint8_t delay;         /* tick the note starts on */
    uint8_t retrig;        /* retrigger every n ticks */
    uint8_t cut;           /* tick the volume drops to 0 (0xFF = none) */
    /* running effects */
    uint16_t porta_target;
    uint8_t porta_speed;
    uint8_t vib_speed, vib_depth, vib_pos;
    uint8_t trem_speed, trem_depth, trem_pos;
    int16_t vib_offset;    /* period offset of the vibrato this tick */
    int8_t trem_offset;
    /* hold and decay */
    uint8_t holdval, decayval;
    uint8_t holdcnt;       /* ticks left before the note is released */
    uint8_t hold_fresh;    /* the hold was (re)started on this tick */
    uint8_t decaying;
    /* synthetic programs */
    uint8_t vol_pos, vol_wait, vol_speed, vol_count;
    uint8_t vol_beat, wf_beat;    /* ticks to the next step of each list's speed */
    int8_t vol_change;
    uint8_t syn_vol;
    const int8_t *env;     /* envelope waveform (128 bytes), null = none */
    uint8_t env_pos, env_loop;
    uint8_t wf_pos, wf_wait, wf_speed, wf_count;
    int8_t pitch_change;
    int16_t pitch_offset;
    uint8_t arp_start, arp_pos;   /* arp_start 0 = no arpeggio */
    uint8_t svib_depth, svib_speed, svib_pos;
    const int8_t *svib_wave;
    uint8_t vol_halt, wf_halt;
    /* last values written */
    uint16_t out_period, out_volume;
} med_chan;

static struct {
    uint8_t *mod;
    uint32_t modlen;
    uint8_t mmd;             /* 0..3 */
    int songs;
    uint32_t song_hdr[MAX_SONGS];
    med_inst inst[MAX_INST + 1];
    /* the current song */
    const uint8_t *song;
    uint32_t blockarr;
    uint16_t numblocks;
    uint16_t seq[MAX_SEQ];
    uint16_t seqlen;
    uint16_t sec_start[256]; /* MMD2/MMD3: first sequence position of each section */
    uint16_t sec_count;
    uint8_t flags, flags2;
    int8_t playtransp;
    uint8_t trkvol[MED_MAX_VOICES];
    uint8_t mastervol;
    int voices;
    /* position */
    uint16_t seqpos, line, block;
    const uint8_t *bptr;     /* block data */
    uint16_t btracks, blines;
    uint8_t tpl, tick;
    uint16_t tempo;
    uint16_t latch;
    uint8_t tick_div;      /* CIA interrupts per replay tick (slow BPM tempos need several) */
    uint8_t tick_wait;     /* interrupts of the current tick so far */
    uint8_t linedelay;       /* extra passes of the current line left */
    uint8_t replaying;       /* the current pass repeats a line: no notes */
    int16_t jump_pos;        /* -1 none */
    int16_t jump_line;       /* -1 none */
    uint16_t loop_line;
    uint8_t loop_count;
    int16_t loop_to;         /* -1 none */
    uint8_t stopped;
    uint8_t started;
    med_chan ch[MED_MAX_VOICES];
} med;

static const int8_t med_silence[4];

/* 2^(-k/96) in 16.16 fixed point: one octave in 96 steps of an eighth of a semitone. */
static const uint32_t med_octave[96] = {
    65536, 65065, 64596, 64132, 63670, 63212, 62757, 62306, 61858, 61413, 60971, 60532,
    60097, 59664, 59235, 58809, 58386, 57966, 57549, 57135, 56724, 56316, 55911, 55508,
    55109, 54713, 54319, 53928, 53540, 53155, 52773, 52393, 52016, 51642, 51270, 50901,
    50535, 50172, 49811, 49452, 49097, 48743, 48393, 48044, 47699, 47356, 47015, 46677,
    46341, 46008, 45677, 45348, 45022, 44698, 44376, 44057, 43740, 43425, 43113, 42803,
    42495, 42189, 41886, 41584, 41285, 40988, 40693, 40400, 40110, 39821, 39535, 39250,
    38968, 38688, 38409, 38133, 37859, 37586, 37316, 37047, 36781, 36516, 36254, 35993,
    35734, 35477, 35221, 34968, 34716, 34467, 34219, 33973, 33728, 33486, 33245, 33005,
};

static const int8_t med_sine[32] = {
    0, 25, 49, 71, 90, 106, 117, 125, 127, 125, 117, 106, 90, 71, 49, 25,
    0, -25, -49, -71, -90, -106, -117, -125, -127, -125, -117, -106, -90, -71, -49, -25
};

/* Tempo-slider values 1-10: tracker speeds in the four-channel mode, mixing-buffer sizes in
 * the 5-8 channel mode. The tracker speeds, measured against libxmp 4.7.1 on one block of 64
 * lines at each slider value (MED 2.00 song files, MMD0-MMD2): 1-8 play at the rate of
 * slider values 195 ... 24, 9 at that of 22 and 10 at that of 20. Values from 11 on tick at
 * value * 50 / 33 Hz, except that a song's own tempo of 11 to 19 starts at the rate of 20,
 * the slowest it goes. Command F sets 11 to 19 at their own rates: libxmp's renders of a
 * note eight lines after F11 (17) and F13 (19) start it 1.864 s and 1.668 s in, and the
 * song med4_compat_tempo.med, which changes tempo that way, follows it at 0.95 only so (its
 * duration scan alone counts those values at 50 Hz). */
static const uint8_t med_compat_tempo[10] = {195, 97, 65, 49, 39, 32, 28, 24, 22, 20};
#define MED_SLOWEST_TEMPO 20
static const uint8_t med_8ch_tempo[10] = {179, 164, 152, 141, 131, 123, 116, 110, 104, 99};


/* A structure of size bytes at offset off lies inside the file. */
static int fits(uint32_t off, uint32_t size) { return off && off <= med.modlen && size <= med.modlen - off; }

/* Period of a note (0 = C-1) at a finetune of -8..7 eighths of a semitone. */
static uint16_t note_period(int note, int finetune)
{
    int k = note * 8 + finetune, oct = 0;
    uint32_t p;
    while (k < 0) { k += 96; oct--; }
    while (k >= 96) { k -= 96; oct++; }
    p = 856u * med_octave[k];
    if (oct < 0) p <<= -oct;
    else p >>= oct;
    return (uint16_t)((p + 32768u) >> 16);
}

/* ---- hardware writes, remembered for med_get_status ---- */

static void out_period(int v, uint16_t p)
{
    med.ch[v].out_period = p;
    med_hw_period(v, p);
}

static void out_volume(int v, int vol)
{
    if (vol < 0) vol = 0;
    if (vol > 64) vol = 64;
    med.ch[v].out_volume = (uint16_t)vol;
    med_hw_volume(v, (uint16_t)vol);
}

/* ---- the song files of MED 1.12 ("MED\x02"), MED 2.00 ("MED\x03") and MED 2.10/3.00
 * ("MED\x04") ----
 *
 * Both are converted into an MMD0 image in old_img (header, song, block array and blocks of
 * 3-byte notes), which then plays like any MMD0 module; the sample data stays in the file.
 * Loop starts and lengths count bytes in these files (MMD0 counts words).
 *
 * MED\x02: 32 instrument names of 40 bytes (instrument 0 unused), 32 volumes, 32 loop starts
 *   and 32 loop lengths (words), the number of blocks (word), 100 sequence bytes, the song
 *   length and the tempo (words), play transpose, flags, "sliding" (a word, 5 or 6, which
 *   leaves the speed at six ticks a line), a long jump mask, 8 colour words and a long; then the blocks, 4 tracks x 64 lines
 *   of 4-byte notes laid out as in ProTracker (12-bit period, instrument, command, data). Its
 *   samples live in files of their own, so it plays silent.
 * MED\x03: 32 names, each ended by a zero byte; volumes, loop starts and loop lengths (words),
 *   each as a long mask (bit 31: instrument 0) followed by the values of the instruments whose
 *   bit is set; the number of blocks, the song length, the sequence bytes, tempo, play
 *   transpose, flags, sliding, jump mask and colours as above, then the MIDI channel and MIDI
 *   preset masks with their bytes.
 *   Each block: a byte of tracks, a byte of packing flags, a word giving the size of the packed
 *   data, the line masks (lines 0-31 and 32-63) and command masks the flags do not fix (0x01/
 *   0x02: every line of the first/second half has notes, 0x04/0x08: has commands; 0x10/0x20: no
 *   line has notes, 0x40/0x80: none has commands; "none" wins), then the packed data in
 *   nibbles: for each line whose line bit is set, a track mask (one nibble for four tracks) and
 *   for each track named there the note byte and the instrument nibble; for each line whose
 *   command bit is set a track mask again and for each track named the command nibble and the
 *   data byte.
 *   With flag 0x08 the samples follow: a long mask of the instruments that have one, then for
 *   each a long length, a word type (0: plain 8-bit sample) and the bytes.
 * MED\x04: a byte naming which of the 8 bytes of the instrument mask follow (bit 7: the first),
 *   those bytes (the top bit of the mask: instrument 1); for each instrument named a flags byte,
 *   the length of its name, the name and the fields whose flag bit is clear: 0x01 loop start,
 *   0x02 loop length (words), 0x04 MIDI channel, 0x08 MIDI preset, 0x20 volume, 0x40
 *   transpose (a signed byte); real files set 0x6F for an instrument of default values, so
 *   0x10 leaves out no field. Then the number of blocks, the song length and the
 *   sequence, tempo to colours as in MED 2.00 and 17 bytes of settings we skip.
 *   Each block: the length of its control part, then in it the tracks (up to 16), the lines
 *   minus one, the size of the packed data (a word) and for each 64 lines a flags byte and the
 *   masks of its halves (line mask, then command mask) that the flags do not fix (0x80/0x40:
 *   every/no line of the first half has notes, 0x20/0x10: commands; 0x08/0x04 and 0x02/0x01
 *   the same for the second half); after the control part the packed data as in MED 2.00.
 *   Then the samples: an 8-byte mask (the top bit: instrument 0) and for each instrument named
 *   a long length, a word type and the bytes.
 * The commands: 0-2, C, D and F as in MMD0 (MED\x04's all as in MMD0); 3 is a vibrato of the given depth, MED 2.00's E
 * the filter, MED 1.12's D and E volume slides up and down; 4-B do nothing. */

#define OLD_MAX_BLOCKS 100
#define OLD_TRACKS_MAX 8
#define OLD_INSTS 64
#define OLD_IMG_SIZE 80000u
#define OLD_SONG 52u
#define OLD_BLOCKARR (OLD_SONG + 788u)

enum {
    OLDPK_LINE0_ALL = 0x01, OLDPK_LINE1_ALL = 0x02, OLDPK_CMD0_ALL = 0x04,
    OLDPK_CMD1_ALL = 0x08, OLDPK_LINE0_NONE = 0x10, OLDPK_LINE1_NONE = 0x20,
    OLDPK_CMD0_NONE = 0x40, OLDPK_CMD1_NONE = 0x80, OLDFL_SAMPLES = 0x08
};

static uint8_t old_img[OLD_IMG_SIZE];
static struct { uint32_t off, len; } old_smp[OLD_INSTS];

/* A bounds-checked reader of the file: reads past the end give 0 and mark it bad. */
typedef struct {
    const uint8_t *m;
    uint32_t len, pos;
    int bad;
} old_rd;

static uint32_t old_get(old_rd *r, int n)
{
    uint32_t v = 0;
    if (r->bad || r->pos > r->len || (uint32_t)n > r->len - r->pos) { r->bad = 1; return 0; }
    while (n--) v = (v << 8) | r->m[r->pos++];
    return v;
}

static int old_kind(const uint8_t *m, uint32_t len)
{
    if (!m || len < 4 || m[0] != 'M' || m[1] != 'E' || m[2] != 'D') return -1;
    return m[3] >= 2 && m[3] <= 4 ? m[3] : -1;
}

/* The values of 32 instruments given as a mask and the values of the set bits. */
static void old_masked(old_rd *r, uint32_t *out, int size)
{
    uint32_t mask = old_get(r, 4);
    int i;
    for (i = 0; i < 32; i++) out[i] = (mask & (0x80000000u >> i)) ? old_get(r, size) : 0;
}

/* MMD0 command of an old one; MED 1.12's and MED 2.00's lists differ from 3 on. */
static void old_command(int kind, uint8_t *cmd, uint8_t *p)
{
    uint8_t c = *cmd, v = *p;
    if (c == 0x03) { c = 0x04; v = (uint8_t)(0x80 | (v > 15 ? 15 : v)); }
    else if (c == 0x0D && kind == 2) { v = (uint8_t)((v > 15 ? 15 : v) << 4); }
    else if (c == 0x0E && kind == 2) { c = 0x0D; v = v > 15 ? 15 : v; }
    else if (c == 0x0E) { c = 0x0F; v = v ? 0xF9 : 0xF8; }
    else if (c != 0 && c != 1 && c != 2 && c != 0x0C && c != 0x0D && c != 0x0F) { c = 0; v = 0; }
    *cmd = c;
    *p = v;
}

/* Nearest note (1 = C-1) of a period of the three octaves. */
static int old_note_of_period(uint32_t period)
{
    int n, best = 0;
    uint32_t bestd = 0xFFFFFFFFu;
    if (!period) return 0;
    for (n = 0; n < 36; n++) {
        uint32_t q = note_period(n, 0), d = q > period ? q - period : period - q;
        if (d < bestd) { bestd = d; best = n + 1; }
    }
    return best;
}

/* Reads n nibbles of the packed data of a block as one value; np counts nibbles from its start. */
static uint8_t old_nibbles(old_rd *r, uint32_t start, uint32_t size, uint32_t *np, int n)
{
    uint8_t v = 0;
    while (n--) {
        uint32_t k = *np;
        if (k / 2 >= size) { r->bad = 1; return 0; }
        uint8_t byte = r->m[start + k / 2];
        v = (uint8_t)((v << 4) | ((k & 1) ? (byte & 0x0F) : (byte >> 4)));
        (*np)++;
    }
    return v;
}

/* A line or command mask: fixed by the flag bits none (which wins) or all, else read. */
static uint32_t old_mask(old_rd *r, uint8_t fl, uint8_t all, uint8_t none)
{
    return (fl & none) ? 0 : (fl & all) ? 0xFFFFFFFFu : old_get(r, 4);
}

/* Unpacks the packed data of a block of size bytes at start into 3-byte notes at out (or only
 * checks it when out is null); lm and fm hold the line and command masks of each 32 lines. */
static void old_unpack(old_rd *r, int tracks, int lines, const uint32_t *lm, const uint32_t *fm,
                       uint32_t start, uint32_t size, uint8_t *out)
{
    uint32_t np = 0;
    int line, t, width = (tracks + 3) / 4;   /* nibbles of a track mask */
    for (line = 0; line < lines && !r->bad; line++) {
        uint32_t bit = 0x80000000u >> (line & 31);
        uint8_t *row = out ? out + 3 * tracks * line : 0;
        int part;
        for (part = 0; part < 2; part++) {
            uint32_t tm;
            if (!((part ? fm : lm)[line / 32] & bit)) continue;
            tm = old_nibbles(r, start, size, &np, width);
            for (t = 0; t < tracks; t++) {
                uint8_t a, b;
                if (!(tm & (1u << (width * 4 - 1 - t)))) continue;
                if (part == 0) {
                    a = old_nibbles(r, start, size, &np, 2);
                    b = old_nibbles(r, start, size, &np, 1);
                    if (row) {
                        row[3 * t] = a;
                        row[3 * t + 1] = (uint8_t)((row[3 * t + 1] & 0x0F) | (b << 4));
                    }
                } else {
                    a = old_nibbles(r, start, size, &np, 1);
                    b = old_nibbles(r, start, size, &np, 2);
                    if (row) {
                        row[3 * t + 1] = (uint8_t)((row[3 * t + 1] & 0xF0) | a);
                        row[3 * t + 2] = b;
                    }
                }
            }
        }
    }
}

/* Unpacks one MED 2.00 block of 64 lines. */
static void old_med3_block(old_rd *r, int tracks, uint8_t *out)
{
    uint8_t fl = (uint8_t)old_get(r, 1);
    uint32_t size = old_get(r, 2), lm[2], fm[2], start;
    lm[0] = old_mask(r, fl, OLDPK_LINE0_ALL, OLDPK_LINE0_NONE);
    lm[1] = old_mask(r, fl, OLDPK_LINE1_ALL, OLDPK_LINE1_NONE);
    fm[0] = old_mask(r, fl, OLDPK_CMD0_ALL, OLDPK_CMD0_NONE);
    fm[1] = old_mask(r, fl, OLDPK_CMD1_ALL, OLDPK_CMD1_NONE);
    start = r->pos;
    if (r->bad || size > r->len - start) { r->bad = 1; return; }
    r->pos = start + size;
    old_unpack(r, tracks, 64, lm, fm, start, size, out);
}

/* Unpacks one MED 3.00 block whose control part ends at data (its tracks and lines already
 * read): the size of the packed data and the masks of each 64 lines under their flags byte. */
static void old_med4_block(old_rd *r, uint32_t data, int tracks, int lines, uint8_t *out)
{
    uint32_t size = old_get(r, 2), lm[8], fm[8];
    uint8_t fl = 0;
    int h;
    for (h = 0; h < (lines + 31) / 32; h++) {
        /* the second half's flags are the low nibble of the byte */
        fl = (h & 1) ? (uint8_t)(fl << 4) : (uint8_t)old_get(r, 1);
        lm[h] = old_mask(r, fl, 0x80, 0x40);
        fm[h] = old_mask(r, fl, 0x20, 0x10);
    }
    if (r->bad || data < r->pos || data > r->len || size > r->len - data) { r->bad = 1; return; }
    r->pos = data + size;
    old_unpack(r, tracks, lines, lm, fm, data, size, out);
}

/* Moves past n bytes of the file. */
static void old_skip(old_rd *r, uint32_t n)
{
    if (r->bad || r->pos > r->len || n > r->len - r->pos) r->bad = 1;
    else r->pos += n;
}

/* The instruments of a MED 3.00 file into vol, ls and ll (loops in bytes) and tr. */
static void old_med4_insts(old_rd *r, uint32_t *vol, uint32_t *ls, uint32_t *ll, uint8_t *tr)
{
    uint8_t sel = (uint8_t)old_get(r, 1), mb[8];
    int i;
    for (i = 0; i < 8; i++) mb[i] = (sel & (0x80 >> i)) ? (uint8_t)old_get(r, 1) : 0;
    for (i = 0; i < 64 && !r->bad; i++) {
        uint32_t fl, v[6] = {0, 0, 0, 0, 64, 0};
        int k;
        if (!(mb[i / 8] & (0x80 >> (i % 8)))) continue;
        fl = old_get(r, 1);
        old_skip(r, old_get(r, 1));
        for (k = 0; k < 6; k++) {
            /* a set bit leaves its field out: 0x20 the volume, 0x40 the transpose */
            int absent = (fl & (k == 4 ? 0x20u : k == 5 ? 0x40u : 1u << k)) != 0;
            if (!absent) v[k] = old_get(r, k < 2 ? 2 : 1);
        }
        if (i + 1 < OLD_INSTS) {   /* the top bit is instrument 1 */
            ls[i + 1] = 2 * v[0];
            ll[i + 1] = 2 * v[1];
            vol[i + 1] = v[4];
            tr[i + 1] = (uint8_t)v[5];
        }
    }
}

/* Checks an old song file and, with img, converts it. Returns the size of the image, 0 when
 * the file is damaged or does not fit the image. */
static uint32_t old_convert(const uint8_t *m, uint32_t len, uint8_t *img)
{
    old_rd r;
    uint32_t vol[OLD_INSTS], ls[OLD_INSTS], ll[OLD_INSTS], nblocks, songlen, seq[256], i, pos;
    uint32_t tempo, tpl;
    uint8_t transp, flags, tr[OLD_INSTS];
    int kind = old_kind(m, len);
    if (kind < 0) return 0;
    r.m = m; r.len = len; r.pos = 4; r.bad = 0;
    for (i = 0; i < OLD_INSTS; i++) { vol[i] = ls[i] = ll[i] = 0; tr[i] = 0; }
    for (i = 0; i < 32 && kind != 4; i++) {
        if (kind == 2) r.pos += 40;
        else while (!r.bad && old_get(&r, 1) != 0) {}
    }
    if (kind == 2) {
        for (i = 0; i < 32; i++) vol[i] = old_get(&r, 1);
        for (i = 0; i < 32; i++) ls[i] = old_get(&r, 2);
        for (i = 0; i < 32; i++) ll[i] = old_get(&r, 2);
        nblocks = old_get(&r, 2);
        for (i = 0; i < 100; i++) seq[i] = old_get(&r, 1);
        songlen = old_get(&r, 2);
        if (songlen > 100) return 0;
    } else {
        if (kind == 3) {
            old_masked(&r, vol, 1);
            old_masked(&r, ls, 2);
            old_masked(&r, ll, 2);
        } else {
            old_med4_insts(&r, vol, ls, ll, tr);
        }
        nblocks = old_get(&r, 2);
        songlen = old_get(&r, 2);
        if (songlen > 256) return 0;
        for (i = 0; i < songlen; i++) seq[i] = old_get(&r, 1);
    }
    tempo = old_get(&r, 2);
    transp = (uint8_t)old_get(&r, 1);
    flags = (uint8_t)old_get(&r, 1);
    tpl = old_get(&r, 2);
    old_get(&r, 4);
    for (i = 0; i < 8; i++) old_get(&r, 2);
    if (kind == 2) {
        old_get(&r, 4);
    } else if (kind == 4) {
        old_skip(&r, 17);
    } else {
        uint32_t midi[32];
        old_masked(&r, midi, 1);
        old_masked(&r, midi, 1);
    }
    if (r.bad || nblocks == 0 || nblocks > OLD_MAX_BLOCKS || songlen == 0) return 0;
    for (i = 0; i < songlen; i++) if (seq[i] >= nblocks) return 0;
    if (img) {
        uint8_t *song = img + OLD_SONG;
        for (i = 0; i < OLD_BLOCKARR + 4 * nblocks; i++) img[i] = 0;
        img[0] = 'M'; img[1] = 'M'; img[2] = 'D'; img[3] = '0';
        img[8] = (uint8_t)(OLD_SONG >> 8); img[11] = (uint8_t)OLD_SONG;
        img[16] = (uint8_t)(OLD_BLOCKARR >> 24); img[17] = (uint8_t)(OLD_BLOCKARR >> 16);
        img[18] = (uint8_t)(OLD_BLOCKARR >> 8); img[19] = (uint8_t)OLD_BLOCKARR;
        for (i = 1; i < OLD_INSTS; i++) {
            uint8_t *rec = song + 8 * (i - 1);
            rec[0] = (uint8_t)(ls[i] >> 9); rec[1] = (uint8_t)(ls[i] >> 1);
            rec[2] = (uint8_t)(ll[i] >> 9); rec[3] = (uint8_t)(ll[i] >> 1);
            rec[6] = (uint8_t)(vol[i] > 64 ? 64 : vol[i]);
            rec[7] = tr[i];
        }
        song[504] = (uint8_t)(nblocks >> 8); song[505] = (uint8_t)nblocks;
        song[506] = (uint8_t)(songlen >> 8); song[507] = (uint8_t)songlen;
        for (i = 0; i < songlen; i++) song[508 + i] = (uint8_t)seq[i];
        song[764] = (uint8_t)(tempo >> 8); song[765] = (uint8_t)tempo;
        song[766] = transp;
        song[767] = (uint8_t)(flags & (FLAG_FILTERON | FLAG_VOLHEX | FLAG_STSLIDE));
        /* Six ticks a line, whatever the word after the flags says: real files hold 5 or 6
         * there for the same song, and libxmp 4.7.1 plays them alike at 6 (two real files of one
         * song, MED 2.00 and MED 3.00, and their timings with that word changed). */
        (void)tpl;
        song[769] = 6;
        for (i = 0; i < 16; i++) song[770 + i] = 64;
        song[786] = 64;
        song[787] = kind == 4 ? 63 : 31;
    }
    pos = OLD_BLOCKARR + 4 * nblocks;
    for (i = 0; i < nblocks; i++) {
        int tracks = 4, lines = 64, line, t;
        uint32_t size, data = 0;
        if (kind == 4) {
            uint32_t ctl = old_get(&r, 1);
            data = r.pos + ctl;
            tracks = (int)old_get(&r, 1);
            lines = (int)old_get(&r, 1) + 1;
        } else if (kind == 3) {
            tracks = (int)old_get(&r, 1);
        }
        size = 2u + 3u * (uint32_t)lines * (uint32_t)tracks;
        uint8_t *b;
        if (r.bad || tracks < 1 || tracks > OLD_TRACKS_MAX || size > OLD_IMG_SIZE - pos) return 0;
        b = img ? img + pos : 0;
        if (b) {
            uint32_t k;
            img[OLD_BLOCKARR + 4 * i] = (uint8_t)(pos >> 24);
            img[OLD_BLOCKARR + 4 * i + 1] = (uint8_t)(pos >> 16);
            img[OLD_BLOCKARR + 4 * i + 2] = (uint8_t)(pos >> 8);
            img[OLD_BLOCKARR + 4 * i + 3] = (uint8_t)pos;
            for (k = 0; k < size; k++) b[k] = 0;
            b[0] = (uint8_t)tracks;
            b[1] = (uint8_t)(lines - 1);
        }
        if (kind == 4) {
            old_med4_block(&r, data, tracks, lines, b ? b + 2 : 0);
        } else if (kind == 3) {
            old_med3_block(&r, tracks, b ? b + 2 : 0);
        } else {
            for (line = 0; line < 64; line++) {
                for (t = 0; t < 4; t++) {
                    uint32_t cell = old_get(&r, 4);
                    uint8_t *c = b ? b + 2 + 3 * (4 * line + t) : 0;
                    int inst = (int)(((cell >> 24) & 0x10) | ((cell >> 12) & 0x0F));
                    int note = old_note_of_period((cell >> 16) & 0x0FFF);
                    if (c) {
                        c[0] = (uint8_t)(note | ((inst & 0x10) << 3));
                        c[1] = (uint8_t)(((inst & 0x0F) << 4) | ((cell >> 8) & 0x0F));
                        c[2] = (uint8_t)cell;
                    }
                }
            }
        }
        if (r.bad) return 0;
        if (b && kind != 4) {
            uint32_t k;
            for (k = 0; k < 64u * (uint32_t)tracks; k++) {
                uint8_t *c = b + 2 + 3 * k, cmd = c[1] & 0x0F, p = c[2];
                old_command(kind, &cmd, &p);
                c[1] = (uint8_t)((c[1] & 0xF0) | cmd);
                c[2] = p;
            }
        }
        pos += size;
    }
    if (img)
        for (i = 0; i < OLD_INSTS; i++) old_smp[i].off = old_smp[i].len = 0;
    if (kind == 4 || (kind == 3 && (flags & OLDFL_SAMPLES))) {
        /* a mask of 32 instruments, of 64 in MED 3.00 (the top bit: instrument 0) */
        uint32_t have = old_get(&r, 4), more = kind == 4 ? old_get(&r, 4) : 0;
        if (r.bad) return 0;
        for (i = 1; i < OLD_INSTS; i++) {
            uint32_t slen, type;
            if (!((i < 32 ? have : more) & (0x80000000u >> (i & 31)))) continue;
            slen = old_get(&r, 4);
            type = old_get(&r, 2);
            if (r.bad || slen > len - r.pos) return 0;
            if (img && type == 0) { old_smp[i].off = r.pos; old_smp[i].len = slen; }
            r.pos += slen;
        }
    }
    return pos;
}

/* ---- identification ---- */

static int mmd_kind(const uint8_t *m)
{
    if (m[0] != 'M' || m[1] != 'M' || m[2] != 'D' || m[3] < '0' || m[3] > '3') return -1;
    return m[3] - '0';
}

/* Widest block of a song header at hdr; 0 when the blocks do not fit the file. */
static int song_tracks(const uint8_t *m, uint32_t len, uint32_t hdr, int kind)
{
    uint32_t song = bytes_be32(m + hdr + 8), blockarr = bytes_be32(m + hdr + 16), i;
    uint16_t nb;
    int widest = 0;
    if (!song || song > len || len - song < 788 || !blockarr) return 0;
    nb = bytes_be16(m + song + 504);
    if (nb == 0 || blockarr > len || (len - blockarr) / 4 < nb) return 0;
    for (i = 0; i < nb; i++) {
        uint32_t b = bytes_be32(m + blockarr + 4 * i);
        int tracks;
        if (!b) continue;
        if (b > len || len - b < 8) return 0;
        tracks = kind == 0 ? m[b] : bytes_be16(m + b);
        if (tracks > widest) widest = tracks;
    }
    return widest;
}

int med_identify(const uint8_t *m, uint32_t len)
{
    int kind, tracks;
    uint32_t song;
    if (old_kind(m, len) >= 0) return old_convert(m, len, 0) ? 0 : -1;
    if (!m || len < 52 + 788) return -1;
    kind = mmd_kind(m);
    if (kind < 0) return -1;
    song = bytes_be32(m + 8);
    if (!song || song > len || len - song < 788) return -1;
    tracks = song_tracks(m, len, 0, kind);
    if (tracks <= 0) return -1;
    /* more than eight tracks only where the song itself plays no more than eight */
    if (tracks > MED_MAX_VOICES && kind >= 2) {
        uint16_t n = bytes_be16(m + song + 520);
        if (n > MED_MAX_VOICES) return -1;
    }
    return 0;
}

/* ---- instruments ---- */

/* Rewrites a 16-bit and/or stereo sample in place as 8-bit mono. Returns the new length. */
static uint32_t to_8bit_mono(uint8_t *d, uint32_t len, int wide, int stereo)
{
    uint32_t frames = wide ? len / 2 : len, i;
    for (i = 0; i < frames; i++) {
        int v;
        if (wide) {
            v = (int16_t)bytes_be16(d + 2 * i);
            if (stereo) v = (v + (int16_t)bytes_be16(d + len + 2 * i)) / 2;
            v >>= 8;
        } else {
            v = (int8_t)d[i];
            if (stereo) v = (v + (int8_t)d[len + i]) / 2;
        }
        d[i] = (uint8_t)(int8_t)v;
    }
    return frames;
}

/* Keeps the loop of a sample inside its data. */
static void clamp_loop(med_inst *in)
{
    if (in->rep >= in->length) in->loops = 0;
    else if (in->rep + in->replen > in->length) in->replen = in->length - in->rep;
    if (in->replen < 2) in->loops = 0;
}

static void load_instruments(void)
{
    const uint8_t *m = med.mod;
    uint32_t smplarr = bytes_be32(m + 24), exp = bytes_be32(m + 32), expsmp = 0;
    const uint8_t *song = m + bytes_be32(m + 8);
    uint16_t entries = 0, entrsz = 0;
    int n = song[787], i;
    if (n > MAX_INST) n = MAX_INST;
    if (fits(exp, 12)) {
        expsmp = bytes_be32(m + exp + 4);
        entries = bytes_be16(m + exp + 8);
        entrsz = bytes_be16(m + exp + 10);
        if (!fits(expsmp, (uint32_t)entries * entrsz)) entries = 0;
    }
    for (i = 1; i <= MAX_INST; i++) {
        med_inst *in = &med.inst[i];
        const uint8_t *rec = song + 8 * (i - 1);
        uint32_t p;
        int16_t type;
        int disabled = 0;
        in->type = INST_NONE;
        in->volume = rec[6] > 64 ? 64 : rec[6];
        in->transpose = (int8_t)rec[7];
        in->rep = 2u * bytes_be16(rec);
        in->replen = 2u * bytes_be16(rec + 2);
        in->loops = in->replen > 2;
        in->hold = in->decay = 0;
        in->finetune = 0;
        in->default_pitch = 0;
        in->octaves = 0;
        if (i <= entries && entrsz >= 5) in->default_pitch = m[expsmp + (uint32_t)(i - 1) * entrsz + 4] & 0x7F;
        if (i <= entries && entrsz >= 4) {
            const uint8_t *x = m + expsmp + (uint32_t)(i - 1) * entrsz;
            in->hold = x[0];
            in->decay = x[1];
            in->finetune = (int8_t)x[3];
            if (in->finetune < -8 || in->finetune > 7) in->finetune = 0;
            if (entrsz >= 6 && !(x[5] & 1) && in->replen > 2 && bytes_be16(rec) == 0) {
                /* the loop flag exists from V5 on; a loop over the whole sample without it is off */
                in->loops = 0;
            }
            /* an instrument switched off in the editor (flag 4) plays nothing; libxmp 4.7.1
             * leaves the notes of such a synthetic sound of instruments.mmd3 silent */
            if (entrsz >= 6 && (x[5] & 4)) disabled = 1;
            if (entrsz >= 18) {
                uint32_t lr = bytes_be32(x + 10), ll = bytes_be32(x + 14);
                if (ll > 2) { in->rep = lr; in->replen = ll; }
            }
        }
        if (disabled || i > n || !fits(smplarr, 4u * (uint32_t)n)) continue;
        p = bytes_be32(m + smplarr + 4 * (i - 1));
        if (!fits(p, 6)) continue;
        type = (int16_t)bytes_be16(m + p + 4);
        if (type == -1 || type == -2) {
            const uint8_t *s = m + p;
            /* the header, then one pointer per waveform: a file keeps only those it has */
            if (!fits(p, 278) || bytes_be16(s + 20) > 64 || !fits(p, 278 + 4u * bytes_be16(s + 20))) continue;
            in->synth = s;
            in->type = type == -1 ? INST_SYNTH : INST_HYBRID;
            if (type == -2) {
                uint32_t w = fits(p, 282) ? bytes_be32(s + 278) : 0;
                if (!w || w > med.modlen - p || !fits(p + w, 6)) { in->type = INST_NONE; continue; }
                in->data = (const int8_t *)(s + w + 6);
                in->length = bytes_be32(s + w);
                if (in->length > med.modlen - (p + w + 6)) in->length = med.modlen - (p + w + 6);
            }
        } else if (type >= 0) {
            uint32_t len = bytes_be32(m + p), avail = med.modlen - p - 6;
            int base = type & 0x0F, wide = (type & 0x10) != 0, stereo = (type & 0x20) != 0;
            if (type == 0x18) { base = 0; wide = 1; stereo = 0; }
            if (base > 7) continue;
            if (stereo ? len > avail / 2 : len > avail) len = stereo ? avail / 2 : avail;
            if (wide || stereo) {
                len = to_8bit_mono(med.mod + p + 6, len, wide, stereo);
                /* the data is now plain 8-bit: a second init must not convert it again */
                med.mod[p + 4] = 0;
                med.mod[p + 5] = (uint8_t)base;
                med.mod[p] = (uint8_t)(len >> 24); med.mod[p + 1] = (uint8_t)(len >> 16);
                med.mod[p + 2] = (uint8_t)(len >> 8); med.mod[p + 3] = (uint8_t)len;
            }
            in->type = INST_SAMPLE;
            in->data = (const int8_t *)(m + p + 6);
            in->length = len;
            if (base >= 1 && base <= 6) {
                static const uint8_t parts[6] = {5, 3, 2, 4, 6, 7};
                in->octaves = parts[base - 1];
                if (len / ((1u << in->octaves) - 1) < 2) in->octaves = 0;
            }
        }
        if (in->type == INST_SAMPLE || in->type == INST_HYBRID) clamp_loop(in);
    }
}

/* The samples of an old song file, which stay in the file. */
static void load_old_samples(const uint8_t *file)
{
    int i;
    for (i = 1; i < OLD_INSTS; i++) {
        med_inst *in = &med.inst[i];
        if (!old_smp[i].len) continue;
        in->type = INST_SAMPLE;
        in->data = (const int8_t *)(file + old_smp[i].off);
        in->length = old_smp[i].len;
        clamp_loop(in);
    }
}

/* ---- songs ---- */

int med_init(uint8_t *m, uint32_t len)
{
    uint32_t i, hdr;
    uint8_t *z = (uint8_t *)&med;
    const uint8_t *file = m;
    int old = old_kind(m, len) >= 0;
    for (i = 0; i < sizeof med; i++) z[i] = 0;
    if (old) {
        /* an old song file plays from its MMD0 image */
        len = old_convert(m, len, old_img);
        if (!len) return 1;
        m = old_img;
    }
    if (med_identify(m, len) < 0) return 1;
    med.mod = m;
    med.modlen = len;
    med.mmd = (uint8_t)mmd_kind(m);
    /* further songs follow the expansion structures' next-module pointers */
    hdr = 0;
    med.songs = 0;
    while (med.songs < MAX_SONGS) {
        uint32_t exp;
        med.song_hdr[med.songs++] = hdr;
        if (med.mmd < 2 || m[51] == 0) break;
        exp = bytes_be32(m + hdr + 32);
        if (!fits(exp, 4)) break;
        hdr = bytes_be32(m + exp);
        if (!fits(hdr, 52) || song_tracks(m, len, hdr, med.mmd) <= 0) break;
    }
    load_instruments();
    if (old) load_old_samples(file);
    return 0;
}

int med_song_count(void) { return med.songs; }

/* 1 when a block of the module holds command 20 at level 0 (play the sample backwards). */
static int reverses_samples(void)
{
    const uint8_t *m = med.mod;
    int s;
    if (med.mmd == 0) return 0;   /* MMD0 commands have four bits */
    for (s = 0; s < med.songs; s++) {
        uint32_t hdr = med.song_hdr[s], song = bytes_be32(m + hdr + 8);
        uint32_t blockarr = bytes_be32(m + hdr + 16), b, i;
        uint16_t nb;
        if (!fits(song, 788) || !(m[song + 768] & FLAG2_MIX)) continue;
        nb = bytes_be16(m + song + 504);
        for (b = 0; b < nb && fits(blockarr + 4 * b, 4); b++) {
            uint32_t at = bytes_be32(m + blockarr + 4 * b), cells;
            if (!fits(at, 8)) continue;
            cells = (uint32_t)bytes_be16(m + at) * (bytes_be16(m + at + 2) + 1u);
            if (!fits(at + 8, 4 * cells)) continue;
            for (i = 0; i < cells; i++)
                if (m[at + 8 + 4 * i + 2] == 0x20 && m[at + 8 + 4 * i + 3] == 0) return 1;
        }
    }
    return 0;
}

uint32_t med_reverse_size(void)
{
    uint32_t n = 0, i;
    if (!med.mod || !reverses_samples()) return 0;
    for (i = 1; i <= MAX_INST; i++)
        if (med.inst[i].data && med.inst[i].type == INST_SAMPLE) n += (med.inst[i].length + 1) & ~1u;
    return n;
}

void med_reverse_memory(int8_t *mem)
{
    uint32_t i, k;
    if (!mem || !med_reverse_size()) return;
    for (i = 1; i <= MAX_INST; i++) {
        med_inst *in = &med.inst[i];
        if (!in->data || in->type != INST_SAMPLE) continue;
        for (k = 0; k < in->length; k++) mem[k] = in->data[in->length - 1 - k];
        in->rdata = mem;
        mem += (in->length + 1) & ~1u;
    }
}

/* Voices a song plays: its widest block, where tracks past the fourth of an MMD0/MMD1 song play
 * only in the 5-8 channel mode, and an MMD2/MMD3 song names its own number of tracks. */
static int song_voices(uint32_t hdr)
{
    const uint8_t *song;
    int widest = song_tracks(med.mod, med.modlen, hdr, med.mmd);
    if (widest <= 0) return 0;
    song = med.mod + bytes_be32(med.mod + hdr + 8);
    if (med.mmd >= 2) {
        uint16_t n = bytes_be16(song + 520);
        if (n && n < widest) widest = n;
    } else if (widest > 4 && !(song[767] & FLAG_8CHANNEL) && !(song[768] & FLAG2_MIX)) {
        widest = 4;
    }
    if (widest < 1) widest = 1;
    return widest;
}

int med_voices(int song)
{
    if (song < 0 || song >= med.songs) return 0;
    return song_voices(med.song_hdr[song]);
}

/* The song structure of song number song, or null. */
static const uint8_t *song_of(int song)
{
    uint32_t off;
    if (song < 0 || song >= med.songs) return 0;
    off = bytes_be32(med.mod + med.song_hdr[song] + 8);
    return fits(off, 788) ? med.mod + off : 0;
}

int med_mixed(int song)
{
    const uint8_t *s = song_of(song);
    return s && (s[768] & FLAG2_MIX) ? 1 : 0;
}

int med_stereo(int song)
{
    const uint8_t *s = song_of(song);
    return s && med.mmd >= 2 && (s[768] & FLAG2_MIX) && (bytes_be32(s + 528) & FLAG3_STEREO) ? 1 : 0;
}

/* An MMD2/MMD3 song names its track pans (-16 to 16) in a table of numtracks bytes, used when
 * flags3 asks for stereo mixing. */
int med_pan(int song, int track)
{
    const uint8_t *s = song_of(song);
    uint32_t pans;
    int p;
    if (!med_stereo(song)) return 0;
    pans = bytes_be32(s + 524);
    if (track < 0 || track >= bytes_be16(s + 520) || !fits(pans, (uint32_t)track + 1)) return 0;
    p = (int8_t)med.mod[pans + (uint32_t)track];
    return p < -16 ? -16 : p > 16 ? 16 : p;
}

/* Builds the play sequence of the song at header hdr. */
static void load_sequence(uint32_t hdr)
{
    const uint8_t *m = med.mod, *song = med.song;
    med.seqlen = 0;
    med.sec_count = 0;
    if (med.mmd < 2) {
        uint16_t n = bytes_be16(song + 506), i;
        if (n > 256) n = 256;
        for (i = 0; i < n; i++) med.seq[med.seqlen++] = song[508 + i];
        med.sec_start[med.sec_count++] = 0;
    } else {
        uint16_t nsec = bytes_be16(song + 506), npseq = bytes_be16(song + 522), s;
        uint32_t pseqtab = bytes_be32(song + 508), sectab = bytes_be32(song + 512);
        if (nsec > 256) nsec = 256;
        if (!fits(pseqtab, 4u * npseq) || !fits(sectab, 2u * nsec)) nsec = 0;
        for (s = 0; s < nsec; s++) {
            uint16_t ps = bytes_be16(m + sectab + 2 * s), len, j;
            uint32_t p;
            med.sec_start[med.sec_count++] = med.seqlen;
            if (ps >= npseq) continue;
            p = bytes_be32(m + pseqtab + 4 * ps);
            if (!fits(p, 42)) continue;
            len = bytes_be16(m + p + 40);
            if (!fits(p + 42, 2u * len)) continue;
            for (j = 0; j < len && med.seqlen < MAX_SEQ; j++) {
                uint16_t b = bytes_be16(m + p + 42 + 2 * j);
                if (b <= 0x7FFF) med.seq[med.seqlen++] = b;
            }
        }
    }
    (void)hdr;
}

static int block_of(uint16_t pos) { return pos < med.seqlen ? med.seq[pos] : 0; }

/* Points the block data at the block of sequence position pos. */
static void enter_block(void)
{
    const uint8_t *m = med.mod;
    uint32_t b;
    med.block = (uint16_t)block_of(med.seqpos);
    med.bptr = 0;
    med.btracks = 0;
    med.blines = 1;
    if (med.block >= med.numblocks) return;
    b = bytes_be32(m + med.blockarr + 4u * med.block);
    if (!fits(b, 8)) return;
    if (med.mmd == 0) {
        med.btracks = m[b];
        med.blines = (uint16_t)(m[b + 1] + 1);
        med.bptr = m + b + 2;
        if (!fits(b + 2, 3u * med.btracks * med.blines)) med.bptr = 0;
    } else {
        med.btracks = bytes_be16(m + b);
        med.blines = (uint16_t)(bytes_be16(m + b + 2) + 1);
        med.bptr = m + b + 8;
        if (!fits(b + 8, 4u * med.btracks * med.blines)) med.bptr = 0;
    }
}

static void set_tempo(uint16_t t, int by_command)
{
    uint32_t latch;
    med.tempo = t;
    if (t == 0) t = 1;
    if (med.flags2 & FLAG2_BPM) {
        uint32_t lpb = (uint32_t)(med.flags2 & FLAG2_BMASK) + 1;
        latch = 7093790u / ((uint32_t)t * lpb);
    } else if (med.voices > 4 && (med.flags & FLAG_8CHANNEL)) {
        /* the 5-8 channel mode's table counts like BPM: value * 2 / 5 ticks a second */
        latch = 1773447u / med_8ch_tempo[(t > 10 ? 10 : t) - 1];
    } else {
        if (t <= 10) t = med_compat_tempo[t - 1];
        else if (t < MED_SLOWEST_TEMPO && !by_command) t = MED_SLOWEST_TEMPO;
        latch = 468190u / t;
    }
    /* A tick longer than the CIA timer reaches (a slow BPM tempo of few lines a beat) takes
     * several interrupts of an equal part of it. */
    med.tick_div = 1;
    while (latch / med.tick_div > 65535 && med.tick_div < 255) med.tick_div++;
    latch /= med.tick_div;
    if (latch > 65535) latch = 65535;
    if (latch < 1000) latch = 1000;
    med.latch = (uint16_t)latch;
    med_hw_timer(med.latch);
}

void med_start(int songno)
{
    const uint8_t *m = med.mod;
    uint32_t hdr;
    int c;
    if (!m) return;
    if (songno < 0 || songno >= med.songs) songno = 0;
    hdr = med.song_hdr[songno];
    med.started = 0;
    /* checked again: samples converted in place may have rewritten overlapping structures */
    if (song_tracks(m, med.modlen, hdr, med.mmd) <= 0) return;
    med.song = m + bytes_be32(m + hdr + 8);
    med.blockarr = bytes_be32(m + hdr + 16);
    med.numblocks = bytes_be16(med.song + 504);
    med.flags = med.song[767];
    med.flags2 = med.song[768];
    med.playtransp = (int8_t)med.song[766];
    med.mastervol = med.song[786] ? med.song[786] : 64;
    if (med.mastervol > 64) med.mastervol = 64;
    load_sequence(hdr);
    if (med.mmd >= 2) {
        uint16_t n = bytes_be16(med.song + 520);
        uint32_t tv = bytes_be32(med.song + 516);
        for (c = 0; c < MED_MAX_VOICES; c++)
            med.trkvol[c] = (fits(tv, (uint32_t)n) && c < n) ? m[tv + c] : 64;
    } else {
        for (c = 0; c < MED_MAX_VOICES; c++) med.trkvol[c] = med.song[770 + c];
    }
    for (c = 0; c < MED_MAX_VOICES; c++) {
        if (med.trkvol[c] == 0 || med.trkvol[c] > 64) med.trkvol[c] = 64;
    }
    med.voices = song_voices(hdr);
    if (med.voices > MED_MAX_VOICES) med.voices = MED_MAX_VOICES;
    for (c = 0; c < MED_MAX_VOICES; c++) {
        med_chan *ch = &med.ch[c];
        uint8_t *z = (uint8_t *)ch;
        uint32_t i;
        for (i = 0; i < sizeof *ch; i++) z[i] = 0;
        ch->cut = 0xFF;
        med_hw_stop(c);
        out_volume(c, 0);
    }
    med.seqpos = 0;
    med.line = 0;
    med.tick = 0;
    med.tick_wait = 0;
    med.linedelay = 0;
    med.replaying = 0;
    med.jump_pos = med.jump_line = -1;
    med.loop_to = -1;
    med.loop_line = 0;
    med.loop_count = 0;
    med.stopped = 0;
    med.tpl = med.song[769] ? med.song[769] : 6;
    set_tempo(bytes_be16(med.song + 764), 0);
    /* the first tick plays on the first interrupt, however many a tick takes */
    med.tick_wait = (uint8_t)(med.tick_div - 1);
    med_hw_filter((med.flags & FLAG_FILTERON) != 0);
    enter_block();
    med.started = 1;
    med_hw_commit();
}

void med_stop(void)
{
    int c;
    for (c = 0; c < MED_MAX_VOICES; c++) {
        med_hw_stop(c);
        out_volume(c, 0);
    }
    med_hw_commit();
    med.started = 0;
}

void med_get_status(med_status *out)
{
    int c;
    out->seq_pos = med.seqpos;
    out->block = med.block;
    out->line = med.line;
    out->tpl = med.tpl;
    out->tick = med.tick;
    out->tempo = med.tempo;
    out->cia_latch = med.latch;
    out->stopped = med.stopped;
    for (c = 0; c < MED_MAX_VOICES; c++) {
        out->period[c] = med.ch[c].out_period;
        out->volume[c] = med.ch[c].out_volume;
    }
}

/* ---- notes ---- */

/* Notes past B-3 play an octave (or two) lower: the three octaves from C-1 are the range of
 * Paula's periods for the instruments. */
static int clamp_note(int n)
{
    if (n < 1) n = 1;
    while (n > 36) n -= 12;
    return n;
}

/* The note (1 = C-1) an instrument plays a note n at. A multi-octave instrument plays the
 * part of the note's octave (the lowest octave the last, longest part) at the periods of the
 * second octave, the middle of Paula's range; notes above its highest octave play its first
 * part higher. */
static int octave_note(med_chan *ch, const med_inst *in, int n)
{
    int o;
    ch->part = 0;
    if (in->octaves < 2) return clamp_note(n);
    if (n < 1) n = 1;
    o = (n - 1) / 12;
    if (o >= in->octaves) o = in->octaves - 1;
    ch->part = (uint8_t)(in->octaves - 1 - o);
    return clamp_note(n - 12 * o + 12);
}

/* Starts the synthetic programs of an instrument. */
static void synth_reset(med_chan *ch, const med_inst *in)
{
    const uint8_t *s = in->synth;
    ch->vol_pos = ch->wf_pos = 0;
    ch->vol_wait = ch->wf_wait = 0;
    ch->vol_speed = s[18] ? s[18] : 1;
    ch->wf_speed = s[19] ? s[19] : 1;
    ch->vol_count = ch->wf_count = 1;
    ch->vol_beat = ch->wf_beat = 1;
    ch->vol_change = ch->pitch_change = 0;
    ch->pitch_offset = 0;
    ch->syn_vol = 64;
    ch->env = 0;
    ch->arp_start = 0;
    ch->svib_depth = ch->svib_speed = ch->svib_pos = 0;
    ch->svib_wave = 0;
    ch->vol_halt = ch->wf_halt = 0;
}

/* A synthetic waveform of an instrument: data and length in bytes. */
static const int8_t *synth_wave(const med_inst *in, int n, uint32_t *len)
{
    const uint8_t *s = in->synth;
    uint32_t off, base = (uint32_t)(s - med.mod);
    *len = 0;
    if (n < 0 || n >= 64 || n >= bytes_be16(s + 20)) return 0;
    off = bytes_be32(s + 278 + 4 * n);
    if (!off || off > med.modlen - base || !fits(base + off, 2)) return 0;
    *len = 2u * bytes_be16(s + off);
    if (*len > med.modlen - base - off - 2) *len = med.modlen - base - off - 2;
    return (const int8_t *)(s + off + 2);
}

static void start_sample(int v, const med_inst *in, uint32_t offset)
{
    const int8_t *d = in->data;
    uint32_t len = in->length, rep = in->rep, replen = in->replen;
    int loops = in->loops;
    if (in->octaves > 1 && d) {
        /* part k starts after the parts 0..k-1, which together hold 2^k - 1 first parts */
        int k = med.ch[v].part;
        uint32_t first = in->length / ((1u << in->octaves) - 1);
        d += first * ((1u << k) - 1);
        len = first << k;
        rep <<= k;
        replen <<= k;
        if (rep >= len) loops = 0;
        else if (rep + replen > len) replen = len - rep;
    }
    if (loops) len = rep + replen;
    if (offset >= len) offset = len ? len - 2 : 0;
    if (len < 2 || !d) { med_hw_stop(v); return; }
    if (loops) med_hw_play(v, d + offset, len - offset, d + rep, replen);
    else med_hw_play(v, d + offset, len - offset, med_silence, 0);
}

/* Plays the sample of voice v backwards from its end. A looped sample runs back through its
 * loop over and over; the part before the loop is not heard. */
static void play_backwards(int v, const med_inst *in)
{
    const int8_t *r = in->rdata;
    uint32_t n = in->length;
    if (in->loops && in->replen && in->rep + in->replen <= n)
        med_hw_play(v, r + (n - in->rep - in->replen), in->replen, r + (n - in->rep - in->replen), in->replen);
    else
        med_hw_play(v, r, n, med_silence, 0);
}

/* Command 20 at level 0 in the mixing mode: the note of the line starts at its end and plays
 * backwards. On a line without a note it does nothing: libxmp 4.7.1 and openmpt123 agree
 * (0.99) on reverse_mmd3.med, whose notes with 20 00 beside them play backwards while the
 * 20 00 of the lines after a note leaves that note playing on forwards. */
static int can_reverse(int v)
{
    const med_chan *ch = &med.ch[v];
    const med_inst *in = ch->inst ? &med.inst[ch->inst] : 0;
    return in && in->rdata && in->type == INST_SAMPLE && in->octaves <= 1 && in->length >= 2 &&
           ch->cmd == 0x20 && ch->param == 0 && (med.flags2 & FLAG2_MIX);
}

static void trigger(int v, uint32_t offset)
{
    med_chan *ch = &med.ch[v];
    const med_inst *in;
    if (!ch->inst || !ch->note) return;
    in = &med.inst[ch->inst];
    ch->vib_pos = ch->trem_pos = 0;
    ch->vib_offset = 0;
    ch->trem_offset = 0;
    ch->decaying = 0;
    ch->holdcnt = ch->holdval;
    ch->hold_fresh = 1;
    switch (in->type) {
    case INST_SAMPLE:
        if (can_reverse(v)) play_backwards(v, in);
        else start_sample(v, in, offset);
        break;
    case INST_HYBRID:
        synth_reset(ch, in);
        start_sample(v, in, 0);
        break;
    case INST_SYNTH: {
        uint32_t len;
        const int8_t *w;
        synth_reset(ch, in);
        w = synth_wave(in, 0, &len);
        if (w && len >= 2) med_hw_play(v, w, len, w, len);
        else med_hw_stop(v);
        break;
    }
    default:
        med_hw_stop(v);
        ch->playing = 0;
        return;
    }
    ch->playing = 1;
}

/* Reads the note of track t on the current line into the channel. */
static void read_note(int t)
{
    med_chan *ch = &med.ch[t];
    const uint8_t *n;
    uint8_t note, inst, cmd, param;
    ch->newnote = ch->newinst = 0;
    ch->cmd = ch->param = 0;
    if (!med.bptr || t >= med.btracks) return;
    if (med.mmd == 0) {
        n = med.bptr + 3u * ((uint32_t)med.line * med.btracks + (uint32_t)t);
        note = n[0] & 0x3F;
        inst = (uint8_t)((n[1] >> 4) | ((n[0] & 0x80) ? 0x10 : 0) | ((n[0] & 0x40) ? 0x20 : 0));
        cmd = n[1] & 0x0F;
        param = n[2];
    } else {
        n = med.bptr + 4u * ((uint32_t)med.line * med.btracks + (uint32_t)t);
        note = n[0] & 0x7F;
        /* Note bytes from 0x80 on play the instrument's default pitch, or without one the
         * note the track played last: libxmp 4.7.1 plays the 0x81 notes of a MED Soundstudio 2
         * song of default pitches at the instruments' default pitch and, for an instrument of
         * none, at the pitch of the note before. */
        if (n[0] & 0x80) note = NOTE_DEFAULT;
        inst = n[1] & 0x3F;
        cmd = n[2];
        param = n[3];
    }
    ch->newnote = note;
    ch->newinst = inst;
    ch->cmd = cmd;
    ch->param = param;
}

static int decimal_volume(uint8_t p)
{
    if (med.flags & FLAG_VOLHEX) return p;
    return (p >> 4) * 10 + (p & 0x0F);
}

/* The commands that act once, when the line is read. */
static void line_commands(int t)
{
    med_chan *ch = &med.ch[t];
    uint8_t p = ch->param;
    switch (ch->cmd) {
    case 0x08:
        if (ch->newnote) {
            ch->holdval = p & 0x0F;
            ch->decayval = p >> 4;
        }
        break;
    case 0x09:
        if (p >= 1 && p <= 0x20) med.tpl = p;
        break;
    case 0x0B:
        med.jump_pos = (int16_t)(med.sec_start[0] + p);
        if (med.mmd >= 2) {
            uint16_t s;
            for (s = 0; s + 1 < med.sec_count && med.sec_start[s + 1] <= med.seqpos; s++) {}
            med.jump_pos = (int16_t)(med.sec_start[s] + p);
        }
        med.jump_line = 0;
        break;
    case 0x0C: {
        int vol;
        if (p >= 0x80 && p <= 0xC0 && (med.flags & FLAG_VOLHEX)) {
            vol = p - 0x80;
            if (ch->inst) med.inst[ch->inst].volume = (uint8_t)vol;
        } else {
            vol = decimal_volume(p);
        }
        ch->volume = (int8_t)(vol > 64 ? 64 : vol);
        break;
    }
    case 0x0E:
        if (ch->inst && med.inst[ch->inst].type >= INST_SYNTH) {
            ch->wf_pos = p;
            ch->wf_halt = 0;
            ch->wf_wait = 0;
        }
        break;
    case 0x0F:
        if (p == 0) {
            if (med.jump_pos < 0) med.jump_pos = (int16_t)(med.seqpos + 1);
            med.jump_line = 0;
        } else if (p <= 0xF0) {
            set_tempo(p, 1);
        } else {
            switch (p) {
            case 0xF1: ch->retrig = (uint8_t)(med.tpl / 2); break;
            case 0xF2: ch->delay = (uint8_t)(med.tpl / 2); break;
            case 0xF3: ch->retrig = (uint8_t)(med.tpl / 3); break;
            case 0xF4: ch->delay = (uint8_t)(med.tpl / 3); break;
            case 0xF5: ch->delay = (uint8_t)(2 * med.tpl / 3); break;
            case 0xF8: med_hw_filter(0); break;
            case 0xF9: med_hw_filter(1); break;
            case 0xFE:
                /* The song stops on this line, as OctaMED's STOP does: all channels fall
                 * silent and the song ends here. Songs that end with a block holding only
                 * FFE (Take_M_In_2020fix.med, RustEater) go silent at that line in libxmp
                 * and openmpt123 too; both only count the silent rest of the block into the
                 * song's length (6.9 s and 2.7 s longer), which we do not. */
                med.stopped = 1;
                med_hw_song_end();
                break;
            case 0xFF:
                med_hw_stop(t);
                ch->playing = 0;
                break;
            default: break;
            }
        }
        break;
    case 0x15:
        ch->finetune = (int8_t)p;
        if (ch->finetune < -8 || ch->finetune > 7) ch->finetune = 0;
        break;
    case 0x16:
        if (p == 0) {
            med.loop_line = med.line;
        } else if (med.loop_count == 0) {
            med.loop_count = p;
            med.loop_to = (int16_t)med.loop_line;
        } else if (--med.loop_count) {
            med.loop_to = (int16_t)med.loop_line;
        }
        break;
    case 0x18:
        ch->cut = p;
        break;
    case 0x1D:
        if (med.jump_pos < 0) med.jump_pos = (int16_t)(med.seqpos + 1);
        med.jump_line = p;
        break;
    case 0x1E:
        if (!med.replaying && !med.linedelay) med.linedelay = p;
        break;
    case 0x1F:
        ch->delay = p >> 4;
        ch->retrig = p & 0x0F;
        break;
    case 0x2E:
        /* the track's pan for the mixing mode, a signed byte -16 (left) to 16 (right) */
        if (med.mmd >= 1) med_hw_pan(t, (int8_t)p < -16 ? -16 : (int8_t)p > 16 ? 16 : (int8_t)p);
        break;
    default:
        break;
    }
}

/* A note of the current line: sets the instrument, the pitch and the volume, and starts it
 * (unless a portamento slides to it or a delay holds it back). */
static void take_note(int t)
{
    med_chan *ch = &med.ch[t];
    const med_inst *in;
    int n;
    if (ch->newnote == NOTE_DEFAULT) {
        int k = ch->newinst ? ch->newinst : ch->inst;
        ch->newnote = k && med.inst[k].default_pitch ? med.inst[k].default_pitch : ch->last_written;
    }
    if (ch->newnote) ch->last_written = ch->newnote;
    if (ch->newinst) {
        in = &med.inst[ch->newinst];
        if (!ch->newnote) {
            /* An instrument without a note sets the volume to its default, the sound playing
             * on (libxmp 4.7.1 and a real song written to show it, med_hold_default_volume.med,
             * whose other track does the same with command C); it keeps a held note going. */
            if (ch->inst) ch->volume = (int8_t)in->volume;
            if (ch->holdcnt && ch->inst) {
                ch->holdcnt = ch->holdval;
                ch->hold_fresh = 1;
            }
            return;
        }
        ch->inst = ch->newinst;
        ch->volume = (int8_t)in->volume;
        ch->finetune = in->finetune;
        ch->holdval = in->hold;
        ch->decayval = in->decay;
    }
    if (!ch->newnote || !ch->inst) return;
    in = &med.inst[ch->inst];
    if (ch->cmd == 0x15 && med.mmd >= 1) {
        ch->finetune = (int8_t)ch->param;
        if (ch->finetune < -8 || ch->finetune > 7) ch->finetune = 0;
    }
    if (med.mmd == 3 && (med.flags2 & FLAG2_MIX) && in->type == INST_SAMPLE && in->octaves < 2) {
        /* MMD3 songs of the mixing mode count their sampled notes over a wider range: C-3
         * plays where a Paula song's C-1 does, and the octaves above B-3 go on up instead of
         * folding back, as the mixer plays any rate. Measured on the collection's MMD3 songs
         * against libxmp 4.7.1 and openmpt123 (which agree on reverse_mmd3.med, a one-note
         * song: its C-3 lasts as long as the sample does at period 856). */
        n = ch->newnote + med.playtransp + in->transpose - 24;
        if (n < 1) n = 1;
        ch->part = 0;
    } else {
        n = octave_note(ch, in, ch->newnote + med.playtransp + in->transpose);
    }
    if (ch->cmd == 0x03 || ch->cmd == 0x05) {
        ch->porta_target = note_period(n - 1, ch->finetune);
        if (ch->cmd == 0x03 && ch->holdcnt) {
            /* it goes on with a held note, its own hold from here */
            ch->holdcnt = ch->holdval;
            ch->hold_fresh = 1;
        } else if (ch->cmd == 0x05 && ch->newinst) {
            /* with an instrument, command 5 brings a released note back to the
             * instrument's volume, to play on unreleased until it is stopped (libxmp on
             * med_hold_3xx_5xy.med) */
            ch->decaying = 0;
            ch->holdcnt = 0;
        }
        return;
    }
    if (ch->cmd == 0x0F && ch->param == 0xFD) {
        ch->note = (uint8_t)n;
        ch->period = note_period(n - 1, ch->finetune);
        return;
    }
    ch->note = (uint8_t)n;
    ch->period = note_period(n - 1, ch->finetune);
    ch->porta_target = 0;
}

static int slide_tick(void) { return med.tick > 0 || !(med.flags & FLAG_STSLIDE); }

static void volume_slide(med_chan *ch, uint8_t p)
{
    int v = ch->volume;
    if (p >> 4) v += p >> 4;
    else v -= p & 0x0F;
    if (v < 0) v = 0;
    if (v > 64) v = 64;
    ch->volume = (int8_t)v;
}

static void pitch_slide(med_chan *ch, int delta)
{
    int p = (int)ch->period + delta;
    if (p < 28) p = 28;
    if (p > 7000) p = 7000;
    ch->period = (uint16_t)p;
}

static void portamento(med_chan *ch)
{
    int p = ch->period;
    if (!ch->porta_target || med.tick == 0) return;
    if (p < ch->porta_target) {
        p += ch->porta_speed;
        if (p >= ch->porta_target) { p = ch->porta_target; ch->porta_target = 0; }
    } else {
        p -= ch->porta_speed;
        if (p <= ch->porta_target) { p = ch->porta_target; ch->porta_target = 0; }
    }
    ch->period = (uint16_t)p;
}

/* The vibrato runs through the sine in 64 steps, speed steps a tick. */
static void vibrato(med_chan *ch, int shift)
{
    ch->vib_offset = (int16_t)((med_sine[(ch->vib_pos >> 1) & 31] * 2 * ch->vib_depth) >> shift);
    if (med.tick) ch->vib_pos = (uint8_t)((ch->vib_pos + ch->vib_speed) & 63);
}

/* Per-tick effects of track t; sets the channel's period and volume offsets. */
static void tick_effects(int t)
{
    med_chan *ch = &med.ch[t];
    uint8_t p = ch->param;
    ch->vib_offset = 0;
    ch->trem_offset = 0;
    switch (ch->cmd) {
    case 0x00:
        if (p && ch->note) {
            int k = med.tick % 3;
            int n = clamp_note(ch->note + (k == 1 ? p >> 4 : k == 2 ? p & 0x0F : 0));
            ch->vib_offset = (int16_t)(note_period(n - 1, ch->finetune) - ch->period);
        }
        break;
    case 0x01:
        if (slide_tick()) pitch_slide(ch, -(int)p);
        break;
    case 0x02:
        if (slide_tick()) pitch_slide(ch, p);
        break;
    case 0x03:
        if (p) ch->porta_speed = p;
        portamento(ch);
        break;
    case 0x04:
    case 0x14:
        if (p >> 4) ch->vib_speed = p >> 4;
        if (p & 0x0F) ch->vib_depth = p & 0x0F;
        vibrato(ch, ch->cmd == 0x04 ? 6 : 7);
        break;
    case 0x05:
        portamento(ch);
        if (slide_tick()) volume_slide(ch, p);
        break;
    case 0x06:
        vibrato(ch, 6);
        if (slide_tick()) volume_slide(ch, p);
        break;
    case 0x07:
        if (p >> 4) ch->trem_speed = p >> 4;
        if (p & 0x0F) ch->trem_depth = p & 0x0F;
        ch->trem_offset = (int8_t)((med_sine[(ch->trem_pos >> 1) & 31] * 2 * ch->trem_depth) >> 7);
        if (med.tick) ch->trem_pos = (uint8_t)((ch->trem_pos + ch->trem_speed) & 63);
        break;
    case 0x0A:
    case 0x0D:
        if (slide_tick()) volume_slide(ch, p);
        break;
    case 0x11:
        if (med.tick == 0 && !med.replaying) pitch_slide(ch, -(int)p);
        break;
    case 0x12:
        if (med.tick == 0 && !med.replaying) pitch_slide(ch, p);
        break;
    case 0x1A:
        if (med.tick == 0 && !med.replaying) volume_slide(ch, (uint8_t)(p << 4));
        break;
    case 0x1B:
        if (med.tick == 0 && !med.replaying) volume_slide(ch, p & 0x0F);
        break;
    default:
        break;
    }
    if (ch->cut == med.tick) {
        ch->volume = 0;
        ch->cut = 0xFF;
    }
}

/* ---- synthetic programs ---- */

/* One step of the volume program. WAI n resumes the program n ticks after the WAI. */
static void synth_volume_list(int v, const med_inst *in)
{
    med_chan *ch = &med.ch[v];
    const uint8_t *tbl = in->synth + 22;
    int guard = 0;
    if (ch->vol_halt) return;
    if (ch->vol_wait) { ch->vol_wait--; return; }
    if (--ch->vol_count) return;
    ch->vol_count = ch->vol_speed;
    while (guard++ < 128 && ch->vol_pos < 128) {
        uint8_t c = tbl[ch->vol_pos];
        uint8_t a = ch->vol_pos + 1 < 128 ? tbl[ch->vol_pos + 1] : 0;
        if (c < 0x80) {
            ch->syn_vol = c > 64 ? 64 : c;
            ch->vol_pos++;
            return;
        }
        switch (c) {
        case 0xFF:
        case 0xFB: ch->vol_halt = 1; return;
        case 0xFE: ch->vol_pos = a; break;
        case 0xFA: ch->wf_pos = a; ch->wf_halt = 0; ch->wf_wait = 0; ch->vol_pos += 2; break;
        case 0xF5:
        case 0xF4: {
            uint32_t len;
            ch->env = synth_wave(in, a, &len);
            if (len < 128) ch->env = 0;
            ch->env_pos = 0;
            ch->env_loop = c == 0xF5;
            ch->vol_pos += 2;
            break;
        }
        case 0xF3: ch->vol_change = (int8_t)a; ch->vol_pos += 2; break;
        case 0xF2: ch->vol_change = (int8_t)-(int)a; ch->vol_pos += 2; break;
        case 0xF1: ch->vol_wait = a ? (uint8_t)(a - 1) : 0; ch->vol_pos += 2; return;
        case 0xF0: ch->vol_speed = a ? a : 1; ch->vol_pos += 2; break;
        default: ch->vol_pos += 2; break;
        }
    }
}

/* Counts down a list's beat: 1 on the ticks where the list's speed makes a step. The
 * running volume and pitch changes move once a step, not once a tick (a volume change of 2
 * at speed 3 takes 96 ticks from 64 to silence in libxmp and openmpt123 alike), and they run
 * on through the list's waits and its end. */
static int synth_beat(uint8_t *beat, uint8_t speed)
{
    if (--*beat) return 0;
    *beat = speed ? speed : 1;
    return 1;
}

/* The volume program, then the running envelope or volume change. */
static void synth_volume_step(int v, const med_inst *in)
{
    med_chan *ch = &med.ch[v];
    int beat = synth_beat(&ch->vol_beat, ch->vol_speed);
    synth_volume_list(v, in);
    if (!beat) return;
    if (ch->env) {
        ch->syn_vol = (uint8_t)((ch->env[ch->env_pos] + 128) >> 2);
        if (++ch->env_pos >= 128) {
            if (ch->env_loop) ch->env_pos = 0;
            else { ch->env_pos = 127; ch->env = 0; }
        }
    }
    if (ch->vol_change) {
        int nv = ch->syn_vol + ch->vol_change;
        ch->syn_vol = (uint8_t)(nv < 0 ? 0 : nv > 64 ? 64 : nv);
    }
}

/* One step of the waveform program; then the running pitch change. */
static void synth_wave_list(int v, const med_inst *in)
{
    med_chan *ch = &med.ch[v];
    const uint8_t *tbl = in->synth + 150;
    int guard = 0;
    if (ch->wf_halt) return;
    if (ch->wf_wait) { ch->wf_wait--; return; }
    if (--ch->wf_count) return;
    ch->wf_count = ch->wf_speed;
    while (guard++ < 128 && ch->wf_pos < 128) {
        uint8_t c = tbl[ch->wf_pos];
        uint8_t a = ch->wf_pos + 1 < 128 ? tbl[ch->wf_pos + 1] : 0;
        if (c < 0x80) {
            ch->wf_pos++;
            if (in->type == INST_SYNTH) {
                uint32_t len;
                const int8_t *w = synth_wave(in, c, &len);
                if (w && len >= 2) med_hw_queue(v, w, len);
            }
            return;
        }
        switch (c) {
        case 0xFF:
        case 0xFB: ch->wf_halt = 1; return;
        case 0xFE: ch->wf_pos = a; break;
        case 0xFA: ch->vol_pos = a; ch->vol_halt = 0; ch->vol_wait = 0; ch->wf_pos += 2; break;
        case 0xF0: ch->wf_speed = a ? a : 1; ch->wf_pos += 2; break;
        case 0xF1: ch->wf_wait = a ? (uint8_t)(a - 1) : 0; ch->wf_pos += 2; return;
        case 0xF2: ch->pitch_change = (int8_t)a; ch->wf_pos += 2; break;
        case 0xF3: ch->pitch_change = (int8_t)-(int)a; ch->wf_pos += 2; break;
        case 0xF4: ch->svib_depth = a; ch->wf_pos += 2; break;
        case 0xF5: ch->svib_speed = a; ch->wf_pos += 2; break;
        case 0xF6: ch->pitch_offset = 0; ch->wf_pos++; break;
        case 0xF7: {
            uint32_t len;
            ch->svib_wave = synth_wave(in, a, &len);
            if (len < 32) ch->svib_wave = 0;
            ch->wf_pos += 2;
            break;
        }
        case 0xFC:
            ch->arp_start = (uint8_t)(ch->wf_pos + 1);
            ch->arp_pos = ch->arp_start;
            while (ch->wf_pos < 128 && tbl[ch->wf_pos] != 0xFD) ch->wf_pos++;
            ch->wf_pos++;
            break;
        default: ch->wf_pos++; break;
        }
    }
}

static void synth_wave_step(int v, const med_inst *in)
{
    med_chan *ch = &med.ch[v];
    int beat = synth_beat(&ch->wf_beat, ch->wf_speed);
    synth_wave_list(v, in);
    if (beat && ch->pitch_change) ch->pitch_offset = (int16_t)(ch->pitch_offset + ch->pitch_change);
}

/* Runs the programs of a synthetic or hybrid note; returns the period to play. */
static int synth_tick(int v, int period)
{
    med_chan *ch = &med.ch[v];
    const med_inst *in = &med.inst[ch->inst];
    const uint8_t *wt = in->synth + 150;
    synth_volume_step(v, in);
    synth_wave_step(v, in);
    if (ch->arp_start) {
        uint8_t a = wt[ch->arp_pos];
        if (a >= 0x80) { ch->arp_pos = ch->arp_start; a = wt[ch->arp_pos]; }
        if (a < 0x80) period = note_period(clamp_note(ch->note + a) - 1, ch->finetune) + (period - ch->period);
        if (++ch->arp_pos >= 128) ch->arp_pos = ch->arp_start;
    }
    period += ch->pitch_offset;
    if (ch->svib_depth && ch->svib_speed) {
        int w = ch->svib_wave ? ch->svib_wave[(ch->svib_pos >> 5) & 31] : med_sine[(ch->svib_pos >> 5) & 31];
        period += (w * ch->svib_depth) >> 8;
        ch->svib_pos = (uint8_t)(ch->svib_pos + ch->svib_speed);
    }
    return period;
}

/* ---- the tick ---- */

static void release(int v)
{
    med_chan *ch = &med.ch[v];
    const med_inst *in = &med.inst[ch->inst];
    if (in->type >= INST_SYNTH) {
        if (ch->decayval) {
            ch->vol_pos = ch->decayval;
            ch->vol_halt = 0;
            ch->vol_wait = 0;
            ch->vol_count = 1;
        } else {
            med_hw_stop(v);
            ch->playing = 0;
        }
    } else if (ch->decayval) {
        ch->decaying = ch->decayval;
    } else {
        med_hw_stop(v);
        ch->playing = 0;
    }
}

/* The next line of track t in this block goes on with a held note: an instrument without a
 * note, or a note to slide to with command 3 (with or without an instrument). libxmp 4.7.1
 * holds the notes of med_hold_3xx.med and med_hold_3xx_5xy.med, whose hold of one tick sits
 * before such portamento lines, through to the portamento line's own hold; a line of
 * command 5 does not hold the note before it (see take_note). */
static int next_line_holds(int t)
{
    const uint8_t *n;
    uint32_t line = (uint32_t)med.line + 1;
    if (!med.bptr || t >= med.btracks || line >= med.blines) return 0;
    if (med.mmd == 0) {
        n = med.bptr + 3u * (line * med.btracks + (uint32_t)t);
        if (n[0] & 0x3F) return (n[1] & 0x0F) == 0x03;
        return (n[1] >> 4) || (n[0] & 0xC0);
    }
    n = med.bptr + 4u * (line * med.btracks + (uint32_t)t);
    if (n[0] & 0x7F) return n[2] == 0x03;
    return n[1] & 0x3F;
}

static void voice_tick(int v)
{
    med_chan *ch = &med.ch[v];
    int period, vol;
    if (!med.replaying && ch->newnote && ch->note && med.tick == ch->delay &&
        !(ch->cmd == 0x03 || ch->cmd == 0x05 || (ch->cmd == 0x0F && ch->param == 0xFD))) {
        trigger(v, ch->cmd == 0x19 ? (uint32_t)ch->param << 8 : 0);
    } else if (ch->retrig && med.tick && med.tick % ch->retrig == 0 && ch->playing) {
        trigger(v, 0);
    }
    tick_effects(v);
    if (ch->holdcnt && !ch->hold_fresh) {
        /* A hold line next keeps the note going for the ticks of one more line, into the
         * hold line's own hold; not while command 1E plays a line again: libxmp releases
         * the notes of med_hold_1exx.med, whose hold of 6 ticks runs out on lines of 8
         * ticks played twice before a hold line, 14 ticks after they start. */
        if (--ch->holdcnt == 0) {
            if (!med.replaying && next_line_holds(v)) ch->holdcnt = med.tpl;
            else release(v);
        }
    }
    ch->hold_fresh = 0;
    if (ch->decaying) {
        int nv = ch->volume - ch->decaying;
        ch->volume = (int8_t)(nv < 0 ? 0 : nv);
        if (!ch->volume) ch->decaying = 0;
    }
    if (!ch->playing && !ch->out_volume) return;
    period = (int)ch->period + ch->vib_offset;
    vol = ch->volume + ch->trem_offset;
    if (vol < 0) vol = 0;
    if (vol > 64) vol = 64;
    if (ch->playing && ch->inst && med.inst[ch->inst].type >= INST_SYNTH) {
        period = synth_tick(v, period);
        vol = vol * ch->syn_vol / 64;
    } else {
        vol = vol * med.trkvol[v] / 64;
    }
    vol = vol * med.mastervol / 64;
    if (period < 28) period = 28;
    if (period > 7000) period = 7000;
    if (ch->playing) out_period(v, (uint16_t)period);
    out_volume(v, ch->playing ? vol : 0);
}

static void next_line(void)
{
    if (med.linedelay) {
        med.linedelay--;
        med.replaying = 1;
        return;
    }
    med.replaying = 0;
    if (med.jump_pos >= 0) {
        uint16_t to = (uint16_t)med.jump_pos;
        if (to <= med.seqpos || to >= med.seqlen) {
            if (to >= med.seqlen) to = 0;
            med_hw_song_end();
        }
        med.seqpos = to;
        med.line = (uint16_t)(med.jump_line > 0 ? med.jump_line : 0);
        med.jump_pos = med.jump_line = -1;
        med.loop_to = -1;
        med.loop_count = 0;
        enter_block();
        if (med.line >= med.blines) med.line = 0;
        return;
    }
    if (med.loop_to >= 0) {
        med.line = (uint16_t)med.loop_to;
        med.loop_to = -1;
        return;
    }
    if (++med.line < med.blines) return;
    med.line = 0;
    med.loop_count = 0;
    if (++med.seqpos >= med.seqlen) {
        med.seqpos = 0;
        med_hw_song_end();
    }
    enter_block();
}

void med_tick(void)
{
    int t;
    if (!med.started || med.stopped) return;
    if (med.tick_div > 1 && ++med.tick_wait < med.tick_div) return;
    med.tick_wait = 0;
    if (med.tick == 0 && !med.replaying) {
        for (t = 0; t < med.voices; t++) {
            med_chan *ch = &med.ch[t];
            ch->delay = ch->retrig = 0;
            ch->cut = 0xFF;
            read_note(t);
        }
        for (t = 0; t < med.voices; t++) take_note(t);
        for (t = 0; t < med.voices; t++) line_commands(t);
    }
    if (med.stopped) {
        for (t = 0; t < med.voices; t++) {
            med_hw_stop(t);
            out_volume(t, 0);
        }
        med_hw_commit();
        return;
    }
    for (t = 0; t < med.voices; t++) voice_tick(t);
    med_hw_commit();
    if (++med.tick >= med.tpl) {
        med.tick = 0;
        next_line();
    }
}
