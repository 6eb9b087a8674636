/* The periods of the three octaves of notes that the ProTracker-like trackers play (C-1 at
 * 856 to B-3 at 113), the same in every tracker of the family. Header-only: the replay cores
 * include it for the 68000 and the host alike. */
#ifndef VORLO_PERIODS_H
#define VORLO_PERIODS_H

#include <stdint.h>

static const uint16_t note_periods[36] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

#endif
