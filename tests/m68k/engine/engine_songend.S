| Ends its song after a number of Interrupt calls, through the host's SongEnd slot, and
| starts the next pass. The module says how: byte 0 is the slot (0 the negative one at
| -120, 1 the positive one at offset 92), byte 1 the calls per pass (0: never ends), times
| the subsong number plus one; the subsongs are 0 to 2. The tone is the module's first 256
| bytes.
#include "player.h"
#include "tone.i"

        PLAYER_HEADER("ENG-END ", tags)

init:   clr.l   COUNTERS
        bra     module_tone

interrupt:
        movea.l 36(%a5),%a0
        moveq   #0,%d0
        move.b  1(%a0),%d0
        beq     ok                      | a song without end
        move.w  44(%a5),%d1             | the subsong
        addq.w  #1,%d1
        mulu.w  %d1,%d0
        addq.l  #1,COUNTERS
        cmp.l   COUNTERS,%d0
        bcc     ok                      | calls 1 .. n of this pass
        move.l  #1,COUNTERS             | this call begins the next pass
        tst.b   (%a0)
        bne     positive
        jsr     -120(%a5)               | SongEnd
        bra     ok
positive:
        movea.l 92(%a5),%a0
        jsr     (%a0)                   | SongEnd
        bra     ok

subsongs:
        moveq   #0,%d0
        moveq   #2,%d1
        rts

        .data
tags:   .long   DTP_InitPlayer, init
        .long   DTP_Interrupt, interrupt
        .long   DTP_SubSongRange, subsongs
        .long   TAG_DONE, 0
