/* Future Composer replay core (see fcreplay.h). Written from the file layout and from what the
 * songs do when played, as measured and written down in findings.txt. */
#include "byteorder.h"
#include "fcreplay.h"

#include "fcwaves.h"

/* ---- the song as laid out in the file ---- */

enum {
    ROWS = 32,
    PATTERN_BYTES = 64,
    SEQ_BYTES = 64,        /* a frequency or volume sequence */
    POSITION_BYTES = 13,
    VOL_PROGRAM = 5,       /* where a volume sequence's program starts */
    SAMPLES = 10,
    WAVES_14 = 80,
    SOUNDS = SAMPLES + WAVES_14,
    DEFAULT_SPEED = 3,
    PATTERN_END = 0x49,    /* a note byte that ends the pattern early */
    MAX_STEPS = 64         /* commands a sequence may run in one tick before it is stopped */
};

/* The sequence commands: the same byte values in frequency and volume sequences. */
enum {
    CMD_LOOP = 0xE0,
    CMD_END = 0xE1,
    CMD_SET_SOUND = 0xE2,
    CMD_VIBRATO = 0xE3,
    CMD_CHANGE_SOUND = 0xE4,
    CMD_GOTO = 0xE7,
    CMD_SUSTAIN = 0xE8,
    CMD_PACKED_SOUND = 0xE9,
    CMD_BEND = 0xEA
};

/* The periods of five octaves, 1712 down to 113. */
static const uint16_t octaves[48] = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 906,
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

/* The period of a note number 0-127 that a frequency sequence forms, as measured note by note
 * with a square sample: the five octaves at 0-47, the highest note again at 48-59, the octave
 * below 1712 at 60-71, the five octaves again at 72-119 and the highest note at 120-127. */
static uint16_t period_of(int index)
{
    if (index < 48) return octaves[index];
    if (index < 60) return 113;
    if (index < 72) return (uint16_t)(2u * octaves[index - 60]);
    if (index < 120) return octaves[index - 72];
    return 113;
}

typedef struct {
    const int8_t *data;    /* 0: no sound */
    uint16_t words;
    const int8_t *loop;
    uint16_t loop_words;
} fc_sound;

/* Where a voice reads one of its two sequences. A sequence is read from its start onwards
 * through the table it is in: one without an end runs on into the next (a position past the
 * table reads as "end"). */
typedef struct {
    const uint8_t *start;     /* 0 until the first note */
    const uint8_t *table;
    uint16_t count;           /* sequences in the table */
    uint16_t pos;
    uint8_t first;            /* the lowest position a loop goes to */
    uint8_t sustain;
    int8_t bend_speed;
    uint16_t bend_ticks;
} fc_seq;

typedef struct {
    const uint8_t *pattern;
    int8_t transpose;
    int8_t sound_transpose;
    uint8_t note;

    fc_seq vol;
    uint8_t vol_speed, vol_count;
    int16_t volume;

    fc_seq freq;
    uint8_t freq_value;       /* the last value byte: a transpose, or a fixed note with bit 7 */
    int16_t pitch_bend;

    uint8_t vib_speed, vib_depth, vib_delay;
    uint8_t vib_up;
    int16_t vib;

    uint8_t porta_param;
    int16_t porta;

    int16_t sound;
    uint16_t period;
} fc_voice;

typedef struct {
    const uint8_t *song;
    uint32_t length;
    int version;
    const uint8_t *seq;
    uint16_t positions;
    const uint8_t *patterns;
    uint16_t pattern_count;
    const uint8_t *freq_seqs;
    uint16_t freq_count;
    const uint8_t *vol_seqs;
    uint16_t vol_count;
    fc_sound sounds[SOUNDS];
} fc_song;

static struct {
    fc_song s;
    uint16_t position;
    uint8_t row, speed, count, ended;
    uint32_t ticks;   /* played since the start */
    fc_voice voice[FC_VOICES];
} fc;

