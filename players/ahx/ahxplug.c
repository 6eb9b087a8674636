/* The plug-in side of the AHX / HivelyTracker replay: host area, CIA-B pacing and the Paula
 * writes the replay core asks for. The routines named in the tag list (header.S) are the ep_*
 * functions here; the host calls them with A5 = its host area.
 *
 * Each voice plays the core's buffer of its waveform, looped; the core rewrites the buffer in
 * place every tick, so square and filter modulation sound at once, and a new length (another
 * wavelength, noise) is queued for the next pass. A new note restarts the channel. */
#include "eplib.h"
#include "ahxreplay.h"

const char ep_irq_name[] = "AHX replay";

static uint16_t started;
static const int8_t *playing[4];
static uint16_t playing_len[4];

/* ---- hardware for the core ---- */

void ahx_hw_wave(int v, const int8_t *data, uint16_t len, int restart)
{
    if (v >= 4) return;
    if (restart) {
        ep_dmacon((uint16_t)(1u << v));
        started |= (uint16_t)(1u << v);
    } else if (playing[v] == data && playing_len[v] == len) {
        return;
    }
    ep_aud_location(v, data);
    ep_aud_length(v, (uint16_t)(len / 2));
    playing[v] = data;
    playing_len[v] = len;
}

void ahx_hw_period(int v, uint16_t period)
{
    if (v < 4) ep_aud_period(v, period);
}

void ahx_hw_volume(int v, uint16_t volume)
{
    if (v < 4) ep_aud_volume(v, volume);
}

void ahx_hw_pan(int v, int pan)
{
    (void)v;
    (void)pan;
}

void ahx_hw_commit(void)
{
    if (!started) return;
    ep_dmacon((uint16_t)(0x8000 | started));
    started = 0;
}

void ahx_hw_timer(uint16_t latch) { ep_timer_set(latch); }

void ahx_hw_song_end(void) { ep_call_song_end(); }

/* ---- routines of the tag list ---- */

static int load_module(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    if (!mod || ahx_identify(mod, len) < 0) return -1;
    return ahx_init(mod, len) ? -1 : 0;
}

/* The check reads the whole file: a damaged one is refused before it is chosen. */
int ep_check2(void) { return load_module(); }

int ep_last_subsong(void) { return ahx_subsongs() - 1; }

int ep_init_player(void)
{
    if (load_module()) return -1;
    ep_set_text(ep_format_name, ahx_format() == AHX_FORMAT_HVL ? "HivelyTracker" : "AHX", VORLO_TEXT_MAX);
    ep_set_text(ep_song_title, ahx_title(), VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void) { return 0; }

int ep_init_sound(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        playing[c] = 0;
        playing_len[c] = 0;
    }
    started = 0;
    ep_dmacon(0x000F);
    ahx_start(ep_subsong());
    return 0;
}

int ep_end_sound(void)
{
    ahx_stop();
    ep_dmacon(0x000F);
    return 0;
}

int ep_cia_interrupt(void)
{
    ahx_tick();
    return 0;
}
