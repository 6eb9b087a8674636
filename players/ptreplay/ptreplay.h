/* ProTracker-family replay core: four channels, 15- and 31-instrument modules.
 *
 * The core knows nothing about the machine it runs on. It reads the module through plain
 * pointers and reaches the sound hardware only through the pt_hw_* functions, which the
 * plug-in glue (ptplug.c) implements with Paula and CIA register writes, and which a host
 * build can implement with a recorder for tests. */
#ifndef PTREPLAY_H
#define PTREPLAY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Replay variants, chosen from the option string the host gives or from the file itself. */
enum {
    PT_VARIANT_PT = 0,   /* ProTracker 2 (M.K., M!K!, 4CHN; the default) */
    PT_VARIANT_ST15,     /* 15-instrument Soundtracker */
    PT_VARIANT_ST24,     /* 31 instruments, repeat offsets counted in bytes */
    PT_VARIANT_NT,       /* NoiseTracker: Fxx is always a speed, restart byte honoured */
    PT_VARIANT_FLT4,     /* Startrekker 4-channel */
    PT_VARIANT_UST,      /* Ultimate Soundtracker: 1xy arpeggio, 2xy pitch bend, tempo byte */
    PT_VARIANT_SFX       /* SoundFX 1.0 (15 instruments, "SONG") and 2.0 (31, "SO31") */
};

/* What the core needs from the machine. ch is 0..3. */
void pt_hw_dmacon(uint16_t value);                 /* DMACON write (bit 15 = set/clear) */
void pt_hw_location(int ch, const int8_t *data);   /* AUDxLC */
void pt_hw_length(int ch, uint16_t words);         /* AUDxLEN */
void pt_hw_period(int ch, uint16_t period);        /* AUDxPER */
void pt_hw_volume(int ch, uint16_t volume);        /* AUDxVOL */
void pt_hw_filter(int on);                         /* LED filter on (1) or off (0) */
void pt_hw_tempo(uint16_t bpm);                    /* tick rate: bpm * 2 / 5 ticks per second */
void pt_hw_timer(uint16_t latch);                  /* tick rate: the CIA timer counts latch E-clocks */
void pt_hw_song_end(void);                         /* the song has played through */

/* Looks at a module image. Returns the variant the file should be played as, or -1 when this
 * replay cannot play it (not a module, more than four channels, truncated header).
 * type is the host's option string ("type:pt30", "type:st20", ...) or null/empty. Whether a
 * 15-instrument file is Ultimate Soundtracker or a later Soundtracker is read from its contents
 * (sample lengths, effects, disk names), unless "type:ust" says so. */
int pt_identify(const uint8_t *mod, uint32_t length, const char *type);

/* Prepares the replay of a module identified as variant. Returns 0, or 1 when refused. */
int pt_init(const uint8_t *mod, uint32_t length, int variant);

/* A file cut short inside a sample: the size of a buffer that holds that whole sample (0 when
 * the file is complete). A sample padded with silence to its length keeps the loop its header
 * gives, as it had in the tracker's memory. */
uint32_t pt_cut_sample_size(void);
/* Moves the cut sample into copy (pt_cut_sample_size() bytes, cleared): the part the file holds
 * is copied, the rest stays silent. */
void pt_pad_cut_sample(int8_t *copy);

/* Songs of the module: the main song (0) and one for each run of positions that no earlier
 * song plays (1..n-1), found by pt_init. */
int pt_subsongs(void);

/* Starts the sound of a song (0 = the main song): resets the channels and the tempo
 * (pt_hw_tempo(125), or pt_hw_timer with the module's own timer value for Ultimate
 * Soundtracker and SoundFX files that give one). The song's end is signalled through
 * pt_hw_song_end each time the replay is about to play a row again in a state it has played it
 * in since the start or the last end; the replay then plays on. */
void pt_start(int subsong);

/* One replay tick (called at the rate set through pt_hw_tempo). */
void pt_tick(void);

/* Silences the four channels. */
void pt_stop(void);

/* The name of the format pt_init took the module for ("SoundFX 1.0", "Ultimate Soundtracker",
 * "ProTracker (31-instrument M.K.)", ...). */
const char *pt_format_name(void);

/* Read-only view of the replay position, for tests and diagnostics. */
typedef struct {
    uint8_t song_pos;
    uint8_t row;
    uint8_t speed;
    uint8_t counter;
    uint16_t bpm;
    uint16_t period[4];   /* the period last written for each channel */
    uint16_t volume[4];   /* the volume last written for each channel */
} pt_status;
void pt_get_status(pt_status *out);

#ifdef __cplusplus
}
#endif

#endif
