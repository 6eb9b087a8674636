/* The plug-in side of the AHX / HivelyTracker replay: host area, CIA-B pacing and the Paula
 * writes the replay core asks for. The routines named in the tag list (header.S) are the ep_*
 * functions here; the host calls them with A5 = its host area.
 *
 * AHX: voice n is Paula channel n. Each voice plays the core's buffer of its waveform, looped;
 * the core rewrites the buffer in place every tick, so square and filter modulation sound at
 * once, and a new length (another wavelength, noise) is queued for the next pass. A new note
 * restarts the channel.
 *
 * HVL: its voices (4 to 16) are panned anywhere between left and right, so they are mixed in
 * software (runtime/mixer.h): every voice feeds one left channel (0 or 3) and one right
 * channel (1 or 2), weighted by its pan, even voices channels 0 and 1, odd ones 3 and 2. HVL's
 * pan law, measured: a voice at pan p (-128 left .. 127 right) is heard at cos a on the left
 * and sin a on the right, a = (p + 128) / 255 * 90 degrees (the centre at 0.71 on both
 * sides), and the file's mixing gain scales all of it linearly. A voice alone at full volume
 * and hard left is as loud as an AHX channel, so a mixed channel at unity gain is a Paula
 * channel at full volume; louder sums saturate, as hvl2wav's own sum clips. */
#include "eplib.h"
#include "mixer.h"
#include "ahxreplay.h"

const char ep_irq_name[] = "AHX replay";

static uint16_t started;
static const int8_t *playing[4];
static uint16_t playing_len[4];

/* The mixed mode (HVL). The mixing period 124 (28.6 kHz) keeps the highest notes of the
 * shortest waves below its Nyquist frequency. Three buffers per channel: the one playing, the
 * one queued, the one being rendered. */
#define AHX_MIX_PERIOD MIX_MIN_PERIOD
#define AHX_MIX_SAMPLES 640     /* a 50 Hz tick is 572 samples */
enum { MIX_BUFFERS = 3 };
#define MIX_BYTES ((uint32_t)MIX_BUFFERS * 4u * AHX_MIX_SAMPLES)
static int mixing;
static mix_voice mixv[AHX_MAX_VOICES];
static mix_channel chan[4];
static int8_t *mixbuf;
static int mix_next;
static uint16_t tick_samples = 572;
/* The file's gain: the sums shifted by 6 + gain_shift (6 is unity: one voice at full scale
 * fills a channel's byte), then Paula's volume of the mixed channels, so the weights keep all
 * their precision and a quiet song does not lose bits in them. */
static int gain_shift;
static uint16_t gain_volume = 64;
static uint16_t weight_scale = 128;   /* louder than unity: the weights in 1/128 as well */

/* 64 cos(i / 64 * 90 degrees), i = 0..64 */
static const uint8_t pan_cos[65] = {
    64, 64, 64, 64, 64, 64, 63, 63, 63, 62, 62, 62, 61, 61, 60, 60, 59, 58, 58, 57, 56, 55,
    54, 54, 53, 52, 51, 50, 49, 48, 47, 46, 45, 44, 42, 41, 40, 39, 38, 36, 35, 34, 32, 31,
    30, 28, 27, 25, 24, 22, 21, 19, 18, 16, 15, 13, 12, 10, 9,  7,  6,  4,  3,  2,  0,
};

/* ---- hardware for the core ---- */

