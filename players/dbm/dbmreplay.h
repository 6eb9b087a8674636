/* Replay core of DigiBooster Pro modules ("DBM0"): instruments with volume and panning
 * envelopes, 8-, 16- and 32-bit samples with forward and back-and-forth loops, songs of their
 * own order lists, up to 128 channels with two effect columns each.
 *
 * It knows nothing about the machine: it reads the module through plain pointers, keeps its
 * samples as signed bytes in a work area the caller gives it (dbm_work_size) and drives one
 * voice per channel through the dbm_hw_* functions. The plug-in glue (dbmplug.c) mixes the
 * voices down to Paula's four channels; a host build records the calls for tests. */
#ifndef DBMREPLAY_H
#define DBMREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DBM_MAX_VOICES 128

/* What the core needs from the machine, for the voice v (0..channels-1):
 * - dbm_hw_play starts a sound: len bytes from data, then loop_len bytes from loop repeated
 *   (loop_len 0: silence after the first part); dbm_hw_stop silences it;
 * - dbm_hw_set, every tick, what it plays: the Paula period (0: as it was), the volume
 *   0..64 and the panning as two side weights 0..64 (both 32 in the middle);
 * - dbm_hw_tempo: ticks come bpm * 2 / 5 a second from now on;
 * - dbm_hw_filter: the low-pass (LED) filter on or off (E0x; on when a song starts);
 * - dbm_hw_song_end: the song has played through, or jumped back. */
void dbm_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len);
void dbm_hw_stop(int v);
void dbm_hw_set(int v, uint16_t period, uint16_t volume, uint16_t left, uint16_t right);
void dbm_hw_tempo(uint16_t bpm);
void dbm_hw_filter(int on);
void dbm_hw_song_end(void);

/* Looks at a module image: 0 when this replay can play it, -1 otherwise (not "DBM0", a
 * hunk missing or running past the file, counts out of range, positions past the patterns,
 * a pattern's cells past its data). */
int dbm_identify(const uint8_t *mod, uint32_t length);

/* The bytes of work area dbm_init needs for the module's samples (0 when refused, or when its
 * sounds would take more than 8 MB). */
uint32_t dbm_work_size(const uint8_t *mod, uint32_t length);

/* Prepares the replay of a module, its samples turned into signed bytes in work (at least
 * dbm_work_size bytes, kept for as long as the replay runs): 0, or -1 when refused. */
int dbm_init(const uint8_t *mod, uint32_t length, int8_t *work);

/* The number of channels (1..128) and songs (1..), the module's name (at most 44
 * characters, zero-terminated) and the format line ("DigiBooster Pro 2.21 (12 channels)"). */
int dbm_channels(void);
int dbm_songs(void);
const char *dbm_title(void);
const char *dbm_format(void);

/* Starts a song (0..songs-1) from its first position; one tick; silences every voice. */
void dbm_start(int song);
void dbm_tick(void);
void dbm_stop(void);

/* Read-only view of the replay position, for tests and diagnostics: per voice the period
 * and volume (0..64, envelope and global volume applied) it plays this tick and its pan
 * (-128 left .. 128 right). */
typedef struct {
    uint16_t position;
    uint16_t pattern;
    uint16_t row;
    uint8_t speed;
    uint8_t tick;
    uint16_t bpm;
    uint8_t global;
    uint16_t period[DBM_MAX_VOICES];
    uint8_t volume[DBM_MAX_VOICES];
    int16_t pan[DBM_MAX_VOICES];
} dbm_status;
void dbm_get_status(dbm_status *out);

#ifdef __cplusplus
}
#endif

#endif
