/* TFMX replay core: TFMX 1.5, TFMX Pro and the seven-voice songs of Chris Huelsbeck's TFMX.
 *
 * A song comes as two files: the song file (mdat: header, text, song table, trackstep,
 * patterns, macros) and the sample file (smpl: raw 8-bit sample bytes the macros address by
 * offset). Like the other cores, this one knows nothing about the machine: it reads both files
 * through plain pointers and drives its voices through the tfmx_hw_* functions, which the
 * plug-in (tfmxplug.c) maps onto Paula and a host build records for tests.
 *
 * Voices: four (0-3) in the four-voice songs; in the seven-voice songs voices 0-2 play on
 * Paula's first three channels and voices 4-7 share the fourth channel (the plug-in mixes
 * them). Every register-level write a voice makes goes through tfmx_hw_*: the sample start and
 * length as Paula latches them (they take effect when DMA starts, or when the running part has
 * played out), DMA on and off, period and volume. */
#ifndef TFMXREPLAY_H
#define TFMXREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TFMX_VOICES 8
#define TFMX_TRACKS 8
#define TFMX_MAX_SONGS 32

/* What the core needs from the machine; v is the voice 0..7. */
void tfmx_hw_sample(int v, const int8_t *start, uint16_t words); /* location and length */
void tfmx_hw_dma(int v, int on);
void tfmx_hw_dma_start(uint8_t voices);           /* DMA on for the voices of the mask at once */
void tfmx_hw_period(int v, uint16_t period);
void tfmx_hw_volume(int v, uint16_t volume);      /* 0..64 */
void tfmx_hw_timer(uint16_t cia_latch);           /* tick rate: 709379 / latch per second */
void tfmx_hw_song_end(void);                      /* the song looped or stopped itself */

/* Bytes of memory the hardware can play that each voice needs for its synthesised
 * waveform (macro commands 22-29). */
#define TFMX_SID_BYTES 256
/* Gives the core TFMX_VOICES * TFMX_SID_BYTES bytes of such memory (the replay keeps it);
 * without it the synthesis commands are passed over. */
void tfmx_sid_memory(int8_t *area);

enum { TFMX_KIND_15 = 0, TFMX_KIND_PRO = 1, TFMX_KIND_7V = 2 };

/* Looks at a song file: 0 when this replay can play it, -1 otherwise. */
int tfmx_identify(const uint8_t *mdat, uint32_t length);

/* Prepares the replay of a song file and its samples (both stay owned by the caller).
 * Returns 0, or 1 when refused. */
int tfmx_init(const uint8_t *mdat, uint32_t mdat_len, const int8_t *smpl, uint32_t smpl_len);

/* The subsongs: playable entries of the song table, in table order, duplicates left out. */
int tfmx_song_count(void);
/* TFMX_KIND_* of the file. */
int tfmx_kind(void);
/* The first non-empty line of the header text, trimmed (an empty string when there is none). */
const char *tfmx_title(void);

/* Starts subsong number song (0-based). */
void tfmx_start(int song);

/* One replay tick, called at the rate set through tfmx_hw_timer. */
void tfmx_tick(void);

/* Silences every voice. */
void tfmx_stop(void);

/* Read-only view of the replay position, for tests and diagnostics. */
typedef struct {
    uint16_t trackstep;           /* current trackstep line */
    uint8_t speed;                /* ticks per pattern step - 1 */
    uint16_t cia_latch;
    uint8_t master_volume;        /* 0..64 */
    uint8_t stopped;              /* the song stopped itself */
    uint8_t ended;                /* song ends signalled so far */
    uint8_t track_pattern[TFMX_TRACKS];  /* 0xFF = track off */
    uint16_t track_step[TFMX_TRACKS];
    uint16_t period[TFMX_VOICES];  /* last written */
    uint16_t volume[TFMX_VOICES];  /* last written, after the master volume */
    uint8_t macro[TFMX_VOICES];
    uint16_t macro_step[TFMX_VOICES];
    uint8_t note[TFMX_VOICES];
    uint8_t dma[TFMX_VOICES];
    uint16_t signal[4];
} tfmx_status;
void tfmx_get_status(tfmx_status *out);

#ifdef __cplusplus
}
#endif

#endif
