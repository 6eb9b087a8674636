| Calls of a player plug-in into the OS and the host, for players written in C (declared in
| eplib.h): the C ABI passes arguments on the stack and expects results in D0, the libraries
| take them in registers. Library and resource bases come back as plain numbers in D0.
| ep_eagle_base receives the address of the host area (the tag EP_EagleBase names it).

#include "player.h"

	.text

| An exec call: the first argument goes to register ra, the second (when given) to rb.
.macro	execcall name, lvo, ra, rb
	.globl	\name
\name:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	move.l	8(%sp),\ra
	.ifnb	\rb
	move.l	12(%sp),\rb
	.endif
	jsr	\lvo(%a6)
	movea.l	(%sp)+,%a6
	rts
.endm

| A call of a resource: its base is the first argument, the others go to D0 and A1.
.macro	rescall name, lvo
	.globl	\name
\name:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	move.l	12(%sp),%d0
	movea.l	16(%sp),%a1
	jsr	\lvo(%a6)
	movea.l	(%sp)+,%a6
	rts
.endm

| uint32_t ep_open_library(const char *name): any version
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
	execcall ep_open_resource, LVO_OpenResource, %a1
| uint32_t ep_alloc_mem(uint32_t size, uint32_t requirements)
	execcall ep_alloc_mem, LVO_AllocMem, %d0, %d1
| void ep_free_mem(void *memory, uint32_t size)
	execcall ep_free_mem, LVO_FreeMem, %a1, %d0
| int32_t ep_add_icr_vector(uint32_t resource, int32_t bit, void *interrupt)
	rescall	ep_add_icr_vector, LVO_AddICRVector
| void ep_rem_icr_vector(uint32_t resource, int32_t bit, void *interrupt)
	rescall	ep_rem_icr_vector, LVO_RemICRVector

| void ep_option_query(uint32_t library, void *table)
	.globl	ep_option_query
ep_option_query:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	movea.l	12(%sp),%a0
	jsr	LVO_OptionQuery(%a6)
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

| uint32_t ep_host_fn(uint32_t offset, uint32_t d0, uint32_t a0): the host area's function
| whose pointer is at offset, with A5 = the host area; D0 back, A0 in ep_host_a0
	.globl	ep_host_fn
ep_host_fn:
	movem.l	%d2-%d7/%a2-%a6,-(%sp)
	movea.l	ep_eagle_base,%a5
	move.l	48(%sp),%d1
	move.l	52(%sp),%d0
	movea.l	56(%sp),%a0
	movea.l	0(%a5,%d1.l),%a1
	jsr	(%a1)
	move.l	%a0,ep_host_a0
	movem.l	(%sp)+,%d2-%d7/%a2-%a6
	rts

| uint32_t ep_dos_lock(uint32_t dos, const char *name, int32_t mode): dos.library's Lock, 0
| when there is no such file
	.globl	ep_dos_lock
ep_dos_lock:
	movem.l	%d2/%a6,-(%sp)
	movea.l	12(%sp),%a6
	move.l	16(%sp),%d1
	move.l	20(%sp),%d2
	jsr	LVO_Lock(%a6)
	movem.l	(%sp)+,%d2/%a6
	rts

| A call of a library whose base is the first argument, the second going to register ra.
.macro	basecall name, lvo, ra
	.globl	\name
\name:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	move.l	12(%sp),\ra
	jsr	\lvo(%a6)
	movea.l	(%sp)+,%a6
	rts
.endm

| void ep_dos_unlock(uint32_t dos, uint32_t lock)
	basecall ep_dos_unlock, LVO_UnLock, %d1

| SubSongRange of C_PLAYER_SUBSONGS: D0 = 0, D1 = ep_last_subsong().
	.globl	ep_subsongs
ep_subsongs:
	jsr	ep_last_subsong
	move.l	%d0,%d1
	moveq	#0,%d0
	rts

	.section .data
	.globl	ep_host_a0
	.even
ep_host_a0:
	.long	0
	.globl	ep_eagle_base
	.even
ep_eagle_base:
	.long	0x00F90000
