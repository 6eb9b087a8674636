// Pack-Ice files: our test packer's output of each version and bit-buffer width back to what
// it packed (literal runs and matches of every class, runs of one byte, the bit-plane step),
// the collection's files unpacked to the modules xmp plays from them, files that only look
// like Pack-Ice taken as they are, and damaged ones refused with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/ice_encoder.h"
#include "modules/unpack_support.h"

using namespace unpack_test;

namespace {

// Text, a stretch of noise longer than 270 literals, runs of one byte, repeats at distances
// across every offset class (up to 4383 bytes back) and of every length class, then more
// text: n bytes.
Bytes mixed(size_t n) {
    Bytes d = xpkenc::text_bytes(7, 3000);
    Bytes noise = xpkenc::random_bytes(8, 600);
    d.insert(d.end(), noise.begin(), noise.end());
    d.insert(d.end(), 40, 'A');
    d.insert(d.end(), 1500, 0);
    for (size_t back : {3, 20, 40, 100, 300, 1000, 4000})
        for (size_t len : {2, 3, 5, 8, 30, 600}) {
            d.push_back(uint8_t(back ^ len));
            size_t from = d.size() - back - len - 1;
            for (size_t i = 0; i < len; i++) d.push_back(d[from + i]);
        }
    Bytes tail = xpkenc::text_bytes(9, 2000);
    d.insert(d.end(), tail.begin(), tail.end());
    while (d.size() < n) d.push_back(d[d.size() - 777]);
    d.resize(n);
    return d;
}

}  // namespace

TEST(Ice, EachVersionAndWidthRoundTrips) {
    const struct {
        const char* name;
        icenc::Options options;
        size_t size;
    } cases[] = {
        {"ICE! bytes", {"ICE!", 8, true, false}, 20000},
        {"Ice! bytes", {"Ice!", 8, true, false}, 20000},
        {"Ice! long words", {"Ice!", 32, false, false}, 20000},
        {"-CJ- long words", {"-CJ-", 32, false, false}, 20000},
        {"ICE! bit planes", {"ICE!", 8, true, true}, 33000},
        {"Ice! long words, bit planes", {"Ice!", 32, false, true}, 32000},
        {"one byte", {"ICE!", 8, true, false}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes raw = mixed(c.size);
        Bytes file = icenc::pack(raw, c.options);
        EXPECT_LT(file.size(), raw.size() / 2 + 16);
        Loaded l = load_bytes(file, "packed.mod");
        ASSERT_FALSE(l.null);
        EXPECT_EQ(l.err, "");
        EXPECT_EQ(l.container, "ice");
        EXPECT_TRUE(l.data == raw) << l.data.size() << " bytes";
    }
}

// The collection's files, which xmp unpacks and plays: each version, the bit-plane step over
// a module of exactly 32000 bytes and over the last 32000 of a longer one.
TEST(Ice, FilesOfTheCollectionUnpack) {
    const std::string dir = std::string(VORLO_SOURCE_DIR) + "/../shared/modules/survey/icetracker/";
    const struct {
        const char* file;
        size_t size;
        size_t at;
        const char* text;
    } cases[] = {
        {"ice21.mod", 18030, 1080, "M.K."},          {"ice21_cj.mod", 7560, 1080, "M.K."},
        {"ice21_filter.mod", 32000, 1080, "M.K."},   {"ice22.mod", 7560, 1080, "M.K."},
        {"ice231.mod", 18030, 1080, "M.K."},         {"ice231_filter.mod", 32000, 1080, "M.K."},
        {"ice231_filterext.mod", 32259, 1080, "M.K."}, {"ice21_ambiguous.xm", 37332, 0, "Extended Module:"},
    };
    for (const auto& c : cases) {
        std::string path = dir + c.file;
        if (access(path.c_str(), R_OK) != 0) GTEST_SKIP() << "no survey collection at " << dir;
        Loaded l = load_path(path);
        ASSERT_FALSE(l.null) << c.file;
        EXPECT_EQ(l.err, "") << c.file;
        EXPECT_EQ(l.container, "ice") << c.file;
        ASSERT_EQ(l.data.size(), c.size) << c.file;
        EXPECT_EQ(std::string(l.data.begin() + long(c.at), l.data.begin() + long(c.at + std::strlen(c.text))), c.text)
            << c.file;
    }
}

TEST(Ice, LookalikesStayAsTheyAreAndDamageIsRefused) {
    const Bytes raw = mixed(5000);
    const Bytes good = icenc::pack(raw, {});
    Bytes cut = good;  // the packed data's first half gone, the lengths unchanged
    cut.erase(cut.begin() + 12, cut.begin() + 12 + long((good.size() - 12) / 2));
    cut[7] = uint8_t(cut.size()), cut[6] = uint8_t(cut.size() >> 8);
    Bytes longer = good;  // claims more bytes than its data gives
    longer[10] = uint8_t(longer[10] + 1);
    Bytes huge = good;
    huge[8] = 0x7F;
    Bytes title(2000, ' ');  // a module whose title starts with the tag
    std::memcpy(title.data(), "ICE! remix", 10);
    const struct {
        const char* name;
        Bytes file;
        std::string err;
    } cases[] = {
        {"the packed data cut", cut, "ice: decode error\n"},
        {"an unpacked length beyond the data", longer, "ice: decode error\n"},
        {"an unpacked length beyond the limit", huge, "ice: unpacked size " + std::to_string(0x7F000000u + raw.size()) + " too large\n"},
        {"a title that starts with ICE!", title, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded l = load_bytes(c.file, "bad.mod");
        ASSERT_FALSE(l.null);
        EXPECT_EQ(l.err, c.err);
        EXPECT_TRUE(l.data == c.file);
    }
}
