/* The Paula side of software mixing (mixer.h): three buffers per Paula channel in chip
 * memory (the one playing, the one queued, the one being made), each tick's buffer queued
 * behind the one playing. */
#include "eplib.h"
#include "mixer.h"

enum { MIX_BUFFERS = 3 };
#define MIX_BYTES ((uint32_t)MIX_BUFFERS * 4u * MIX_MAX_SAMPLES)

static int8_t *mixbuf;
static int mix_next;

static int8_t *buffer(int n, int c) { return mixbuf + ((uint32_t)n * 4u + (uint32_t)c) * MIX_MAX_SAMPLES; }

int mix_out_alloc(void)
{
    mix_init();
    if (!mixbuf) mixbuf = (int8_t *)ep_alloc_mem(MIX_BYTES, MEMF_CHIP | MEMF_CLEAR);
    return mixbuf ? 0 : -1;
}

void mix_out_free(void)
{
    if (mixbuf) ep_free_mem(mixbuf, MIX_BYTES);
    mixbuf = 0;
}

int mix_out_ready(void) { return mixbuf != 0; }

void mix_out_start(uint16_t mask, uint16_t samples)
{
    int c;
    /* Silence first: half a tick, then a whole one. Each tick then queues its buffer in the
     * middle of the block playing, never at the moment Paula fetches the next one, and the
     * music follows the replay by half a tick. */
    ep_dmacon(mask);
    for (c = 0; c < 4; c++) {
        if (!(mask & (1u << c))) continue;
        ep_aud_location(c, buffer(0, c));
        ep_aud_length(c, (uint16_t)((samples / 4) ? samples / 4 : 1));
        ep_aud_period(c, MIX_PERIOD);
        ep_aud_volume(c, 64);
    }
    ep_dmacon((uint16_t)(0x8000u | mask));
    for (c = 0; c < 4; c++) {
        if (!(mask & (1u << c))) continue;
        ep_aud_location(c, buffer(0, c));
        ep_aud_length(c, (uint16_t)(samples / 2));
    }
    mix_next = 1;
}

void mix_out_tick(mix_channel *ch, uint16_t mask, uint16_t samples)
{
    int c;
    for (c = 0; c < 4; c++) ch[c].out = (mask & (1u << c)) ? buffer(mix_next, c) : 0;
    mix_render(ch, 4, samples, MIX_PERIOD, ep_quiet());
    for (c = 0; c < 4; c++) {
        if (!(mask & (1u << c))) continue;
        ep_aud_location(c, ch[c].out);
        ep_aud_length(c, (uint16_t)(samples / 2));
    }
    mix_next = (mix_next + 1) % MIX_BUFFERS;
}
