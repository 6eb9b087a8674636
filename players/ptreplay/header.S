| Player header, tag list and the calls into the OS and the host for the ProTracker replay.
| The header must be the first thing of the first hunk: the host reads the tag-list pointer
| at offset 12.

#include "player.h"

	PLAYER_HEADER("EPPLAYER", ep_tags)

	.section .rodata
	.even
ep_tags:
	.long	DTP_PlayerName, ep_player_name
	.long	DTP_Creator, ep_creator
	.long	DTP_PlayerVersion, 0x01000000	| 1.0 (high byte major, low byte minor)
	.long	DTP_Check2, ep_check2
	.long	DTP_InitPlayer, ep_init_player
	.long	DTP_EndPlayer, ep_end_player
	.long	DTP_InitSound, ep_init_sound
	.long	DTP_EndSound, ep_end_sound
	.long	DTP_StartInt, ep_start_int
	.long	DTP_StopInt, ep_stop_int
	.long	EP_EagleBase, ep_eagle_base	| the host stores its area here
	.long	TAG_DONE, 0

ep_player_name:
	.asciz	"ProTracker"
ep_creator:
	.asciz	"vorlo project: four-channel ProTracker/Soundtracker replay"
	.even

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

| uint32_t ep_alloc_mem(uint32_t size, uint32_t flags)
	.globl	ep_alloc_mem
ep_alloc_mem:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	move.l	8(%sp),%d0
	move.l	12(%sp),%d1
	jsr	LVO_AllocMem(%a6)
	movea.l	(%sp)+,%a6
	rts

| void ep_free_mem(void *memory, uint32_t size)
	.globl	ep_free_mem
ep_free_mem:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	movea.l	8(%sp),%a1
	move.l	12(%sp),%d0
	jsr	LVO_FreeMem(%a6)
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

	.section .data
	.globl	ep_eagle_base
	.even
ep_eagle_base:
	.long	0x00F90000
