/* The plug-in side of the MED replay: host area, CIA-B pacing and the Paula and CIA register
 * writes the replay core asks for. The routines named in the tag list (header.S) are the ep_*
 * functions here; the host calls them with A5 = its host area.
 *
 * Songs of one to four tracks play straight through Paula: voice n is audio channel n. Songs of
 * five to sixteen tracks are mixed in software (runtime/mixer.h): channel n carries the tracks
 * n, n + 4, n + 8 and n + 12 that the song has (so tracks keep the left-right-right-left order
 * of the channels); every channel plays a buffer rendered in each tick at the mixing rate.
 *
 * Songs made for OctaMED Soundstudio's mixing mode mix all their tracks into channel 0 (the
 * left side) and channel 1 (the right side), each track placed between them by its pan. */
#include "eplib.h"
#include "mixer.h"
#include "medreplay.h"

const char ep_irq_name[] = "MED replay";

/* Two silent words for voices whose sound has played out. */
static const int8_t silence[4];

/* The mixed mode: voices and which voices each channel carries (the buffers: mixout.c). */
static int mixing;
static mix_voice mixv[MED_MAX_VOICES];
static mix_channel chan[4];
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

/* The mixed songs: a tick lasts a whole, even number of samples at the mixing period (100 CIA
 * clocks a step), so the timer alternates between the nearest latches of such lengths, the
 * difference from the wanted one carried from tick to tick, and the song keeps its tempo on
 * average (a tempo slider value of 54, latch 8670, would otherwise run 0.35 % slow at 8700, and
 * drift a tenth of a second from the references in 30 s). */
static uint16_t wanted_latch = 14187;
static int32_t latch_error;

static void mixed_tick_latch(void)
{
    int32_t target = (int32_t)wanted_latch + latch_error;
    uint16_t l = mix_latch((uint16_t)(target < 1000 ? 1000 : target > 65535 ? 65535 : target), MIX_PERIOD);
    latch_error = target - (int32_t)l;
    if (latch_error > 1000 || latch_error < -1000) latch_error = 0;  /* a latch out of reach */
    tick_samples = mix_samples(l, MIX_PERIOD);
    ep_timer_set(l);
}

void med_hw_timer(uint16_t latch)
{
    /* a mixed song takes the new rate from the next tick on (ep_cia_interrupt) */
    if (mixing) wanted_latch = latch;
    else ep_timer_set(latch);
}

/* The song ends with the tick that finds its end, so the host hears of it at the next
 * interrupt: the first tick plays at the start (ep_init_sound), and a song of N ticks then
 * lasts N interrupts. */
static int end_pending;
void med_hw_song_end(void) { end_pending = 1; }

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

/* Spreads the tracks of a song of n voices over the four channels, track t on channel t % 4:
 * a channel of one track plays it at full scale, a pair is summed at half level (as in
 * OctaMED's 5-8 channel mode); three or four tracks a channel, which only a software mix can
 * play, keep the level of a pair and are held at the limit where their sum is too loud. */
static void assign_channels(int n)
{
    int c, t;
    for (c = 0; c < 4; c++) {
        int count = (n - c + 3) / 4;
        if (count > 2)
            mix_channel_init(&chan[c], MIX_CLIP_SATURATE, mix_headroom(2));
        else
            mix_channel_init(&chan[c], MIX_CLIP_SHIFT, mix_headroom(count > 1 ? count : 1));
        for (t = c; t < n; t += 4) {
            mix_feed(&chan[c], &mixv[t], MIX_LEFT);
            mix_pan(&mixv[t], 64, 64);
        }
    }
}

/* The side weight of a track at pan p (-16 to 16) on the side at the sign s (-1 left, 1 right):
 * full when panned to that side, half at the centre, none on the far side, in a straight line
 * (libxmp 4.7.1 plays a centred track of such a song at half the level of a track on one
 * Paula channel, on both sides). */
static uint16_t pan_weight(int p, int s)
{
    return (uint16_t)(32 + 2 * p * s);
}

