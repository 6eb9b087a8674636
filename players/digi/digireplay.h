/* Replay core of the eight-channel trackers of ProTracker's kind: DigiBooster 1.x ("DIGI
 * Booster module" files of 1 to 8 channels), Mod's Grave (eight channels under "M.K.") and
 * Startrekker's FLT8, with ProTracker's effects on every channel.
 *
 * It knows nothing about the machine: it reads the module through plain pointers and drives
 * up to eight voices through the digi_hw_* functions. The plug-in glue (digiplug.c) plays a
 * song of up to four channels straight through Paula and mixes the channels of a wider one in
 * pairs (channel n and n + 4 on Paula channel n); a host build records the calls for tests. */
#ifndef DIGIREPLAY_H
#define DIGIREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DIGI_MAX_VOICES 32  /* the widest tagged module ("32CH"); DigiBooster itself has 8 */

/* What the core needs from the machine. v is the voice 0..7.
 * digi_hw_play starts a sound: len bytes from data, then loop_len bytes from loop repeated
 * (loop_len 0: silence after the first part). digi_hw_commit ends the writes of one tick: the
 * voices started in it begin together. */
void digi_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len);
void digi_hw_stop(int v);
void digi_hw_period(int v, uint16_t period);
void digi_hw_volume(int v, uint16_t volume);        /* 0..64 */
void digi_hw_commit(void);
void digi_hw_filter(int on);                         /* LED filter on (1) or off (0) */
void digi_hw_tempo(uint16_t bpm);                    /* bpm * 2 / 5 ticks a second */
void digi_hw_song_end(void);                         /* played through, or looped back */

/* Looks at a module image: 0 when this replay can play it, -1 otherwise (none of the three,
 * a "M.K." file of four channels, or damaged: patterns cut short, positions past the
 * patterns, no channels). */
int digi_identify(const uint8_t *mod, uint32_t length);

/* Prepares the replay of a module: 0, or -1 when refused (as digi_identify). */
int digi_init(const uint8_t *mod, uint32_t length);

enum { DIGI_KIND_DIGI = 0, DIGI_KIND_MODS_GRAVE, DIGI_KIND_FLT8, DIGI_KIND_TAGGED };

/* The channels a ProTracker-layout tag at offset 1080 names for the multichannel trackers
 * ("6CHN", "8CHN", "CD81", "OKTA", "OCTA", "10CH".."32CH", "TDZ1".."TDZ9", "2CHN".."9CHN"), 0
 * for any other tag and for the four-channel ones ("4CHN", "TDZ4"), which stay ProTracker's. */
int digi_tag_channels(const uint8_t *tag);

/* The number of channels (1..32), the version text of a DigiBooster file ("V1.6"), the song's
 * name (at most 32 characters, zero-terminated) and the format line ("DigiBooster V1.6 (8
 * channels)", "Mod's Grave (8 channels)", "Startrekker FLT8 (8 channels)", "6CHN (6 channels)"). */
const char *digi_format(void);
int digi_channels(void);
const char *digi_version(void);
const char *digi_title(void);

/* After digi_init: the bytes of work area that E3x (a note played backwards) needs, 0 when
 * no cell of the song asks for it; digi_set_backward fills that work area (kept for as long
 * as the replay runs) with the samples reversed. Without it E3x plays its notes forwards. */
uint32_t digi_backward_size(void);
void digi_set_backward(int8_t *work);

/* Starts the song from its first position; one tick; silences every voice. */
void digi_start(void);
void digi_tick(void);
void digi_stop(void);

/* Read-only view of the replay position, for tests and diagnostics. */
typedef struct {
    uint8_t position;
    uint8_t pattern;
    uint8_t row;
    uint8_t speed;
    uint8_t tick;
    uint16_t bpm;
    uint16_t period[DIGI_MAX_VOICES];
    uint8_t volume[DIGI_MAX_VOICES];
} digi_status;
void digi_get_status(digi_status *out);

#ifdef __cplusplus
}
#endif

#endif
