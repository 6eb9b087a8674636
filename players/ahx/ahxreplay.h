/* AHX and HivelyTracker (HVL) replay core: reads a module through plain pointers, runs the
 * tracks, instruments and performance lists once per tick and generates every voice's
 * waveform (triangle, sawtooth, square, noise, through the filter) into a buffer of its own.
 * It knows nothing about the machine: the plug-in side (ahxplug.c) hands the buffers, periods
 * and volumes to Paula or to the software mixer, and a host build records the calls for the
 * tests. What the waveforms and the filter are, as measured, is written down in README.md
 * beside this file. */
#ifndef AHXREPLAY_H
#define AHXREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AHX_MAX_VOICES 16
/* A voice's buffer: the longest waveform (128 bytes), or a stretch of noise. */
#define AHX_WAVE_BYTES 0x280

enum { AHX_FORMAT_AHX = 0, AHX_FORMAT_HVL = 1 };

/* What the core needs from the machine; v is the voice 0..AHX_MAX_VOICES-1.
 * ahx_hw_wave: the voice now plays its buffer data, len bytes looped (the buffer stays the
 * same while the voice plays; its contents change from tick to tick). restart: from its
 * beginning at once (a new note), otherwise when the current pass has played.
 * ahx_hw_commit ends the writes of one tick. */
void ahx_hw_wave(int v, const int8_t *data, uint16_t len, int restart);
void ahx_hw_period(int v, uint16_t period);
void ahx_hw_volume(int v, uint16_t volume);        /* 0..64 */
void ahx_hw_pan(int v, int pan);                   /* HVL: 0 left .. 255 right */
void ahx_hw_commit(void);
void ahx_hw_timer(uint16_t cia_latch);             /* tick rate: 709379 / latch per second */
void ahx_hw_song_end(void);

/* Looks at a module image: AHX_FORMAT_AHX or AHX_FORMAT_HVL when this replay can play it,
 * -1 otherwise. */
int ahx_identify(const uint8_t *mod, uint32_t length);

/* Reads a module for replay (the image stays in place and is only read). Returns 0, or 1
 * when the file is damaged: counts that do not fit the file, an instrument or track past its
 * end. */
int ahx_init(const uint8_t *mod, uint32_t length);

int ahx_format(void);            /* AHX_FORMAT_AHX or AHX_FORMAT_HVL */
int ahx_voices(void);            /* 4 for AHX, 4..16 for HVL */
int ahx_subsongs(void);          /* the main song and the subsongs of the list */
const char *ahx_title(void);     /* the song's name, at most 63 characters, 0-terminated */
int ahx_stereo_mode(void);       /* HVL: the file's default stereo separation, 0..4 */
int ahx_mix_gain(void);          /* HVL: the file's mixing gain in percent */

/* Starts song number song (0: from position 0; n: the n-th entry of the subsong list). */
void ahx_start(int song);

/* One replay tick (called at the rate set through ahx_hw_timer). */
void ahx_tick(void);

/* Silences every voice. */
void ahx_stop(void);

/* Read-only view of the replay state, for tests and diagnostics. */
typedef struct {
    uint16_t period;
    uint16_t volume;
    uint8_t waveform;        /* 0 none, 1 triangle, 2 sawtooth, 3 square, 4 noise */
    uint8_t square;          /* square relation 1..63 */
    uint8_t filter;          /* 1..63, 32 unfiltered */
    int16_t pan;             /* HVL panning, -128..127 */
    const int8_t *wave;
    uint16_t wave_len;
} ahx_voice_status;

typedef struct {
    uint16_t position;
    uint16_t row;
    uint8_t speed;          /* ticks per row */
    uint8_t tick;           /* ticks left in the row */
    uint8_t stopped;        /* the song set speed 0 */
    ahx_voice_status voice[AHX_MAX_VOICES];
} ahx_status;
void ahx_get_status(ahx_status *out);

/* The waveform generators on their own, for the tests: the L = 4 << wavelength bytes of a
 * triangle or a sawtooth, a square of relation 1..63, and a wave through filter 1..63. */
void ahx_make_triangle(int8_t *out, int wavelength);
void ahx_make_sawtooth(int8_t *out, int wavelength);
void ahx_make_square(int8_t *out, int wavelength, int relation);
void ahx_filter_wave(int8_t *out, const int8_t *in, int len, int filter);

#ifdef __cplusplus
}
#endif

#endif
