/* Entry of the 68000 workload image: called like a player routine, it returns to
   the caller's sentinel with D0 = 0. */
#include "work.h"

#define WORK_RESULT_ADDR 0x00280000u
#define WORK_STATE_ADDR 0x00290000u

__attribute__((section(".text.start"))) int work_start(void) {
    work_run((struct work_state*)WORK_STATE_ADDR, (struct work_result*)WORK_RESULT_ADDR);
    return 0;
}
