/*
 * Runs the program with too few operands to check its status and usage text, and calls the number
 * readers directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/proc.h"
#include "vorlo/commands.h"

namespace {
const char kUsageFirst[] = "usage:\n  vorlo play [<player>] <module> [seconds]";
}

TEST(Cli, usage_for_too_few_operands) {
    const char* cases[] = {"load", "play-wav a b", "disasm-chip a b", "dump x", "play", "auto-wav m"};
    for (const char* c : cases) {
        ProcResult r = run_vorlo(c);
        EXPECT_EQ(r.status, 1) << c;
        // With position 0, rfind matches only at the start, so nothing may precede the usage.
        EXPECT_EQ(r.err.rfind(kUsageFirst, 0), 0u) << c << ": " << r.err;
        // A line added to the usage changes this count.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 10) << c;
    }
}

TEST(Cli, number_reading) {
    EXPECT_DOUBLE_EQ(cli_seconds("  2.5s"), 2.5);
    EXPECT_DOUBLE_EQ(cli_seconds("abc"), 0.0);
    EXPECT_EQ(cli_uint("0x200000"), 0x200000u);
    // A leading 0 means octal: 1 * 8 + 0.
    EXPECT_EQ(cli_uint("010"), 8u);
    EXPECT_EQ(cli_uint("42z"), 42u);
    EXPECT_EQ(cli_uint("-5"), 0u);  // a sign is no digit
    EXPECT_EQ(cli_uint(" 0x1F"), 0x1Fu);
}
