/* The waveforms of the AHX replay, generated as AHX plays them (measured; README.md has the
 * findings): a wave of wavelength w is L = 4 << w bytes long, one cycle per buffer pass, so
 * each step of the wavelength lowers the pitch by an octave.
 *
 * Hardware-free: compiled for the host in the tests as well. */
#include "ahxreplay.h"

/* Triangle: a quarter of L/4 steps of 128 / (L/4) from 0 up, the peak 127, down through 0 to
 * the trough -128 and back up. */
void ahx_make_triangle(int8_t *out, int wavelength)
{
    int len = 4 << wavelength, q = len / 4, d = 128 / q, i;
    for (i = 0; i < len; i++) {
        int v;
        if (i < q) v = i * d;
        else if (i == q) v = 127;
        else if (i < 2 * q) v = (2 * q - i) * d;
        else if (i < 3 * q) v = -(i - 2 * q) * d;
        else if (i == 3 * q) v = -128;
        else v = -(4 * q - i) * d;
        out[i] = (int8_t)v;
    }
}

/* Sawtooth: from -128 up in steps of 255 / (L - 1), rounded down. */
void ahx_make_sawtooth(int8_t *out, int wavelength)
{
    int len = 4 << wavelength, step = 255 / (len - 1), i;
    for (i = 0; i < len; i++) out[i] = (int8_t)(-128 + i * step);
}

/* Square: the relation r (1..63) is read at the wavelength's own resolution, s = r >> (5 - w)
 * of h = L / 2 steps; the wave is high (127) for 2 * min(s, h - s) bytes and low (-128) for
 * the rest, so the widths mirror at r = 32 and a short wave needs a large relation to sound
 * (s = 0: the wave stays low). */
void ahx_make_square(int8_t *out, int wavelength, int relation)
{
    int len = 4 << wavelength, h = len / 2, s = relation >> (5 - wavelength), high, i;
    if (s > h) s = h;
    high = 2 * (s < h - s ? s : h - s);
    for (i = 0; i < len; i++) out[i] = (int8_t)(i < high ? 127 : -128);
}

/* The filter: a state-variable filter (low-pass output for 1..31, high-pass for 33..63, 32
 * passes the wave) run over the periodic wave until it settles, its states clipped to the
 * byte range as it runs. Settings k and k + 32 are the same filter, damping 1, its frequency
 * growing in even steps with k: fitted to hvl2wav's filtered triangles and sawtooths, one
 * setting at a time (every byte of a 128-byte cycle), the frequency came out as 16.4 + 9.58 k
 * in 1/256 (setting 25 exactly 1, and there every byte matches), the damping as 1 at every
 * setting; the remaining error is under one byte value, the rounding of the fixed point.
 * The table holds the fitted frequency of each setting. */
static const uint16_t filter_freq[32] = {
    0,   26,  35,  45,  54,  64,  73,  83,  93,  102, 112, 121, 131, 141, 150, 160,
    170, 179, 187, 198, 208, 217, 226, 236, 246, 256, 263, 273, 284, 294, 303, 310,
};

/* The states stay in 16 bits (the byte range in 1/256), so each product is one 16 x 16
 * multiply on the 68000. */
static int16_t clip_byte(int32_t v)
{
    if (v > 127 * 256) return 127 * 256;
    if (v < -128 * 256) return -128 * 256;
    return (int16_t)v;
}

static int32_t mul16(int16_t a, int16_t b) { return (int32_t)a * (int32_t)b; }

void ahx_filter_wave(int8_t *out, const int8_t *in, int len, int filter)
{
    int k, hp, pass, i, passes;
    int16_t f, low = 0, band = 0;
    if (filter <= 0 || filter == 32 || filter > 63) {
        for (i = 0; i < len; i++) out[i] = in[i];
        return;
    }
    hp = filter > 32;
    k = hp ? filter - 32 : filter;
    f = (int16_t)filter_freq[k];
    /* a short wave needs more passes to settle; three 128-byte passes were enough for all.
     * A pass that ends in the states it started from has settled: the next ones would give
     * the same bytes, so it stops there (the result is that of all the passes). */
    passes = 3 * 128 / len;
    if (passes < 3) passes = 3;
    for (pass = 0; pass < passes; pass++) {
        int16_t low0 = low, band0 = band;
        for (i = 0; i < len; i++) {
            int16_t high = clip_byte((int32_t)in[i] * 256 - low - band);
            band = clip_byte(band + (mul16(f, high) >> 8));
            low = clip_byte(low + (mul16(f, band) >> 8));
            out[i] = (int8_t)((hp ? high : low) >> 8);
        }
        if (pass && low == low0 && band == band0) break;
    }
}
