// Decoding speed of every XPK sub-format, of LHA -lh5- and of PowerPacker PP20 on about
// 1 MiB of output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "../tests/modules/pp20_encoder.h"
#include "../tests/modules/xpk_encoders.h"
#include "modules/containers/decoders.h"

namespace {

using xpkenc::Bytes;

// A file that cannot be opened gives an empty result, not an error, so callers have to look at the
// size.
Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    std::string s = ss.str();
    return Bytes(s.begin(), s.end());
}

// 1 MiB of real module files when they are installed, else text and sample data.
const Bytes& input() {
    // Built on the first call and kept for the rest of the run, so every decoder works on the same
    // bytes and their speeds and ratios can be compared.
    static Bytes data = [] {
        const uint32_t n = 1u << 20;
        Bytes b;
        const char* mods[] = {"tecnoballz.mod", "fridge-in-space_from_reg-zbb.mod", "mon-lapin_reg-zbb.mod",
                              "in-game-music-1_reg.mod", "tecno-winn.mod", "area1-game.mod",
                              "area2-game.mod", "area5-game.mod", "over-theme.mod", "gardien-go.mod",
                              "area4-game.mod", "area3-game.mod", "termigator_reg-zbb.mod"};
        for (const char* m : mods) {
            Bytes f = read_file(std::string("/usr/share/games/tecnoballz/musics/") + m);
            b.insert(b.end(), f.begin(), f.end());
        }
        // Modules that are not installed add nothing above, so a partial set stays in front and
        // generated data is appended behind it.
        if (b.size() < n) {
            Bytes t = xpkenc::text_bytes(1, n / 2), s = xpkenc::sample_bytes(2, n);
            b.insert(b.end(), t.begin(), t.end());
            b.insert(b.end(), s.begin(), s.end());
        }
        // Fixes the length at exactly 1048576 bytes by cutting off whatever the modules or the
        // filler gave beyond that.
        b.resize(n);
        return b;
    }();
    return data;
}

// Packs the input once before the timed loop, so encoding costs nothing in the figure; an
// iteration is one allocation, one full unpack and one free.
void run_xpk(benchmark::State& state, const char* id, const xpkenc::Encoder& enc) {
    const Bytes& raw = input();
    Bytes s = xpkenc::xpk_pack(id, raw, 32768, enc);
    const uint32_t u = uint32_t(raw.size());
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(std::malloc(u));
        // The arguments follow the XPK file header: flags byte at offset 32, first chunk at 36,
        // four-letter packer id at 8.
        if (xpk_unpack_chunks(s.data(), uint32_t(s.size()), s[32], 36, s.size(), s.data() + 8, out, u) != 0) {
            state.SkipWithError("unpack failed");
            break;
        }
        benchmark::DoNotOptimize(out[u - 1]);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * u);
    // Packed size over unpacked size with the headers counted, so smaller means better packed.
    state.counters["ratio"] = double(s.size()) / double(u);
}

void BM_xpk_nuke(benchmark::State& st) {
    run_xpk(st, "NUKE", [](const uint8_t* d, uint32_t n) { return xpkenc::nuke_encode(d, n); });
}
void BM_xpk_duke(benchmark::State& st) {
    run_xpk(st, "DUKE", [](const uint8_t* d, uint32_t n) { return xpkenc::duke_encode(d, n); });
}
void BM_xpk_sqsh(benchmark::State& st) {
    run_xpk(st, "SQSH", [](const uint8_t* d, uint32_t n) { return xpkenc::sqsh_encode(d, n); });
}
void BM_xpk_fast(benchmark::State& st) {
    run_xpk(st, "FAST", [](const uint8_t* d, uint32_t n) { return xpkenc::fast_encode(d, n); });
}
void BM_xpk_rlen(benchmark::State& st) {
    run_xpk(st, "RLEN", [](const uint8_t* d, uint32_t n) { return xpkenc::rlen_encode(d, n); });
}
void BM_xpk_none(benchmark::State& st) {
    // The encoder hands the chunk back unchanged, which makes this the baseline for the container
    // handling alone.
    run_xpk(st, "NONE", [](const uint8_t* d, uint32_t n) { return Bytes(d, d + n); });
}

// The archive comes from the external jlha tool; a failure in any preparation step skips the
// benchmark before timing starts.
void BM_lha_lh5(benchmark::State& state) {
    const Bytes& raw = input();
    std::string dir = std::string(VORLO_BINARY_DIR) + "/unpack_bench_tmp";
    // Emptying the directory first keeps an archive of an earlier run from being decoded in place
    // of a new one.
    if (std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str()) != 0) {
        state.SkipWithError("cannot make a scratch directory");
        return;
    }
    {
        // The enclosing block closes the stream, so all the bytes are on disk before jlha reads
        // them.
        std::ofstream f(dir + "/in.bin", std::ios::binary);
        f.write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    }
    if (std::system(("cd '" + dir + "' && jlha a0q in.lzh in.bin >/dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError("jlha failed");
        return;
    }
    Bytes a = read_file(dir + "/in.lzh");
    // The size test comes first, so a missing or short archive never reaches the compare of the
    // method id at offset 2.
    if (a.size() < 22 || std::memcmp(a.data() + 2, "-lh5-", 5) != 0) {
        state.SkipWithError("no -lh5- archive");
        return;
    }
    const uint32_t u = uint32_t(raw.size());
    // The first byte gives the header length without its own first two bytes: a value of 28 puts
    // the packed data at offset 30.
    const uint8_t* packed = a.data() + a[0] + 2;
    uint32_t c = uint32_t(a.size()) - (a[0] + 2u);
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(std::malloc(u));
        // Each decode needs a fresh zeroed state, so this allocation is timed too, as is the
        // compare with the input below.
        LhaState* s = static_cast<LhaState*>(std::calloc(1, sizeof(LhaState)));
        s->data = packed;
        s->size = c;
        if (lha_decode(s, out, u) != 0 || std::memcmp(out, raw.data(), u) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        std::free(s);
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * u);
    state.counters["ratio"] = double(c) / double(u);
}

// The best efficiency table, as most PowerPacker files use.
void BM_pp20(benchmark::State& state) {
    const Bytes& raw = input();
    Bytes f = pp20enc::pp20_pack(raw, pp20enc::pp20_tables().back());
    const uint32_t u = uint32_t(raw.size());
    // Leaves out 12 bytes around the packed data: the 4-byte magic, the 4-byte efficiency table
    // and the 4-byte trailer.
    const uint32_t c = uint32_t(f.size()) - 12;
    for (auto _ : state) {
        uint8_t* out = static_cast<uint8_t*>(std::malloc(u));
        // The trailer's last byte is the number of bits to skip at the start, since PP20 data is
        // read from its end backwards.
        if (pp20_decode(f.data() + 8, c, f.data() + 4, f.back(), out, u) != 0 ||
            std::memcmp(out, raw.data(), u) != 0) {
            state.SkipWithError("decode failed");
            break;
        }
        std::free(out);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * u);
    state.counters["ratio"] = double(c) / double(u);
}

}  // namespace

BENCHMARK(BM_xpk_nuke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xpk_duke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xpk_sqsh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xpk_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xpk_rlen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_xpk_none)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lha_lh5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_pp20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
