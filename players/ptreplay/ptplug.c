/* The plug-in side of the ProTracker replay: host area, option query, CIA-B pacing and the
 * Paula and CIA register writes that the replay core asks for. The routines named in the tag
 * list (header.S) are the ep_* functions here; the host calls them with A5 = its host area. */
#include "eplib.h"
#include "ptreplay.h"
#include "ptam.h"

/* The copy of a sample that the file cuts short, padded with silence to its length. */
static int8_t *padded;
static uint32_t padded_size;

static int variant = -1;

/* Startrekker's AM sounds, from the module's companion file, and their waves in chip RAM. */
static am_instrument am_set[AM_INSTRUMENTS + 1];
static int8_t *am_waves;
static char am_name[VORLO_TEXT_MAX + 4];
static char am_format[] = "Startrekker AM";

/* The companion of NAME.mod is NAME.mod.nt, as the tracker saves it, or NAME.nt. Returns the
 * number of AM sounds it describes (0 without a companion or with a damaged one). */
static int load_am_sounds(void)
{
    const char *file = ep_module_file_name();
    const uint8_t *nt;
    uint32_t len, n = 0, dot = 0;
    int tries;
    if (!file) return 0;
    while (file[n] && n < VORLO_TEXT_MAX - 1) {
        if (file[n] == '.') dot = n;
        n++;
    }
    for (tries = 0; tries < 2; tries++) {
        uint32_t i, end = tries == 0 ? n : dot;
        if (tries == 1 && !dot) break;
        for (i = 0; i < end; i++) am_name[i] = file[i];
        am_name[end] = '.';
        am_name[end + 1] = 'n';
        am_name[end + 2] = 't';
        am_name[end + 3] = 0;
        if (ep_companion_exists(am_name) && ep_load_companion(am_name, &nt, &len) == 0) {
            int count = am_parse(nt, len, am_set);
            return count > 0 ? count : 0;
        }
    }
    return 0;
}
const char ep_irq_name[] = "ProTracker replay";

/* Option query table: one entry asking for "type". */
static char opt_text[256];
static uint8_t opt_flag;
static uint32_t opt_table[4];
static const char opt_name[] = "type";
static const char opt_library[] = "uaoptions.library";

static const char *host_type_option(void)
{
    uint32_t lib = ep_open_library(opt_library);
    opt_text[0] = 0;
    opt_flag = 0;
    if (!lib) return 0;
    opt_table[0] = 1;
    opt_table[1] = (uint32_t)opt_name;
    opt_table[2] = (uint32_t)&opt_flag;
    opt_table[3] = (uint32_t)opt_text;
    ep_option_query(lib, opt_table);
    return opt_flag ? opt_text : 0;
}

static int identify_module(void)
{
    uint32_t len;
    const uint8_t *mod = ep_module(&len);
    if (!mod || len == 0) return -1;
    return pt_identify(mod, len, host_type_option());
}

/* ---- hardware for the core ---- */

void pt_hw_dmacon(uint16_t value) { ep_dmacon(value); }
void pt_hw_location(int ch, const int8_t *data) { ep_aud_location(ch, data); }
void pt_hw_length(int ch, uint16_t words) { ep_aud_length(ch, words); }
void pt_hw_period(int ch, uint16_t period) { ep_aud_period(ch, period); }
void pt_hw_volume(int ch, uint16_t volume) { ep_aud_volume(ch, volume); }
void pt_hw_filter(int on) { ep_led_filter(on); }

void pt_hw_timer(uint16_t latch) { ep_timer_set(latch ? latch : 1); }

/* ProTracker's tempo: the CIA timer at 709379 Hz ticks bpm * 2 / 5 times a second. */
void pt_hw_tempo(uint16_t bpm)
{
    if (bpm < 32) bpm = 32;
    pt_hw_timer((uint16_t)(1773447u / bpm));
}

void pt_hw_song_end(void) { ep_call_song_end(); }

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    return identify_module() < 0 ? -1 : 0;
}

int ep_init_player(void)
{
    variant = identify_module();
    if (variant < 0) return -1;
    {
        uint32_t len;
        const uint8_t *mod = ep_module(&len);
        if (pt_init(mod, len, variant)) return -1;
        /* The host names the format from its option string where it gave one; the version of
         * a SoundFX file and the format of a file that came without one are ours to tell. */
        if (variant == PT_VARIANT_SFX || !host_type_option())
            ep_set_text(ep_format_name, pt_format_name(), VORLO_TEXT_MAX);
        if (variant != PT_VARIANT_SFX) ep_set_text(ep_song_title, (const char *)mod, 20);
    }
    ptam_attach(0, 0);
    if (variant != PT_VARIANT_SFX && variant != PT_VARIANT_ST15 && variant != PT_VARIANT_UST &&
        load_am_sounds() > 0) {
        am_waves = (int8_t *)ep_alloc_mem(AM_WAVES_BYTES, MEMF_CHIP);
        if (am_waves) {
            am_make_waves(am_waves);
            ptam_attach(am_set, am_waves);
            ep_set_text(ep_format_name, am_format, VORLO_TEXT_MAX);
        }
    }
    padded_size = pt_cut_sample_size();
    padded = padded_size ? (int8_t *)ep_alloc_mem(padded_size, MEMF_CHIP | MEMF_CLEAR) : 0;
    if (padded) pt_pad_cut_sample(padded);   /* without the memory the sample stays clipped */
    return 0;
}

int ep_end_player(void)
{
    if (padded) ep_free_mem(padded, padded_size);
    padded = 0;
    ptam_attach(0, 0);
    if (am_waves) ep_free_mem(am_waves, AM_WAVES_BYTES);
    am_waves = 0;
    return 0;
}

/* The last song of the module, for the subsong range of the tag list. */
int ep_last_subsong(void) { return pt_subsongs() - 1; }

int ep_init_sound(void)
{
    pt_start(ep_subsong());
    return 0;
}

int ep_end_sound(void)
{
    pt_stop();
    return 0;
}

int ep_cia_interrupt(void)
{
    pt_tick();
    return 0;
}
