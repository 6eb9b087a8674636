// XPK streams: every sub-format against test packers and Debian's ancient, the chunk walk,
// and the decoders' edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/unpack_support.h"
#include "modules/xpk_encoders.h"

using namespace unpack_test;
using xpkenc::Encoder;
using xpkenc::StreamOptions;

namespace {

// Streams are built with the test encoders, unpacked, and compared with the bytes that went in or,
// where the stream is refused, with the untouched stream and an exact message. The table of
// formats pairs a four-character id with the encoder that fills its chunks, and the tests either
// loop over it or pick an entry by index. Good streams go through our loader and, by default,
// through ancient as a second opinion; damaged ones go through our loader alone. The last tests
// skip the container and call the decoders and the bit reader directly on hand-written bytes.
struct Format {
    const char* id;
    Encoder enc;
};

// The order is part of the contract: later tests take formats()[2] as SQSH, [4] as RLEN and [5] as
// NONE, so a new entry belongs at the end.
const std::vector<Format>& formats() {
    // Built once on first use, so the returned reference stays valid for the whole run. The
    // lambdas give every encoder the same two-argument shape, since some of them, such as
    // sqsh_encode, also take a pointer for statistics.
    static const std::vector<Format> f = {
        {"NUKE", [](const uint8_t* d, uint32_t n) { return xpkenc::nuke_encode(d, n); }},
        {"DUKE", [](const uint8_t* d, uint32_t n) { return xpkenc::duke_encode(d, n); }},
        {"SQSH", [](const uint8_t* d, uint32_t n) { return xpkenc::sqsh_encode(d, n); }},
        {"FAST", [](const uint8_t* d, uint32_t n) { return xpkenc::fast_encode(d, n); }},
        {"RLEN", [](const uint8_t* d, uint32_t n) { return xpkenc::rlen_encode(d, n); }},
        {"NONE", [](const uint8_t* d, uint32_t n) { return Bytes(d, d + n); }},
    };
    return f;
}


// Checks that our loader and ancient both give raw back from stream.
void expect_unpacks_to(const Bytes& stream, const Bytes& raw, const std::string& name,
                       bool with_ancient = true) {
    // The qualifier is required: a plain call would find this wrapper first, and it takes at most
    // four arguments.
    unpack_test::expect_unpacks_to(stream, raw, name, ".xpk", "xpk", with_ancient);
}

// Overwrites the stream length field with the stream's actual size.
void fix_stream_length(Bytes& s) {
    // The field leaves out the first 8 bytes, which are the id and the field itself. It is stored
    // with the high byte first: a stream of 1052 bytes gets 1044, written as 00 00 04 14.
    uint32_t n = uint32_t(s.size() - 8);
    for (int i = 0; i < 4; i++) s[4 + size_t(i)] = uint8_t(n >> (24 - 8 * i));
}

}  // namespace

TEST(Xpk, every_sub_format_round_trips_through_our_decoder_and_ancient) {
    // Fatal on purpose, so that a machine without the tool fails here at once.
    ASSERT_TRUE(have_tool("ancient"));
    const std::vector<RoundTripInput> inputs = round_trip_inputs();
    // Each encoder gets every input, cut into chunks of at most 32768 bytes. The name joins format
    // and input, so a failure tells which pair broke.
    for (const Format& f : formats())
        for (const RoundTripInput& d : inputs)
            expect_unpacks_to(xpkenc::xpk_pack(f.id, d.raw, 32768, f.enc), d.raw,
                              std::string(f.id) + "_" + d.name);
}

