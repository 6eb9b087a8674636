/* Software mixing for plug-ins that play more voices than Paula's four channels.
 *
 * The model: a plug-in keeps one mix_voice per tracker channel and one mix_channel per Paula
 * channel it mixes into. Each tick it renders one buffer per Paula channel (mix_render) and
 * queues that buffer behind the one playing; Paula plays the buffers at a fixed period, the
 * mixing period, at volume 64.
 *
 *   mix_init();                                   once, before the first render (tables)
 *   mix_voice v[8];  mix_channel ch[4];
 *   mix_channel_init(&ch[c], MIX_CLIP_SHIFT, mix_headroom(2));
 *   mix_feed(&ch[0], &v[0], MIX_LEFT);  mix_feed(&ch[0], &v[4], MIX_LEFT);  ...
 *   per note:  mix_play(&v[i], data, len, loop, loop_len);  mix_period(&v[i], period);
 *              mix_volume(&v[i], vol);  mix_pan(&v[i], left, right);  mix_stop(&v[i]);
 *   per tick:  samples = mix_samples(latch, MIX_PERIOD) (the latch from mix_latch);
 *              ch[c].out = buffer; mix_render(ch, 4, samples, MIX_PERIOD, quiet);
 *              (or, in a plug-in, mix_out_alloc / mix_out_start / mix_out_tick below, which
 *              keep the buffers and queue them on Paula)
 *
 * Voices. A voice plays its current part once, then its loop part over and over (or stops
 * when it has none); mix_queue replaces what follows the current part, the way a new AUDxLC
 * and AUDxLEN wait for the end of Paula's current loop; mix_release does the same with a part
 * that plays once, followed by silence (a sample's release). It steps through its sound at
 * mixing period / voice period samples per output sample (16.16 fixed point, no
 * interpolation: each output sample is the byte at the integer position), the hard steps of
 * Paula itself. Periods below 28 count as 28. Sample data are signed 8-bit.
 *
 * Volume and panning. A voice has a volume 0-64 and two side weights 0-64 (mix_pan; both 64
 * unless set). The volume it feeds into a channel on the left side is volume * left / 64
 * (rounded down), on the right side volume * right / 64. A voice may feed one channel, or
 * two (one MIX_LEFT, one MIX_RIGHT, e.g. Paula channel 0 and channel 1), with its weights
 * as the pan; it advances once per render however many channels it feeds. Paula's channels
 * 0 and 3 are heard on the left, 1 and 2 on the right.
 *
 * Summing and clipping. A channel sums its voices' sample * volume (each at most 127 * 64 =
 * 8128 in size) in 16 bits; with more than four voices in a channel each product is first
 * halved for every doubling past four (5-8 voices: / 2, 9-16: / 4, 17-32: / 8), so the sum
 * never overflows. The sum then becomes Paula's byte:
 *   MIX_CLIP_SHIFT     sum >> shift, wrapping if too loud: with shift = mix_headroom(n) for n
 *                      voices it cannot be too loud (6 for one voice at full scale, 7 for a
 *                      pair, i.e. halving per doubling, 8 for up to four, ...);
 *   MIX_CLIP_SATURATE  sum >> shift, held to -128..127: louder mixes (e.g. shift 6 with
 *                      several voices) that clip at their peaks instead of wrapping.
 * The shift counts in full-scale units whatever the voice count (the halving of many-voice
 * channels is taken back out of it).
 *
 * Quiet rendering. With quiet nonzero mix_render moves every voice on exactly as far as a
 * real render would (ends, loops and stops included) but sums no samples and leaves the
 * buffers as they are: for the host's fast-forward while it looks for a song's length.
 *
 * Timing. One sample at Paula period P lasts P / 5 CIA clocks (the CIA counts at a fifth of
 * Paula's clock). mix_latch rounds a wanted CIA latch to one that lasts a whole, even number
 * of samples (Paula counts words), so that each tick's buffer plays for exactly one tick;
 * mix_samples gives that number.
 *
 * Hardware-free: the plug-ins compile it for the 68000, the tests for the host. */
#ifndef VORLO_MIXER_H
#define VORLO_MIXER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MIX_PERIOD 250          /* the usual mixing period: 3546895 / 250 = 14187.6 Hz */
#define MIX_MIN_PERIOD 124      /* the shortest mixing period (28.6 kHz) */
#define MIX_MAX_SAMPLES 1312    /* samples of the longest tick at MIX_PERIOD (latch 65500) */
/* Samples of the longest tick at mixing period p: what a buffer must hold. */
#define MIX_BUFFER_SAMPLES(p) ((uint32_t)(65535u * 5u / (uint32_t)(p)) & ~1u)
#define MIX_MAX_FEEDS 32        /* voices per channel */

