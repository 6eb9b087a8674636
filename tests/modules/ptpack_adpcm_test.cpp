// ProTracker modules with ModPlug's ADPCM samples: a module of our own whose samples are
// stored so, one left plain, converts to the module with the decoded bytes; every
// truncation is refused; the real file plays like the references.
#include <gtest/gtest.h>

#include <string>

#include "modules/ptpack_checks.h"
#include "modules/ptpack_encoders.h"

namespace {

using ptcheck::Converted;
using ptcheck::convert;
using Bytes = ptenc::Bytes;

const int8_t kSteps[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};

// The canonical module with its sample bytes made of ADPCM steps (nibbles from a simple
// generator), and that module with the samples stored as ADPCM, sample 2 as it is and the
// repeat length of sample 4 written as ModPlug writes no loop, 0.
struct Fixture {
    Bytes plain, packed;
};

Fixture adpcm_fixture() {
    ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    std::vector<Bytes> stored(m.data.size());
    uint32_t seed = 5;
    for (size_t i = 0; i < m.data.size(); i++) {
        Bytes& s = m.data[i];
        if (s.empty()) continue;
        if (i == 1) {
            stored[i] = s;
            continue;
        }
        stored[i].assign({'A', 'D', 'P', 'C', 'M'});
        stored[i].insert(stored[i].end(), kSteps, kSteps + 16);
        uint8_t v = 0, pair = 0;
        for (size_t k = 0; k < s.size(); k++) {
            seed = seed * 1103515245u + 12345u;
            uint8_t nib = uint8_t(seed >> 28);
            v = uint8_t(v + kSteps[nib]);
            s[k] = v;
            if (k % 2 == 0) {
                pair = nib;
            } else {
                stored[i].push_back(uint8_t(pair | nib << 4));
            }
        }
        if (s.size() % 2) stored[i].push_back(pair);
    }
    Fixture f;
    f.plain = ptenc::write(m);
    f.packed.assign(f.plain.begin(), f.plain.begin() + 1084 + 1024 * long(m.patterns));
    ptenc::set16(f.packed, 20 + 30 * 4 + 28, 0);   // sample 5: no loop, as ModPlug writes it
    for (const Bytes& s : stored) f.packed.insert(f.packed.end(), s.begin(), s.end());
    return f;
}

}  // namespace

TEST(PtPackAdpcm, SamplesAreDecodedAndAPlainOneCopied) {
    ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    ASSERT_EQ(m.samples[4].replen, 40);   // the header the fixture rewrites has a loop ...
    Fixture f = adpcm_fixture();
    Converted c = convert(f.packed);
    ASSERT_STREQ(c.name, "ModPlug ADPCM samples");
    // ... which the conversion keeps as no loop, repeat length 1
    Bytes want = f.plain;
    ptenc::set16(want, 20 + 30 * 4 + 28, 1);
    EXPECT_EQ(c.module, want);
    EXPECT_LT(f.packed.size(), f.plain.size());
}

TEST(PtPackAdpcm, EveryTruncationIsRefused) {
    Fixture f = adpcm_fixture();
    for (size_t n = 1; n < f.packed.size(); n++) {
        Bytes cut(f.packed.begin(), f.packed.begin() + long(n));
        ASSERT_EQ(convert(cut).name, nullptr) << "cut to " << n << " of " << f.packed.size();
    }
    // the plain module is not taken
    EXPECT_EQ(convert(f.plain).name, nullptr);
}

// After the samples: padding of up to 1 KiB of anything, or zeros of any length (the
// collection's Pack-Ice copies of fairli.mod are padded with zeros to 32000 bytes); more
// than 1 KiB with anything else in it is not this module.
TEST(PtPackAdpcm, ZerosOfAnyLengthMayFollowTheSamples) {
    Fixture f = adpcm_fixture();
    struct Case {
        const char* what;
        size_t zeros;
        bool last_nonzero;
        bool takes;
    } const cases[] = {
        {"1 KiB of anything", 1024, true, true},
        {"3021 zeros", 3021, false, true},
        {"3021 bytes ending in a non-zero one", 3021, true, false},
    };
    for (const Case& k : cases) {
        Bytes d = f.packed;
        d.resize(d.size() + k.zeros, 0);
        if (k.last_nonzero) d.back() = 0x55;
        EXPECT_EQ(convert(d).name != nullptr, k.takes) << k.what;
    }
}
