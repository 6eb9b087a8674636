/* Compiled C for the disassembler cross-check: a little of everything gcc makes of
 * 32-bit C for the 68000 (never run as a whole). */
#include "player.h"

struct voice {
    unsigned char *start;
    unsigned short length;
    short period;
    signed char volume;
    unsigned char flags;
    long position;
};

static struct voice voices[4];
static short table[64];
static const struct player_tag tags[] = {{TAG_DONE, 0}};
PLAYER_HEADER_C("CCODE!!!", tags);

#define CUSTOM ((volatile unsigned short *)0xdff000)

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void write_voice(int x) {
    struct voice *v = &voices[x & 3];
    /* CUSTOM counts 16-bit words, so 0x50 is byte offset 0xA0 and each channel takes 16 bytes:
       channel 1 starts at 0xDFF0B0. */
    volatile unsigned short *aud = CUSTOM + 0x50 + 8 * (x & 3);
    *(volatile unsigned long *)aud = (unsigned long)v->start;
    aud[2] = v->length;
    aud[3] = (unsigned short)clamp(v->period, 113, 856);
    aud[4] = (unsigned short)clamp(v->volume, 0, 64);
    /* Word 0x4b is DMACON at byte offset 0x96. Bit 15 makes the write set bits instead of clearing
       them, so channel 2 writes 0x8004 and leaves the others running. */
    CUSTOM[0x4b] = (unsigned short)(0x8000 | (1 << (x & 3)));
}

unsigned checksum(const unsigned char *p, unsigned n) {
    unsigned s = 0;
    while (n--) s = (s << 5) + (s >> 27) + *p++;
    return s;
}

int count_bits(unsigned long v) {
    int n = 0;
    /* Each step clears the lowest set bit, so 12 goes to 8 and then 0, giving 2. */
    for (; v; v &= v - 1) n++;
    return n;
}

long scale(long a, short b, unsigned char shift) { return (a * b) >> shift; }

unsigned divide(unsigned a, unsigned short b) { return b ? a / b + a % b : 0; }

short sine_step(int i) {
    int k = i & 63;
    short v = table[k];
    return (short)(k < 32 ? v : -v);
}

void fill_table(void) {
    /* Builds a triangle wave: it rises to 384 at index 16, falls to -384 at index 48 and ends at
       -24. */
    short v = 0, d = 24;
    for (int i = 0; i < 64; i++) {
        table[i] = v;
        v += d;
        if (i == 15 || i == 47) d = -d;
    }
}

int compare(const char *a, const char *b) {
    while (*a && *a == *b) a++, b++;
    return (unsigned char)*a - (unsigned char)*b;
}

void copy_voices(struct voice *dst, const struct voice *src, int n) {
    for (int i = 0; i < n; i++) dst[i] = src[i];
}

typedef int (*op_fn)(int, int);
static int op_add(int a, int b) { return a + b; }
static int op_sub(int a, int b) { return a - b; }
static int op_and(int a, int b) { return a & b; }
static const op_fn ops[3] = {op_add, op_sub, op_and};

/* The cast keeps the index in 0..2 for negative values too; -1 becomes 4294967295, which gives 0
   and so op_add. */
int apply(int which, int a, int b) { return ops[(unsigned)which % 3](a, b); }

int classify(int c) {
    switch (c) {
    case 'a': return 1;
    case 'x': return 2;
    case 200: return 3;
    default: return c < 0 ? -1 : 0;
    }
}

/* Masking both counts avoids a shift by 32, which is undefined in C: for n = 0 both shifts are by
   0 and v comes back unchanged. */
unsigned rotate(unsigned v, int n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }

signed char saturate8(int v) { return (signed char)(v > 127 ? 127 : v < -128 ? -128 : v); }

void advance(int frames) {
    for (int x = 0; x < 4; x++) {
        struct voice *v = &voices[x];
        if (!(v->flags & 1)) continue;
        /* A period of 0 divides by 1 instead. */
        v->position += (long)frames * 3546895L / (v->period ? v->period : 1);
        if (v->position >= (long)v->length * 2) {
            v->position -= (long)v->length * 2;
            /* Bit 1 flips on each wrap, while bit 0 decides whether the voice moves at all. */
            v->flags ^= 2;
        }
    }
}
