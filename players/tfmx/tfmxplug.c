/* The plug-in side of the TFMX replay: the song file is the module, its samples the companion
 * file beside it (smpl.NAME for mdat.NAME, NAME.smpl for NAME.mdat), the CIA-B timer paces
 * the replay, and the core's register writes go to Paula.
 *
 * Four-voice songs: voice n is audio channel n, and the core's writes go straight to the
 * registers, so Paula's own latching does what TFMX relies on (a start and length written
 * while the channel plays become the loop that follows the running part).
 *
 * Seven-voice songs: voices 0-2 on channels 0-2 as above; voices 4-7 are mixed in software
 * (runtime/mixer.h) into one buffer a tick that channel 3 plays at the mixing period. Each
 * mixed voice keeps Paula's rules: start and length are latched, DMA on plays them and then
 * repeats them, a new start and length written while it plays wait for the end of the running
 * part. Voice 3 is not heard in these songs. The level, measured on the reference player: a
 * mixed voice alone is as loud as a voice of its own channel, two add up, and four at full
 * volume hold at the channel's full scale: full-scale voices (shift 6), held to -128..127. */
#include "eplib.h"
#include "mixer.h"
#include "tfmxreplay.h"

const char ep_irq_name[] = "TFMX replay";

static const int8_t *smpl;
static uint32_t smpl_len;
static int8_t *sid_buffers;   /* the voices' synthesised waveforms, in chip memory */

enum { MIXED_FIRST = 4, MIXED = 4, MIX_CH = 3 };
static int seven;
static mix_voice mixv[MIXED];
static mix_channel chan[4];
static const int8_t *latched[MIXED];
static uint16_t latched_words[MIXED];
static uint8_t mixed_dma[MIXED];

/* ---- hardware for the core ---- */

void tfmx_hw_sample(int v, const int8_t *start, uint16_t words)
{
    if (v >= MIXED_FIRST) {
        int m = v - MIXED_FIRST;
        latched[m] = start;
        latched_words[m] = words;
        if (mixed_dma[m]) mix_queue(&mixv[m], start, 2u * words);
        return;
    }
    if (v > 2 && seven) return;
    ep_aud_location(v, start);
    ep_aud_length(v, words);
}

void tfmx_hw_dma(int v, int on)
{
    uint16_t bit;
    if (v >= MIXED_FIRST) {
        int m = v - MIXED_FIRST;
        if (on && !mixed_dma[m] && latched[m])
            mix_play(&mixv[m], latched[m], 2u * latched_words[m], latched[m], 2u * latched_words[m]);
        if (!on) mix_stop(&mixv[m]);
        mixed_dma[m] = (uint8_t)(on != 0);
        return;
    }
    if (v > 2 && seven) return;
    bit = (uint16_t)(1u << v);
    ep_dmacon(on ? (uint16_t)(0x8000u | bit) : bit);
}

void tfmx_hw_dma_start(uint8_t voices)
{
    uint16_t bits = 0;
    int v;
    for (v = 0; v < TFMX_VOICES; v++) {
        if (!(voices & (1u << v))) continue;
        if (v >= MIXED_FIRST || (v > 2 && seven)) tfmx_hw_dma(v, 1);
        else bits = (uint16_t)(bits | (1u << v));
    }
    if (bits) ep_dmacon((uint16_t)(0x8000u | bits));
}

void tfmx_hw_period(int v, uint16_t period)
{
    if (v >= MIXED_FIRST) mix_period(&mixv[v - MIXED_FIRST], period);
    else if (v <= 2 || !seven) ep_aud_period(v, period);
}

void tfmx_hw_volume(int v, uint16_t volume)
{
    if (v >= MIXED_FIRST) mix_volume(&mixv[v - MIXED_FIRST], volume);
    else if (v <= 2 || !seven) ep_aud_volume(v, volume);
}

/* The timer keeps the song's own latch: the tempi of the seven-voice songs are seldom a whole
 * number of mixed samples (a sample at the mixing period lasts MIX_PERIOD / 5 CIA clocks), so
 * each tick renders the even number of samples that its time has made up, and the rest carries
 * over to the next (the song lengths stay those of the song's tempo). */
static uint16_t timer_latch = 14187;
static uint32_t tick_clocks;

static uint16_t next_tick_samples(void)
{
    uint32_t per_pair = 2u * MIX_PERIOD / 5u, n;
    tick_clocks += timer_latch;
    n = tick_clocks / per_pair;
    tick_clocks -= n * per_pair;
    return (uint16_t)(2u * n);
}

void tfmx_hw_timer(uint16_t latch)
{
    timer_latch = latch;
    ep_timer_set(latch);
}

/* The end is told at the next interrupt: the tick that found it has its time to sound (the
 * reference player's lengths count it). */
static uint8_t end_pending;

