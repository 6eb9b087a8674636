/* The plug-in side of the Future Composer replay: the host area, the CIA-B pacing at 50 ticks
 * a second and the Paula writes the replay core asks for. The routines named in the tag list
 * (header.S) are the ep_* functions here; the host calls them with A5 = its host area. Voice n
 * is audio channel n. */
#include "eplib.h"
#include "fcreplay.h"

#define CUSTOM16(off) (*(volatile uint16_t *)(0xDFF000u + (off)))
#define AUDLC(ch) (*(volatile uint32_t *)(0xDFF0A0u + 16u * (uint32_t)(ch)))
#define AUDLEN(ch) CUSTOM16(0x0A4 + 16 * (ch))
#define DMACON CUSTOM16(0x096)

const char ep_irq_name[] = "Future Composer replay";

/* The voices started in this tick, and what each plays once its first part is out. */
static uint16_t started;
static const int8_t *next_part[FC_VOICES];
static uint16_t next_words[FC_VOICES];

void fc_hw_start(int v, const int8_t *data, uint16_t words, const int8_t *loop, uint16_t loop_words)
{
    uint16_t bit = (uint16_t)(1u << v);
    DMACON = bit;
    AUDLC(v) = (uint32_t)data;
    AUDLEN(v) = words;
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
    AUDLC(v) = (uint32_t)loop;
    AUDLEN(v) = loop_words;
}

void fc_hw_period(int v, uint16_t period) { CUSTOM16(0x0A6 + 16 * v) = period; }

void fc_hw_volume(int v, uint16_t volume) { CUSTOM16(0x0A8 + 16 * v) = volume; }

void fc_hw_commit(void)
{
    int v;
    if (!started) return;
    /* start the new sounds together; Paula has taken their first part, so what follows it
     * goes into the registers at once */
    DMACON = (uint16_t)(0x8000 | started);
    for (v = 0; v < FC_VOICES; v++) {
        if (!(started & (1u << v))) continue;
        AUDLC(v) = (uint32_t)next_part[v];
        AUDLEN(v) = next_words[v];
    }
    started = 0;
}

void fc_hw_song_end(void) { ep_call_song_end(); }

/* ---- routines of the tag list ---- */

int ep_check2(void)
{
    const uint8_t *song = (const uint8_t *)ep_host_long(36);
    uint32_t len = ep_host_long(40);
    return song && fc_identify(song, len) > 0 ? 0 : -1;
}

int ep_init_player(void)
{
    const uint8_t *song = (const uint8_t *)ep_host_long(36);
    uint32_t len = ep_host_long(40);
    return song && fc_init(song, len) == 0 ? 0 : -1;
}

int ep_end_player(void) { return 0; }

int ep_init_sound(void)
{
    started = 0;
    DMACON = 0x000F;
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
    DMACON = 0x000F;
    return 0;
}

int ep_cia_interrupt(void)
{
    fc_tick();
    return 0;
}
