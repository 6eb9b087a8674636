// Tracker Packer 2 and 3 files converted to ProTracker: our test packer's output back to
// the module it packed, the refusal of what the forms cannot hold, of truncations and of
// damage, and the converted file played by the program and by xmp.
#include "modules/ptpack_checks.h"
#include "modules/ptpack_trackerpacker_encoder.h"

using ptenc::Bytes;

namespace {

const char* const kNames[] = {"", "Tracker Packer 1", "Tracker Packer 2", "Tracker Packer 3"};

const ptenc::Mod& module() {
    static const ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return m;
}

Bytes packed(int version) { return ptenc::trackerpacker(module(), version); }

// Offsets of the parts of a packed file.
struct Parts {
    size_t zero, positions, table, tracks;
};

Parts parts(const Bytes& p) {
    Parts k;
    k.zero = 30 + ptenc::be16(p, 28);
    k.positions = k.zero + 2;
    k.table = k.positions + 2 * size_t(p[k.zero + 1]);
    k.tracks = k.table + 8 * 3 + 2;  // the fixture's three patterns
    return k;
}

}  // namespace

TEST(PtPackTrackerPacker, VersionsTwoAndThreeRoundTripToTheModuleTheyPacked) {
    for (int v = 2; v <= 3; v++) {
        SCOPED_TRACE(v);
        ptcheck::expect_converts_to(packed(v), kNames[v], ptenc::canonical_module());
        // runs of empty rows, tracks stored once
        EXPECT_LT(packed(v).size() + 500, ptenc::trackerpacker1(module()).size());
    }
}

TEST(PtPackTrackerPacker, HeadersAndTracksTheyCannotHoldAreRefused) {
    for (int v = 2; v <= 3; v++) {
        SCOPED_TRACE(v);
        // version 3's two zero bytes at the end are padding: the file is whole without them
        Bytes p = packed(v);
        if (v == 3) p.resize(p.size() - 2);
        const Parts k = parts(p);
        ASSERT_EQ(p[k.tracks], v == 2 ? 2 : 1);  // C-1 of sample 1
        ptcheck::expect_refused(p, {
            {"another tag", 7, uint8_t(v == 2 ? '3' : '2')},
            {"a header size not a multiple of 8", 29, uint8_t(p[29] + 1)},
            {"more than 31 headers", 28, 0x01},
            {"volume above 64", 31, 65},
            {"the zero byte", k.zero, 1},
            {"song length 0", k.zero + 1, 0},
            {"a position not a multiple of 8", k.positions + 1, 0x01},
            {"a position beyond 100 patterns", k.positions + 1, 0xF8},
            {"a track beyond the file", k.table, 0xF0},
            {"a note beyond B-3", k.tracks, uint8_t(v == 2 ? 74 : 37)},
        });
        // pattern 2's first channel ends in a run of 43 empty rows: one more runs past row 63
        Bytes d = p;
        size_t track = k.tracks + ptenc::be16(p, k.table + 16), at = track;
        for (int rows = 0; rows < 21; rows++) at += (d[at] & 0x80) ? 2 : ((d[at + 1] & 0xF) ? 3 : 2);
        ASSERT_EQ(d[at], 0x100 - 43);
        d[at]--;
        EXPECT_EQ(ptcheck::convert(d).name, nullptr);
    }
}

TEST(PtPackTrackerPacker, DamageGivesAValidModuleOrNothing) {
    for (int v = 2; v <= 3; v++) ptcheck::expect_damage_safe(packed(v), 1500, 18);
}

TEST(PtPackTrackerPacker, VersionsTwoAndThreePlayAsTheModuleTheyPacked) {
    for (int v = 2; v <= 3; v++)
        ptcheck::expect_plays_as(packed(v), kNames[v], ptenc::canonical_module(), "tp" + std::to_string(v));
}

// xmp reads both versions as we do but for the cells whose first byte has bit 6 set:
// version 2's notes G-3 .. B-3 and the samples above 16 of both. The module here keeps
// below them.
TEST(PtPackTrackerPacker, XmpPlaysThemAsTheModuleTheyPacked) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    ptenc::Mod m = module();
    for (ptenc::Cell& c : m.cells) {
        if (c.sample > 16) c.sample = 1;
        if (c.note > 31) c.note -= 12;
    }
    for (int v = 2; v <= 3; v++)
        ptcheck::expect_xmp_plays_as(ptenc::trackerpacker(m, v), ptenc::write(m), "tp" + std::to_string(v));
}
