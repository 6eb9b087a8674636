/* The plug-in side of the MED replay: host area, CIA-B pacing and the Paula and CIA register
 * writes the replay core asks for. The routines named in the tag list (header.S) are the ep_*
 * functions here; the host calls them with A5 = its host area.
 *
 * Songs of one to four tracks play straight through Paula: voice n is audio channel n. Songs of
 * five to eight tracks are mixed in software (runtime/mixer.h): channel n carries track n and,
 * for the first n - 4 channels, track n + 4 as well (so tracks keep the left-right-right-left
 * order of the channels); every channel plays a buffer rendered in each tick at the mixing
 * rate. */
#include "eplib.h"
#include "mixer.h"
#include "medreplay.h"

const char ep_irq_name[] = "MED replay";

/* Two silent words for voices whose sound has played out. */
static const int8_t silence[4];

/* The mixed mode: voices, which voices each channel carries, three buffers per channel (the
 * one playing, the one queued, the one being rendered) in chip memory. */
enum { MIX_BUFFERS = 3 };
#define MIX_BYTES ((uint32_t)MIX_BUFFERS * 4u * MIX_MAX_SAMPLES)
static int mixing;
static mix_voice mixv[MED_MAX_VOICES];
static mix_channel chan[4];
static int8_t *mixbuf;
static int mix_next;
static uint16_t tick_samples = 284;

/* What the voices started in this tick play once their first part is out. */
static uint16_t started;
static const int8_t *pending_loop[4];
static uint16_t pending_words[4];

static uint16_t words_of(uint32_t bytes)
{
    uint32_t w = bytes / 2;
    if (w == 0) return 1;
    return w > 65535 ? 65535 : (uint16_t)w;
}

/* ---- hardware for the core ---- */

void med_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len)
{
    uint16_t bit;
    if (mixing) {
        mix_play(&mixv[v], data, len, loop, loop_len);
        return;
    }
    if (v >= 4) return;
    bit = (uint16_t)(1u << v);
    ep_dmacon(bit);
    ep_aud_location(v, data);
    ep_aud_length(v, words_of(len));
    started |= bit;
    pending_loop[v] = loop_len ? loop : silence;
    pending_words[v] = loop_len ? words_of(loop_len) : 1;
}

void med_hw_queue(int v, const int8_t *loop, uint32_t loop_len)
{
    if (mixing) {
        mix_queue(&mixv[v], loop, loop_len);
        return;
    }
    if (v >= 4) return;
    if (started & (1u << v)) {
        pending_loop[v] = loop;
        pending_words[v] = words_of(loop_len);
        return;
    }
    ep_aud_location(v, loop);
    ep_aud_length(v, words_of(loop_len));
}

void med_hw_stop(int v)
{
    if (mixing) {
        mix_stop(&mixv[v]);
        return;
    }
    if (v >= 4) return;
    ep_dmacon((uint16_t)(1u << v));
    started &= (uint16_t)~(1u << v);
}

void med_hw_period(int v, uint16_t period)
{
    if (mixing) mix_period(&mixv[v], period);
    else if (v < 4) ep_aud_period(v, period);
}

void med_hw_volume(int v, uint16_t volume)
{
    if (mixing) mix_volume(&mixv[v], volume);
    else if (v < 4) ep_aud_volume(v, volume);
}

void med_hw_commit(void)
{
    int v;
    if (!started) return;
    /* start the new sounds together, then queue what follows their first part */
    ep_dmacon((uint16_t)(0x8000 | started));
    for (v = 0; v < 4; v++) {
        if (!(started & (1u << v))) continue;
        ep_aud_location(v, pending_loop[v]);
        ep_aud_length(v, pending_words[v]);
    }
    started = 0;
}

void med_hw_filter(int on)
{
    ep_led_filter(on);
}

void med_hw_timer(uint16_t latch)
{
    if (mixing) {
        latch = mix_latch(latch, MIX_PERIOD);
        tick_samples = mix_samples(latch, MIX_PERIOD);
    }
    ep_timer_set(latch);
}

void med_hw_song_end(void) { ep_call_song_end(); }

