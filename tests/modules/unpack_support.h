// Shared helpers of the unpacking tests: temporary files, load_file with captured stderr,
// and the reference tools (jlha, lhasa, ancient).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/containers/decoders.h"
#include "modules/xpk_encoders.h"
#include "support/proc.h"
#include "vorlo/unpack.h"

namespace unpack_test {

using Bytes = std::vector<uint8_t>;

// A scratch directory under the build tree, one per test process, removed at exit.
struct ScratchDir {
    std::string path;
    ScratchDir() : path(std::string(VORLO_BINARY_DIR) + "/unpack_tmp_" + std::to_string(::getpid())) {
        run_command("rm -rf '" + path + "' && mkdir -p '" + path + "'");
    }
    ~ScratchDir() { run_command("rm -rf '" + path + "'"); }
};
inline std::string scratch_dir() {
    static ScratchDir dir;
    return dir.path;
}
inline std::string scratch(const std::string& name) { return scratch_dir() + "/" + name; }

inline void write_bytes(const std::string& path, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!b.empty()) std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
}
inline Bytes read_bytes(const std::string& path) {
    std::string s = slurp_file(path);
    return Bytes(s.begin(), s.end());
}

// A real module (area1-game.mod of tecnoballz-data), or fallback when it is not installed.
inline Bytes tecnoballz_module(const Bytes& fallback) {
    Bytes b = read_bytes("/usr/share/games/tecnoballz/musics/area1-game.mod");
    return b.empty() ? fallback : b;
}

struct Loaded {
    bool null;
    Bytes data;
    std::string err;        // what load_file printed on stderr, then its reason for a container left packed
    std::string container;  // what it says the data was unpacked from
    std::string member;
};

inline Loaded load_path(const std::string& path) {
    testing::internal::CaptureStderr();
    uint32_t n = 0xDEADBEEF;
    LoadInfo info{"stale", "stale", "stale"};
    uint8_t* b = load_file(path.c_str(), &n, &info);
    std::string err = testing::internal::GetCapturedStderr();
    if (b && info.reason[0]) err += std::string(info.reason) + "\n";
    Loaded r{b == nullptr, {}, err, info.container, info.member};
    if (b) r.data.assign(b, b + n);
    std::free(b);
    return r;
}
inline Loaded load_bytes(const Bytes& file, const std::string& name = "file.bin") {
    std::string path = scratch(name);
    write_bytes(path, file);
    return load_path(path);
}

// What Debian's ancient decompresses the stream to; empty with ok false when it refuses.
struct AncientResult {
    bool ok;
    Bytes data;
    std::string err;
};
inline AncientResult ancient_unpack(const Bytes& stream, const std::string& name) {
    std::string in = scratch(name + ".xpk"), out = scratch(name + ".out");
    write_bytes(in, stream);
    std::remove(out.c_str());
    ProcResult r = run_command("ancient decompress '" + in + "' '" + out + "'");
    AncientResult a{r.status == 0, read_bytes(out), r.out + r.err};
    return a;
}

// Checks that load_file (on the file stored as name + ext) and, when asked, ancient both
// unpack file to raw, and that load_file names container as its source.
inline void expect_unpacks_to(const Bytes& file, const Bytes& raw, const std::string& name,
                              const std::string& ext, const char* container, bool with_ancient = true) {
    Loaded l = load_bytes(file, name + ext);
    ASSERT_FALSE(l.null) << name;
    EXPECT_EQ(l.err, "") << name;
    EXPECT_TRUE(l.data == raw) << name << ": ours gave " << l.data.size() << " bytes";
    EXPECT_EQ(l.container, container) << name;
    if (with_ancient) {
        AncientResult a = ancient_unpack(file, name + ".anc");
        EXPECT_TRUE(a.ok) << name << ": " << a.err;
        EXPECT_TRUE(a.data == raw) << name << ": ancient gave " << a.data.size() << " bytes";
    }
}

// Inputs of the round trips through a packer: text, noise, zeros, samples, a real module
// and a single byte.
struct RoundTripInput {
    const char* name;
    Bytes raw;
};
inline std::vector<RoundTripInput> round_trip_inputs() {
    return {
        {"text", xpkenc::text_bytes(1, 70000)},    {"random", xpkenc::random_bytes(2, 40000)},
        {"zeros", Bytes(50000, 0)},                {"samples", xpkenc::sample_bytes(3, 100000)},
        {"module", tecnoballz_module(xpkenc::text_bytes(9, 60000))}, {"one_byte", Bytes{0x5A}},
    };
}

inline bool have_tool(const std::string& name) {
    return run_command("command -v " + name).status == 0;
}

}  // namespace unpack_test
