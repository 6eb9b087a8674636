// Slamtilt files converted to ProTracker: our test packer's output back to the module it
// packed, the refusal of what the form cannot hold, of truncations and of damage, the
// converted file played by the program, and the real file's layout as xmp reads it.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_slamtilt_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& module() {
    static const ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return m;
}

// The first pattern's first track: after the header, the order list, the pattern table and
// the pattern's four track offsets.
constexpr size_t kTrack = 0x96 + 4 * 64 + 8;

}  // namespace

TEST(PtPackSlamtilt, RoundTripsToTheModuleItPacked) {
    ptcheck::expect_converts_to(ptenc::slamtilt(module()), "Slamtilt", ptenc::canonical_module());
}

TEST(PtPackSlamtilt, HeadersAndTracksItCannotHoldAreRefused) {
    const Bytes packed = ptenc::slamtilt(module());
    ASSERT_EQ(packed[kTrack], 0x01);  // sample 1, C-1
    ASSERT_EQ(packed[kTrack + 1], 0x01);
    ptcheck::expect_refused(packed, {
        {"the zero long word", 15, 1},
        {"no samples", 0x11, 0},
        {"more than 31 samples", 0x11, 32},
        {"no song positions", 0x13, 0},
        {"more than 64 patterns", 0x15, 65},
        {"an order beyond the patterns", 0x16, 3},
        {"a pattern beyond the sample block", 0x96 + 1, 0x7F},
        {"a note beyond B-3", kTrack + 1, 37},
        {"a run past the track's end", kTrack, 0xC1},
    });
}

TEST(PtPackSlamtilt, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::slamtilt(module()), 1500, 41);
}

TEST(PtPackSlamtilt, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::slamtilt(module()), "Slamtilt", ptenc::canonical_module(), "slamtilt");
}

// xmp's own Slamtilt replay differs from its ProTracker one (on the real file 2 % louder on
// the left and 0.95 on the right, with every effect taken out as well), so its render of a
// Slamtilt file is not compared with the module's. What it shows instead: our packer writes
// the real file's conversion back into a file xmp plays as it plays the real one, so the
// layout the converter reads is the one xmp reads.
TEST(PtPackSlamtilt, XmpPlaysOurPackerOfTheRealFileAsTheRealFile) {
    const std::string real = std::string(VORLO_SOURCE_DIR) + "/../shared/modules/survey/packed/STIM.intro_1";
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    Bytes file = unpack_test::read_bytes(real);
    if (file.empty()) GTEST_SKIP() << "no " << real;
    ptcheck::Converted c = ptcheck::convert(file);
    ASSERT_STREQ(c.name, "Slamtilt");
    std::string ours = unpack_test::scratch("slamtilt_repacked");
    unpack_test::write_bytes(ours, ptenc::slamtilt(ptenc::parse(c.module)));
    std::string a = unpack_test::scratch("slamtilt_real.wav"), b = unpack_test::scratch("slamtilt_repacked.wav");
    ASSERT_TRUE(ptcheck::xmp_render(real, a, 20));
    ASSERT_TRUE(ptcheck::xmp_render(ours, b, 20));
    ptcheck::expect_same_sound(ptcheck::compare_renders(a, b), 0.999, 0.01);
}
