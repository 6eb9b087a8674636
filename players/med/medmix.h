/* Software mixing of the 5-8 channel songs, as OctaMED's 5-8 channel mode did it: two tracks
 * share one Paula channel, their samples summed into a buffer that Paula plays at a fixed
 * rate.
 *
 * The mixing rate is Paula's period 250 on a PAL machine: 3546895 / 250 = 14187.6 samples a
 * second. One sample lasts 50 CIA clocks, so a replay tick of a CIA timer latch that is a
 * multiple of 100 is exactly latch / 50 samples (an even number: Paula counts words), and the
 * buffer of each tick plays for exactly one tick. Each voice steps through its sound at
 * 250 / period samples per output sample (a 16.16 fixed-point step, no interpolation), scaled by its
 * volume; the sum of a pair is halved, a voice alone in its channel keeps its full level.
 *
 * Hardware-free: compiled for the host in the tests as well. */
#ifndef MEDMIX_H
#define MEDMIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MIX_PERIOD 250          /* Paula period of the mixed channels */
#define MIX_MAX_SAMPLES 1312    /* samples of the longest tick (latch 65500) */

typedef struct {
    const int8_t *data;   /* current part */
    uint32_t pos;         /* byte position in it */
    uint16_t frac;        /* and the fraction of a byte, in 1/65536 */
    uint32_t end;         /* its length in bytes */
    const int8_t *loop;   /* the part that follows, repeated */
    uint32_t loop_len;    /* bytes; 0: silence after the current part */
    uint32_t step;        /* 16.16 */
    int16_t volume;       /* 0..64 */
    uint8_t active;
} mix_voice;

void mix_play(mix_voice *v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len);
void mix_queue(mix_voice *v, const int8_t *loop, uint32_t loop_len);
void mix_stop(mix_voice *v);
void mix_period(mix_voice *v, uint16_t period);
void mix_volume(mix_voice *v, uint16_t volume);

/* The CIA latch a mixed song runs at for a wanted latch: a multiple of 100. */
uint16_t mix_latch(uint16_t wanted);

/* Renders n samples of one Paula channel from voice a and, when not null, voice b. */
void mix_render(int8_t *out, int n, mix_voice *a, mix_voice *b);

#ifdef __cplusplus
}
#endif

#endif
