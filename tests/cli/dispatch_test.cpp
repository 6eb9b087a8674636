#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/proc.h"
#include "vorlo/commands.h"

namespace {
const char kUsageFirst[] = "usage:\n  vorlo play [<player>] <module> [seconds]";
}

TEST(cli, usage_for_too_few_operands) {
    const char* cases[] = {"load", "play-wav a b", "disasm-chip a b", "dump x", "play", "auto-wav m"};
    for (const char* c : cases) {
        ProcResult r = run_vorlo(c);
        EXPECT_EQ(r.status, 1) << c;
        EXPECT_EQ(r.err.rfind(kUsageFirst, 0), 0u) << c << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 10) << c;
    }
}

// A first word that is neither a command nor a file: one line saying which it seems to be
// (a mistyped command with the nearest name, or a missing file), then the usage.
TEST(cli, unknown_words_are_named_before_the_usage) {
    struct Case {
        const char* args;
        const char* first;
    } cases[] = {
        {"lsten song.mod", "vorlo: unknown command 'lsten' (did you mean 'listen'?)"},
        {"ep-inf x", "vorlo: unknown command 'ep-inf' (did you mean 'ep-info'?)"},
        {"rendre x.mod", "vorlo: unknown command 'rendre' (did you mean 'render'?)"},
        {"nosuch.mod", "vorlo: nosuch.mod: No such file or directory"},
        {"/no/such/dir/song", "vorlo: /no/such/dir/song: No such file or directory"},
        {"frobnicate x y", "vorlo: unknown command 'frobnicate', and no file of that name"},
        {"xy", "vorlo: unknown command 'xy', and no file of that name"},  // too short to guess
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.first) << c.args;
        EXPECT_EQ(r.err.find(kUsageFirst), r.err.find('\n') + 1) << c.args << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 11) << c.args;
    }
}

TEST(cli, number_reading) {
    EXPECT_DOUBLE_EQ(cli_seconds("  2.5s"), 2.5);
    EXPECT_DOUBLE_EQ(cli_seconds("abc"), 0.0);
    EXPECT_EQ(cli_uint("0x200000"), 0x200000u);
    EXPECT_EQ(cli_uint("010"), 8u);
    EXPECT_EQ(cli_uint("42z"), 42u);
    EXPECT_EQ(cli_uint("-5"), 0u);  // a sign is no digit
    EXPECT_EQ(cli_uint(" 0x1F"), 0x1Fu);
}
