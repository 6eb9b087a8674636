/* MED / OctaMED replay core: MMD0-MMD3 modules and the older MED 1.12 and MED 2.00 song files.
 *
 * Like the ProTracker core, this one knows nothing about the machine. It reads the module
 * through plain pointers and drives up to sixteen voices through the med_hw_* functions. The
 * plug-in glue (medplug.c) maps voices 0-3 straight onto Paula, or mixes the voices in
 * software into Paula's channels for the 5-16 channel songs and the songs of the mixing
 * mode; a host build records the calls for tests. */
#ifndef MEDREPLAY_H
#define MEDREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MED_MAX_VOICES 16

/* What the core needs from the machine. v is the voice 0..15.
 * med_hw_play starts a sound from its beginning: len bytes from data, then loop_len bytes
 * from loop repeated (loop_len 0: silence after the first part). med_hw_queue replaces what
 * plays once the current part has run out (synthetic waveforms change that way).
 * med_hw_commit ends the writes of one tick: the voices started in it begin together. */
void med_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len);
void med_hw_queue(int v, const int8_t *loop, uint32_t loop_len);
void med_hw_stop(int v);
void med_hw_period(int v, uint16_t period);
void med_hw_volume(int v, uint16_t volume);        /* 0..64 */
void med_hw_commit(void);
void med_hw_filter(int on);                         /* LED filter on (1) or off (0) */
void med_hw_timer(uint16_t cia_latch);              /* tick rate: 709379 / latch per second */
void med_hw_song_end(void);                         /* played through or stopped by the song */
void med_hw_pan(int v, int pan);                    /* command 2E: the track's pan, -16..16 */

/* Looks at a module image: 0 when this replay can play it, -1 otherwise. */
int med_identify(const uint8_t *mod, uint32_t length);

/* Prepares the replay of a module. May rewrite 16-bit and stereo samples in place to 8 bits.
 * Returns 0, or 1 when refused. */
int med_init(uint8_t *mod, uint32_t length);

/* Songs of the mixing mode may play samples backwards (command 20 at level 0). After med_init,
 * med_reverse_size gives the bytes the back-to-front copies of the samples take (0 when no
 * block asks for it) and med_reverse_memory hands over that much memory, into which the copies
 * are written; without it the samples play forwards. */
uint32_t med_reverse_size(void);
void med_reverse_memory(int8_t *mem);

/* Number of songs in the module (1 for all but multi-song MMD2/MMD3 files). */
int med_song_count(void);

/* Number of voices song number song (0-based) plays: 1..16, more when the replay cannot play it. */
int med_voices(int song);

/* 1 when song number song is made for OctaMED Soundstudio's mixing mode (all its tracks mixed
 * in software into one stereo pair), 0 when it plays its tracks on Paula's channels. */
int med_mixed(int song);

/* 1 when song number song mixes in stereo (tracks placed by their pans, command 2E moves
 * them), 0 for a mono mix or no mix at all. */
int med_stereo(int song);

/* The place of track t of song number song between the sides in the mixing mode: -16 left to
 * 16 right, 0 (the centre) unless the song mixes in stereo with a table of track pans. */
int med_pan(int song, int track);

/* Starts song number song (0-based): resets the voices, tempo and filter. */
void med_start(int song);

/* One replay tick (called at the rate set through med_hw_timer). */
void med_tick(void);

/* Silences every voice. */
void med_stop(void);

/* Read-only view of the replay position, for tests and diagnostics. */
typedef struct {
    uint16_t seq_pos;      /* position in the play sequence */
    uint16_t block;
    uint16_t line;
    uint8_t tpl;           /* ticks per line */
    uint8_t tick;          /* tick within the line, 0 = the line was just read */
    uint16_t tempo;        /* tempo slider value (BPM in BPM mode) */
    uint16_t cia_latch;
    uint8_t stopped;       /* the song stopped itself */
    uint16_t period[MED_MAX_VOICES];
    uint16_t volume[MED_MAX_VOICES];   /* after track and master volume */
} med_status;
void med_get_status(med_status *out);

#ifdef __cplusplus
}
#endif

#endif
