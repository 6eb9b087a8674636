// Game Music Creator files converted to ProTracker: our test packer's output back to the
// module it packed, its sample headers' forms, the refusal of what it cannot hold, of
// truncations and of damage, and the converted file played by the program and by xmp.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_gmc_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& gmc_module() {
    static const ptenc::Mod m = ptenc::gmc_subset(ptenc::parse(ptenc::canonical_module()));
    return m;
}

}  // namespace

TEST(PtPackGmc, RoundTripsToTheModuleItPacked) {
    Bytes original = ptenc::write(gmc_module());
    ptcheck::expect_converts_to(ptenc::gmc(gmc_module()), "Game Music Creator", original);
    // a sample without repeat may store a repeat of one word instead of none
    ptcheck::expect_converts_to(ptenc::gmc(gmc_module(), true), "Game Music Creator", original);
}

TEST(PtPackGmc, HeadersAndCellsItCannotHoldAreRefused) {
    const Bytes packed = ptenc::gmc(gmc_module());
    constexpr size_t kCell = 444;  // pattern 0, row 0, channel 0
    ptcheck::expect_refused(packed, {
        {"a byte of the three zeros", 241, 1},
        {"song length 0", 243, 0},
        {"song length above 100", 243, 101},
        {"an order not a multiple of 0x400", 244 + 1, 0x10},
        {"an order beyond the patterns stored", 244, 0x94},
        {"sample 1's zero byte", 6, 1},
        {"volume above 64", 7, 65},
        {"a repeat longer than the sample", 13, 65},
        {"the unused nibble of a cell", kCell, 0x10},
        {"a period that is no note", kCell + 1, 0x59},
        {"effect 9", kCell + 2, 0x19},
    });
}

TEST(PtPackGmc, EffectsBecomeProTrackersAndArpeggioParametersAreDropped) {
    ptenc::Mod m = gmc_module();
    Bytes packed = ptenc::gmc(m);
    struct Case {
        uint8_t effect, param;
        ptenc::Cell want;
    } const cases[] = {
        {0x0, 0x37, {0, 0, 0x0, 0x00}}, {0x1, 0x03, {0, 0, 0x1, 0x03}}, {0x2, 0x04, {0, 0, 0x2, 0x04}},
        {0x3, 0x20, {0, 0, 0xC, 0x20}}, {0x4, 0x00, {0, 0, 0xD, 0x00}}, {0x5, 0x02, {0, 0, 0xB, 0x02}},
        {0x6, 0x55, {0, 0, 0xE, 0x00}}, {0x7, 0x00, {0, 0, 0xE, 0x01}}, {0x8, 0x06, {0, 0, 0xF, 0x06}},
    };
    // row 3, channel 2 of pattern 0 (empty in the module)
    constexpr size_t kCell = 444 + (3 * 4 + 2) * 4;
    ASSERT_TRUE(m.at(0, 3, 2).empty());
    for (const auto& k : cases) {
        Bytes d = packed;
        d[kCell + 2] = k.effect;
        d[kCell + 3] = k.param;
        ptcheck::Converted c = ptcheck::convert(d);
        ASSERT_NE(c.name, nullptr) << int(k.effect);
        EXPECT_EQ(ptenc::parse(c.module).at(0, 3, 2), k.want) << int(k.effect);
    }
}

TEST(PtPackGmc, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::gmc(gmc_module()), 1200, 18);
}

TEST(PtPackGmc, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::gmc(gmc_module()), "Game Music Creator", ptenc::write(gmc_module()), "gmc");
}

TEST(PtPackGmc, XmpPlaysItAsTheModuleItPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptcheck::expect_xmp_plays_as(ptenc::gmc(gmc_module()), ptenc::write(gmc_module()), "gmc");
}
