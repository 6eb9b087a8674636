/* The plug-in side of the TFMX replay: the song file is the module, its samples the companion
 * file beside it (smpl.NAME for mdat.NAME, NAME.smpl for NAME.mdat), the CIA-B timer paces
 * the replay, and the core's register writes go to Paula.
 *
 * Four-voice songs: voice n is audio channel n, and the core's writes go straight to the
 * registers, so Paula's own latching does what TFMX relies on (a start and length written
 * while the channel plays become the loop that follows the running part). */
#include "eplib.h"
#include "tfmxreplay.h"

const char ep_irq_name[] = "TFMX replay";

static const int8_t *smpl;
static uint32_t smpl_len;

/* ---- hardware for the core ---- */

void tfmx_hw_sample(int v, const int8_t *start, uint16_t words)
{
    if (v > 3) return;
    ep_aud_location(v, start);
    ep_aud_length(v, words);
}

void tfmx_hw_dma(int v, int on)
{
    uint16_t bit;
    if (v > 3) return;
    bit = (uint16_t)(1u << v);
    ep_dmacon(on ? (uint16_t)(0x8000u | bit) : bit);
}

void tfmx_hw_period(int v, uint16_t period)
{
    if (v <= 3) ep_aud_period(v, period);
}

void tfmx_hw_volume(int v, uint16_t volume)
{
    if (v <= 3) ep_aud_volume(v, volume);
}

void tfmx_hw_timer(uint16_t latch) { ep_timer_set(latch); }

void tfmx_hw_song_end(void) { ep_call_song_end(); }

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
    if (!mod || tfmx_identify(mod, len)) return -1;
    if (!smpl) {
        companion_name(ep_module_file_name(), name, sizeof name);
        if (ep_load_companion(name, &data, &smpl_len)) return -1;
        smpl = (const int8_t *)data;
    }
    if (tfmx_init(mod, len, smpl, smpl_len)) return -1;
    ep_set_text(ep_format_name, kinds[tfmx_kind()], VORLO_TEXT_MAX);
    ep_set_text(ep_song_title, tfmx_title(), VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void)
{
    smpl = 0;
    smpl_len = 0;
    return 0;
}

/* The sound's life: the subsong the host asks for, one replay tick per timer interrupt. */
int ep_init_sound(void) { return tfmx_start(ep_subsong()), 0; }
int ep_end_sound(void) { return tfmx_stop(), 0; }
int ep_cia_interrupt(void) { return tfmx_tick(), 0; }
