/* The plug-in side of the Oktalyzer replay: host area, CIA-B pacing and the Paula writes the
 * replay core asks for. The routines named in the tag list (header.S) are the ep_* functions
 * here; the host calls them with A5 = its host area.
 *
 * A channel of its own plays straight through Paula. A paired channel plays a buffer made in
 * each tick by the software mixer (runtime/mixer.h) from its two voices, as Oktalyzer's own
 * replay makes it on the 68000: Paula takes one signed byte a sample, and two voices' bytes
 * add up to nine bits, so each voice of a pair gives seven of them (its byte halved: the
 * tracker's "7-bit" samples) and their sum is Paula's byte, never clipped. A voice alone in
 * a pair is therefore half as loud as the same voice in a channel of its own, and a pair at
 * full volume as loud as one channel. (The references differ: openmpt123 plays a voice of a
 * pair as loud as one of its own, xmp leaves most of them silent.) */
#include "eplib.h"
#include "mixer.h"
#include "oktreplay.h"

const char ep_irq_name[] = "Oktalyzer replay";

/* Two silent words for voices whose sound has played out. */
static const int8_t silence[4];

static int8_t channel_of[OKT_MAX_VOICES];   /* the Paula channel of each voice */
static uint16_t mixed_mask;                 /* the Paula channels that play mixed pairs */
static mix_voice mixv[OKT_MAX_VOICES];
static mix_channel chan[4];
static uint16_t latch = OKT_TICK_LATCH, tick_samples;
static mix_pace pace;    /* 50 ticks a second on average in whole mixed words */

/* With pairs to mix, the next tick's latch and the samples of this tick's buffer. */
static void next_tick(void)
{
    if (!mixed_mask) return;
    latch = mix_pace_next(&pace, &tick_samples);
    ep_timer_set(latch);
}

/* A voice of its own on Paula: what it plays after the first part, and a release in wait.
 * Paula's position is followed in 1/256 bytes from the note's start (the registers cannot be
 * read back), so that the silence after a release is queued once the release plays. */
typedef struct {
    const int8_t *pending;
    uint16_t pending_words;
    uint16_t period;
    uint32_t first, loop;        /* bytes of the first part and of the loop */
    uint32_t played;             /* 1/256 bytes since the note started */
    int32_t release_in;          /* 1/256 bytes until the release part starts, -1: none */
    uint8_t playing;
} direct_t;
static direct_t direct[4];
static uint16_t started;

static uint16_t words_of(uint32_t bytes)
{
    uint32_t w = bytes / 2;
    if (w == 0) return 1;
    return w > 65535 ? 65535 : (uint16_t)w;
}

static int is_mixed(int v) { return (mixed_mask >> channel_of[v]) & 1; }

/* ---- hardware for the core ---- */

void okt_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len)
{
    int c = channel_of[v];
    direct_t *d = &direct[c];
    if (is_mixed(v)) {
        mix_play(&mixv[v], data, len, loop, loop_len);
        return;
    }
    ep_dmacon((uint16_t)(1u << c));
    ep_aud_location(c, data);
    ep_aud_length(c, words_of(len));
    started |= (uint16_t)(1u << c);
    d->pending = loop_len ? loop : silence;
    d->pending_words = loop_len ? words_of(loop_len) : 1;
    d->first = len;
    d->loop = loop_len;
    d->played = 0;
    d->release_in = -1;
    d->playing = 1;
}

void okt_hw_release(int v, const int8_t *part, uint32_t len)
{
    int c = channel_of[v];
    direct_t *d = &direct[c];
    uint32_t at, bytes;
    if (is_mixed(v)) {
        mix_release(&mixv[v], part, len);
        return;
    }
    if (!d->playing || !d->loop) return;
    /* the release follows the loop run that plays now */
    bytes = d->played >> 8;
    at = bytes < d->first ? d->first - bytes : d->loop - (bytes - d->first) % d->loop;
    if (started & (1u << c)) {
        d->pending = len ? part : silence;
        d->pending_words = len ? words_of(len) : 1;
    } else {
        ep_aud_location(c, len ? part : silence);
        ep_aud_length(c, len ? words_of(len) : 1);
    }
    d->release_in = len ? (int32_t)(at << 8) : -1;
}

