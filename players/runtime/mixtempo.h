/* ProTracker's tempo for the plug-ins that mix on the 68000: the CIA timer ticks bpm * 2 / 5
 * times a second (32 beats a minute at the least), each tick a latch of whole mixed words at
 * MIX_PERIOD, on average the tempo's (mix_pace of mixer.h). Header-only. */
#ifndef VORLO_MIXTEMPO_H
#define VORLO_MIXTEMPO_H

#include "mixer.h"

static inline void mix_pace_tempo(mix_pace *p, uint16_t bpm)
{
    mix_pace_set(p, 3546895u, 2u * (bpm < 32 ? 32u : bpm), MIX_PERIOD);
}

#endif