/* Pans matter where the song mixes in stereo; a mono mix keeps every track at the centre. */
static int stereo_mix;

void med_hw_pan(int v, int pan)
{
    if (mixing && stereo_mix) mix_pan(&mixv[v], pan_weight(pan, -1), pan_weight(pan, 1));
}

/* The mixing mode: every track feeds a left and a right channel with its pan, the pairs of
 * tracks taking turns between the channels 0 (left) and 1 (right) and the channels 3 (left)
 * and 2 (right), so that each side has two channels' room. Each track counts at full scale,
 * as in the mix of OctaMED Soundstudio; a sum too loud for its channel is held at the limit.
 * (With one pair of channels the 16 tracks of OSS.r-type held 2.7 % of their samples at the
 * limit and followed libxmp, which mixes with more room, at 0.68.) */
static void assign_stereo(int song, int n)
{
    int c, t;
    stereo_mix = med_stereo(song);
    for (c = 0; c < 4; c++) mix_channel_init(&chan[c], MIX_CLIP_SATURATE, mix_headroom(1));
    for (t = 0; t < n; t++) {
        int p = med_pan(song, t), other = (t >> 1) & 1;
        mix_feed(&chan[other ? 3 : 0], &mixv[t], MIX_LEFT);
        mix_feed(&chan[other ? 2 : 1], &mixv[t], MIX_RIGHT);
        mix_pan(&mixv[t], pan_weight(p, -1), pan_weight(p, 1));
    }
}

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    return mod && med_identify(mod, len) == 0 ? 0 : -1;
}

int ep_last_subsong(void) { return med_song_count() > 0 ? med_song_count() - 1 : 0; }

/* The back-to-front copies of the samples for songs that play them backwards. */
static int8_t *reversed;
static uint32_t reversed_size;

int ep_init_player(void)
{
    int s, wide = 0;
    if (load_module()) return -1;
    reversed_size = med_reverse_size();
    if (reversed_size) {
        /* without the memory the samples play forwards */
        reversed = (int8_t *)ep_alloc_mem(reversed_size, 0);
        if (!reversed) reversed_size = 0;
        med_reverse_memory(reversed);
    }
    for (s = 0; s < med_song_count(); s++)
        if (med_voices(s) > 4 || med_mixed(s)) wide = 1;
    if (wide) {
        if (mix_out_alloc()) return -1;
        for (s = 0; s < MED_MAX_VOICES; s++) mix_voice_init(&mixv[s]);
    }
    return 0;
}

int ep_end_player(void)
{
    mix_out_free();
    if (reversed) ep_free_mem(reversed, reversed_size);
    reversed = 0;
    reversed_size = 0;
    return 0;
}

int ep_init_sound(void)
{
    int song = ep_subsong(), i;
    mixing = (med_voices(song) > 4 || med_mixed(song)) && mix_out_ready();
    for (i = 0; i < MED_MAX_VOICES; i++) mix_stop(&mixv[i]);
    stereo_mix = 0;
    if (mixing && med_mixed(song))
        assign_stereo(song, med_voices(song));
    else if (mixing)
        assign_channels(med_voices(song));
    latch_error = 0;
    end_pending = 0;
    med_start(song);
    /* The song's first tick plays at once, as the references start theirs: the interrupts
     * then play the ticks from the second on (a slow tick of several interrupts would
     * otherwise start the song that late). In the mixed mode its buffer takes the place of
     * the whole tick of silence queued at the start. */
    if (mixing) {
        mixed_tick_latch();
        mix_out_start(0xF, tick_samples);
        ep_cia_interrupt();
    } else {
        med_tick();
    }
    return 0;
}

int ep_end_sound(void)
{
    med_stop();
    return 0;
}

int ep_cia_interrupt(void)
{
    if (end_pending) {
        end_pending = 0;
        ep_call_song_end();
    }
    med_tick();
    if (mixing) {
        mix_out_tick(chan, 0xF, tick_samples);
        mixed_tick_latch();
    }
    return 0;
}