enum { MIX_LEFT = 0, MIX_RIGHT = 1 };
enum { MIX_CLIP_SHIFT = 0, MIX_CLIP_SATURATE = 1 };

/* Where a voice is in its sound. */
typedef struct {
    const int8_t *data;   /* current part */
    uint32_t pos;         /* byte position in it */
    uint16_t frac;        /* and the fraction of a byte, in 1/65536 */
    uint8_t active;
    uint8_t once;         /* the part that follows plays once, then silence */
    uint32_t end;         /* its length in bytes */
    const int8_t *loop;   /* the part that follows, repeated */
    uint32_t loop_len;    /* bytes; 0: silence after the current part */
} mix_cursor;

typedef struct {
    mix_cursor c;
    uint16_t period;      /* the voice's Paula period */
    uint16_t step_rate;   /* the mixing period its step was worked out for (0: none yet) */
    uint32_t step;        /* 16.16 */
    uint8_t volume;       /* 0..64 */
    uint8_t weight[2];    /* left and right weights 0..64 */
    uint8_t level[2];     /* volume on each side */
    /* inside mix_render: where the voice ends up */
    mix_cursor next;
    uint8_t moved;
} mix_voice;

typedef struct {
    mix_voice *voice;
    uint8_t side;
} mix_source;

typedef struct {
    int8_t *out;          /* the buffer the next mix_render fills */
    mix_source src[MIX_MAX_FEEDS];
    uint8_t count;
    uint8_t clip;         /* MIX_CLIP_* */
    uint8_t shift;
} mix_channel;

/* Builds the volume tables; call once before mixing (again is harmless). */
void mix_init(void);

/* A voice at rest: silent, volume 0, both weights 64. */
void mix_voice_init(mix_voice *v);
void mix_play(mix_voice *v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len);
void mix_queue(mix_voice *v, const int8_t *loop, uint32_t loop_len);
void mix_release(mix_voice *v, const int8_t *part, uint32_t len);
void mix_stop(mix_voice *v);
void mix_period(mix_voice *v, uint16_t period);
void mix_volume(mix_voice *v, uint16_t volume);
void mix_pan(mix_voice *v, uint16_t left, uint16_t right);

/* A channel with no voices; feeding adds a voice on one side (0 when the channel is full). */
void mix_channel_init(mix_channel *ch, int clip, int shift);
int mix_feed(mix_channel *ch, mix_voice *v, int side);
/* The shift at which n voices at full volume never clip: 6 + log2 n, rounded up. */
int mix_headroom(int n);

/* A CIA latch near the wanted one that lasts an even number of samples at the mixing
 * period, between 1000 and the longest a buffer holds; and that number of samples. */
uint16_t mix_latch(uint16_t wanted, uint16_t mix_period);
uint16_t mix_samples(uint16_t latch, uint16_t mix_period);

/* A replay rate that no single latch of whole samples hits (ProTracker's 125 beats a minute
 * want 14187.6 CIA clocks a tick, the nearest latch of whole words at MIX_PERIOD is 14200):
 * mix_pace_next gives each tick's latch and its number of samples so that the ticks keep
 * the wanted rate on average (their error never grows past one latch step), so that a song
 * does not drift (0.09 % at 125 beats a minute: 0.15 s in three minutes). A tick of
 * num / den CIA clocks (num < 2^25, den < 256). */
typedef struct {
    uint32_t num, den;
    int32_t debt;         /* in 1/den CIA clocks: the time the ticks so far are short of */
    uint16_t period;
} mix_pace;
void mix_pace_set(mix_pace *p, uint32_t num, uint32_t den, uint16_t mix_period);
uint16_t mix_pace_next(mix_pace *p, uint16_t *samples);

/* Renders n samples into the buffer of each of the channels (n at most
 * MIX_BUFFER_SAMPLES(mix_period)) and moves their voices on by n samples. */
void mix_render(mix_channel *ch, int channels, int n, uint16_t mix_period, int quiet);

/* The Paula side, for the plug-ins (runtime/mixout.c, not in the host tests): buffers for the
 * four channels in chip memory (mix_out_alloc, 0 or -1; it calls mix_init), the start of the
 * channels of mask at MIX_PERIOD and volume 64 with silence (half a tick, then a whole one,
 * so that every tick queues its buffer in the middle of the one playing), and each tick the
 * buffers of the channels of mask made (ch: all four, the host's quiet word honoured) and
 * queued behind the ones playing. */
int mix_out_alloc(void);
void mix_out_free(void);
int mix_out_ready(void);
void mix_out_start(uint16_t mask, uint16_t samples);
void mix_out_tick(mix_channel *ch, uint16_t mask, uint16_t samples);

#ifdef __cplusplus
}
#endif

#endif