/* Stand in for sequence numbers that name no sequence: they end at once. */
static const uint8_t empty_vol_seq[SEQ_BYTES] = {1, 0, 0, 0, 0, CMD_END};
static const uint8_t empty_freq_seq[SEQ_BYTES] = {CMD_END};
static const uint8_t empty_pattern[PATTERN_BYTES];



/* A table of the file: offset and length inside it. */
static int inside(uint32_t offset, uint32_t bytes, uint32_t length)
{
    return offset <= length && bytes <= length - offset;
}

/* A sample of bytes bytes at data with its loop; a loop that does not fit is cut to the
 * sample's end. Returns 1. */
static int sound_at(fc_sound *s, const uint8_t *data, uint32_t bytes, uint32_t loop_start, uint32_t loop_bytes)
{
    s->data = (const int8_t *)data;
    s->words = (uint16_t)(bytes / 2);
    if (loop_start >= bytes) loop_start = 0;
    if (loop_bytes == 0 || loop_bytes > bytes - loop_start) loop_bytes = bytes - loop_start;
    if (loop_bytes < 2) loop_bytes = 2;
    s->loop = s->data + loop_start;
    s->loop_words = (uint16_t)(loop_bytes / 2);
    return 1;
}

/* ---- reading and checking the file ---- */

static int header_size(int version) { return version == FC_VERSION_14 ? 180 : 100; }

static int version_of(const uint8_t *song, uint32_t length)
{
    if (!song || length < 100) return -1;
    if (song[0] == 'S' && song[1] == 'M' && song[2] == 'O' && song[3] == 'D') return FC_VERSION_13;
    if (length >= 180 && song[0] == 'F' && song[1] == 'C' && song[2] == '1' && song[3] == '4')
        return FC_VERSION_14;
    return -1;
}

/* Sets up the sound table of samples (and 1.4's waveforms); 0 when every part lies inside. */
static int read_sounds(fc_song *s, const uint8_t *song, uint32_t length, int version)
{
    uint32_t at = bytes_be32(song + 32), i;
    uint32_t sample_bytes = version == FC_VERSION_13 ? bytes_be32(song + 36) : 0;
    uint32_t end;
    if (version == FC_VERSION_13) {
        if (!inside(at, sample_bytes, length)) return -1;
        end = at + sample_bytes;
    } else {
        end = bytes_be32(song + 36);   /* the waveforms follow the samples */
        if (end > length || at > end) return -1;
    }
    for (i = 0; i < SOUNDS; i++) s->sounds[i].data = 0;
    for (i = 0; i < SAMPLES; i++) {
        const uint8_t *info = song + 40 + 6 * i;
        uint32_t bytes = 2u * bytes_be16(info), loop_start = bytes_be16(info + 2);
        uint32_t loop_bytes = 2u * bytes_be16(info + 4);
        fc_sound *snd = &s->sounds[i];
        if (!bytes) continue;
        if (!inside(at, bytes, end)) return -1;
        sound_at(snd, song + at, bytes, loop_start, loop_bytes);
        at += bytes;
    }
    if (version == FC_VERSION_14) {
        at = bytes_be32(song + 36);
        for (i = 0; i < WAVES_14; i++) {
            uint32_t bytes = 2u * song[100 + i];
            fc_sound *snd = &s->sounds[SAMPLES + i];
            if (!bytes) continue;
            if (!inside(at, bytes, length)) return -1;
            snd->data = snd->loop = (const int8_t *)song + at;
            snd->words = snd->loop_words = (uint16_t)(bytes / 2);
            at += bytes;
        }
    } else {
        for (i = 0; i < FC_WAVES_13; i++) {
            fc_sound *snd = &s->sounds[SAMPLES + i];
            snd->data = snd->loop = fc_waves_13[i].data;
            snd->words = snd->loop_words = fc_waves_13[i].words;
        }
    }
    return 0;
}

