/* The plug-in side of the DigiBooster 1.x replay: host area, CIA-B pacing and the mixing of
 * the channels. The routines named in the tag list (header.S) are the ep_* functions here;
 * the host calls them with A5 = its host area.
 *
 * Every channel goes through the software mixer (runtime/mixer.h), as DigiBooster's own
 * replay mixed its channels on the 68000: channel n plays on Paula channel n % 4, so that
 * channels n, n + 4, n + 8 ... share a Paula channel and its side (left, right, right, left
 * for every group of four, as the Amiga-style players of the wider trackers place them). Each
 * channel keeps its full level and the sum of a pair is held to a byte at its peaks
 * (saturating): measured against the references on real files, xmp plays every channel at
 * full level (ours within 5 % of it), where halving the pairs came out at half its level. */
#include "digireplay.h"
#include "eplib.h"
#include "mixer.h"
#include "mixtempo.h"

const char ep_irq_name[] = "DigiBooster replay";

static mix_voice mixv[DIGI_MAX_VOICES];
static mix_channel chan[4];
static uint16_t tick_samples = 284;
static uint16_t mixed_mask;
static int8_t *backward;
static uint32_t backward_size;

/* ---- hardware for the core ---- */

void digi_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len)
{
    mix_play(&mixv[v], data, len, loop, loop_len);
}
void digi_hw_stop(int v) { mix_stop(&mixv[v]); }
void digi_hw_period(int v, uint16_t period) { mix_period(&mixv[v], period); }
void digi_hw_volume(int v, uint16_t volume) { mix_volume(&mixv[v], volume); }
void digi_hw_commit(void) {}
void digi_hw_filter(int on) { ep_led_filter(on); }
void digi_hw_song_end(void) { ep_call_song_end(); }

static mix_pace pace;

void digi_hw_tempo(uint16_t bpm) { mix_pace_tempo(&pace, bpm); }

/* The next tick's latch and the samples of this tick's buffer. */
static void next_tick(void) { ep_timer_set(mix_pace_next(&pace, &tick_samples)); }

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    return mod && digi_identify(mod, len) == 0 ? 0 : -1;
}

int ep_init_player(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    int c, n, i;
    if (!mod || digi_init(mod, len)) return -1;
    if (mix_out_alloc()) return -1;
    /* the samples reversed for E3x, when the song asks for it and the memory is there */
    backward_size = digi_backward_size();
    backward = backward_size ? (int8_t *)ep_alloc_mem(backward_size, 0) : 0;
    if (backward) digi_set_backward(backward);
    n = digi_channels();
    mixed_mask = 0;
    for (c = 0; c < 4; c++) {
        mix_channel_init(&chan[c], MIX_CLIP_SATURATE, 6);
        for (i = c; i < n; i += 4) mix_feed(&chan[c], &mixv[i], MIX_LEFT);
        if (c < n) mixed_mask |= (uint16_t)(1u << c);
    }
    for (i = 0; i < DIGI_MAX_VOICES; i++) mix_voice_init(&mixv[i]);
    ep_set_text(ep_format_name, digi_format(), VORLO_TEXT_MAX);
    ep_set_text(ep_song_title, digi_title(), VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void)
{
    mix_out_free();
    if (backward) ep_free_mem(backward, backward_size);
    backward = 0;
    return 0;
}

int ep_init_sound(void)
{
    digi_start();
    next_tick();
    mix_out_start(mixed_mask, tick_samples);
    return 0;
}

int ep_end_sound(void)
{
    digi_stop();
    return 0;
}

int ep_cia_interrupt(void)
{
    digi_tick();
    next_tick();
    mix_out_tick(chan, mixed_mask, tick_samples);
    return 0;
}
