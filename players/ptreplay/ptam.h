/* Startrekker's AM synthesis: instruments described in a companion file (NAME.nt beside
 * NAME.mod) that play one of four 32-byte waves (sine, sawtooth, pulse, noise) under a volume
 * envelope, with vibrato, a pitch fall and an octave, all stepped once a replay tick.
 *
 * The companion holds a 144-byte header ("ST1.2 ModuleINFO" or "ST1.3 ModuleINFO" and the
 * tracker's own settings) and then a 120-byte block for each of the 31 instruments; a block
 * that starts with "AM" is a synthesis sound, and its words (big-endian) from byte 6 are:
 *   6 L0 start level, 8 A1L attack level, 10 A1S attack speed, 12 A2L second attack level,
 *  14 A2S its speed, 16 SL sustain level, 18 DS decay speed, 20 ST sustain time (ticks),
 *  22 (unused, 0xFFFF in the files), 24 RS release speed, 26 wave (0 sine, 1 sawtooth,
 *  2 pulse, 3 noise), 28 pitch fall (signed, added to the period every tick), 30 vibrato
 *  amplitude, 32 vibrato speed, 34 FQ octave (0 highest .. 5 lowest).
 * Levels run from 0 to 256 (256 is Paula's volume 64). The tracker saves the file short after
 * the last block it uses, even inside that block: the words the file ends before read as 0
 * (the AM test songs end their last block after its wave word).
 *
 * xmp's noise repeats after 16 to 32 lengths of the other waves, not after one: ours is a
 * table of 1024 bytes, played at the same rate.
 *
 * The core here knows nothing of the machine: am_parse reads a companion image, am_make_waves
 * writes the four waves, am_start and am_step run one voice; ptam_* is what the ProTracker
 * replay calls. */
#ifndef PTAM_H
#define PTAM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    AM_INSTRUMENTS = 31,
    AM_HEADER_BYTES = 144,
    AM_BLOCK_BYTES = 120,
    AM_FIELD_BYTES = 36,   /* the part of a block that is read */
    AM_WAVE_BYTES = 32,
    AM_NOISE_BYTES = 1024, /* the noise wave is longer, so that it sounds as noise */
    AM_WAVES = 4,
    AM_WAVES_BYTES = 3 * AM_WAVE_BYTES + AM_NOISE_BYTES,
    AM_LEVEL_MAX = 256,
    AM_FQ_MAX = 5,
    AM_PERIOD_MIN = 113    /* the shortest period Paula's DMA keeps up with */
};

enum { AM_WAVE_SINE = 0, AM_WAVE_SAW, AM_WAVE_PULSE, AM_WAVE_NOISE };

typedef struct {
    uint8_t used;                 /* the block is an AM sound */
    uint8_t wave;                 /* AM_WAVE_* */
    uint8_t fq;                   /* 0..AM_FQ_MAX */
    int16_t l0, a1l, a1s, a2l, a2s, sl, ds, st, rs;
    int16_t fall, vib_amp, vib_speed;
} am_instrument;

/* Envelope phases of a voice, in the order they follow one another. */
enum { AM_ATTACK1 = 0, AM_ATTACK2, AM_DECAY, AM_SUSTAIN, AM_RELEASE, AM_DONE };

typedef struct {
    const am_instrument *ins;     /* null: the voice plays no AM sound */
    uint8_t phase;
    uint8_t vib_pos;
    int16_t level;                /* 0..AM_LEVEL_MAX */
    uint16_t sustain_left;        /* ticks */
    int32_t fall;                 /* the pitch fall gathered since the note */
} am_voice;

/* Reads a companion image of len bytes into set[1..31] (set[0] stays unused). Returns the
 * number of AM sounds it holds, or -1 when the image is no companion (too short for its
 * header, or the header's tag is wrong): then every entry is unused. A block cut short keeps
 * the words it has, the others 0; nothing past len is read. Values beyond what the tracker
 * lets one enter are held to its ranges. */
int am_parse(const uint8_t *nt, uint32_t len, am_instrument set[AM_INSTRUMENTS + 1]);

/* Writes the four waves one after another (AM_WAVES_BYTES): sine, sawtooth and pulse of
 * AM_WAVE_BYTES, the noise of AM_NOISE_BYTES. */
void am_make_waves(int8_t *out);

/* A new note of ins on the voice: the envelope starts at L0. */
void am_start(am_voice *v, const am_instrument *ins);

/* One tick of the voice: the envelope, the pitch fall and the vibrato step, and the period and
 * volume Paula gets come back for the note's period and the channel's volume (0..64). */
void am_step(am_voice *v, uint16_t period, uint16_t volume, uint16_t *out_period,
             uint16_t *out_volume);

/* ---- the ProTracker replay's side ---- */

/* Gives the replay a parsed set and the waves in chip memory (null, null: no AM sounds). */
void ptam_attach(const am_instrument *set, const int8_t *waves);
/* The wave instrument s plays when it is an AM sound and its length in words, or null. */
const int8_t *ptam_wave(int s, uint16_t *words);
/* Instrument s was set on channel c (an AM sound or not): an AM sound stays silent until
 * ptam_trigger starts it; a plain sample ends the channel's AM sound. */
void ptam_select(int c, int s);
/* A note starts on channel c. */
void ptam_trigger(int c);
/* Channel c plays an AM sound: its period and volume for this tick, from the replay's. */
int ptam_tick(int c, uint16_t period, uint16_t volume, uint16_t *out_period, uint16_t *out_volume);
/* Forgets the voices (a new start of the song). */
void ptam_reset(void);

#ifdef __cplusplus
}
#endif

#endif