TEST(Xpk, nuke_and_duke_streams_use_all_sixteen_codes_and_the_long_length_form) {
    // Matches at both ends of every distance class of every code, long lengths with
    // and without extension nibbles, literal runs of 1 to 12 bytes.
    std::vector<std::pair<uint32_t, uint32_t>> m;
    // Each pair of distances is the first and last of one class. Length 2 has four classes here,
    // length 3 has six, and lengths from 4 up share six more, which together make the sixteen
    // codes.
    for (uint32_t d : {1u, 15u, 16u, 79u, 80u, 335u, 336u, 847u}) m.push_back({2, d});
    for (uint32_t d : {1u, 15u, 16u, 143u, 144u, 655u, 656u, 2703u, 2704u, 10895u, 10896u, 27279u})
        m.push_back({3, d});
    // Lengths from 4 up share their distance codes, so each of the 12 distances is tried with all
    // 8 lengths, giving 96 matches.
    for (uint32_t d : {1u, 31u, 32u, 159u, 160u, 671u, 672u, 2719u, 2720u, 10911u, 10912u, 27295u})
        for (uint32_t len : {4u, 5u, 6u, 7u, 21u, 22u, 37u, 300u}) m.push_back({len, d});
    xpkenc::Planted pl = xpkenc::planted(7, m, 12);
    // Everything goes into a single chunk with a short header, whose unpacked length is a 16-bit
    // field.
    ASSERT_LT(pl.data.size(), 65536u);

    xpkenc::NukeStats st;
    Bytes chunk = xpkenc::nuke_tokens(pl.tokens, &st);
    // A round trip proves nothing about a code that the encoder did not emit, so the counters are
    // checked before the stream is decoded.
    for (int c = 0; c < 16; c++) EXPECT_GT(st.code[c], 0) << "code " << c;
    EXPECT_GT(st.long_short, 0);
    EXPECT_GT(st.long_ext, 0);
    EXPECT_GT(st.lit_one, 0);
    EXPECT_GT(st.lit_run_ext, 0);
    uint32_t n = uint32_t(pl.data.size());
    // A chunk is given as type, payload and unpacked length. Type 1 is packed, type 0 is stored,
    // and type 15 ends the stream, here with no payload and no length.
    expect_unpacks_to(xpkenc::xpk_container("NUKE", pl.data, {{1, chunk, n}, {15, {}, 0}}, {}),
                      pl.data, "nuke_codes");

    // DUKE: the same chunk read as differences gives their running sum.
    Bytes summed(n);
    uint8_t acc = 0;
    // The sum wraps at 256, as the decoder's bytes do: differences 200 and 100 give 200 and then
    // 44.
    for (uint32_t i = 0; i < n; i++) summed[i] = acc = uint8_t(acc + pl.data[i]);
    expect_unpacks_to(xpkenc::xpk_container("DUKE", summed, {{1, chunk, n}, {15, {}, 0}}, {}),
                      summed, "duke_codes");
}

TEST(Xpk, sqsh_streams_use_every_width_both_mode_regimes_and_every_match_class) {
    // Chunk 1: random bytes with planted matches of every length and distance class;
    // chunk 2: sample-like data whose deltas need every width.
    std::vector<std::pair<uint32_t, uint32_t>> m;
    // The distances are the two ends of three classes: 1 to 256, 257 to 4352 and 4353 to 20736,
    // which span 256, 4096 and 16384 values.
    for (uint32_t d : {1u, 256u, 257u, 4352u, 4353u, 20736u})
        for (uint32_t len : {3u, 4u, 5u, 6u, 7u, 8u, 15u, 16u, 47u}) m.push_back({len, d});
    xpkenc::Planted pl = xpkenc::planted(11, m, 40);
    Bytes samples = xpkenc::sample_bytes(5, 60000);
    // Both encode calls get the same counters, because neither chunk is meant to reach every path
    // alone: the first supplies the match classes, the second the wide deltas.
    xpkenc::SqshStats st;
    Bytes c1 = xpkenc::sqsh_encode(pl.data.data(), uint32_t(pl.data.size()), &st);
    Bytes c2 = xpkenc::sqsh_encode(samples.data(), uint32_t(samples.size()), &st);
    for (int w = 2; w <= 8; w++) EXPECT_GT(st.width[w], 0) << "width " << w;
    for (int n = 2; n <= 7; n++) EXPECT_GT(st.ncode[n], 0) << "step code " << n;
    for (int i = 0; i < 5; i++) EXPECT_GT(st.len_class[i], 0) << "length class " << i;
    for (int j = 0; j < 3; j++) EXPECT_GT(st.dist_class[j], 0) << "distance class " << j;
    EXPECT_GT(st.low_mode_deltas, 0);
    EXPECT_GT(st.low_mode_matches, 0);
    EXPECT_GT(st.high_mode_matches, 0);
    EXPECT_GT(st.count2, 0);
    // The expected output is the two inputs joined in chunk order, so the chunks' unpacked lengths
    // must add up to its size.
    Bytes raw = pl.data;
    raw.insert(raw.end(), samples.begin(), samples.end());
    std::vector<xpkenc::Chunk> chunks = {{1, c1, uint32_t(pl.data.size())},
                                         {1, c2, uint32_t(samples.size())},
                                         {15, {}, 0}};
    expect_unpacks_to(xpkenc::xpk_container("SQSH", raw, chunks, {}), raw, "sqsh_paths");
}

