/* Software mixing of the 5-8 channel songs (see medmix.h for the rate and the method). */
#include "medmix.h"

/* Switches become compare chains rather than jump tables, so that the code section holds
 * instructions only (the 68000 instruction check disassembles it). */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-jump-tables")
#endif

void mix_play(mix_voice *v, const int8_t *data, uint32_t len, const int8_t *loop, uint32_t loop_len)
{
    v->data = data;
    v->pos = 0;
    v->frac = 0;
    v->end = len;
    v->loop = loop;
    v->loop_len = loop_len;
    v->active = len > 0;
}

void mix_queue(mix_voice *v, const int8_t *loop, uint32_t loop_len)
{
    v->loop = loop;
    v->loop_len = loop_len;
}

void mix_stop(mix_voice *v) { v->active = 0; }

void mix_period(mix_voice *v, uint16_t period)
{
    if (period < 28) period = 28;
    v->step = ((uint32_t)MIX_PERIOD << 16) / period;
}

void mix_volume(mix_voice *v, uint16_t volume) { v->volume = (int16_t)(volume > 64 ? 64 : volume); }

uint16_t mix_latch(uint16_t wanted)
{
    uint32_t l = ((uint32_t)wanted + 50) / 100 * 100;
    if (l < 1000) l = 1000;
    if (l > 65500) l = 65500;
    return (uint16_t)l;
}

/* Moves a voice on by whole bytes past the end of its part: into its loop, or to a stop. */
static int wrap(mix_voice *v, uint32_t *pos)
{
    while (*pos >= v->end) {
        if (!v->loop_len) {
            v->active = 0;
            return 0;
        }
        *pos -= v->end;
        v->data = v->loop;
        v->end = v->loop_len;
    }
    return 1;
}

/* Adds (or, first, writes) one voice into the accumulator. */
static void render_voice(int16_t *acc, int n, mix_voice *v, int first)
{
    int i = 0;
    if (v->active && v->step) {
        uint32_t pos = v->pos, whole = v->step >> 16, frac = v->frac;
        uint16_t part = (uint16_t)v->step;
        int16_t vol = v->volume;
        for (; i < n; i++) {
            int16_t s = (int16_t)(v->data[pos] * vol);
            acc[i] = first ? s : (int16_t)(acc[i] + s);
            frac += part;
            pos += whole + (frac >> 16);
            frac &= 0xFFFF;
            if (pos >= v->end && !wrap(v, &pos)) {
                i++;
                break;
            }
        }
        v->pos = pos;
        v->frac = (uint16_t)frac;
    }
    if (first)
        for (; i < n; i++) acc[i] = 0;
}

void mix_render(int8_t *out, int n, mix_voice *a, mix_voice *b)
{
    static int16_t acc[MIX_MAX_SAMPLES];
    int i, shift = b ? 7 : 6;
    if (n > MIX_MAX_SAMPLES) n = MIX_MAX_SAMPLES;
    render_voice(acc, n, a, 1);
    if (b) render_voice(acc, n, b, 0);
    for (i = 0; i < n; i++) out[i] = (int8_t)(acc[i] >> shift);
}
