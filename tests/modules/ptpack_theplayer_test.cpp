// The Player 4.0A, 4.0B, 4.1A, 5.0A and 6.0A converted to ProTracker: our test packers'
// output back to the module they packed, the refusal of what the forms cannot hold, of
// truncations and of damage, the refusal of 4-bit packed samples, the converted files
// played by the program and by xmp.
#include <algorithm>

#include "modules/ptpack_checks.h"
#include "modules/ptpack_theplayer_encoder.h"

using ptenc::Bytes;

namespace {

const ptenc::Mod& module() {
    static const ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return m;
}

struct Variant {
    const char* name;
    const char* packer;
    Bytes packed;
};

const std::vector<Variant>& variants() {
    const ptenc::Mod& m = module();
    static const std::vector<Variant> v = {
        {"p50", "The Player 5.0A", ptenc::theplayer56(m, {.version = 50})},
        {"p50_tag_all_delta", "The Player 5.0A", ptenc::theplayer56(m, {.version = 50, .tag = true, .all_delta = true})},
        {"p60", "The Player 6.0A", ptenc::theplayer56(m, {.version = 60})},
        {"p60_some_delta_no_references", "The Player 6.0A",
         ptenc::theplayer56(m, {.version = 60, .odd_delta = true, .references = false})},
        {"p60_tag_all_delta_unshared", "The Player 6.0A",
         ptenc::theplayer56(m, {.version = 60, .tag = true, .all_delta = true, .share = false})},
        {"p40a", "The Player 4.0A", ptenc::theplayer4(m, {})},
        {"p40b_no_references", "The Player 4.0B", ptenc::theplayer4(m, {.tag = "P40B", .references = false})},
        {"p41a_unshared", "The Player 4.1A", ptenc::theplayer4(m, {.tag = "P41A", .share = false})},
    };
    return v;
}

}  // namespace

TEST(PtPackThePlayer, EachVersionRoundTripsToTheModuleItPacked) {
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.name);
        ptcheck::expect_converts_to(v.packed, v.packer, ptenc::canonical_module());
    }
}

TEST(PtPackThePlayer, TheFixturesUseTheShortForms) {
    // pattern 0, channel 2, row 1: C#-2 with three empty rows after it; pattern 1, channel 1,
    // rows 10-19: G#-2 of sample 17 with 4 44 played ten rows; references make the file
    // smaller
    auto has = [](const Bytes& d, Bytes what) {
        return std::search(d.begin(), d.end(), what.begin(), what.end()) != d.end();
    };
    const ptenc::Mod& m = module();
    for (int version : {50, 60}) {
        Bytes packed = ptenc::theplayer56(m, {.version = version});
        EXPECT_TRUE(has(packed, {0xE5, 0x00, 0x00, 0x03}) && has(packed, {0xD6, 0x14, 0x44, 0xF7}));
        EXPECT_LT(packed.size() + 100, ptenc::theplayer56(m, {.version = version, .references = false}).size());
    }
    Bytes packed = ptenc::theplayer4(m, {});
    EXPECT_TRUE(has(packed, {0x1A, 0x00, 0x00, 0x03}) && has(packed, {0x29, 0x14, 0x44, 0xF7}));
    EXPECT_LT(packed.size() + 100, ptenc::theplayer4(m, {.references = false}).size());
}

TEST(PtPackThePlayer, HeadersAndTracksTheFormsCannotHoldAreRefused) {
    // 5.0A and 6.0A: 17 sample headers from 4, the track table at 106, the orders at 130,
    // the tracks at 136
    ptcheck::expect_refused(variants()[2].packed, {
        {"no patterns", 2, 0},
        {"no samples", 3, 0},
        {"finetune above 15", 4 + 2, 0x20},
        {"volume above 64", 4 + 3, 65},
        {"a loop beyond the sample", 4 + 4, 0x7F},
        {"a shared sample naming a later one", 4 + 18 + 1, 0xF0},
        {"an order beyond the patterns", 130, 3},
        {"a track beyond the track data", 106, 0x7F},
        {"a note beyond B-3", 136, 0x4A},
        {"samples beyond the file", 0, 0xFF},
    });
    ptcheck::expect_refused(variants()[0].packed, {
        {"an odd order (5.0A doubles them)", 130 + 1, 1},
        {"a sample flagged as differences (5.0A flags them all or none)", 4 + 2, 0x80},
        {"a packed sample (5.0A has none)", 3, 0x51},
    });
    // 4.x: 17 sample headers of 16 bytes from 20, the song's tracks at 292, the end mark at
    // 332, the tracks at 334
    ptcheck::expect_refused(variants()[5].packed, {
        {"another tag", 3, 'C'},
        {"no positions", 5, 0},
        {"fewer patterns than the song has", 4, 2},
        {"a finetune that is not a multiple of 74", 20 + 16 + 13, 0xDF},
        {"the zero byte", 20 + 14, 1},
        {"volume above 64", 20 + 15, 65},
        {"a loop at an odd offset", 20 + 9, 0x21},
        {"no end mark", 332, 0},
        {"tracks inside the song's list", 11, 0},
        {"a track beyond the tracks", 292, 0x7F},
        {"a note beyond B-3", 334, 0x4A},
        {"samples beyond the file", 16, 1},
    });
    ptcheck::expect_refused(variants()[7].packed, {
        {"4.1A's zero byte", 20 + 12, 1},
        {"4.1A's volume above 64", 20 + 13, 65},
        {"4.1A's finetune not a multiple of 74", 20 + 16 + 15, 0xDF},
    });
}

