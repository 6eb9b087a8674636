// load_file on plain files: what comes back, and when nothing does.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/unpack_support.h"

using namespace unpack_test;

TEST(load_file, returns_plain_files_as_read) {
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes lh0_archive(100, 0);
    std::memcpy(lh0_archive.data() + 2, "-lh0-", 5);
    const std::vector<Case> cases = {
        {"one byte", {0x42}},
        {"text", Bytes{'M', '.', 'K', '.', '\n'}},
        {"an -lh0- archive", lh0_archive},
    };
    for (const Case& c : cases) {
        Loaded l = load_bytes(c.file, "plain.bin");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, "") << c.name;
        EXPECT_TRUE(l.data == c.file) << c.name;
    }
}

TEST(load_file, empty_file_gives_null_without_a_message) {
    Loaded l = load_bytes({}, "empty.bin");
    EXPECT_TRUE(l.null);
    EXPECT_EQ(l.err, "");
}

TEST(load_file, missing_file_gives_null_with_a_message) {
    std::string path = scratch("no-such-file.mod");
    Loaded l = load_path(path);
    EXPECT_TRUE(l.null);
    EXPECT_EQ(l.err, "load_file: cannot open " + path + "\n");
}

TEST(load_file, a_directory_gives_null) {
    Loaded l = load_path(scratch_dir());
    EXPECT_TRUE(l.null);
}
