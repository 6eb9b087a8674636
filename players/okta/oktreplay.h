/* Oktalyzer replay core: "OKTASONG" modules of four to eight channels.
 *
 * It knows nothing about the machine: it reads the module through plain pointers and drives
 * up to eight voices through the okt_hw_* functions, once per 50 Hz tick. The plug-in glue
 * (oktplug.c) plays a channel of its own straight through Paula and mixes the two voices of a
 * paired channel in software; a host build records the calls for tests.
 *
 * Voices are numbered in the file's order: Paula channel 0 carries voice 0 (and voice 1 when
 * it is paired), the next channel the next voice or two, and so on. */
#ifndef OKTREPLAY_H
#define OKTREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OKT_MAX_VOICES 8
#define OKT_TICK_LATCH 14187   /* CIA clocks of one 50 Hz tick (709379 / 50) */

/* What the core needs from the machine. v is the voice 0..7.
 * okt_hw_play starts a sound from its beginning: len bytes from data, then loop_len bytes
 * from loop repeated (loop_len 0: silence after the first part).
 * okt_hw_release: once the loop run playing now is out, part plays once, then silence
 * (len 0: silence at once after the run).
 * okt_hw_commit ends the writes of one tick: the voices started in it begin together. */
void okt_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len);
void okt_hw_release(int v, const int8_t *part, uint32_t len);
void okt_hw_stop(int v);
void okt_hw_period(int v, uint16_t period);
void okt_hw_volume(int v, uint16_t volume);        /* 0..64 */
void okt_hw_commit(void);
void okt_hw_filter(int on);                         /* LED filter on (1) or off (0) */
void okt_hw_song_end(void);                         /* played through, or looped back */

/* Looks at a module image: 0 when this replay can play it, -1 otherwise (not Oktalyzer, or
 * damaged: chunks cut short or missing, patterns or positions out of range). */
int okt_identify(const uint8_t *mod, uint32_t length);

/* Prepares the replay of a module: 0, or -1 when refused (as okt_identify). */
int okt_init(const uint8_t *mod, uint32_t length);

/* The number of voices (4..8) and whether Paula channel c carries a mixed pair. */
int okt_voices(void);
int okt_paired(int channel);

/* Starts the song from its first position; one tick; silences every voice. */
void okt_start(void);
void okt_tick(void);
void okt_stop(void);

/* Read-only view of the replay position, for tests and diagnostics. */
typedef struct {
    uint16_t position;     /* in the pattern positions */
    uint16_t pattern;
    uint16_t line;
    uint8_t speed;         /* ticks per line */
    uint8_t tick;          /* tick within the line, 0 = the line was just read */
    uint8_t filter;
    uint16_t period[OKT_MAX_VOICES];
    uint8_t volume[OKT_MAX_VOICES];
    uint8_t note[OKT_MAX_VOICES];      /* 1..36, 0 before the first note */
} okt_status;
void okt_get_status(okt_status *out);

#ifdef __cplusplus
}
#endif

#endif
