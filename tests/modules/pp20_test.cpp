// PowerPacker PP20 files: our test packer's output against Debian's ancient, every code
// path of the stream, and damaged files.
#include <gtest/gtest.h>

#include <cstring>

#include "modules/pp20_encoder.h"
#include "modules/unpack_support.h"

using namespace unpack_test;

namespace {

void expect_pp20_unpacks_to(const Bytes& file, const Bytes& raw, const std::string& name) {
    expect_unpacks_to(file, raw, name, ".pp", "pp20");
}

}  // namespace

TEST(Pp20, packed_files_unpack_like_ancient_unpacks_them) {
    ASSERT_TRUE(have_tool("ancient"));
    const std::vector<RoundTripInput> inputs = round_trip_inputs();
    const auto& tables = pp20enc::pp20_tables();
    for (size_t t = 0; t < tables.size(); t++)
        for (const RoundTripInput& d : inputs)
            expect_pp20_unpacks_to(pp20enc::pp20_pack(d.raw, tables[t]), d.raw,
                              std::string(d.name) + "_t" + std::to_string(t));
}

TEST(Pp20, streams_use_every_length_code_both_offset_forms_and_long_counts) {
    // Matches (in unpacking order) at the edges of every width of the best table, long
    // lengths with several 3-bit counts, literal runs of several 2-bit counts.
    std::vector<std::pair<uint32_t, uint32_t>> m;
    for (uint32_t d : {1u, 512u}) m.push_back({2, d});
    for (uint32_t d : {1u, 1024u}) m.push_back({3, d});
    for (uint32_t d : {1u, 4096u}) m.push_back({4, d});
    for (uint32_t d : {1u, 128u, 129u, 8192u})
        for (uint32_t len : {5u, 11u, 12u, 40u}) m.push_back({len, d});
    xpkenc::Planted pl = xpkenc::planted(5, m, 12);
    Bytes raw(pl.data.rbegin(), pl.data.rend());
    pp20enc::PpStats st;
    Bytes file = pp20enc::pp20_pack(raw, pp20enc::pp20_tables().back(), &st);
    for (int c = 0; c < 4; c++) EXPECT_GT(st.match[c], 0u) << "length code " << c;
    EXPECT_GT(st.near7, 0u);
    EXPECT_GT(st.far, 0u);
    EXPECT_GT(st.long_ext, 0u);
    EXPECT_GT(st.run_ext, 0u);
    EXPECT_GT(st.match_no_run, 0u);
    expect_pp20_unpacks_to(file, raw, "paths");
}

TEST(Pp20, damaged_files_stay_as_read_after_a_message) {
    const Bytes raw = xpkenc::text_bytes(4, 3000);
    const Bytes good = pp20enc::pp20_pack(raw, pp20enc::pp20_tables()[2]);
    auto with_length = [&](uint32_t n) {
        Bytes f = good;
        f[f.size() - 4] = uint8_t(n >> 16), f[f.size() - 3] = uint8_t(n >> 8), f[f.size() - 2] = uint8_t(n);
        return f;
    };
    Bytes cut = good;  // the first half of the packed bits gone: the last bits run out
    cut.erase(cut.begin() + 8, cut.begin() + 8 + long((good.size() - 12) / 2));
    Bytes wide = good;
    wide[7] = 17;
    // A match at once, copying from past the end of the output.
    pp20enc::BitList b;
    b.put(1, 1), b.put(0, 2), b.put(5, 9);
    Bytes early = {'P', 'P', '2', '0', 9, 9, 9, 9, 0, 0, 0, 0, 0, 0, 2, uint8_t(32 - b.bits.size())};
    for (size_t i = 0; i < b.bits.size(); i++) {
        size_t k = 32 - b.bits.size() + i;
        if (b.bits[i]) early[8 + 3 - k / 8] |= uint8_t(1u << (k % 8));
    }
    struct Case {
        const char* name;
        Bytes file;
        std::string err;
    };
    const std::vector<Case> cases = {
        {"packed bits cut", cut, "pp20: decode error\n"},
        {"longer than the bits give", with_length(uint32_t(raw.size()) * 4), "pp20: decode error\n"},
        {"a match from past the end", early, "pp20: decode error\n"},
        {"an offset width of 17 bits", wide, "pp20: bad efficiency table\n"},
        {"unpacked length 0", with_length(0), ""},
    };
    for (const Case& c : cases) {
        Loaded l = load_bytes(c.file, "bad.pp");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, c.err) << c.name;
        EXPECT_TRUE(l.data == c.file) << c.name;
    }
}