/* ---- routines of the tag list ---- */

static int load_module(void)
{
    uint32_t len;
    uint8_t *mod = (uint8_t *)ep_module(&len);
    if (!mod || med_identify(mod, len) < 0) return -1;
    if (med_init(mod, len)) return -1;
    {
        int s;
        for (s = 0; s < med_song_count(); s++)
            if (med_voices(s) > MED_MAX_VOICES) return -1;
    }
    return 0;
}

/* Pairs the tracks of a song of n voices onto the four channels: a channel of one track plays
 * it at full scale, a pair is summed at half level. */
static void assign_channels(int n)
{
    int c;
    for (c = 0; c < 4; c++) {
        int pair = c + 4 < n;
        mix_channel_init(&chan[c], MIX_CLIP_SHIFT, mix_headroom(pair ? 2 : 1));
        mix_feed(&chan[c], &mixv[c], MIX_LEFT);
        if (pair) mix_feed(&chan[c], &mixv[c + 4], MIX_LEFT);
    }
}

/* Renders the next buffer of every channel and queues it behind the one playing. */
static void mix_tick(void)
{
    int c;
    for (c = 0; c < 4; c++)
        chan[c].out = mixbuf + ((uint32_t)mix_next * 4u + (uint32_t)c) * MIX_MAX_SAMPLES;
    mix_render(chan, 4, tick_samples, MIX_PERIOD, ep_quiet());
    for (c = 0; c < 4; c++) {
        ep_aud_location(c, chan[c].out);
        ep_aud_length(c, (uint16_t)(tick_samples / 2));
    }
    mix_next = (mix_next + 1) % MIX_BUFFERS;
}

static void start_mixing(void)
{
    int c;
    /* Silence first: half a tick, then a whole one. Each tick then queues its buffer in the
     * middle of the block playing, never at the moment Paula fetches the next one, and the
     * music follows the replay by half a tick. */
    ep_dmacon(0x000F);
    for (c = 0; c < 4; c++) {
        ep_aud_location(c, mixbuf + (uint32_t)c * MIX_MAX_SAMPLES);
        ep_aud_length(c, (uint16_t)((tick_samples / 4) ? tick_samples / 4 : 1));
        ep_aud_period(c, MIX_PERIOD);
        ep_aud_volume(c, 64);
    }
    ep_dmacon(0x800F);
    for (c = 0; c < 4; c++) {
        ep_aud_location(c, mixbuf + (uint32_t)c * MIX_MAX_SAMPLES);
        ep_aud_length(c, (uint16_t)(tick_samples / 2));
    }
    mix_next = 1;
}

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    return mod && med_identify(mod, len) == 0 ? 0 : -1;
}

int ep_last_subsong(void) { return med_song_count() > 0 ? med_song_count() - 1 : 0; }

int ep_init_player(void)
{
    int s, wide = 0;
    if (load_module()) return -1;
    for (s = 0; s < med_song_count(); s++)
        if (med_voices(s) > 4) wide = 1;
    if (wide) {
        mix_init();
        for (s = 0; s < MED_MAX_VOICES; s++) mix_voice_init(&mixv[s]);
    }
    if (wide && !mixbuf) {
        mixbuf = (int8_t *)ep_alloc_mem(MIX_BYTES, MEMF_CHIP | MEMF_CLEAR);
        if (!mixbuf) return -1;
    }
    return 0;
}

int ep_end_player(void)
{
    if (mixbuf) ep_free_mem(mixbuf, MIX_BYTES);
    mixbuf = 0;
    return 0;
}

int ep_init_sound(void)
{
    int song = ep_subsong(), i;
    mixing = med_voices(song) > 4 && mixbuf;
    for (i = 0; i < MED_MAX_VOICES; i++) mix_stop(&mixv[i]);
    if (mixing) assign_channels(med_voices(song));
    med_start(song);
    if (mixing) start_mixing();
    return 0;
}

int ep_end_sound(void)
{
    med_stop();
    return 0;
}

int ep_cia_interrupt(void)
{
    med_tick();
    if (mixing) mix_tick();
    return 0;
}