TEST(Xpk, fast_streams_use_every_match_length) {
    std::vector<std::pair<uint32_t, uint32_t>> m;
    // The sixteen lengths fill a 4-bit field, and 4095 is the largest distance that 12 bits can
    // hold.
    for (uint32_t len = 3; len <= 18; len++)
        for (uint32_t d : {1u, 7u, 300u, 4095u}) m.push_back({len, d});
    xpkenc::Planted pl = xpkenc::planted(13, m, 20);
    xpkenc::FastStats st;
    Bytes c = xpkenc::fast_encode(pl.data.data(), uint32_t(pl.data.size()), &st);
    for (int len = 3; len <= 18; len++) EXPECT_GT(st.len[len], 0) << "length " << len;
    expect_unpacks_to(
        xpkenc::xpk_container("FAST", pl.data, {{1, c, uint32_t(pl.data.size())}, {15, {}, 0}}, {}),
        pl.data, "fast_lengths");
}

TEST(Xpk, rlen_streams_mix_runs_and_copies_of_every_size) {
    Bytes raw;
    xpkenc::Bytes noise = xpkenc::random_bytes(17, 4000);
    size_t k = 0;
    // A run repeats its own length as the byte value, and the copy after it is one byte longer.
    // The sizes lie around 127 and 128, the longest copy and the longest run that one control byte
    // can express; 300 has to be split.
    for (uint32_t len : {1u, 2u, 3u, 4u, 127u, 128u, 129u, 300u}) {
        raw.insert(raw.end(), len, uint8_t(len));                     // a run
        for (uint32_t i = 0; i < len + 1; i++) raw.push_back(noise[k++]);  // a copy
    }
    Bytes c = xpkenc::rlen_encode(raw.data(), uint32_t(raw.size()));
    bool saw_128 = false, saw_127 = false;
    for (size_t i = 0; i < c.size();) {
        saw_128 |= c[i] == 0x80;
        saw_127 |= c[i] == 127;
        // Steps from one control byte to the next, so that data bytes equal to 0x80 or 127 are not
        // counted. A value below 128 is followed by that many copied bytes, a higher one by the
        // single byte to repeat.
        i += c[i] < 128 ? 1 + c[i] : 2;
    }
    EXPECT_TRUE(saw_128 && saw_127);
    expect_unpacks_to(
        xpkenc::xpk_container("RLEN", raw, {{1, c, uint32_t(raw.size())}, {15, {}, 0}}, {}), raw,
        "rlen_runs");
}

TEST(Xpk, chunk_walk_handles_long_headers_extra_header_stored_and_many_chunks) {
    Bytes raw = xpkenc::text_bytes(21, 50000);
    StreamOptions opt;
    opt.long_headers = true;
    opt.extra_header = {1, 2, 3, 4, 5};
    // These are chunk indexes. With 8000-byte chunks the 50000 bytes make seven, so stored chunks
    // sit between packed ones and the walk has to switch both ways.
    opt.stored = {1, 3};
    for (const Format& f : formats())
        expect_unpacks_to(xpkenc::xpk_pack(f.id, raw, 8000, f.enc, opt), raw,
                          std::string("walk_") + f.id);
    StreamOptions plain_stored;
    // One chunk of up to 60000 bytes holds the whole input, so storing chunk 0 leaves nothing for
    // the SQSH decoder to do.
    plain_stored.stored = {0};
    expect_unpacks_to(xpkenc::xpk_pack("SQSH", raw, 60000, formats()[2].enc, plain_stored), raw,
                      "walk_stored_only");
}

