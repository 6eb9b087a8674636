/* The plug-in side of the Future Composer replay: the host area, the CIA-B pacing at 50 ticks
 * a second and the Paula writes the replay core asks for. The routines named in the tag list
 * (header.S) are the ep_* functions here; the host calls them with A5 = its host area. Voice n
 * is audio channel n. */
#include "eplib.h"
#include "fcreplay.h"

const char ep_irq_name[] = "Future Composer";

/* The voices started in this tick, and what each plays once its first part is out. */
static uint16_t started;
static const int8_t *next_part[FC_VOICES];
static uint16_t next_words[FC_VOICES];

void fc_hw_start(int v, const int8_t *data, uint16_t words, const int8_t *loop, uint16_t loop_words)
{
    uint16_t bit = (uint16_t)(1u << v);
    ep_dmacon(bit);
    ep_aud_location(v, data);
    ep_aud_length(v, words);
    started |= bit;
    next_part[v] = loop;
    next_words[v] = loop_words;
}

void fc_hw_queue(int v, const int8_t *loop, uint16_t loop_words)
{
    if (started & (1u << v)) {
        next_part[v] = loop;
        next_words[v] = loop_words;
        return;
    }
    ep_aud_location(v, loop);
    ep_aud_length(v, loop_words);
}

void fc_hw_period(int v, uint16_t period) { ep_aud_period(v, period); }

void fc_hw_volume(int v, uint16_t volume) { ep_aud_volume(v, volume); }

void fc_hw_commit(void)
{
    int v;
    if (!started) return;
    /* start the new sounds together; Paula has taken their first part, so what follows it
     * goes into the registers at once */
    ep_dmacon((uint16_t)(0x8000 | started));
    for (v = 0; v < FC_VOICES; v++) {
        if (!(started & (1u << v))) continue;
        ep_aud_location(v, next_part[v]);
        ep_aud_length(v, next_words[v]);
    }
    started = 0;
}

void fc_hw_song_end(void) { ep_call_song_end(); }

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    uint32_t len;
    const uint8_t *song = ep_module(&len);
    return song && fc_identify(song, len) > 0 ? 0 : -1;
}

int ep_init_player(void)
{
    uint32_t len;
    const uint8_t *song = ep_module(&len);
    int version = song ? fc_identify(song, len) : -1;
    if (version < 0 || fc_init(song, len)) return -1;
    ep_set_text(ep_format_name, version == FC_VERSION_14 ? "Future Composer 1.4" : "Future Composer 1.3",
                VORLO_TEXT_MAX);
    return 0;
}

int ep_end_player(void) { return 0; }

int ep_init_sound(void)
{
    started = 0;
    ep_dmacon(0x000F);
    fc_start();
    /* The first tick plays at once, the others on the CIA timer (the runtime's default of
     * 50 Hz is the song's tick rate): the song starts at the start of the sound, not one tick
     * after it, as both reference players start it. */
    fc_tick();
    return 0;
}

int ep_end_sound(void)
{
    fc_stop();
    ep_dmacon(0x000F);
    return 0;
}

int ep_cia_interrupt(void)
{
    fc_tick();
    return 0;
}
