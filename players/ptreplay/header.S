| Player header, tag list and the calls into the OS and the host for the ProTracker replay.
| The header must be the first thing of the first hunk: the host reads the tag-list pointer
| at offset 12.

	.section .text
	.globl	ep_header
ep_header:
	moveq	#-1,%d0			| started as a program, the player just returns
	rts
	.ascii	"EPPLAYER"
	.long	ep_tags

	.even
ep_tags:
	.long	0x80004459, ep_player_name	| PlayerName
	.long	0x8000445A, ep_creator		| Creator
	.long	0x80004458, 0x01000000		| PlayerVersion 1.0 (high byte major, low byte minor)
	.long	0x8000445C, ep_check2		| Check2
	.long	0x80004463, ep_init_player	| InitPlayer
	.long	0x80004464, ep_end_player	| EndPlayer
	.long	0x80004465, ep_init_sound	| InitSound
	.long	0x80004466, ep_end_sound	| EndSound
	.long	0x80004467, ep_start_int	| StartInt
	.long	0x80004468, ep_stop_int		| StopInt
	.long	0x8000457A, ep_eagle_base	| EP_EagleBase: the host stores its area here
	.long	0, 0

ep_player_name:
	.asciz	"ProTracker"
ep_creator:
	.asciz	"vorlo project: four-channel ProTracker/Soundtracker replay"
	.even

| void *ep_open_library(const char *name)
	.globl	ep_open_library
ep_open_library:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	movea.l	8(%sp),%a1
	moveq	#0,%d0
	jsr	-552(%a6)		| OpenLibrary
	movea.l	(%sp)+,%a6
	rts

| void *ep_open_resource(const char *name)
	.globl	ep_open_resource
ep_open_resource:
	move.l	%a6,-(%sp)
	movea.l	4.w,%a6
	movea.l	8(%sp),%a1
	jsr	-498(%a6)		| OpenResource
	movea.l	(%sp)+,%a6
	rts

| void ep_option_query(void *library, void *table)
	.globl	ep_option_query
ep_option_query:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	movea.l	12(%sp),%a0
	jsr	-24(%a6)
	movea.l	(%sp)+,%a6
	rts

| int32_t ep_add_icr_vector(void *resource, int32_t bit, void *interrupt)
	.globl	ep_add_icr_vector
ep_add_icr_vector:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	move.l	12(%sp),%d0
	movea.l	16(%sp),%a1
	jsr	-6(%a6)			| AddICRVector
	movea.l	(%sp)+,%a6
	rts

| void ep_rem_icr_vector(void *resource, int32_t bit, void *interrupt)
	.globl	ep_rem_icr_vector
ep_rem_icr_vector:
	move.l	%a6,-(%sp)
	movea.l	8(%sp),%a6
	move.l	12(%sp),%d0
	movea.l	16(%sp),%a1
	jsr	-12(%a6)		| RemICRVector
	movea.l	(%sp)+,%a6
	rts

| void ep_call_song_end(void): the host's SongEnd slot
	.globl	ep_call_song_end
ep_call_song_end:
	move.l	%a5,-(%sp)
	movea.l	ep_eagle_base,%a5
	jsr	-120(%a5)
	movea.l	(%sp)+,%a5
	rts

	.section .data
	.globl	ep_eagle_base
	.even
ep_eagle_base:
	.long	0x00F90000
