// Truncated and bit-flipped packed files: each either unpacks to the length its header
// claims or comes back raw, and no decoder strays outside its buffers (run this under the
// sanitizers to see the last part).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "byteorder.h"
#include "modules/unpack_support.h"
#include "modules/xpk_encoders.h"

using namespace unpack_test;

namespace {

// Half the time a truncation, otherwise one to eight bit flips (sometimes both).
Bytes mutate(const Bytes& good, std::mt19937& rng, size_t protect) {
    Bytes b = good;
    unsigned kind = rng() % 4;
    if (kind == 0 || kind == 3) b.resize(rng() % b.size());
    if (kind != 0) {
        int flips = 1 + int(rng() % 8);
        for (int i = 0; i < flips && b.size() > protect; i++) {
            size_t at = protect + rng() % (b.size() - protect);
            b[at] ^= uint8_t(1u << (rng() % 8));
        }
    }
    return b;
}


// What a successful unpack of file must be long; 0 when the file cannot be a container.
uint32_t claimed_length(const Bytes& f) {
    if (f.size() >= 22 && std::memcmp(f.data() + 2, "-lh5-", 5) == 0) return bytes_le32(f.data() + 11);
    if (f.size() >= 44 && std::memcmp(f.data(), "XPKF", 4) == 0) return bytes_be32(f.data() + 12);
    return 0;
}

const int kIterations = 150;

}  // namespace

TEST(Corruption, damaged_files_unpack_to_their_claimed_length_or_come_back_raw) {
    Bytes raw = xpkenc::text_bytes(41, 6000);
    Bytes samples = xpkenc::sample_bytes(42, 6000);
    raw.insert(raw.end(), samples.begin(), samples.end());
    struct Packed {
        const char* name;
        Bytes file;
    };
    std::vector<Packed> files;
    auto add = [&](const char* id, const xpkenc::Encoder& e) {
        files.push_back({id, xpkenc::xpk_pack(id, raw, 4000, e)});
    };
    add("NUKE", [](const uint8_t* d, uint32_t n) { return xpkenc::nuke_encode(d, n); });
    add("DUKE", [](const uint8_t* d, uint32_t n) { return xpkenc::duke_encode(d, n); });
    add("SQSH", [](const uint8_t* d, uint32_t n) { return xpkenc::sqsh_encode(d, n); });
    add("FAST", [](const uint8_t* d, uint32_t n) { return xpkenc::fast_encode(d, n); });
    add("RLEN", [](const uint8_t* d, uint32_t n) { return xpkenc::rlen_encode(d, n); });
    add("NONE", [](const uint8_t* d, uint32_t n) { return Bytes(d, d + n); });
    {
        std::string src = scratch("corrupt.txt"), arc = scratch("corrupt.lzh");
        write_bytes(src, raw);
        std::remove(arc.c_str());
        ASSERT_EQ(run_command("cd '" + scratch_dir() + "' && jlha a0q corrupt.lzh corrupt.txt").status, 0);
        files.push_back({"LHA", read_bytes(arc)});
    }
    std::mt19937 rng(20261218);
    for (const Packed& p : files) {
        ASSERT_TRUE(load_bytes(p.file, "corrupt.in").data == raw) << p.name << " does not unpack";
        int unpacked = 0;
        for (int it = 0; it < kIterations; it++) {
            // Mostly damage the packed data; now and then the header too.
            Bytes bad = mutate(p.file, rng, it % 5 == 0 ? 0 : 40);
            if (bad.empty()) continue;
            Loaded l = load_bytes(bad, "corrupt.in");
            ASSERT_FALSE(l.null) << p.name << " iteration " << it;
            if (l.data == bad) continue;
            unpacked++;
            ASSERT_EQ(l.data.size(), size_t(claimed_length(bad))) << p.name << " iteration " << it;
        }
        // Damaged streams do not all slip through as if nothing had happened.
        EXPECT_LT(unpacked, kIterations) << p.name;
    }
}

TEST(Corruption, decoders_stay_inside_exact_buffers) {
    Bytes raw = xpkenc::text_bytes(43, 3000);
    Bytes samples = xpkenc::sample_bytes(44, 3000);
    raw.insert(raw.end(), samples.begin(), samples.end());
    const uint32_t u = uint32_t(raw.size());
    struct Dec {
        const char* name;
        Bytes chunk;
        int (*fn)(const uint8_t*, uint32_t, uint8_t*, uint32_t);
    };
    const std::vector<Dec> decs = {
        {"NUKE", xpkenc::nuke_encode(raw.data(), u),
         [](const uint8_t* s, uint32_t c, uint8_t* o, uint32_t n) { return xpk_nuke(s, c, o, n, 0); }},
        {"DUKE", xpkenc::duke_encode(raw.data(), u),
         [](const uint8_t* s, uint32_t c, uint8_t* o, uint32_t n) { return xpk_nuke(s, c, o, n, 1); }},
        {"SQSH", xpkenc::sqsh_encode(raw.data(), u), xpk_sqsh},
        {"FAST", xpkenc::fast_encode(raw.data(), u), xpk_fast},
        {"RLEN", xpkenc::rlen_encode(raw.data(), u), xpk_rlen},
    };
    std::mt19937 rng(4242);
    for (const Dec& d : decs) {
        Bytes out(u);
        ASSERT_EQ(d.fn(d.chunk.data(), uint32_t(d.chunk.size()), out.data(), u), 0) << d.name;
        ASSERT_TRUE(out == raw) << d.name;
        for (int it = 0; it < kIterations; it++) {
            Bytes bad = mutate(d.chunk, rng, 0);
            // Fresh exact-size heap blocks: any stray access is outside an allocation.
            std::vector<uint8_t> in(bad.begin(), bad.end());
            uint32_t n = u - uint32_t(rng() % 64);
            std::unique_ptr<uint8_t[]> o(new uint8_t[n]);
            d.fn(in.empty() ? nullptr : in.data(), uint32_t(in.size()), o.get(), n);
        }
    }
    // LHA: the packed bytes of a jlha archive, damaged the same way.
    std::string src = scratch("dec.txt"), arc = scratch("dec.lzh");
    write_bytes(src, raw);
    std::remove(arc.c_str());
    ASSERT_EQ(run_command("cd '" + scratch_dir() + "' && jlha a0q dec.lzh dec.txt").status, 0);
    Bytes a = read_bytes(arc);
    ASSERT_GT(a.size(), size_t(a[0]) + 2);
    Bytes packed(a.begin() + a[0] + 2, a.end());
    for (int it = 0; it < kIterations; it++) {
        Bytes bad = mutate(packed, rng, 0);
        std::vector<uint8_t> in(bad.begin(), bad.end());
        std::unique_ptr<LhaState> st(new LhaState{});
        st->data = in.empty() ? nullptr : in.data();
        st->size = uint32_t(in.size());
        std::unique_ptr<uint8_t[]> o(new uint8_t[u]);
        lha_decode(st.get(), o.get(), u);
    }
}