static int read_song(fc_song *s, const uint8_t *song, uint32_t length)
{
    int version = version_of(song, length);
    uint32_t head, seq_bytes, pat, pat_bytes, freq, freq_bytes, vol, vol_bytes;
    if (version < 0) return -1;
    head = (uint32_t)header_size(version);
    seq_bytes = bytes_be32(song + 4);
    pat = bytes_be32(song + 8);
    pat_bytes = bytes_be32(song + 12);
    freq = bytes_be32(song + 16);
    freq_bytes = bytes_be32(song + 20);
    vol = bytes_be32(song + 24);
    vol_bytes = bytes_be32(song + 28);
    if (seq_bytes < POSITION_BYTES || !inside(head, seq_bytes, length)) return -1;
    if (!inside(pat, pat_bytes, length) || pat_bytes < PATTERN_BYTES) return -1;
    if (!inside(freq, freq_bytes, length) || !inside(vol, vol_bytes, length)) return -1;
    if (seq_bytes / POSITION_BYTES > 0xFFFF) return -1;
    s->song = song;
    s->length = length;
    s->version = version;
    s->seq = song + head;
    s->positions = (uint16_t)(seq_bytes / POSITION_BYTES);
    s->patterns = song + pat;
    s->pattern_count = (uint16_t)(pat_bytes / PATTERN_BYTES > 256 ? 256 : pat_bytes / PATTERN_BYTES);
    s->freq_seqs = song + freq;
    s->freq_count = (uint16_t)(freq_bytes / SEQ_BYTES > 256 ? 256 : freq_bytes / SEQ_BYTES);
    s->vol_seqs = song + vol;
    s->vol_count = (uint16_t)(vol_bytes / SEQ_BYTES > 256 ? 256 : vol_bytes / SEQ_BYTES);
    return read_sounds(s, song, length, version);
}

/* Identifying reads into a record of its own, so a song already loaded stays as it was. */
static fc_song scratch;

int fc_identify(const uint8_t *song, uint32_t length)
{
    return read_song(&scratch, song, length) == 0 ? scratch.version : -1;
}

int fc_init(const uint8_t *song, uint32_t length)
{
    if (read_song(&fc.s, song, length)) {
        fc.s.song = 0;
        return -1;
    }
    return 0;
}

int fc_positions(void) { return fc.s.song ? fc.s.positions : 0; }

/* ---- lookups that stay inside the song ---- */

static const uint8_t *freq_seq(uint8_t n)
{
    return n < fc.s.freq_count ? fc.s.freq_seqs + (uint32_t)n * SEQ_BYTES : empty_freq_seq;
}

static const uint8_t *vol_seq(uint8_t n)
{
    return n < fc.s.vol_count ? fc.s.vol_seqs + (uint32_t)n * SEQ_BYTES : empty_vol_seq;
}

static const uint8_t *pattern(uint8_t n)
{
    return n < fc.s.pattern_count ? fc.s.patterns + (uint32_t)n * PATTERN_BYTES : empty_pattern;
}

/* Starts reading sequence n of a table. */
static void seq_begin(fc_seq *q, const uint8_t *seq, const uint8_t *table, uint16_t count, uint8_t first)
{
    q->start = seq;
    q->table = table;
    q->count = count;
    q->pos = first;
    q->first = first;
    q->sustain = 0;
    q->bend_ticks = 0;
}

/* The byte at pos from the start of a sequence: on into the next sequence of the table; past
 * the table's end (or in a stand-in for a missing sequence) every byte reads as "end". */
static uint8_t seq_byte(const fc_seq *q, uint32_t pos)
{
    uint32_t at, size = (uint32_t)q->count * SEQ_BYTES;
    if (q->start < q->table || q->start >= q->table + size) return pos < SEQ_BYTES ? q->start[pos] : CMD_END;
    at = (uint32_t)(q->start - q->table) + pos;
    return at < size ? q->table[at] : CMD_END;
}

/* ---- the sound of a voice ---- */

static void start_sound(int v, const fc_sound *s, uint8_t n)
{
    fc.voice[v].sound = n;
    fc_hw_start(v, s->data, s->words, s->loop, s->loop_words);
}

