// SKYT Packer files converted to ProTracker: our test packer's output back to the module it
// packed, the refusal of what the form cannot hold, of truncations and of damage, and the
// converted file played by the program and by xmp.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_skyt_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& module() {
    static const ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return m;
}

// The canonical module's five positions: the track table, its closing zero byte, the tracks.
constexpr size_t kTable = 261, kZero = kTable + 8 * 5, kTracks = kZero + 1;

}  // namespace

TEST(PtPackSkyt, RoundTripsToTheModuleItPacked) {
    ptcheck::expect_converts_to(ptenc::skyt(module()), "SKYT Packer", ptenc::canonical_module());
}

TEST(PtPackSkyt, HeadersAndTracksItCannotHoldAreRefused) {
    const Bytes packed = ptenc::skyt(module());
    ASSERT_EQ(ptenc::be16(packed, 8 + 6), 0);  // the second sample has no loop
    ASSERT_EQ(packed[kTracks], 1);             // C-1 on the first row
    ptcheck::expect_refused(packed, {
        {"a finetune above 15", 2, 16},
        {"a volume above 64", 3, 65},
        {"a repeat beyond the sample", 5, 0xFF},
        {"a repeat without a loop", 8 + 5, 4},
        {"no tag", 256, 'X'},
        {"more than 128 positions", 260, 128},
        {"track 0", kTable + 1, 0},
        {"a track beyond the file", kTable, 0x7F},
        {"no zero byte after the table", kZero, 1},
        {"a note beyond B-3", kTracks, 37},
    });
}

TEST(PtPackSkyt, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::skyt(module()), 1500, 43);
}

TEST(PtPackSkyt, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::skyt(module()), "SKYT Packer", ptenc::canonical_module(), "skyt");
}

TEST(PtPackSkyt, XmpPlaysItAsTheModuleItPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptcheck::expect_xmp_plays_as(ptenc::skyt(module()), ptenc::canonical_module(), "skyt");
}
