/*
 * Checks that data paths start at the directory of the running program, and how the path and
 * string helpers treat small buffers and letter case. The tests share the global exe_dir_override:
 * while it is empty the real directory is used, so a test that sets it must clear it again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vorlo/hostpath.h"

TEST(Hostpath, exe_dir_is_the_directory_of_the_test_program) {
    char d[4096];
    size_t n = exe_dir(d);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(std::strlen(d), n);
    EXPECT_NE(d[n - 1], '/');
    EXPECT_EQ(std::string(d), std::string(VORLO_BINARY_DIR));
}

TEST(Hostpath, data_path_joins_and_refuses_small_buffers) {
    char d[4096];
    exe_dir(d);
    char p[1024];
    data_path(p, sizeof p, "players/x");
    EXPECT_EQ(std::string(p), std::string(d) + "/vorlo_data/players/x");
    char mid[22];  // too small beside the executable, enough for the relative form
    data_path(mid, sizeof mid, "players/x");
    EXPECT_EQ(std::string(mid), "vorlo_data/players/x");
    // The relative form has 20 characters, so 21 bytes would just hold it with its terminator; the
    // expected empty string puts the limit at 22.
    char small[21];
    data_path(small, sizeof small, "players/x");
    EXPECT_EQ(std::string(small), "");
}

TEST(Hostpath, casecmp_and_prefix) {
    EXPECT_EQ(host_casecmp("A1200", "a1200"), 0);
    EXPECT_LT(host_casecmp("abc", "abd"), 0);
    EXPECT_GT(host_casecmp("abc", "ab"), 0);
    // The order also shows that folding goes to lower case: '[' would sort above 'A' (0x41).
    EXPECT_LT(host_casecmp("[", "a"), 0);  // '[' (0x5B) is no letter and is not folded
    const char* t = "env:MyPlayer/config";
    EXPECT_EQ(host_match_prefix(t, "ENV:"), t + 4);
    EXPECT_EQ(host_match_prefix(t, "ENVARC:"), nullptr);
}

TEST(Hostpath, override_redirects_the_data_directory) {
    std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", "/tmp/elsewhere");
    char p[1024];
    data_path(p, sizeof p, "eagleplayer.conf");
    exe_dir_override[0] = '\0';
    EXPECT_EQ(std::string(p), "/tmp/elsewhere/vorlo_data/eagleplayer.conf");
}
