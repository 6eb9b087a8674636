// AC1D Packer files converted to ProTracker: our test packer's output back to the module
// it packed, the refusal of what the form cannot hold, of truncations and of damage, and
// the converted file played by the program.
#include "modules/ptpack_ac1d_encoder.h"
#include "modules/ptpack_checks.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& ac1d_module() {
    static const ptenc::Mod m = ptenc::ac1d_subset(ptenc::parse(ptenc::canonical_module()));
    return m;
}

uint32_t be32(const Bytes& d, size_t o) { return uint32_t(ptenc::be16(d, o)) << 16 | ptenc::be16(d, o + 2); }

}  // namespace

TEST(PtPackAc1d, RoundTripsToTheModuleItPacked) {
    Bytes original = ptenc::write(ac1d_module());
    ptcheck::expect_converts_to(ptenc::ac1d(ac1d_module()), "AC1D Packer", original);
    // C-1 written as 0x00 is C-1 too
    ptcheck::expect_converts_to(ptenc::ac1d(ac1d_module(), true), "AC1D Packer", original);
}

TEST(PtPackAc1d, HeadersAndVoicesItCannotHoldAreRefused) {
    const Bytes packed = ptenc::ac1d(ac1d_module());
    const size_t pattern0 = be32(packed, 256), voice0 = pattern0 + 12;
    ASSERT_EQ(packed[voice0], 0x0C);  // C-1 of sample 1, then its effect
    ptcheck::expect_refused(packed, {
        {"another tag", 3, 0x1E},
        {"song length 0", 0, 0},
        {"a restart above 127", 1, 0x80},
        {"samples before the patterns", 6, 0x00},
        {"samples beyond the file", 4, 0x01},
        {"volume above 64", 8 + 3, 65},
        {"an order beyond 100 patterns", 768 + 2, 100},
        {"a pattern inside the header", 256 + 2, 0x00},
        {"voice 1 beyond the samples", pattern0 + 1, 0x10},
        {"a note beyond B-3", voice0, 0x30},
        {"a note below C-1", voice0, 0x05},
        {"no empty rows", voice0, 0x80},
    });
    // a voice running past its 64 rows: the empty rows that end voice 1 of pattern 2
    // (a break at row 20) made one more
    Bytes d = packed;
    size_t pattern2 = be32(packed, 256 + 8), last = pattern2 + 12 + be32(packed, pattern2 + 4) - 1;
    ASSERT_GE(d[last], 0x81);
    d[last]++;
    EXPECT_EQ(ptcheck::convert(d).name, nullptr);
}

TEST(PtPackAc1d, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::ac1d(ac1d_module()), 2000, 18);
}

TEST(PtPackAc1d, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::ac1d(ac1d_module()), "AC1D Packer", ptenc::write(ac1d_module()), "ac1d");
}