static void set_sound(int v, uint8_t n, int restart)
{
    const fc_sound *s = n < SOUNDS ? &fc.s.sounds[n] : 0;
    if (!s || !s->data) return;
    if (restart) {
        start_sound(v, s, n);
        return;
    }
    fc.voice[v].sound = n;
    fc_hw_queue(v, s->data, s->words);
}

/* A sample pack: a sample whose bytes start with "SSMP" and a table of 20 parts of 16 bytes
 * (offset from the end of the table, length in words, loop start in bytes, loop length in
 * words, 6 bytes unused); the parts' bytes follow the table. Part n of the pack in sample s,
 * cut to the sample's bytes; 0 when there is no such part. */
enum { PACK_PARTS = 20, PACK_PART_BYTES = 16, PACK_HEAD = 4 + PACK_PARTS * PACK_PART_BYTES };

static int packed_sound(uint8_t s, uint8_t n, fc_sound *part)
{
    const fc_sound *pack = s < SAMPLES ? &fc.s.sounds[s] : 0;
    const uint8_t *p, *entry;
    uint32_t bytes, offset, len;
    if (!pack || !pack->data || n >= PACK_PARTS) return 0;
    p = (const uint8_t *)pack->data;
    bytes = 2u * pack->words;
    if (bytes < PACK_HEAD || p[0] != 'S' || p[1] != 'S' || p[2] != 'M' || p[3] != 'P') return 0;
    entry = p + 4 + (uint32_t)n * PACK_PART_BYTES;
    offset = bytes_be32(entry);
    len = 2u * bytes_be16(entry + 4);
    if (!len || !inside(offset, len, bytes - PACK_HEAD)) return 0;
    return sound_at(part, p + PACK_HEAD + offset, len, bytes_be16(entry + 6), 2u * bytes_be16(entry + 8));
}

/* ---- the song's positions and rows ---- */

static void load_position(uint16_t pos)
{
    const uint8_t *p = fc.s.seq + (uint32_t)pos * POSITION_BYTES;
    int v;
    fc.position = pos;
    for (v = 0; v < FC_VOICES; v++) {
        fc.voice[v].pattern = pattern(p[3 * v]);
        fc.voice[v].transpose = (int8_t)p[3 * v + 1];
        fc.voice[v].sound_transpose = (int8_t)p[3 * v + 2];
    }
    if (p[12]) fc.speed = p[12];
}

static void next_position(void)
{
    uint16_t pos = (uint16_t)(fc.position + 1);
    if (pos >= fc.s.positions) {
        pos = 0;
        fc.ended = 1;
        fc_hw_song_end();
    }
    load_position(pos);
    fc.row = 0;
}

/* A note: the instrument (volume sequence) starts over with its frequency sequence. */
static void start_note(int v, uint8_t note, uint8_t info)
{
    fc_voice *c = &fc.voice[v];
    const uint8_t *vs = vol_seq((uint8_t)((info & 0x3F) + c->sound_transpose));
    c->note = note & 0x7F;
    seq_begin(&c->vol, vs, fc.s.vol_seqs, fc.s.vol_count, VOL_PROGRAM);
    c->vol_speed = vs[0];
    c->vol_count = 1;
    seq_begin(&c->freq, freq_seq(vs[1]), fc.s.freq_seqs, fc.s.freq_count, 0);
    c->freq_value = 0;
    c->pitch_bend = 0;
    c->vib_speed = vs[2];
    c->vib_depth = vs[3];
    c->vib_delay = vs[4];
    c->vib = 0;
    c->vib_up = 0;
    c->porta = 0;
}

static void read_row(int v)
{
    fc_voice *c = &fc.voice[v];
    const uint8_t *cell = c->pattern + 2 * fc.row;
    uint8_t note = cell[0], info = cell[1];
    if (note) start_note(v, note, info);
    if (info & 0x80) c->porta_param = fc.row + 1 < ROWS ? cell[3] : 0;
    else if (info & 0x40) c->porta_param = 0;
}

