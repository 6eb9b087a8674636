/* Where a sampled sound plays from a byte offset: the first part runs to the loop's end
 * (the sound's end when it has no loop), then the loop repeats (none: silence). An offset
 * at or past the loop's end starts on the loop itself. Header-only: the replay cores include
 * it for the 68000 and the host alike. */
#ifndef VORLO_SOUNDPARTS_H
#define VORLO_SOUNDPARTS_H

#include <stdint.h>

typedef struct {
    const int8_t *first, *loop;
    uint32_t first_len, loop_len;
} sound_parts;

/* offset below len; loop_start + loop_len at most len (loop_len 0: no loop). */
static inline sound_parts sound_parts_at(const int8_t *data, uint32_t len, uint32_t loop_start, uint32_t loop_len,
                                         uint32_t offset)
{
    sound_parts p;
    uint32_t end = loop_start + loop_len;
    p.loop = loop_len ? data + loop_start : 0;
    p.loop_len = loop_len;
    if (!loop_len) {
        p.first = data + offset;
        p.first_len = len - offset;
    } else if (offset < end) {
        p.first = data + offset;
        p.first_len = end - offset;
    } else {
        p.first = p.loop;
        p.first_len = loop_len;
    }
    return p;
}

#endif
