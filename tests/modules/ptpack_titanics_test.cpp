// Titanics Player files converted to ProTracker: our test packer's output back to the
// module it packed, the first cell on row 0 whatever its first byte says, the refusal of
// what the form cannot hold, of truncations and of damage, and the converted file played
// by the program and by xmp.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_titanics_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& titanics_module() {
    static const ptenc::Mod m = ptenc::fifteen_samples(ptenc::parse(ptenc::canonical_module()));
    return m;
}

// Where the canonical module's patterns begin in its Titanics form: after the 15 headers
// and the five positions' offsets with their end.
constexpr size_t kPatterns = 180 + 2 * 5 + 2;

}  // namespace

TEST(PtPackTitanics, RoundTripsToTheModuleItPacked) {
    const Bytes original = ptenc::write(titanics_module());
    for (uint8_t first : {0, 1, 0x7F}) {
        SCOPED_TRACE(int(first));
        ptcheck::expect_converts_to(ptenc::titanics(titanics_module(), first), "Titanics Player", original);
    }
}

TEST(PtPackTitanics, HeadersAndCellsItCannotHoldAreRefused) {
    const Bytes packed = ptenc::titanics(titanics_module());
    ASSERT_EQ(ptenc::be16(packed, 180), kPatterns);
    ASSERT_EQ(ptenc::be16(packed, 12 + 2), 0x0568);  // the second sample
    ptcheck::expect_refused(packed, {
        {"a volume above 64", 7, 65},
        {"a repeat beyond the sample", 9, 0xFF},
        {"a sample beyond the file", 1, 0x10},
        {"a sample inside the headers", 12 + 2, 0},
        {"a pattern inside the position list", 181, 0x10},
        {"a pattern at an odd offset", 181, kPatterns + 1},
        {"note 0", kPatterns + 1, 0x00},
        {"a note beyond B-3", kPatterns + 1, 37},
        {"the second cell 64 rows on", kPatterns + 4, 0x40},
    });
}

TEST(PtPackTitanics, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::titanics(titanics_module()), 1200, 31);
}

TEST(PtPackTitanics, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::titanics(titanics_module()), "Titanics Player", ptenc::write(titanics_module()),
                             "titanics");
}

TEST(PtPackTitanics, XmpPlaysItAsTheModuleItPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptcheck::expect_xmp_plays_as(ptenc::titanics(titanics_module(), 1), ptenc::write(titanics_module()), "titanics");
}