static int pattern_ends(void)
{
    int v;
    if (fc.row >= ROWS) return 1;
    for (v = 0; v < FC_VOICES; v++)
        if (fc.voice[v].pattern[2 * fc.row] == PATTERN_END) return 1;
    return 0;
}

static void next_row(void)
{
    int v;
    if (pattern_ends()) next_position();
    for (v = 0; v < FC_VOICES; v++) read_row(v);
    fc.row++;
}

/* ---- the commands ---- */

/* What a command does to the reading of its sequence in this tick. */
enum { STEP_ON, STEP_DONE, STEP_VALUE };

/* A command's handler: the voice, the sequence it was read in, the voice's number and the two
 * bytes after the command. Each moves the sequence's position past itself (or elsewhere). */
typedef int (*seq_command)(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2);

/* E0 n: on at byte n & 0x3F of the sequence (in a volume sequence not before its program). */
static int seq_loop(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)c, (void)v, (void)a2;
    q->pos = (uint8_t)((a1 & 0x3F) < q->first ? q->first : (a1 & 0x3F));
    return STEP_ON;
}

/* E1: the end; the last value stays. */
static int seq_end(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)c, (void)q, (void)v, (void)a1, (void)a2;
    return STEP_DONE;
}

/* E8 n: sustain for n ticks, the one that read the command among them. */
static int seq_sustain(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)c, (void)v, (void)a2;
    q->sustain = a1 ? (uint8_t)(a1 - 1) : 0;
    q->pos += 2;
    return STEP_DONE;
}

/* A bend of n steps moves by its speed on the tick that reads it and on every second tick
 * after that: n steps over 2n - 1 ticks, and the sequence reads on at the tick after them. */
static void seq_bend(fc_seq *q, uint8_t speed, uint8_t steps)
{
    q->bend_speed = (int8_t)speed;
    q->bend_ticks = (uint16_t)(2u * steps);
    q->pos += 3;
}

/* One tick of a bend: the change it makes in this tick. */
static int bend_step(fc_seq *q)
{
    int step;
    if (!q->bend_ticks) return 0;
    step = (q->bend_ticks & 1) == 0 ? q->bend_speed : 0;
    q->bend_ticks--;
    return step;
}

/* E2 n: sound n starts from its beginning, and so does the volume program. */
static int freq_set_sound(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)a2;
    set_sound(v, a1, 1);
    c->vol.pos = VOL_PROGRAM;
    c->vol_count = 1;
    q->pos += 2;
    return STEP_ON;
}

/* E3 s d: a new vibrato starts from its lowest point, on its way down (so it turns there at
 * once). */
static int freq_vibrato(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)v;
    c->vib_speed = a1;
    c->vib_depth = a2;
    c->vib = (int16_t)-a2;
    c->vib_up = 0;
    q->pos += 3;
    return STEP_ON;
}

/* E4 n: sound n follows the part playing, without a restart. */
static int freq_change_sound(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)c, (void)a2;
    set_sound(v, a1, 0);
    q->pos += 2;
    return STEP_ON;
}

/* E7 n: on with frequency sequence n from its start. */
static int freq_goto(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)c, (void)v, (void)a2;
    q->start = freq_seq(a1);
    q->pos = 0;
    return STEP_ON;
}

/* E9 s n: sound n of the sample pack in sample s, in 1.4 songs (in 1.0-1.3 songs the byte is a
 * fixed note like any other value); it starts as E2 starts a sound. */
static int freq_packed_sound(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    fc_sound part;
    if (fc.s.version != FC_VERSION_14) return STEP_VALUE;
    if (packed_sound(a1, a2, &part)) start_sound(v, &part, a1);
    c->vol.pos = VOL_PROGRAM;
    c->vol_count = 1;
    q->pos += 3;
    return STEP_ON;
}

/* EA s n: a pitch bend in 1.4 songs; in 1.0-1.3 songs the byte is a fixed note like any other
 * value. */
