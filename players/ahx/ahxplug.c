/* The plug-in side of the AHX / HivelyTracker replay: host area, CIA-B pacing and the Paula
 * writes the replay core asks for. The routines named in the tag list (header.S) are the ep_*
 * functions here; the host calls them with A5 = its host area.
 *
 * Each voice plays the core's buffer of its waveform, looped; the core rewrites the buffer in
 * place every tick, so square and filter modulation sound at once, and a new length (another
 * wavelength, noise) is queued for the next pass. A new note restarts the channel. */
#include "eplib.h"
#include "ahxreplay.h"

#define CUSTOM16(off) (*(volatile uint16_t *)(0xDFF000u + (off)))
#define AUDLC(ch) (*(volatile uint32_t *)(0xDFF0A0u + 16u * (uint32_t)(ch)))

const char ep_irq_name[] = "AHX replay";

static uint16_t started;
static const int8_t *playing[4];
static uint16_t playing_len[4];

/* ---- hardware for the core ---- */

void ahx_hw_wave(int v, const int8_t *data, uint16_t len, int restart)
{
    if (v >= 4) return;
    if (restart) {
        CUSTOM16(0x096) = (uint16_t)(1u << v);
        started |= (uint16_t)(1u << v);
    } else if (playing[v] == data && playing_len[v] == len) {
        return;
    }
    AUDLC(v) = (uint32_t)data;
    CUSTOM16(0x0A4 + 16 * v) = (uint16_t)(len / 2);
    playing[v] = data;
    playing_len[v] = len;
}

void ahx_hw_period(int v, uint16_t period)
{
    if (v < 4) CUSTOM16(0x0A6 + 16 * v) = period;
}

void ahx_hw_volume(int v, uint16_t volume)
{
    if (v < 4) CUSTOM16(0x0A8 + 16 * v) = volume;
}

void ahx_hw_pan(int v, int pan)
{
    (void)v;
    (void)pan;
}

void ahx_hw_commit(void)
{
    if (!started) return;
    CUSTOM16(0x096) = (uint16_t)(0x8000 | started);
    started = 0;
}

void ahx_hw_timer(uint16_t latch) { ep_timer_set(latch); }

void ahx_hw_song_end(void) { ep_call_song_end(); }

/* ---- routines of the tag list ---- */

static int load_module(void)
{
    const uint8_t *mod = (const uint8_t *)ep_host_long(36);
    uint32_t len = ep_host_long(40);
    if (!mod || ahx_identify(mod, len) < 0) return -1;
    return ahx_init(mod, len) ? -1 : 0;
}

/* The check reads the whole file: a damaged one is refused before it is chosen. */
int ep_check2(void) { return load_module(); }

int ahx_last_subsong(void) { return ahx_subsongs() - 1; }

int ep_init_player(void) { return load_module(); }

int ep_end_player(void) { return 0; }

int ep_init_sound(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        playing[c] = 0;
        playing_len[c] = 0;
    }
    started = 0;
    CUSTOM16(0x096) = 0x000F;
    ahx_start(ep_host_word(44));
    return 0;
}

int ep_end_sound(void)
{
    ahx_stop();
    CUSTOM16(0x096) = 0x000F;
    return 0;
}

int ep_cia_interrupt(void)
{
    ahx_tick();
    return 0;
}
