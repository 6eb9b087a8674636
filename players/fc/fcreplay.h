/* Future Composer replay core: 1.0-1.3 ("SMOD") and 1.4 ("FC14") songs.
 *
 * The core knows nothing about the machine. It reads the song through plain pointers, checks
 * every offset against the file's length once at fc_init, and drives the four voices through
 * the fc_hw_* functions. The plug-in side (fcplug.c) turns those into Paula register writes; a
 * host build records them for tests. How each part of the format plays is written down, with
 * the measurements that showed it, in findings.txt beside this file. */
#ifndef FCREPLAY_H
#define FCREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define FC_VOICES 4

/* What the core needs from the machine; v is the voice 0..3.
 * fc_hw_start starts a sound from its beginning: words words from data, then loop_words words
 * from loop repeated. fc_hw_queue replaces what plays once the current part has run out (a
 * waveform changed without a restart). fc_hw_commit ends the writes of one tick: the voices
 * started in it begin together. */
void fc_hw_start(int v, const int8_t *data, uint16_t words, const int8_t *loop, uint16_t loop_words);
void fc_hw_queue(int v, const int8_t *loop, uint16_t loop_words);
void fc_hw_period(int v, uint16_t period);
void fc_hw_volume(int v, uint16_t volume);   /* 0..64 */
void fc_hw_commit(void);
void fc_hw_song_end(void);                   /* the song went past its last position */

enum { FC_VERSION_13 = 13, FC_VERSION_14 = 14 };

/* Looks at a song image: FC_VERSION_13 or FC_VERSION_14 when its header and every table it
 * names lie inside the length, -1 otherwise. */
int fc_identify(const uint8_t *song, uint32_t length);

/* Prepares the replay of a song (checked as fc_identify does). Returns 0, or -1 when refused.
 * The song is only read, never written; it must stay in place while it plays. */
int fc_init(const uint8_t *song, uint32_t length);

/* Number of song positions (one sequence entry each). */
int fc_positions(void);

/* Starts the song from its first position. */
void fc_start(void);

/* One replay tick (50 per second). */
void fc_tick(void);

/* Silences every voice. */
void fc_stop(void);

/* Read-only view of the replay state, for tests and diagnostics. */
typedef struct {
    uint16_t position;     /* sequence entry playing */
    uint8_t row;           /* pattern row, 0..31 */
    uint8_t speed;         /* ticks per row */
    uint8_t tick;          /* ticks left in the row */
    uint8_t ended;         /* the song has gone past its last position at least once */
    uint16_t period[FC_VOICES];
    uint16_t volume[FC_VOICES];
    int16_t sound[FC_VOICES];   /* sample or waveform number playing, -1 none */
} fc_status;
void fc_get_status(fc_status *out);

#ifdef __cplusplus
}
#endif

#endif
