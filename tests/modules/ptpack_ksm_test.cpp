// Kefrens Sound Machine files converted to ProTracker: our test packer's output back to
// the module it packed, the refusal of what the form cannot hold, of truncations and of
// damage, and the converted file played by the program and by xmp.
#include "modules/mod_fixtures.h"
#include "modules/ptpack_checks.h"
#include "modules/ptpack_ksm_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& ksm_module() {
    static const ptenc::Mod m = ptenc::ksm_subset(ptenc::parse(ptenc::canonical_module()));
    return m;
}

}  // namespace

TEST(PtPackKsm, RoundTripsToTheModuleItPacked) {
    ptcheck::expect_converts_to(ptenc::ksm(ksm_module()), "Kefrens Sound Machine", ptenc::write(ksm_module()));
    // the title's 13 bytes are kept
    Bytes titled = ptenc::write(ksm_module());
    fixtures::put_text(titled, 0, "thirteen char");
    ptcheck::expect_converts_to(ptenc::ksm(ksm_module(), "thirteen chars"), "Kefrens Sound Machine", titled);
}

TEST(PtPackKsm, HeadersAndCellsItCannotHoldAreRefused) {
    const Bytes packed = ptenc::ksm(ksm_module());
    constexpr size_t kSample1 = 32 + 16, kCell = 1536;
    ptcheck::expect_refused(packed, {
        {"no M.", 1, ','},
        {"no a", 15, 'b'},
        {"no end mark", 1535, 0},
        {"no positions", 512, 0xFF},
        {"a track of 0xFF", 513, 0xFF},
        {"a track beyond the file", 514, 0xF0},
        {"a sample not after the one before", kSample1 + 3, 0x01},
        {"an odd length", kSample1 + 5, 0x81},
        {"an odd repeat start", kSample1 + 9, 0x21},
        {"a repeat start beyond the sample", kSample1 + 8, 0x01},
        {"volume above 64", kSample1 + 6, 65},
        {"a note beyond B-3", kCell, 37},
        {"effect A", kCell + 1, 0x1A},
    });
}

TEST(PtPackKsm, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::ksm(ksm_module()), 2500, 18);
}

TEST(PtPackKsm, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::ksm(ksm_module()), "Kefrens Sound Machine", ptenc::write(ksm_module()), "ksm");
}

TEST(PtPackKsm, XmpPlaysItAsTheModuleItPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptcheck::expect_xmp_plays_as(ptenc::ksm(ksm_module()), ptenc::write(ksm_module()), "ksm");
}
