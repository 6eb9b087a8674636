/* The plug-in side of the DigiBooster Pro replay: host area, CIA-B pacing, the samples' work
 * area and the mixing of the channels. The routines named in the tag list (header.S) are the
 * ep_* functions here; the host calls them with A5 = its host area.
 *
 * DigiBooster Pro on the Amiga plays through AHI, which mixes every channel of the module
 * (up to 128) in software into one stereo output, each channel at its panning. We do the same
 * on the 68000 into Paula's four channels: Paula's channels 0 and 3 are heard on the left, 1
 * and 2 on the right, so a channel of up to 64 feeds a left one (0 for even channels, 3 for
 * odd ones) and a right one (1, 2) with its panning as the two sides' weights. A module of
 * more than 64 channels would overfill the mixer's channels that way; there each channel
 * feeds one side only, alternating, at that side's weight. Each Paula channel sums its
 * channels (halved for every doubling past four of them) and is held to a byte at its
 * peaks. */
#include "dbmreplay.h"
#include "eplib.h"
#include "mixer.h"
#include "mixtempo.h"

const char ep_irq_name[] = "DigiBooster Pro replay";

static mix_voice mixv[DBM_MAX_VOICES];
static mix_channel chan[4];
static uint16_t tick_samples = 284;
static int8_t *work;
static uint32_t work_size;

/* ---- hardware for the core ---- */

void dbm_hw_play(int v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len)
{
    mix_play(&mixv[v], data, len, loop, loop_len);
}

void dbm_hw_stop(int v) { mix_stop(&mixv[v]); }

void dbm_hw_set(int v, uint16_t period, uint16_t volume, uint16_t left, uint16_t right)
{
    mix_voice *m = &mixv[v];
    if (period) mix_period(m, period);
    mix_volume(m, volume);
    mix_pan(m, left, right);
}

void dbm_hw_song_end(void) { ep_call_song_end(); }

void dbm_hw_filter(int on) { ep_led_filter(on); }

static mix_pace pace;

void dbm_hw_tempo(uint16_t bpm) { mix_pace_tempo(&pace, bpm); }

/* The next tick's latch and the samples of this tick's buffer. */
static void next_tick(void) { ep_timer_set(mix_pace_next(&pace, &tick_samples)); }

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    return mod && dbm_identify(mod, len) == 0 ? 0 : -1;
}

int ep_last_subsong(void) { return dbm_songs() - 1; }

int ep_init_player(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    int c, n, i;
    if (!mod) return -1;
    work_size = dbm_work_size(mod, len);
    if (!work_size) return -1;
    work = (int8_t *)ep_alloc_mem(work_size, 0);
    if (!work) return -1;
    if (dbm_init(mod, len, work) || mix_out_alloc()) {
        ep_free_mem(work, work_size);
        work = 0;
        return -1;
    }
    n = dbm_channels();
    for (c = 0; c < 4; c++) mix_channel_init(&chan[c], MIX_CLIP_SATURATE, 6);
    for (i = 0; i < n; i++) {
        int odd = i & 1;
        mix_voice_init(&mixv[i]);
        if (n <= 64) {
            mix_feed(&chan[odd ? 3 : 0], &mixv[i], MIX_LEFT);
            mix_feed(&chan[odd ? 2 : 1], &mixv[i], MIX_RIGHT);
        } else {
            int side = (i >> 1) & 1;
            mix_feed(&chan[side ? (odd ? 2 : 1) : (odd ? 3 : 0)], &mixv[i], side ? MIX_RIGHT : MIX_LEFT);
        }
    }
    ep_set_text(ep_format_name, dbm_format(), VORLO_TEXT_MAX);
    ep_set_text(ep_song_title, dbm_title(), VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void)
{
    mix_out_free();
    if (work) ep_free_mem(work, work_size);
    work = 0;
    return 0;
}

int ep_init_sound(void)
{
    int i;
    for (i = 0; i < dbm_channels(); i++) mix_voice_init(&mixv[i]);
    dbm_start(ep_subsong());
    next_tick();
    mix_out_start(15, tick_samples);
    return 0;
}

int ep_end_sound(void)
{
    dbm_stop();
    return 0;
}

int ep_cia_interrupt(void)
{
    dbm_tick();
    next_tick();
    mix_out_tick(chan, 15, tick_samples);
    return 0;
}
