// SoundTracker 2.6 and IceTracker files converted to ProTracker: our test packer's output
// back to the module it packed, the alternating speeds written out as ProTracker speeds
// (with the ticks of a row that has no free channel made up on the next), the refusal of
// what the form cannot hold and of truncations, and the converted file played by the program
// and by xmp.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_soundtracker26_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& module() {
    static const ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return m;
}

// Two patterns played 0, 1, 1: F34 on pattern 0's first row, a note on every row of its
// second channel and commands in all four channels of row 6; F05 on pattern 1's row 10.
ptenc::Mod alternating() {
    ptenc::Mod m = module();
    m.patterns = 2;
    m.cells.assign(2 * 256, ptenc::Cell{});
    m.song_length = 3;
    const uint8_t orders[128] = {0, 1, 1};
    std::memcpy(m.orders, orders, sizeof orders);
    for (int row = 0; row < 64; row++) m.at(0, row, 1) = {row % 36 + 1, 1, 0, 0};
    m.at(0, 0, 0) = {13, 2, 0xF, 0x34};
    for (int ch = 0; ch < 4; ch++) m.at(0, 6, ch) = {0, 0, 0xC, uint8_t(0x10 * ch)};
    m.at(1, 10, 2) = {0, 0, 0xF, 0x05};
    return m;
}

// The speed of each row as ProTracker plays the module's positions one after another.
std::vector<int> row_speeds(const ptenc::Mod& m) {
    std::vector<int> out;
    int speed = 6;
    for (int i = 0; i < m.song_length; i++)
        for (int row = 0; row < 64; row++) {
            for (int ch = 0; ch < 4; ch++)
                if (m.at(m.orders[i], row, ch).effect == 0xF) speed = m.at(m.orders[i], row, ch).param;
            out.push_back(speed);
        }
    return out;
}

}  // namespace

TEST(PtPackSoundTracker26, EachTagRoundTripsToTheModuleItPacked) {
    const struct {
        const char* tag;
        const char* packer;
    } cases[] = {{"MTN", "SoundTracker 2.6"}, {"IT10", "IceTracker 1.0"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.tag);
        ptcheck::expect_converts_to(ptenc::soundtracker26(module(), k.tag), k.packer, ptenc::canonical_module());
    }
}

TEST(PtPackSoundTracker26, AlternatingSpeedsBecomeProTrackerSpeedsRowByRow) {
    ptcheck::Converted c = ptcheck::convert(ptenc::soundtracker26(alternating()));
    ASSERT_STREQ(c.name, "SoundTracker 2.6");
    ptenc::Mod got = ptenc::parse(c.module);
    // pattern 1 again after its F05: a pattern of its own, as the first was written for a
    // song alternating at its start
    ASSERT_EQ(got.patterns, 3);
    EXPECT_EQ(got.orders[2], 2);
    std::vector<int> want;
    for (int row = 0; row < 64; row++) want.push_back(row % 2 ? 4 : 3);
    want[6] = 4, want[7] = 3;  // row 6 has no free channel: the speed of row 5, row 7 makes up
    for (int row = 0; row < 64; row++) want.push_back(row < 10 ? (row % 2 ? 4 : 3) : 5);
    for (int row = 0; row < 64; row++) want.push_back(5);
    EXPECT_EQ(row_speeds(got), want);
    // the speeds go where there is room: the F itself, else the first channel without a
    // command; the notes stay
    EXPECT_EQ(got.at(0, 0, 0), (ptenc::Cell{13, 2, 0xF, 0x03}));
    EXPECT_EQ(got.at(0, 1, 0), (ptenc::Cell{0, 0, 0xF, 0x04}));
    EXPECT_EQ(got.at(0, 1, 1), (ptenc::Cell{2, 1, 0, 0}));
    EXPECT_EQ(got.at(1, 10, 2), (ptenc::Cell{0, 0, 0xF, 0x05}));
    EXPECT_EQ(got.at(1, 11, 0), ptenc::Cell{});
}

TEST(PtPackSoundTracker26, HeadersAndTracksItCannotHoldAreRefused) {
    ptcheck::expect_refused(ptenc::soundtracker26(module()), {
        {"song length 0", 950, 0},
        {"no tracks", 951, 0},
        {"a position's track beyond the count", 952 + 3, 0xFF},
        {"a volume above 64", 20 + 25, 65},
        {"a period that is no note", 1468 + 1, 0x59},
        {"a broken tag", 1464 + 1, 'X'},
    });
}

TEST(PtPackSoundTracker26, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::soundtracker26(module()), "SoundTracker 2.6", ptenc::canonical_module(), "st26");
}

TEST(PtPackSoundTracker26, XmpPlaysItAsTheModuleItPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptcheck::expect_xmp_plays_as(ptenc::soundtracker26(module()), ptenc::canonical_module(), "st26");
}
