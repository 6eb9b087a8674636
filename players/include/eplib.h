/* What a player plug-in written in C calls: the OS and the host (runtime/epcalls.S) and the
 * CIA-B timer interrupt that paces its replay (runtime/ciatimer.c). Library and resource bases
 * come back as plain numbers (the C ABI would expect a returned pointer in A0). */
#ifndef VORLO_EPLIB_H
#define VORLO_EPLIB_H

#include <stdint.h>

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

/* A long or a word of the host area. */
uint32_t ep_host_long(uint32_t offset);
uint16_t ep_host_word(uint32_t offset);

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