static int freq_pitch_bend(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)c, (void)v;
    if (fc.s.version != FC_VERSION_14) return STEP_VALUE;
    seq_bend(q, a1, a2);
    return STEP_ON;
}

/* EA s n: a volume bend; its first step is in this tick. */
static int vol_bend(fc_voice *c, fc_seq *q, int v, uint8_t a1, uint8_t a2)
{
    (void)v;
    seq_bend(q, a1, a2);
    c->volume = (int16_t)(c->volume + bend_step(q));
    return STEP_DONE;
}

/* The commands E0-EA of each kind of sequence; the bytes without a handler are values. */
#define COMMAND(cmd) [(cmd) - CMD_LOOP]
static const seq_command freq_commands[CMD_BEND - CMD_LOOP + 1] = {
    COMMAND(CMD_LOOP) = seq_loop,           COMMAND(CMD_END) = seq_end,
    COMMAND(CMD_SET_SOUND) = freq_set_sound, COMMAND(CMD_VIBRATO) = freq_vibrato,
    COMMAND(CMD_CHANGE_SOUND) = freq_change_sound, COMMAND(CMD_GOTO) = freq_goto,
    COMMAND(CMD_SUSTAIN) = seq_sustain,     COMMAND(CMD_PACKED_SOUND) = freq_packed_sound,
    COMMAND(CMD_BEND) = freq_pitch_bend};
static const seq_command vol_commands[CMD_BEND - CMD_LOOP + 1] = {
    COMMAND(CMD_LOOP) = seq_loop, COMMAND(CMD_END) = seq_end, COMMAND(CMD_SUSTAIN) = seq_sustain,
    COMMAND(CMD_BEND) = vol_bend};
#undef COMMAND

/* Reads on in a sequence, its commands in this tick, up to a value: the value (0-255), or -1
 * when the tick ends without one. */
static int read_seq(fc_voice *c, fc_seq *q, int v, const seq_command *commands)
{
    int steps;
    for (steps = 0; steps < MAX_STEPS; steps++) {
        uint8_t b = seq_byte(q, q->pos);
        seq_command command = b >= CMD_LOOP && b <= CMD_BEND ? commands[b - CMD_LOOP] : 0;
        int step = command ? command(c, q, v, seq_byte(q, q->pos + 1u), seq_byte(q, q->pos + 2u)) : STEP_VALUE;
        if (step == STEP_DONE) return -1;
        if (step == STEP_VALUE) {
            q->pos++;
            return b;
        }
    }
    return -1;
}

/* A sustain holds its sequence in this tick. */
static int held(fc_seq *q)
{
    if (!q->sustain) return 0;
    q->sustain--;
    return 1;
}

/* The frequency sequence: one value a tick. */
static void run_freq_seq(int v)
{
    fc_voice *c = &fc.voice[v];
    int value;
    if (held(&c->freq)) return;
    value = read_seq(c, &c->freq, v, freq_commands);
    if (value >= 0) c->freq_value = (uint8_t)value;
}

/* The volume sequence: one value every vol_speed ticks (at speed 0 the first value stays: 380
 * ticks measured); a bend runs instead of it. */
static void run_vol_seq(int v)
{
    fc_voice *c = &fc.voice[v];
    int value;
    if (held(&c->vol)) return;
    if (c->vol.bend_ticks > 1) {
        c->volume = (int16_t)(c->volume + bend_step(&c->vol));
        return;
    }
    c->vol.bend_ticks = 0;
    if (!c->vol_count) return;   /* speed 0: the first value stays */
    if (--c->vol_count) return;
    c->vol_count = c->vol_speed;
    value = read_seq(c, &c->vol, v, vol_commands);
    if (value >= 0) c->volume = (int16_t)value;
}

/* ---- pitch: note, transposes, vibrato, portamento, pitch bend ---- */

static int note_index(const fc_voice *c)
{
    if (c->freq_value & 0x80) return c->freq_value & 0x7F;
    return (c->note + c->transpose + (int8_t)c->freq_value) & 0x7F;
}

