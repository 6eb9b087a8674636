/* The ticks of a tracker's rows: speed ticks a row, and a pattern delay that plays a row
 * that many times more without reading its notes again. Header-only: the replay cores
 * include it for the 68000 and the host alike.
 *
 *   if (row_clock_first(&c)) read the row;   ...the tick's effects...
 *   if (row_clock_end_tick(&c)) go on to the next row;
 * A core sets c.pattern_delay while it reads a row (EEx). */
#ifndef VORLO_ROWCLOCK_H
#define VORLO_ROWCLOCK_H

#include <stdint.h>

typedef struct {
    uint8_t speed, tick;
    uint8_t pattern_delay;   /* asked for by the row being played */
    uint8_t delay_left;      /* times the row plays again */
    uint8_t repeating;       /* the row plays again: its notes are not read */
} row_clock;

/* The first tick of a row that reads its notes. */
static inline int row_clock_first(const row_clock *c) { return c->tick == 0 && !c->repeating; }

/* Ends a tick: 1 when the next row is due, 0 while the row goes on or plays again. */
static inline int row_clock_end_tick(row_clock *c)
{
    if (++c->tick < c->speed) return 0;
    c->tick = 0;
    if (c->pattern_delay) {
        c->delay_left = c->pattern_delay;
        c->pattern_delay = 0;
    }
    if (c->delay_left) {
        c->delay_left--;
        c->repeating = 1;
        return 0;
    }
    c->repeating = 0;
    return 1;
}

/* Bxx and Dxx: where the song goes after the row (a position, -1: none, and a row there). A
 * break names its row in decimal digits and goes on to the next position unless the row
 * also jumps. */
typedef struct {
    int16_t position, row;
} row_jump;

static inline void row_jump_position(row_jump *j, uint8_t p)
{
    j->position = p;
    j->row = 0;
}

static inline void row_jump_break(row_jump *j, uint8_t p, int next_position)
{
    j->row = (int16_t)((p >> 4) * 10 + (p & 15));
    if (j->position < 0) j->position = (int16_t)next_position;
}

#endif
