// load_file on plain files: what comes back, and the one line that says why nothing does.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "modules/unpack_support.h"

using namespace unpack_test;

// Content that no unpacker takes must come back byte for byte with no message, while a path that
// cannot be loaded must give null and one exact line. Most checks read both from a Loaded result;
// the last test calls load_file directly to see the size it reports.
TEST(LoadFile, returns_plain_files_as_read) {
    struct Case {
        const char* name;
        Bytes file;
    };
    Bytes lh4_archive(100, 0);  // a method we do not unpack
    std::memcpy(lh4_archive.data() + 2, "-lh4-", 5);
    // The last case is the four magic bytes alone, with no room for an efficiency table or packed
    // bits.
    const std::vector<Case> cases = {
        {"one byte", {0x42}},
        {"text", Bytes{'M', '.', 'K', '.', '\n'}},
        {"an -lh4- archive", lh4_archive},
        {"PP20 alone", Bytes{'P', 'P', '2', '0'}},
    };
    for (const Case& c : cases) {
        Loaded l = load_bytes(c.file, "plain.bin");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, "") << c.name;
        EXPECT_TRUE(l.data == c.file) << c.name;
        EXPECT_EQ(l.container, "") << c.name;
        EXPECT_EQ(l.member, "") << c.name;
    }
}

TEST(LoadFile, failures_name_the_file_and_the_reason) {
    std::string missing = scratch("no-such-file.mod");
    std::string empty = scratch("empty.bin");
    write_bytes(empty, {});
    // A FIFO left by an earlier run would make mkfifo fail, so it is unlinked first.
    std::string fifo = scratch("fifo");
    ::unlink(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Sparse: claims 3 GB but costs nothing on disk.
    std::string huge = scratch("huge.mod");
    // 3 * 2^30 = 3221225472 is above 2^31 - 1, so a size kept in a signed 32-bit integer would
    // turn negative and miss the limit.
    ASSERT_EQ(run_command("truncate -s 3G '" + huge + "'").status, 0);
    std::string locked = scratch("locked.mod");
    write_bytes(locked, {1, 2, 3});
    ::chmod(locked.c_str(), 0);
    bool root = ::geteuid() == 0;  // root reads it all the same
    struct Case {
        std::string path;
        std::string err;
    };
    // Files in /proc report size 0, yet the expected reason differs from that of the empty file.
    std::vector<Case> cases = {
        {missing, "load_file: cannot open " + missing + ": No such file or directory\n"},
        {scratch_dir(), "load_file: " + scratch_dir() + ": is a directory\n"},
        {empty, "load_file: " + empty + ": empty file\n"},
        {"/dev/zero", "load_file: /dev/zero: not a regular file\n"},
        {fifo, "load_file: " + fifo + ": not a regular file\n"},
        {"/proc/self/status", "load_file: /proc/self/status: not a regular file\n"},
        {huge, "load_file: " + huge + ": too large (3221225472 bytes, at most 67108864)\n"},
    };
    // Root bypasses permission bits, so this case holds only for other users.
    if (!root) cases.push_back({locked, "load_file: cannot open " + locked + ": Permission denied\n"});
    for (const Case& c : cases) {
        Loaded l = load_path(c.path);
        EXPECT_TRUE(l.null) << c.path;
        EXPECT_EQ(l.err, c.err) << c.path;
    }
    std::remove(huge.c_str());
}

// The limit is inclusive: exactly load_max_size bytes still load.
TEST(LoadFile, a_file_of_the_largest_size_is_read) {
    std::string path = scratch("largest.bin");
    ASSERT_EQ(run_command("truncate -s " + std::to_string(load_max_size) + " '" + path + "'").status, 0);
    uint32_t n = 0;
    uint8_t* b = load_file(path.c_str(), &n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(n, load_max_size);
    // The caller owns the buffer and releases it with free, not delete.
    std::free(b);
    std::remove(path.c_str());
}