TEST(Xpk, chunk_walk_outcomes) {
    const Bytes raw = xpkenc::text_bytes(23, 3000);
    // Encodes the half-open range from a to b by itself, so the resulting chunk cannot refer back
    // to bytes of an earlier one.
    auto nuke = [&](size_t a, size_t b) {
        return xpkenc::nuke_encode(raw.data() + a, uint32_t(b - a));
    };
    auto part = [&](size_t a, size_t b) { return Bytes(raw.begin() + long(a), raw.begin() + long(b)); };
    using xpkenc::Chunk;
    struct Case {
        const char* name;
        const char* id;
        std::vector<Chunk> chunks;
        Bytes expect;       // empty: the raw stream comes back
        std::string err;
    };
    // The end chunk in the matching case declares 500 bytes, which must come out as zeros after
    // the 1000 decoded ones.
    Bytes with_gap = part(0, 1000);
    with_gap.insert(with_gap.end(), 500, 0);
    const std::vector<Case> cases = {
        {"no end chunk but output full", "NUKE", {{1, nuke(0, 1000), 1000}, {1, nuke(1000, 3000), 2000}}, raw, ""},
        {"stored chunks with an unknown id", "ABCD", {{0, part(0, 3000), 3000}, {15, {}, 0}}, raw, ""},
        {"packed chunk with an unknown id", "ABCD", {{0, part(0, 1000), 1000}, {1, part(1000, 3000), 2000}},
         {}, "xpk: unsupported sub-format 'ABCD'\n"},
        {"output left short", "NUKE", {{1, nuke(0, 1000), 1000}, {15, {}, 0}}, {},
         "xpk: short output (1000 of 3000 bytes)\n"},
        {"stored chunk of the wrong size", "NUKE", {{0, part(0, 1000), 999}, {1, nuke(999, 3000), 2001}}, {}, "xpk: damaged chunk\n"},
        {"NONE chunk of the wrong size", "NONE", {{1, part(0, 3000), 2999}, {1, part(0, 1), 1}}, {}, "xpk: damaged chunk\n"},
        {"unknown chunk type", "NUKE", {{7, part(0, 3000), 3000}}, {}, "xpk: damaged chunk\n"},
        {"chunk longer than the output", "NUKE", {{0, part(0, 3000), 3001}}, {}, "xpk: damaged chunk\n"},
        {"end chunk with a length skips zeros", "NUKE", {{1, nuke(0, 1000), 1000}, {15, {}, 500}}, with_gap, ""},
        {"decoder failure", "FAST", {{1, Bytes{0x00, 0x10, 0x80, 0x00}, 3000}}, {}, "xpk: damaged chunk\n"},
    };
    for (const Case& c : cases) {
        // The container header takes its unpacked size from this buffer. Cases that must fail
        // declare the full 3000 bytes, which is why the short one reports 1000 of 3000; the gap
        // case declares 1500.
        Bytes out = c.expect.empty() ? raw : c.expect;
        Bytes s = xpkenc::xpk_container(c.id, out, c.chunks, {});
        Loaded l = load_bytes(s, "walk.xpk");
        // A damaged stream still has to load, as its own raw bytes, so a null result is wrong in
        // every case.
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, c.err) << c.name;
        if (c.expect.empty()) {
            EXPECT_TRUE(l.data == s) << c.name << ": raw stream expected";
        } else {
            EXPECT_TRUE(l.data == c.expect) << c.name;
        }
    }
}

TEST(Xpk, chunk_header_past_the_stream_end_ends_the_walk) {
    Bytes raw = xpkenc::text_bytes(25, 2000);
    // The header promises 2000 bytes, but the one chunk gives 1000 and no end chunk follows.
    Bytes s = xpkenc::xpk_container("NUKE", raw, {{1, xpkenc::nuke_encode(raw.data(), 1000), 1000}}, {});
    s.insert(s.end(), {1, 0, 0, 0});  // half a chunk header before the stream end
    // Without this the four added bytes would lie beyond the declared stream end, and the walk
    // would not meet a partial header inside the stream.
    fix_stream_length(s);
    Loaded l = load_bytes(s, "half.xpk");
    EXPECT_EQ(l.err, "xpk: short output (1000 of 2000 bytes)\n");
    EXPECT_TRUE(l.data == s);
}

TEST(Xpk, header_checks_return_the_raw_file) {
    Bytes raw = xpkenc::text_bytes(27, 1000);
    // The stream is 1052 bytes long: a 36-byte header, an 8-byte chunk header, 1000 bytes of data
    // and an 8-byte end chunk.
    Bytes good = xpkenc::xpk_pack("NONE", raw, 1000, formats()[5].enc);
    struct Case {
        const char* name;
        // Changes a fresh copy of the good stream. Bytes 4 to 7 hold the stream length, 12 to 15
        // the unpacked length, and byte 32 the flags.
        std::function<void(Bytes&)> edit;
        std::string err;
    };
    // An empty message means the file is passed through silently. Dropping the last byte leaves
    // 1051 bytes where 1044 + 8 are needed. The size bytes 1, 0, 0, 1 make 16777217, one above the
    // limit, and 43 bytes is one short of the stream header plus a chunk header.
    const std::vector<Case> cases = {
        {"stream length 0", [](Bytes& s) { s[4] = s[5] = s[6] = s[7] = 0; }, ""},
        {"unpacked length 0", [](Bytes& s) { s[12] = s[13] = s[14] = s[15] = 0; }, ""},
        {"password flag", [](Bytes& s) { s[32] |= 2; }, "xpk: password-protected stream, cannot unpack\n"},
        {"stream longer than the file", [](Bytes& s) { s.pop_back(); },
         "xpk: truncated stream (packed=1044 len=1051)\n"},
        {"unpacked size above 16 MiB", [](Bytes& s) { s[12] = 1, s[13] = 0, s[14] = 0, s[15] = 1; },
         "xpk: unpacked size 16777217 too large\n"},
        {"43 bytes", [](Bytes& s) { s.resize(43); }, ""},
    };
    for (const Case& c : cases) {
        Bytes s = good;
        c.edit(s);
        Loaded l = load_bytes(s, "hdr.xpk");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, c.err) << c.name;
        EXPECT_TRUE(l.data == s) << c.name;
    }
}

