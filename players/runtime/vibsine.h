/* The sine of ProTracker's vibrato and tremolo: 64 steps a wave, 255 at its top. Header-only:
 * the replay cores include it for the 68000 and the host alike. */
#ifndef VORLO_VIBSINE_H
#define VORLO_VIBSINE_H

#include <stdint.h>

static const uint8_t vib_sine_half[32] = {0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                          224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                          212, 197, 180, 161, 141, 120, 97,  74,  49,  24};

/* The wave at step pos (0..63, higher bits ignored): -255..255. */
static inline int vib_sine(uint8_t pos) { return (pos & 32) ? -vib_sine_half[pos & 31] : vib_sine_half[pos & 31]; }

#endif