void okt_hw_stop(int v)
{
    int c = channel_of[v];
    if (is_mixed(v)) {
        mix_stop(&mixv[v]);
        return;
    }
    ep_dmacon((uint16_t)(1u << c));
    started &= (uint16_t)~(1u << c);
    direct[c].playing = 0;
    direct[c].release_in = -1;
}

void okt_hw_period(int v, uint16_t period)
{
    if (is_mixed(v)) mix_period(&mixv[v], period);
    else {
        ep_aud_period(channel_of[v], period);
        direct[channel_of[v]].period = period;
    }
}

void okt_hw_volume(int v, uint16_t volume)
{
    if (is_mixed(v)) mix_volume(&mixv[v], volume);
    else ep_aud_volume(channel_of[v], volume);
}

void okt_hw_commit(void)
{
    int c;
    if (!started) return;
    /* start the new sounds together, then queue what follows their first part */
    ep_dmacon((uint16_t)(0x8000 | started));
    for (c = 0; c < 4; c++) {
        if (!(started & (1u << c))) continue;
        ep_aud_location(c, direct[c].pending);
        ep_aud_length(c, direct[c].pending_words);
    }
    started = 0;
}

void okt_hw_filter(int on) { ep_led_filter(on); }

void okt_hw_song_end(void) { ep_call_song_end(); }

/* Moves the followed positions of the direct voices on by one tick; once a release part has
 * begun, the silence that follows it is queued. */
static void follow_direct(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        direct_t *d = &direct[c];
        uint32_t step;
        if (!d->playing || !d->period) continue;
        /* a tick lasts latch * 5 Paula clocks; a byte lasts period of them */
        step = ((uint32_t)latch * 5u << 8) / d->period;
        d->played += step;
        if (d->release_in >= 0) {
            d->release_in -= (int32_t)step;
            if (d->release_in < 0) {
                ep_aud_location(c, silence);
                ep_aud_length(c, 1);
            }
        }
    }
}

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    return mod && okt_identify(mod, len) == 0 ? 0 : -1;
}

static void format_line(void)
{
    static char text[] = "Oktalyzer (n channels)";
    text[11] = (char)('0' + okt_voices());
    ep_set_text(ep_format_name, text, VORLO_TEXT_MAX);
}

int ep_init_player(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    int c, v = 0, i;
    if (!mod || okt_init(mod, len)) return -1;
    mixed_mask = 0;
    for (c = 0; c < 4; c++) {
        int pair = okt_paired(c);
        mix_channel_init(&chan[c], MIX_CLIP_SHIFT, mix_headroom(2));
        channel_of[v] = (int8_t)c;
        if (pair) {
            channel_of[v + 1] = (int8_t)c;
            mixed_mask |= (uint16_t)(1u << c);
            mix_feed(&chan[c], &mixv[v], MIX_LEFT);
            mix_feed(&chan[c], &mixv[v + 1], MIX_LEFT);
        }
        v += 1 + pair;
    }
    if (mixed_mask && mix_out_alloc()) return -1;
    for (i = 0; i < OKT_MAX_VOICES; i++) mix_voice_init(&mixv[i]);
    format_line();
    return 0;
}

int ep_end_player(void)
{
    mix_out_free();
    return 0;
}

int ep_init_sound(void)
{
    int c;
    for (c = 0; c < 4; c++) {
        direct[c].playing = 0;
        direct[c].release_in = -1;
        direct[c].period = 0;
    }
    started = 0;
    latch = OKT_TICK_LATCH;
    ep_timer_set(latch);
    mix_pace_set(&pace, 709379u, 50u, MIX_PERIOD);
    next_tick();
    okt_start();
    if (mixed_mask) mix_out_start(mixed_mask, tick_samples);
    return 0;
}

int ep_end_sound(void)
{
    okt_stop();
    return 0;
}

int ep_cia_interrupt(void)
{
    follow_direct();
    okt_tick();
    next_tick();
    if (mixed_mask) mix_out_tick(chan, mixed_mask, tick_samples);
    return 0;
}
