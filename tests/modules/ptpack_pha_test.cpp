// Pha Packer files converted to ProTracker: our test packer's output back to the module it
// packed, the refusal of what the form cannot hold, of truncations and of damage, and the
// converted file played by the program and by xmp.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_pha_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& pha_module() {
    static const ptenc::Mod m = ptenc::pha_subset(ptenc::parse(ptenc::canonical_module()));
    return m;
}

uint32_t be32(const Bytes& d, size_t o) { return uint32_t(ptenc::be16(d, o)) << 16 | ptenc::be16(d, o + 2); }

}  // namespace

TEST(PtPackPha, RoundTripsToTheModuleItPacked) {
    const Bytes packed = ptenc::pha(pha_module());
    ptcheck::expect_converts_to(packed, "Pha Packer", ptenc::write(pha_module()));
    // cells that stay in their channel are stored once
    EXPECT_LT(packed.size() + 300, ptenc::write(pha_module()).size());
    // a song ending with the pattern the unused positions repeat loses that position
    ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    ptcheck::expect_converts_to(ptenc::pha(m), "Pha Packer", ptenc::write(pha_module()));
}

TEST(PtPackPha, HeadersAndCellsItCannotHoldAreRefused) {
    const Bytes packed = ptenc::pha(pha_module());
    const size_t pattern0 = be32(packed, 448);
    ASSERT_EQ(packed[pattern0], 1);      // sample 1
    ASSERT_EQ(packed[pattern0 + 1], 2);  // C-1
    ptcheck::expect_refused(packed, {
        {"volume above 64", 3, 65},
        {"a repeat beyond the sample", 14 * 5 + 5, 0xFF},
        {"a sample not after the one before", 14 + 11, 0x01},
        {"the first sample not at 960", 11, 0xC2},
        {"a finetune beyond -8..7", 13, 0x10},
        {"a pattern inside the samples", 448 + 2, 0x00},
        {"a pattern beyond the file", 448 + 1, 0x7F},
        {"a description bit", pattern0, 0x41},
        {"an odd note number", pattern0 + 1, 0x03},
        {"a note beyond B-3", pattern0 + 1, 74},
        {"an effect in the unused nibble", pattern0 + 2, 0x10},
    });
    // a cell kept for more rows than the pattern has left
    Bytes d = packed;
    size_t at = pattern0;
    while (d[at] != 0xFF) at++;
    d[at + 1] = 0x00;
    EXPECT_EQ(ptcheck::convert(d).name, nullptr);
}

TEST(PtPackPha, DamageGivesAValidModuleOrNothing) {
    const Bytes packed = ptenc::pha(pha_module());
    ptcheck::expect_damage_safe(packed, 960, 18);
    // and in the patterns, after the samples
    const size_t pattern0 = be32(packed, 448);
    std::mt19937 rng(19);
    for (int round = 0; round < 400; round++) {
        Bytes d = packed;
        for (int k = 1 + int(rng() % 4); k > 0; k--) d[pattern0 + rng() % (d.size() - pattern0)] = uint8_t(rng());
        ptcheck::Converted c = ptcheck::convert(d);
        if (c.name) {
            EXPECT_GE(ptenc::parse(c.module).song_length, 1);
        }
    }
}

TEST(PtPackPha, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::pha(pha_module()), "Pha Packer", ptenc::write(pha_module()), "pha");
}

TEST(PtPackPha, XmpPlaysItAsTheModuleItPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptcheck::expect_xmp_plays_as(ptenc::pha(pha_module()), ptenc::write(pha_module()), "pha");
}
