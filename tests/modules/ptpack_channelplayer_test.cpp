// Channel Player files converted to ProTracker: our test packer's output back to the
// module it packed, the refusal of what the form cannot hold, of truncations and of
// damage, and the converted file played by the program.
#include "modules/ptpack_channelplayer_encoder.h"
#include "modules/ptpack_checks.h"

using ptenc::Bytes;

namespace {

const char* const kNames[] = {"", "Channel Player 1", "Channel Player 2", "Channel Player 3"};

Bytes packed(int version) { return ptenc::channelplayer(ptenc::parse(ptenc::canonical_module()), version); }

}  // namespace

TEST(PtPackChannelPlayer, EachVersionRoundTripsToTheModuleItPacked) {
    for (int v = 1; v <= 3; v++) {
        SCOPED_TRACE(v);
        ptcheck::expect_converts_to(packed(v), kNames[v], ptenc::canonical_module());
    }
    // the short cells of versions 2 and 3 are used
    EXPECT_LT(packed(2).size() + 500, packed(1).size());
    EXPECT_LT(packed(3).size() + 500, packed(1).size());
}

TEST(PtPackChannelPlayer, HeadersAndCellsItCannotHoldAreRefused) {
    const Bytes packed = ::packed(1);
    const size_t table = ptenc::be16(packed, 0), tracks = table + ptenc::be16(packed, 2);
    ASSERT_EQ(packed[tracks], 2);  // C-1 of sample 1
    ASSERT_EQ(packed[tracks + 192 + 3 * 5 + 1] & 0xF, 0x5);  // row 5 of the second track: 5, 0x20
    ptcheck::expect_refused(packed, {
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
    });
}

TEST(PtPackChannelPlayer, VersionsTwoAndThreeRefuseTracksOutOfPlaceAndBadShortCells) {
    for (int v = 2; v <= 3; v++) {
        SCOPED_TRACE(v);
        const Bytes p = packed(v);
        const size_t table = ptenc::be16(p, 0);
        // the first position's second track moved one byte on, into its own cells
        Bytes d = p;
        ptenc::set16(d, table + 2, ptenc::be16(p, table + 2) + 1u);
        EXPECT_EQ(ptcheck::convert(d).name, nullptr);
    }
    // version 3's one-byte note has no sample bit
    Bytes p = packed(3);
    const size_t tracks = ptenc::be16(p, 0) + ptenc::be16(p, 2);
    size_t at = tracks;
    while (!(p[at] & 0x80)) at += 3;
    p[at] |= 1;
    EXPECT_EQ(ptcheck::convert(p).name, nullptr);
}

TEST(PtPackChannelPlayer, TruncationAndDamageAreRefusedOrGiveAValidModule) {
    for (int v = 1; v <= 3; v++) {
        SCOPED_TRACE(v);
        if (v > 1) ptcheck::expect_truncations_refused(packed(v));  // version 1's with its refusals
        ptcheck::expect_damage_safe(packed(v), 2000, 18);
    }
}

TEST(PtPackChannelPlayer, EachVersionPlaysAsTheModuleItPacked) {
    for (int v = 1; v <= 3; v++)
        ptcheck::expect_plays_as(packed(v), kNames[v], ptenc::canonical_module(), "chn" + std::to_string(v));
}
