/* The plug-in side of the ProTracker replay: host area, option query, CIA-B pacing and the
 * Paula and CIA register writes that the replay core asks for. The routines named in the tag
 * list (header.S) are the ep_* functions here; the host calls them with A5 = its host area. */
#include "ptreplay.h"

/* Assembly helpers (header.S). Library and resource bases come back as plain numbers in D0
 * (the C ABI would expect a returned pointer in A0). */
extern uint32_t ep_eagle_base;
uint32_t ep_open_library(const char *name);
uint32_t ep_open_resource(const char *name);
void ep_option_query(uint32_t library, void *table);
int32_t ep_add_icr_vector(uint32_t resource, int32_t bit, void *interrupt);
void ep_rem_icr_vector(uint32_t resource, int32_t bit, void *interrupt);
void ep_call_song_end(void);
uint32_t ep_alloc_mem(uint32_t size, uint32_t flags);   /* the memory, as a number (D0) */
void ep_free_mem(void *memory, uint32_t size);

enum { MEMF_CHIP = 2, MEMF_CLEAR = 0x10000 };

/* The copy of a sample that the file cuts short, padded with silence to its length. */
static int8_t *padded;
static uint32_t padded_size;

#define CUSTOM16(off) (*(volatile uint16_t *)(0xDFF000u + (off)))
#define CIAB_REG(r) (*(volatile uint8_t *)(0xBFD000u + 0x100u * (r)))
#define CIAA_PRA (*(volatile uint8_t *)0xBFE001u)

enum { CIA_TALO = 4, CIA_TAHI = 5, CIA_CRA = 14 };

static uint32_t ciab_base;
static int timer_running;
static uint16_t timer_latch = 14187;
static int variant = -1;

/* exec Interrupt structure: node (succ, pred, type, pri, name), data at 14, code at 18. */
static uint16_t irq_words[11];
static const char irq_name[] = "ProTracker replay";

/* Option query table: one entry asking for "type". */
static char opt_text[256];
static uint8_t opt_flag;
static uint32_t opt_table[4];
static const char opt_name[] = "type";
static const char opt_library[] = "uaoptions.library";

int ep_cia_interrupt(void);

static uint32_t host_long(uint32_t offset)
{
    return *(volatile uint32_t *)(ep_eagle_base + offset);
}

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
    const uint8_t *mod = (const uint8_t *)host_long(36);
    uint32_t len = host_long(40);
    if (!mod || len == 0) return -1;
    return pt_identify(mod, len, host_type_option());
}

/* ---- hardware for the core ---- */

void pt_hw_dmacon(uint16_t value) { CUSTOM16(0x096) = value; }

void pt_hw_location(int ch, const int8_t *data)
{
    *(volatile uint32_t *)(0xDFF0A0u + 16u * (uint32_t)ch) = (uint32_t)data;
}

void pt_hw_length(int ch, uint16_t words) { CUSTOM16(0x0A4 + 16 * ch) = words; }
void pt_hw_period(int ch, uint16_t period) { CUSTOM16(0x0A6 + 16 * ch) = period; }
void pt_hw_volume(int ch, uint16_t volume) { CUSTOM16(0x0A8 + 16 * ch) = volume; }

void pt_hw_filter(int on)
{
    if (on) CIAA_PRA = (uint8_t)(CIAA_PRA & 0xFD);
    else CIAA_PRA = (uint8_t)(CIAA_PRA | 0x02);
}

static void write_latch(void)
{
    CIAB_REG(CIA_TALO) = (uint8_t)(timer_latch & 0xFF);
    CIAB_REG(CIA_TAHI) = (uint8_t)(timer_latch >> 8);
}

void pt_hw_timer(uint16_t latch)
{
    timer_latch = latch ? latch : 1;
    if (timer_running) write_latch();
}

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
    if (pt_init((const uint8_t *)host_long(36), host_long(40), variant)) return -1;
    padded_size = pt_cut_sample_size();
    padded = padded_size ? (int8_t *)ep_alloc_mem(padded_size, MEMF_CHIP | MEMF_CLEAR) : 0;
    if (padded) pt_pad_cut_sample(padded);   /* without the memory the sample stays clipped */
    return 0;
}

int ep_end_player(void)
{
    if (padded) ep_free_mem(padded, padded_size);
    padded = 0;
    return 0;
}

int ep_init_sound(void)
{
    pt_start();
    return 0;
}

int ep_end_sound(void)
{
    pt_stop();
    return 0;
}

int ep_start_int(void)
{
    uint32_t code = (uint32_t)ep_cia_interrupt;
    uint32_t name = (uint32_t)irq_name;
    int i;
    if (timer_running) return 0;
    for (i = 0; i < 11; i++) irq_words[i] = 0;
    irq_words[4] = 0x0200;                 /* node type 2 (interrupt), priority 0 */
    irq_words[5] = (uint16_t)(name >> 16);
    irq_words[6] = (uint16_t)name;
    irq_words[9] = (uint16_t)(code >> 16); /* data (offset 14) stays 0 */
    irq_words[10] = (uint16_t)code;
    ciab_base = ep_open_resource("ciab.resource");
    if (!ciab_base) return -1;
    if (ep_add_icr_vector(ciab_base, 0, irq_words) != 0) return -1;
    CIAB_REG(CIA_CRA) = 0x00;
    write_latch();
    CIAB_REG(CIA_CRA) = 0x11;              /* continuous, force load, start */
    timer_running = 1;
    return 0;
}

int ep_stop_int(void)
{
    if (!timer_running) return 0;
    CIAB_REG(CIA_CRA) = 0x00;
    ep_rem_icr_vector(ciab_base, 0, irq_words);
    timer_running = 0;
    return 0;
}

int ep_cia_interrupt(void)
{
    pt_tick();
    return 0;
}
