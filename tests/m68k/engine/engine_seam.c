/* A player plug-in on the C runtime that uses the host-area services of eplib.h: it loads the
 * companion "smp.set" beside the module and plays it on channel 0 at period 254 + subsong, names
 * its format and the module's file name as title, has subsongs 0-2 and signals the song end
 * after 50 timer ticks. */
#include "eplib.h"

const char ep_irq_name[] = "Seam test";

static const uint8_t *sample;
static uint32_t sample_len;
static int ticks;

int ep_check2(void)
{
    uint32_t len;
    return ep_module(&len) && len >= 4 ? 0 : -1;
}

int ep_last_subsong(void) { return 2; }

int ep_init_player(void)
{
    if (ep_load_companion("smp.set", &sample, &sample_len)) return -1;
    ep_set_text(ep_format_name, "Seam Test 1.0", 63);
    ep_set_text(ep_song_title, ep_module_file_name(), 63);
    return 0;
}

int ep_end_player(void) { return 0; }

int ep_init_sound(void)
{
    ticks = 0;
    ep_dmacon(DMAF_AUDIO);
    ep_aud_location(0, sample);
    ep_aud_length(0, (uint16_t)(sample_len / 2));
    ep_aud_period(0, (uint16_t)(254 + ep_subsong()));
    ep_aud_volume(0, 64);
    ep_dmacon(DMAF_SETCLR | DMAF_MASTER | 1);
    return 0;
}

int ep_end_sound(void)
{
    ep_dmacon(DMAF_AUDIO);
    return 0;
}

int ep_cia_interrupt(void)
{
    if (++ticks == 50) ep_call_song_end();
    return 0;
}