/* The vibrato moves by its speed every tick between -depth and +depth, downwards first; a step
 * that would pass a bound stops at it and turns (so a bound reached exactly is held for a
 * second tick). Its value counts double for each octave the note lies below the fifth
 * (notes 48 and up move by the value itself). It starts after its delay in ticks. */
static int vibrato(fc_voice *c, int index)
{
    int depth = c->vib_depth, value;
    if (c->vib_delay) {
        c->vib_delay--;
        return 0;
    }
    if (!depth) return 0;
    if (c->vib_up) {
        c->vib = (int16_t)(c->vib + c->vib_speed);
        if (c->vib > depth) {
            c->vib = (int16_t)depth;
            c->vib_up = 0;
        }
    } else {
        c->vib = (int16_t)(c->vib - c->vib_speed);
        if (c->vib < -depth) {
            c->vib = (int16_t)-depth;
            c->vib_up = 1;
        }
    }
    value = c->vib;
    for (; index < 48; index += 12) value *= 2;
    return value;
}

/* The portamento moves the period every tick in 1.0-1.3 songs, every second tick of the song
 * (the first, third, ...) in 1.4 songs. */
static void portamento(fc_voice *c)
{
    uint8_t p = c->porta_param;
    if (!p || (fc.s.version == FC_VERSION_14 && (fc.ticks & 1))) return;
    if (p & 0x20) c->porta = (int16_t)(c->porta + (p & 0x1F));
    else c->porta = (int16_t)(c->porta - (p & 0x1F));
}

/* A positive bend speed raises the pitch: the period goes down. */
static void pitch_bend(fc_voice *c) { c->pitch_bend = (int16_t)(c->pitch_bend - bend_step(&c->freq)); }

static void voice_tick(int v)
{
    fc_voice *c = &fc.voice[v];
    int32_t period;
    int index;
    if (!c->vol.start) return;
    run_freq_seq(v);
    run_vol_seq(v);
    index = note_index(c);
    period = period_of(index);
    period += vibrato(c, index);
    portamento(c);
    pitch_bend(c);
    period += c->porta + c->pitch_bend;
    if (period < 113) period = 113;
    if (period > 3424) period = 3424;
    c->period = (uint16_t)period;
    if (c->volume < 0) c->volume = 0;
    if (c->volume > 64) c->volume = 64;
    fc_hw_period(v, c->period);
    fc_hw_volume(v, (uint16_t)c->volume);
}

/* ---- the replay ---- */

void fc_start(void)
{
    int v;
    if (!fc.s.song) return;
    for (v = 0; v < FC_VOICES; v++) {
        fc_voice *c = &fc.voice[v];
        c->vol.start = 0;
        c->freq.start = 0;
        c->volume = 0;
        c->sound = -1;
        c->porta_param = 0;
        c->period = 0;
        fc_hw_volume(v, 0);
    }
    fc.speed = DEFAULT_SPEED;
    fc.ended = 0;
    fc.ticks = 0;
    load_position(0);
    fc.row = 0;
    fc.count = 1;
}

void fc_tick(void)
{
    int v;
    if (!fc.s.song) return;
    if (--fc.count == 0) {
        next_row();
        fc.count = fc.speed;   /* a new position's speed counts from its first row */
    }
    for (v = 0; v < FC_VOICES; v++) voice_tick(v);
    fc_hw_commit();
    fc.ticks++;
}

void fc_stop(void)
{
    int v;
    for (v = 0; v < FC_VOICES; v++) fc_hw_volume(v, 0);
}

void fc_get_status(fc_status *out)
{
    int v;
    out->position = fc.position;
    out->row = fc.row;
    out->speed = fc.speed;
    out->tick = fc.count;
    out->ended = fc.ended;
    for (v = 0; v < FC_VOICES; v++) {
        out->period[v] = fc.voice[v].period;
        out->volume[v] = (uint16_t)fc.voice[v].volume;
        out->sound[v] = fc.voice[v].sound;
    }
}