TEST(Xpk, unpacked_size_of_exactly_16_mib_is_accepted) {
    // The largest size allowed, the counterpart of the case one byte above it. At 65280 bytes a
    // chunk it takes 257 full chunks and a last one of 256 bytes, so the walk is also a long one.
    Bytes raw(unpack_max_size, 0);
    Bytes s = xpkenc::xpk_pack("RLEN", raw, 65280, formats()[4].enc);
    Loaded l = load_bytes(s, "big.xpk");
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.data.size(), size_t(unpack_max_size));
    EXPECT_TRUE(l.data == raw);
}

TEST(Xpk, decoder_edge_cases) {
    // NUKE: a literal 'a' then a match of 10 at distance 1, with the control bit after it.
    Bytes lit_then_match = xpkenc::nuke_tokens({{1, 0, 'a'}, {10, 1, 0}});
    Bytes five_literals = xpkenc::nuke_tokens({{1, 0, 'a'}, {1, 0, 'b'}, {1, 0, 'c'}, {1, 0, 'd'}, {1, 0, 'e'}});
    struct Case {
        const char* name;
        // The decoders' common signature: input and its size, output and the exact number of bytes
        // to produce. The result is 0 on success and 1 on failure.
        int (*fn)(const uint8_t*, uint32_t, uint8_t*, uint32_t);
        Bytes in;
        uint32_t u;
        int rc;
        Bytes out;
    };
    // NUKE and DUKE share one decoder, and its fifth argument turns on the running sum. The
    // lambdas capture nothing, so they convert to the plain function pointer in the table.
    auto nuke = [](const uint8_t* s, uint32_t c, uint8_t* o, uint32_t u) { return xpk_nuke(s, c, o, u, 0); };
    auto duke = [](const uint8_t* s, uint32_t c, uint8_t* o, uint32_t u) { return xpk_nuke(s, c, o, u, 1); };
    // In the FAST success case literals are read from the front and 16-bit words from the back.
    // The control word 0x2000 starts with bits 0, 0, 1: two literals, then a match. The word
    // 0x0020 gives distance 2 in its upper 12 bits and length 18 for a low nibble of 0, so 20
    // bytes come out. In RLEN, 0xFE repeats the next byte 256 - 254 = 2 times.
    const std::vector<Case> cases = {
        {"NUKE match cut at the output end", nuke, lit_then_match, 5, 0, Bytes(5, 'a')},
        {"NUKE match of the full length", nuke, lit_then_match, 11, 0, Bytes(11, 'a')},
        {"NUKE literal run past the output end", nuke, five_literals, 3, 1, {}},
        {"NUKE first control bit 1", nuke, Bytes{0x80, 0, 0, 0, 0, 0, 0, 0}, 4, 1, {}},
        {"NUKE chunk too short", nuke, lit_then_match, 12, 1, {}},
        {"DUKE sums the bytes", duke, xpkenc::nuke_tokens({{1, 0, 1}, {1, 0, 1}, {1, 0, 1}}), 3, 0, {1, 2, 3}},
        {"SQSH one byte", xpk_sqsh, {0, 1, 'x'}, 1, 0, {'x'}},
        {"SQSH length field differs", xpk_sqsh, {0, 2, 'x'}, 1, 1, {}},
        {"SQSH shorter than 3 bytes", xpk_sqsh, {0, 1}, 1, 1, {}},
        {"SQSH first match at distance 1", xpk_sqsh, {0, 3, 'x', 0x80, 0x00}, 3, 0, {'x', 'x', 'x'}},
        {"SQSH first match at distance 2", xpk_sqsh, {0, 3, 'x', 0x80, 0x08}, 3, 1, {}},
        {"SQSH bits run out", xpk_sqsh, {0, 9, 'x', 0x00}, 9, 1, {}},
        {"FAST first control bit 1", xpk_fast, {0x00, 0x10, 0x80, 0x00}, 4, 1, {}},
        {"FAST literals then a match", xpk_fast, {'a', 'b', 0x00, 0x20, 0x20, 0x00}, 20, 0,
         {'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b', 'a', 'b'}},
        {"RLEN copy and run", xpk_rlen, {0x03, 'A', 'B', 'C', 0xFE, 'D'}, 5, 0, {'A', 'B', 'C', 'D', 'D'}},
        {"RLEN run byte 0x80 repeats 128 times", xpk_rlen, {0x80, 'z'}, 128, 0, Bytes(128, 'z')},
        {"RLEN run overshoots", xpk_rlen, {0xFE, 'D'}, 1, 1, {}},
        {"RLEN copy overshoots", xpk_rlen, {0x03, 'A', 'B', 'C'}, 2, 1, {}},
        {"RLEN copy past the input", xpk_rlen, {0x03, 'A', 'B'}, 3, 1, {}},
        {"RLEN run without its byte", xpk_rlen, {0xFE}, 2, 1, {}},
        {"RLEN zero byte", xpk_rlen, {0x00, 'A'}, 1, 1, {}},
        {"RLEN input ends early", xpk_rlen, {0x01, 'A'}, 2, 1, {}},
    };
    for (const Case& c : cases) {
        Bytes in = c.in;  // exact-size heap copies, so the sanitizers see any stray access
        Bytes out(c.u);
        int rc = c.fn(in.data(), uint32_t(in.size()), out.data(), c.u);
        EXPECT_EQ(rc, c.rc) << c.name;
        // After a failure only the return code counts, since the decoder may already have written
        // part of the output.
        if (c.rc == 0) {
            EXPECT_TRUE(out == c.out) << c.name;
        }
    }
}