void tfmx_hw_song_end(void) { end_pending = 1; }

/* ---- the companion ---- */

static int lower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

/* Writes the sample file's name for the song file `name` into out (at most cap bytes):
 * the prefix "mdat." becomes "smpl." (in the prefix's case), the suffix ".mdat" becomes
 * ".smpl"; any other name gets the prefix "smpl.". */
static void companion_name(const char *name, char *out, uint32_t cap)
{
    static const char smpl_word[] = "smpl";
    uint32_t n = 0, i;
    int upper;
    while (name[n]) n++;
    if (n + 6 > cap) n = cap - 6;
    if (n >= 5 && lower(name[0]) == 'm' && lower(name[1]) == 'd' && lower(name[2]) == 'a' &&
        lower(name[3]) == 't' && name[4] == '.') {
        upper = name[0] == 'M';
        for (i = 0; i < 4; i++) out[i] = (char)(upper ? smpl_word[i] - 32 : smpl_word[i]);
        for (i = 4; i < n; i++) out[i] = name[i];
        out[n] = 0;
        return;
    }
    if (n >= 5 && name[n - 5] == '.' && lower(name[n - 4]) == 'm' && lower(name[n - 3]) == 'd' &&
        lower(name[n - 2]) == 'a' && lower(name[n - 1]) == 't') {
        upper = name[n - 4] == 'M';
        for (i = 0; i < n - 4; i++) out[i] = name[i];
        for (i = 0; i < 4; i++) out[n - 4 + i] = (char)(upper ? smpl_word[i] - 32 : smpl_word[i]);
        out[n] = 0;
        return;
    }
    for (i = 0; i < 4; i++) out[i] = smpl_word[i];
    out[4] = '.';
    for (i = 0; i < n; i++) out[5 + i] = name[i];
    out[5 + n] = 0;
}

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    return mod && tfmx_identify(mod, len) == 0 ? 0 : -1;
}

int ep_last_subsong(void) { return tfmx_song_count() > 0 ? tfmx_song_count() - 1 : 0; }

int ep_init_player(void)
{
    static const char *const kinds[] = {"TFMX 1.5", "TFMX Pro", "TFMX 7V"};
    char name[128];
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    const uint8_t *data;
    int m;
    if (!mod || tfmx_identify(mod, len)) return -1;
    if (!smpl) {
        companion_name(ep_module_file_name(), name, sizeof name);
        if (ep_load_companion(name, &data, &smpl_len)) return -1;
        smpl = (const int8_t *)data;
    }
    if (tfmx_init(mod, len, smpl, smpl_len)) return -1;
    if (!sid_buffers) sid_buffers = (int8_t *)ep_alloc_mem(TFMX_VOICES * TFMX_SID_BYTES, MEMF_CHIP | MEMF_CLEAR);
    tfmx_sid_memory(sid_buffers);
    if (tfmx_kind() == TFMX_KIND_7V) {
        if (mix_out_alloc()) return -1;
        mix_channel_init(&chan[MIX_CH], MIX_CLIP_SATURATE, 6);
        for (m = 0; m < MIXED; m++) {
            mix_voice_init(&mixv[m]);
            mix_feed(&chan[MIX_CH], &mixv[m], MIX_LEFT);
        }
    }
    ep_set_text(ep_format_name, kinds[tfmx_kind()], VORLO_TEXT_MAX);
    ep_set_text(ep_song_title, tfmx_title(), VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void)
{
    mix_out_free();
    if (sid_buffers) ep_free_mem(sid_buffers, TFMX_VOICES * TFMX_SID_BYTES);
    sid_buffers = 0;
    tfmx_sid_memory(0);
    smpl = 0;
    smpl_len = 0;
    return 0;
}

/* The sound's life: the subsong the host asks for, one replay tick per timer interrupt. */
int ep_init_sound(void)
{
    int m;
    seven = tfmx_kind() == TFMX_KIND_7V && mix_out_ready();
    for (m = 0; m < MIXED; m++) {
        mix_stop(&mixv[m]);
        mixed_dma[m] = 0;
        latched[m] = 0;
    }
    tfmx_start(ep_subsong());
    end_pending = 0;    /* a start on a line that jumps back is no end */
    /* The first tick runs at once, the rest on the timer's interrupts: the song's first notes
     * sound from the start rather than a tick late (as the reference player's renders begin). */
    tfmx_tick();
    tick_clocks = 0;
    if (seven) mix_out_start(1u << MIX_CH, next_tick_samples());
    return 0;
}

int ep_end_sound(void) { return tfmx_stop(), 0; }

int ep_cia_interrupt(void)
{
    if (end_pending) {
        end_pending = 0;
        ep_call_song_end();
    }
    tfmx_tick();
    if (seven) mix_out_tick(chan, 1u << MIX_CH, next_tick_samples());
    return 0;
}
