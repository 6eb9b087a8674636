// What every converter of packed ProTracker modules is held to, for the tests of one
// packer family: its packed form converts back to the module it was packed from, every
// truncation is refused, random damage gives a valid module or nothing, the program plays
// the packed file as the module, and xmp plays it as the module too.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>

#include "modules/ptpack_encoders.h"
#include "modules/unpack_support.h"
#include "modules/ptpack/ptpack_kit.h"

namespace ptcheck {

using unpack_test::Bytes;

struct Converted {
    const char* name = nullptr;
    Bytes module;
};

inline Converted convert(const Bytes& in) {
    Converted c;
    uint8_t* out = nullptr;
    uint32_t n = 0;
    c.name = ptpack_convert(in.data(), uint32_t(in.size()), &out, &n);
    if (c.name) c.module.assign(out, out + n);
    std::free(out);
    return c;
}

inline void expect_converts_to(const Bytes& packed, const char* packer, const Bytes& original) {
    Converted c = convert(packed);
    ASSERT_NE(c.name, nullptr);
    EXPECT_STREQ(c.name, packer);
    EXPECT_TRUE(c.module == original) << "converted " << c.module.size() << " bytes, original " << original.size();
}

// One byte of the packed file changed to what the form cannot hold.
struct Change {
    const char* what;
    size_t at;
    uint8_t value;
};

// Each change refused, and the file with more bytes after its samples than padding takes,
// and every truncation of it.
void expect_truncations_refused(const Bytes& packed);
inline void expect_refused(const Bytes& packed, std::initializer_list<Change> changes) {
    for (const Change& k : changes) {
        Bytes d = packed;
        d[k.at] = k.value;
        EXPECT_EQ(convert(d).name, nullptr) << k.what;
    }
    Bytes longer = packed;
    longer.resize(packed.size() + ptpack_max_trailing + 1);
    EXPECT_EQ(convert(longer).name, nullptr) << "bytes after the samples";
    expect_truncations_refused(packed);
}

inline void expect_truncations_refused(const Bytes& packed) {
    for (size_t n = 1; n < packed.size(); n++)
        ASSERT_EQ(convert(Bytes(packed.begin(), packed.begin() + long(n))).name, nullptr)
            << "cut to " << n << " of " << packed.size();
}

// Damage in the first span bytes (the header and patterns, where it changes the structure).
inline void expect_damage_safe(const Bytes& packed, size_t span, unsigned seed) {
    std::mt19937 rng(seed);
    span = std::min(span, packed.size());
    for (int round = 0; round < 400; round++) {
        Bytes d = packed;
        for (int k = 1 + int(rng() % 4); k > 0; k--) d[rng() % span] = uint8_t(rng());
        Converted c = convert(d);
        if (!c.name) continue;
        ASSERT_GE(c.module.size(), 1084u);
        EXPECT_GE(ptenc::parse(c.module).song_length, 1);
    }
}

// The packed file through the program: the packer's format line, the ProTracker plug-in
// whatever the file's name, the original's render to the byte.
inline void expect_plays_as(const Bytes& packed, const char* packer, const Bytes& original, const std::string& tag) {
    using namespace unpack_test;
    std::string orig = scratch(tag + ".mod"), in = scratch(tag + ".packed");
    write_bytes(orig, original);
    write_bytes(in, packed);
    ProcResult r = run_vorlo("auto-wav '" + orig + "' '" + orig + ".wav' 4");
    ASSERT_EQ(r.status, 0) << r.err;
    ProcResult q = run_vorlo("auto-wav '" + in + "' '" + in + ".wav' 4");
    ASSERT_EQ(q.status, 0) << q.err;
    EXPECT_NE(q.err.find(std::string("format: ") + packer + " (converted to ProTracker)\n"), std::string::npos) << q.err;
    EXPECT_NE(q.err.find("players/ProTracker"), std::string::npos) << q.err;
    EXPECT_TRUE(read_bytes(in + ".wav") == read_bytes(orig + ".wav")) << "the packed file renders differently";
}

// fidelity_check's figures for two renders: envelope correlation and level ratio per side.
struct Figures {
    bool read = false;
    double r[2] = {0, 0}, level[2] = {0, 0};
    std::string line;
};

inline Figures compare_renders(const std::string& a, const std::string& b) {
    Figures f;
    ProcResult p = run_command("'" + std::string(VORLO_BINARY_DIR) + "/fidelity_check' --compare '" + a + "' '" + b + "'");
    f.line = p.out + p.err;
    size_t l = f.line.find(" L r="), r = f.line.find(" R r=");
    if (l == std::string::npos || r == std::string::npos) return f;
    f.r[0] = std::atof(f.line.c_str() + l + 5);
    f.r[1] = std::atof(f.line.c_str() + r + 5);
    f.level[0] = std::atof(f.line.c_str() + f.line.find("(x", l) + 2);
    f.level[1] = std::atof(f.line.c_str() + f.line.find("(x", r) + 2);
    f.read = true;
    return f;
}

inline void expect_same_sound(const Figures& f, double min_r, double max_level_off) {
    ASSERT_TRUE(f.read) << f.line;
    for (int s = 0; s < 2; s++) {
        EXPECT_GE(f.r[s], min_r) << f.line;
        EXPECT_NEAR(f.level[s], 1.0, max_level_off) << f.line;
    }
}

inline bool have_xmp() {
    return unpack_test::have_tool("xmp") &&
           run_command("test -x '" + std::string(VORLO_BINARY_DIR) + "/fidelity_check'").status == 0;
}

inline bool xmp_render(const std::string& in, const std::string& wav, int seconds) {
    return run_command("xmp -A -P 100 -f 48000 -t " + std::to_string(seconds) + " -o '" + wav + "' '" + in + "'")
               .status == 0;
}

// xmp reads the packer's form itself: the packed file must sound in xmp as the module.
inline void expect_xmp_plays_as(const Bytes& packed, const Bytes& original, const std::string& tag) {
    using namespace unpack_test;
    std::string orig = scratch(tag + ".xmp.mod"), in = scratch(tag + ".xmp.packed");
    write_bytes(orig, original);
    write_bytes(in, packed);
    ASSERT_TRUE(xmp_render(orig, orig + ".wav", 20));
    ASSERT_TRUE(xmp_render(in, in + ".wav", 20));
    Figures f = compare_renders(in + ".wav", orig + ".wav");
    std::printf("%s against xmp: %s", tag.c_str(), f.line.c_str());
    expect_same_sound(f, 0.99, 0.05);
}

}  // namespace ptcheck
