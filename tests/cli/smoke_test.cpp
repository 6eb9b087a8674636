// vorlo without arguments runs the CPU smoke tests: four register lines, four PASS
// lines, exit status 0.
#include <gtest/gtest.h>

#include <string>

#include "support/proc.h"

TEST(CliSmoke, no_arguments_prints_the_register_lines_and_four_passes) {
    ProcResult r = run_vorlo("");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "reset     PC=00000400 SR=2700 A7=00100000 USP=00000000 SSP=00100000\n"
              "after ill PC=00000500 SR=2700 A7=000ffff8 USP=00000000 SSP=00100000\n"
              "after rte PC=00000402 SR=2700 A7=00100000 USP=00000000 SSP=00100000\n"
              "after nop PC=00000404 SR=2700 A7=00100000 USP=00000000 SSP=00100000\n"
              "phase1 smoke test PASS\n"
              "phase2 smoke test PASS\n"
              "phase3 smoke test PASS\n"
              "phase4 smoke test PASS\n");
}