void ahx_hw_wave(int v, const int8_t *data, uint16_t len, int restart)
{
    if (mixing) {
        if (restart) mix_play(&mixv[v], data, len, data, len);
        else if (mixv[v].c.loop != data || mixv[v].c.loop_len != len) mix_queue(&mixv[v], data, len);
        return;
    }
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

/* Period and volume: to the voice's mixer state, or straight to its Paula channel. */
void ahx_hw_period(int v, uint16_t p) { mixing ? mix_period(&mixv[v], p) : v < 4 ? ep_aud_period(v, p) : (void)0; }
void ahx_hw_volume(int v, uint16_t x) { mixing ? mix_volume(&mixv[v], x) : v < 4 ? ep_aud_volume(v, x) : (void)0; }

void ahx_hw_pan(int v, int pan)
{
    int i;
    if (!mixing) return;
    if (pan < 0) pan = 0;
    if (pan > 255) pan = 255;
    i = (pan * 64 + 127) / 255;
    mix_pan(&mixv[v], (uint16_t)((pan_cos[i] * weight_scale) >> 7), (uint16_t)((pan_cos[64 - i] * weight_scale) >> 7));
}

void ahx_hw_commit(void)
{
    if (!started) return;
    ep_dmacon((uint16_t)(0x8000 | started));
    started = 0;
}

/* The tick keeps hvl2wav's exact rate: a mixed tick is latch * 5 / period samples (one
 * sample lasts period / 5 CIA clocks), rounded to whole pairs (Paula counts words) with the
 * rest carried to the next tick, so the buffers keep up with the ticks on average and each
 * one is queued within a pair of samples of the middle of the one playing. */
static uint32_t tick_clocks = 14187u * 5u;
static uint32_t carried;

static void next_tick_samples(void)
{
    uint32_t total = tick_clocks + carried, pair = 2u * AHX_MIX_PERIOD;
    tick_samples = (uint16_t)(2u * (total / pair));
    carried = total % pair;
}

void ahx_hw_timer(uint16_t latch)
{
    tick_clocks = (uint32_t)latch * 5u;
    carried = 0;
    if (mixing) next_tick_samples();
    ep_timer_set(latch);
}

void ahx_hw_song_end(void) { ep_call_song_end(); }

/* ---- the mixed mode ---- */

/* gain / 100 = 2^-gain_shift * gain_volume / 64 (* weight_scale / 128 above unity): the
 * shift takes the powers of two; below unity Paula's volume takes the rest, above it the
 * weights do, so that a mixed channel at full scale stays as loud as a Paula channel and the
 * sums saturate about where hvl2wav's own sum would clip. */
static void set_gain(int percent)
{
    int scaled;
    if (percent < 1) percent = 1;
    gain_shift = 0;
    weight_scale = 128;
    gain_volume = 64;
    if (percent > 100) {
        while (percent > (100 << -gain_shift) && gain_shift > -2) gain_shift--;
        scaled = percent > (100 << -gain_shift) ? 100 << -gain_shift : percent;
        weight_scale = (uint16_t)(scaled * 128 / (100 << -gain_shift));
        return;
    }
    scaled = percent;
    while (scaled * 2 <= 100 && gain_shift < 3) {
        scaled *= 2;
        gain_shift++;
    }
    gain_volume = (uint16_t)((scaled * 64 + 50) / 100);
    if (gain_volume > 64) gain_volume = 64;
}

static void assign_channels(int n)
{
    int c, v;
    mix_init();
    for (c = 0; c < 4; c++) mix_channel_init(&chan[c], MIX_CLIP_SATURATE, 6 + gain_shift);
    for (v = 0; v < n; v++) {
        mix_voice_init(&mixv[v]);
        mix_feed(&chan[(v & 1) ? 3 : 0], &mixv[v], MIX_LEFT);
        mix_feed(&chan[(v & 1) ? 2 : 1], &mixv[v], MIX_RIGHT);
    }
}

/* The mixing buffers in chip memory, taken when wanted and given back when not: -1 when
 * they are wanted and the memory is refused. */
static int mix_buffers(int wanted)
{
    if (wanted && !mixbuf) mixbuf = (int8_t *)ep_alloc_mem(MIX_BYTES, MEMF_CHIP | MEMF_CLEAR);
    if (!wanted && mixbuf) {
        ep_free_mem(mixbuf, MIX_BYTES);
        mixbuf = 0;
    }
    return wanted && !mixbuf ? -1 : 0;
}

/* Hands Paula the four buffers of one set (set n of the three, each channel's buffer
 * AHX_MIX_SAMPLES after the last), words long: they play once the current ones end. */
static void queue_set(int n, uint16_t words)
{
    int c;
    for (c = 0; c < 4; c++) {
        ep_aud_location(c, mixbuf + ((uint32_t)n * 4u + (uint32_t)c) * AHX_MIX_SAMPLES);
        ep_aud_length(c, words ? words : 1);
    }
}

/* Renders the next set and queues it behind the one playing. */
static void mix_tick(void)
{
    int c;
    for (c = 0; c < 4; c++)
        chan[c].out = mixbuf + ((uint32_t)mix_next * 4u + (uint32_t)c) * AHX_MIX_SAMPLES;
    mix_render(chan, 4, tick_samples, AHX_MIX_PERIOD, ep_quiet());
    queue_set(mix_next, (uint16_t)(tick_samples / 2));
    mix_next = (mix_next + 1) % MIX_BUFFERS;
    next_tick_samples();
}

/* Silence first: a quarter of set 0, then set 0 whole; each tick then queues its set in the
 * middle of the one playing, and the music follows the replay by half a tick. */
static void start_mixing(void)
{
    int c;
    ep_dmacon(0x000F);
    for (c = 0; c < 4; c++) {
        ep_aud_period(c, AHX_MIX_PERIOD);
        ep_aud_volume(c, gain_volume);
    }
    queue_set(0, (uint16_t)(tick_samples / 4));
    ep_dmacon(0x800F);
    queue_set(0, (uint16_t)(tick_samples / 2));
    mix_next = 1;
}

/* One tick of the replay, and of the mixing when it mixes. */
static void tick(void)
{
    ahx_tick();
    if (mixing) mix_tick();
}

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
    if (load_module() || mix_buffers(ahx_format() == AHX_FORMAT_HVL)) return -1;
    ep_set_text(ep_format_name, ahx_format() == AHX_FORMAT_HVL ? "HivelyTracker" : "AHX", VORLO_TEXT_MAX);
    ep_set_text(ep_song_title, ahx_title(), VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void) { return mix_buffers(0); }

int ep_init_sound(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        playing[c] = 0;
        playing_len[c] = 0;
    }
    started = 0;
    ep_dmacon(0x000F);
    /* AHX has no filter command and its sounds are made for Paula's whole band (the filter
     * modulation is its own): the LED filter goes off, as the reference plays it, unfiltered.
     * The listener may still force it on. */
    ep_led_filter(0);
    mixing = ahx_format() == AHX_FORMAT_HVL && mixbuf;
    if (mixing) {
        set_gain(ahx_mix_gain());
        assign_channels(ahx_voices());
    }
    ahx_start(ep_subsong());
    if (mixing) start_mixing();
    /* The first tick plays at once, the others on the CIA timer: the song starts with the
     * sound, as hvl2wav starts it. */
    tick();
    return 0;
}

int ep_end_sound(void)
{
    ahx_stop();
    ep_dmacon(0x000F);   /* the channels stop with the replay */
    mixing = 0;
    return 0;
}

int ep_cia_interrupt(void)
{
    tick();
    return 0;
}
