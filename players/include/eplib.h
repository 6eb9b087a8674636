/* What a player plug-in written in C calls: the OS and the host (runtime/epcalls.S,
 * runtime/host.c), the custom chips, and the CIA-B timer interrupt that paces its replay
 * (runtime/ciatimer.c). Library and resource bases come back as plain numbers (the C ABI would
 * expect a returned pointer in A0). */
#ifndef VORLO_EPLIB_H
#define VORLO_EPLIB_H

#include <stdint.h>

#include "hostarea.h"

/* Where the host stores the address of its area (runtime/epcalls.S). */
extern uint32_t ep_eagle_base;

uint32_t ep_open_library(const char *name);
uint32_t ep_open_resource(const char *name);
void ep_option_query(uint32_t library, void *table);
int32_t ep_add_icr_vector(uint32_t resource, int32_t bit, void *interrupt);
void ep_rem_icr_vector(uint32_t resource, int32_t bit, void *interrupt);
void ep_call_song_end(void);
/* AllocMem requirements */
enum { MEMF_CHIP = 2, MEMF_CLEAR = 0x10000 };
uint32_t ep_alloc_mem(uint32_t size, uint32_t requirements);   /* the memory, as a number */
void ep_free_mem(void *memory, uint32_t size);

/* A long or a word of the host area (offsets HA_* of hostarea.h). */
uint32_t ep_host_long(uint32_t offset);
uint16_t ep_host_word(uint32_t offset);

/* Calls the host area's function whose pointer is at offset (HA_FN_*) with D0 and A0 set;
 * its D0 comes back, its A0 in ep_host_a0. */
uint32_t ep_host_fn(uint32_t offset, uint32_t d0, uint32_t a0);
extern uint32_t ep_host_a0;

/* The module in chip RAM and its length (0 and 0 when there is none). */
const uint8_t *ep_module(uint32_t *len);
/* The subsong the host asks for. */
int ep_subsong(void);
/* Nonzero while the host fast-forwards without needing sound (HA_QUIET). */
int ep_quiet(void);
/* The module's file name, without its directory. */
const char *ep_module_file_name(void);
/* Loads the file name from the module's directory into chip RAM as a companion: 0 with its
 * address and length, or -1 when it cannot be read. */
int ep_load_companion(const char *name, const uint8_t **data, uint32_t *len);
/* Whether the module's directory holds the file name, asked without loading it: for a
 * companion a module may have or not (ep_load_companion reports a missing file). */
int ep_companion_exists(const char *name);
/* dos.library's Lock (mode ACCESS_READ = -2) and UnLock; a lock of 0: no such file. */
uint32_t ep_dos_lock(uint32_t dos, const char *name, int32_t mode);
void ep_dos_unlock(uint32_t dos, uint32_t lock);

/* The player's texts for the host (C_PLAYER_FORMAT in the tag list): the format line and the
 * song's title, filled by InitPlayer; ep_set_text copies at most VORLO_TEXT_MAX - 1 bytes. */
extern char ep_format_name[VORLO_TEXT_MAX];
extern char ep_song_title[VORLO_TEXT_MAX];
void ep_set_text(char *to, const char *from, uint32_t max);

/* The last subsong (C_PLAYER_SUBSONGS in the tag list); the first is 0. */
int ep_last_subsong(void);

/* The custom chips. */
#define EP_CUSTOM16(off) (*(volatile uint16_t *)(CUSTOM_BASE + (off)))
#define EP_AUD(ch, reg) (CUSTOM_BASE + REG_AUD0 + REG_AUD_STRIDE * (uint32_t)(ch) + (reg))

static inline void ep_dmacon(uint16_t value) { EP_CUSTOM16(REG_DMACON) = value; }
static inline void ep_aud_location(int ch, const void *data)
{
    *(volatile uint32_t *)EP_AUD(ch, REG_AUDLC) = (uint32_t)data;
}
static inline void ep_aud_length(int ch, uint16_t words) { *(volatile uint16_t *)EP_AUD(ch, REG_AUDLEN) = words; }
static inline void ep_aud_period(int ch, uint16_t period) { *(volatile uint16_t *)EP_AUD(ch, REG_AUDPER) = period; }
static inline void ep_aud_volume(int ch, uint16_t volume) { *(volatile uint16_t *)EP_AUD(ch, REG_AUDVOL) = volume; }
/* The LED filter: on (the bit cleared) or off. */
static inline void ep_led_filter(int on)
{
    volatile uint8_t *pra = (volatile uint8_t *)CIAA_PRA_ADDR;
    if (on) *pra = (uint8_t)(*pra & ~CIAA_LED_BIT);
    else *pra = (uint8_t)(*pra | CIAA_LED_BIT);
}

/* CIA-B timer A, continuous: the StartInt routine of the tag list (ep_start_int) installs the
 * player's ep_cia_interrupt as an exec interrupt server named ep_irq_name and starts the timer
 * (it returns -1 when the resource or its interrupt is refused), StopInt (ep_stop_int) stops
 * it. ep_timer_set takes a new latch value, at once when the timer runs. */
int ep_cia_interrupt(void);
extern const char ep_irq_name[];
int ep_start_int(void);
int ep_stop_int(void);
void ep_timer_set(uint16_t latch);

#endif
