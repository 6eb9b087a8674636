| Calls of a player plug-in into the OS and the host, for players written in C: the C ABI
| passes arguments on the stack and expects results in D0, the libraries take them in
| registers. Library and resource bases come back as plain numbers in D0.
| The player defines ep_eagle_base, where the host stores the address of its area.

#include "player.h"

	.text

| uint32_t ep_open_library(const char *name)
	.globl	ep_open_library
ep_open_library:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	movea.l	8(%sp),%a1
	moveq	#0,%d0
	jsr	LVO_OpenLibrary(%a6)
	movea.l	(%sp)+,%a6
	rts

| uint32_t ep_open_resource(const char *name)
	.globl	ep_open_resource
ep_open_resource:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	movea.l	8(%sp),%a1
	jsr	LVO_OpenResource(%a6)
	movea.l	(%sp)+,%a6
	rts

| uint32_t ep_alloc_mem(uint32_t size, uint32_t requirements)
	.globl	ep_alloc_mem
ep_alloc_mem:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	move.l	8(%sp),%d0
	move.l	12(%sp),%d1
	jsr	LVO_AllocMem(%a6)
	movea.l	(%sp)+,%a6
	rts

| void ep_free_mem(uint32_t memory, uint32_t size)
	.globl	ep_free_mem
ep_free_mem:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	movea.l	8(%sp),%a1
	move.l	12(%sp),%d0
	jsr	LVO_FreeMem(%a6)
	movea.l	(%sp)+,%a6
	rts

| void ep_option_query(uint32_t library, void *table)
	.globl	ep_option_query
ep_option_query:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	movea.l	12(%sp),%a0
	jsr	LVO_OptionQuery(%a6)
	movea.l	(%sp)+,%a6
	rts

| int32_t ep_add_icr_vector(uint32_t resource, int32_t bit, void *interrupt)
	.globl	ep_add_icr_vector
ep_add_icr_vector:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	move.l	12(%sp),%d0
	movea.l	16(%sp),%a1
	jsr	LVO_AddICRVector(%a6)
	movea.l	(%sp)+,%a6
	rts

| void ep_rem_icr_vector(uint32_t resource, int32_t bit, void *interrupt)
	.globl	ep_rem_icr_vector
ep_rem_icr_vector:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	move.l	12(%sp),%d0
	movea.l	16(%sp),%a1
	jsr	LVO_RemICRVector(%a6)
	movea.l	(%sp)+,%a6
	rts

| void ep_call_song_end(void): the host's SongEnd slot
	.globl	ep_call_song_end
ep_call_song_end:
	move.l	%a5,-(%sp)
	movea.l	ep_eagle_base,%a5
	jsr	-120(%a5)		| SongEnd
	movea.l	(%sp)+,%a5
	rts
