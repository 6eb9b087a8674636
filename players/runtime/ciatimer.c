/* The CIA-B timer interrupt of the player plug-ins written in C (see eplib.h). */
#include "eplib.h"

#define CIAB_REG(r) (*(volatile uint8_t *)(0xBFD000u + 0x100u * (r)))

enum { CIA_TALO = 4, CIA_TAHI = 5, CIA_CRA = 14 };

static uint32_t ciab_base;
static int timer_running;
static uint16_t timer_latch = 14187;   /* 50 Hz on a PAL machine */

/* exec Interrupt structure: node (succ, pred, type, pri, name), data at 14, code at 18. */
static uint16_t irq_words[11];

static void write_latch(void)
{
    CIAB_REG(CIA_TALO) = (uint8_t)(timer_latch & 0xFF);
    CIAB_REG(CIA_TAHI) = (uint8_t)(timer_latch >> 8);
}

void ep_timer_set(uint16_t latch)
{
    timer_latch = latch;
    if (timer_running) write_latch();
}

static int timer_start(int (*code)(void), const char *name)
{
    uint32_t c = (uint32_t)code, n = (uint32_t)name;
    int i;
    if (timer_running) return 0;
    for (i = 0; i < 11; i++) irq_words[i] = 0;
    irq_words[4] = 0x0200;               /* node type 2 (interrupt), priority 0 */
    irq_words[5] = (uint16_t)(n >> 16);
    irq_words[6] = (uint16_t)n;
    irq_words[9] = (uint16_t)(c >> 16);  /* data (offset 14) stays 0 */
    irq_words[10] = (uint16_t)c;
    ciab_base = ep_open_resource("ciab.resource");
    if (!ciab_base) return -1;
    if (ep_add_icr_vector(ciab_base, 0, irq_words) != 0) return -1;
    CIAB_REG(CIA_CRA) = 0x00;
    write_latch();
    CIAB_REG(CIA_CRA) = 0x11;            /* continuous, force load, start */
    timer_running = 1;
    return 0;
}

/* StartInt and StopInt of the tag list. */
int ep_start_int(void) { return timer_start(ep_cia_interrupt, ep_irq_name); }

int ep_stop_int(void)
{
    if (!timer_running) return 0;
    CIAB_REG(CIA_CRA) = 0x00;
    ep_rem_icr_vector(ciab_base, 0, irq_words);
    timer_running = 0;
    return 0;
}