TEST(PtPackThePlayer, DamageGivesAValidModuleOrNothing) {
    unsigned seed = 30;
    for (const Variant& v : variants()) {
        SCOPED_TRACE(v.name);
        ptcheck::expect_damage_safe(v.packed, 1500, seed++);
    }
}

// The 4-bit packed samples (6.0A and 6.1A) are refused with a line that says so.
TEST(PtPackThePlayer, PackedSamplesAreRefusedWithTheReason) {
    const ptenc::Mod& m = module();
    struct Case {
        const char* version;
        Bytes packed;
    } const cases[] = {
        {"6.0A", ptenc::theplayer56(m, {.version = 60, .packed = true})},
        {"6.1A", ptenc::theplayer61_packed(m)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.version);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ptcheck::convert(k.packed).name, nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("ptpack_convert: The Player ") + k.version +
                      " module with 4-bit packed samples, which are not read\n");
        // without the flags the same bytes are a module with shorter samples: refused too
        Bytes d = k.packed;
        d[3] &= 0xBF;
        EXPECT_EQ(ptcheck::convert(d).name, nullptr);
    }
}

// A module whose samples are all empty has no sample bytes at all: every version converts
// it without touching a sample buffer (found by fuzzing: a copy of no bytes into none).
TEST(PtPackThePlayer, ModulesWithoutSampleBytesConvert) {
    ptenc::Mod m = module();
    for (PtSample& s : m.samples) s = PtSample{0, 0, 0, 0, 1};
    for (Bytes& d : m.data) d.clear();
    const Bytes original = ptenc::write(m);
    const struct {
        const char* packer;
        Bytes packed;
    } cases[] = {
        {"The Player 5.0A", ptenc::theplayer56(m, {.version = 50})},
        {"The Player 6.0A", ptenc::theplayer56(m, {.version = 60, .tag = true, .all_delta = true})},
        {"The Player 6.1A", ptenc::theplayer61(m, {})},
        {"The Player 4.1A", ptenc::theplayer4(m, {.tag = "P41A"})},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.packer);
        ptcheck::expect_converts_to(k.packed, k.packer, original);
    }
}

TEST(PtPackThePlayer, PlaysAsTheModuleItPacked) {
    for (size_t i : {size_t(0), size_t(2), size_t(5), size_t(7)}) {
        const Variant& v = variants()[i];
        SCOPED_TRACE(v.name);
        ptcheck::expect_plays_as(v.packed, v.packer, ptenc::canonical_module(), std::string("theplayer_") + v.name);
    }
}

// xmp reads 5.0A and 6.0A itself and plays them as the module. It does not read the
// flags of single samples stored as differences, decodes 6.0A's differences as 5.0A's, and
// reads a sample that shares an earlier one's bytes as a sample of its own.
TEST(PtPackThePlayer, XmpPlaysTheFixturesAsTheOriginal) {
    if (!ptcheck::have_xmp()) GTEST_SKIP() << "xmp or fidelity_check missing";
    struct Case {
        const char* name;
        ptenc::Player56Options options;
    } const cases[] = {
        {"p50", {.version = 50, .share = false}},
        {"p50_all_delta", {.version = 50, .all_delta = true, .share = false}},
        {"p60", {.version = 60, .share = false}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ptcheck::expect_xmp_plays_as(ptenc::theplayer56(module(), k.options), ptenc::canonical_module(),
                                     std::string("theplayer_") + k.name);
    }
}
