// Channel Player files converted to ProTracker: our test packer's output back to the
// module it packed, the refusal of what the form cannot hold, of truncations and of
// damage, and the converted file played by the program.
#include "modules/ptpack_channelplayer_encoder.h"
#include "modules/ptpack_checks.h"

using ptenc::Bytes;

TEST(PtPackChannelPlayer, RoundTripsToTheModuleItPacked) {
    ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    ptcheck::expect_converts_to(ptenc::channelplayer1(m), "Channel Player 1", ptenc::canonical_module());
}

TEST(PtPackChannelPlayer, HeadersAndCellsItCannotHoldAreRefused) {
    const Bytes packed = ptenc::channelplayer1(ptenc::parse(ptenc::canonical_module()));
    const size_t table = ptenc::be16(packed, 0), tracks = table + ptenc::be16(packed, 2);
    ASSERT_EQ(packed[tracks], 2);  // C-1 of sample 1
    struct Case {
        const char* what;
        size_t at;
        uint8_t value;
    } const cases[] = {
        {"a header size between samples", 1, uint8_t(packed[1] + 8)},
        {"more than 31 samples", 0, 0x02},
        {"a table of part of a position", 3, uint8_t(packed[3] + 2)},
        {"no positions", 3, 0},
        {"a finetune not a multiple of 0x48", 10 + 14 + 1, 0x47},
        {"volume above 64", 10 + 7, 65},
        {"a repeat before the sample", 10 + 8 + 3, uint8_t(packed[10 + 3] - 2)},
        {"a repeat at an odd offset", 10 + 8 + 3, uint8_t(packed[10 + 8 + 3] + 1)},
        {"a track beyond the file", table, 0xF0},
        {"a note beyond B-3", tracks, 37 * 2},
        {"a slide step beyond 15", tracks + 192 + 3 * 5 + 2, 0x40},
    };
    ASSERT_EQ(packed[tracks + 192 + 3 * 5 + 1] & 0xF, 0x5);  // row 5 of the second track: 5, 0x20
    for (const Case& k : cases) {
        Bytes d = packed;
        d[k.at] = k.value;
        EXPECT_EQ(ptcheck::convert(d).name, nullptr) << k.what;
    }
    Bytes longer = packed;
    longer.resize(packed.size() + ptpack_max_trailing + 1);
    EXPECT_EQ(ptcheck::convert(longer).name, nullptr);
    ptcheck::expect_truncations_refused(packed);
}

TEST(PtPackChannelPlayer, DamageGivesAValidModuleOrNothing) {
    ptcheck::expect_damage_safe(ptenc::channelplayer1(ptenc::parse(ptenc::canonical_module())), 2000, 18);
}

TEST(PtPackChannelPlayer, PlaysAsTheModuleItPacked) {
    ptcheck::expect_plays_as(ptenc::channelplayer1(ptenc::parse(ptenc::canonical_module())), "Channel Player 1",
                             ptenc::canonical_module(), "chn1");
}