TEST(Xpk, src_word_reads_forward_backward_and_past_the_limit) {
    const uint8_t d[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
    XpkCursor f = xpk_forward(d, 5);
    // The arguments after the cursor choose backward reading, least significant bit first, and the
    // number of bytes per refill word.
    XpkBits fb = xpk_bits(&f, false, false, 2);
    EXPECT_EQ(xpk_src_word(&fb, 4), 0x12345678u);
    EXPECT_FALSE(f.exhausted);
    // One byte is left for a two-byte word. It keeps its place at the top, the missing one reads
    // as zero, and the cursor records that it ran out.
    EXPECT_EQ(xpk_src_word(&fb, 2), 0x9A00u);
    EXPECT_TRUE(f.exhausted);
    XpkCursor b = xpk_backward(d, 5);
    XpkBits bb = xpk_bits(&b, true, false, 2);
    // Reading backward takes words from the end, but the bytes inside a word keep their order in
    // memory.
    EXPECT_EQ(xpk_src_word(&bb, 2), 0x789Au);
    // Only 12 34 56 remain, and the missing byte is the one before them, so here the zero fills
    // the top of the word.
    EXPECT_EQ(xpk_src_word(&bb, 4), 0x00123456u);
    EXPECT_TRUE(b.exhausted);
    // Bit order: most significant first spans words; least significant first from bit 0.
    XpkCursor m = xpk_forward(d, 5);
    XpkBits mb = xpk_bits(&m, false, false, 1);
    EXPECT_EQ(xpk_get_bits(&mb, 4), 0x1u);
    // Takes the low half of 0x12 and the high half of the next byte, 0x34, which crosses a
    // one-byte refill.
    EXPECT_EQ(xpk_get_bits(&mb, 8), 0x23u);
    XpkCursor l = xpk_forward(d, 5);
    XpkBits lb = xpk_bits(&l, false, true, 4);
    // The first word is 0x12345678. Taking bits from its low end gives 8, then 67, then the
    // remaining 12345, so all 32 bits are used without a second refill.
    EXPECT_EQ(xpk_get_bits(&lb, 4), 0x8u);
    EXPECT_EQ(xpk_get_bits(&lb, 8), 0x67u);
    EXPECT_EQ(xpk_get_bits(&lb, 20), 0x12345u);
}
