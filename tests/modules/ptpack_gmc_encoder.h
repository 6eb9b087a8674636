// Test-only packer: a plain module that uses only what Game Music Creator has (15
// samples without finetune, the slides, volume, break, jump, filter and speed effects, up
// to 100 positions) into a Game Music Creator file, and such a module made from ours.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

// ProTracker's effect as Game Music Creator numbers it, -1 for one it does not have.
inline int gmc_effect_number(const Cell& c) {
    switch (c.effect) {
    case 0x0: return c.param ? -1 : 0;
    case 0x1: return 1;
    case 0x2: return 2;
    case 0xC: return 3;
    case 0xD: return 4;
    case 0xB: return 5;
    case 0xE: return c.param == 0 ? 6 : c.param == 1 ? 7 : -1;
    case 0xF: return 8;
    default: return -1;
    }
}

// The module m restricted to what Game Music Creator stores: 15 samples, repeats that
// run to the sample's end, effects it lacks removed.
inline Mod gmc_subset(Mod m) {
    m = fifteen_samples(m);
    for (PtSample& s : m.samples)
        if (s.replen > 1) s.repeat = uint16_t(s.length - s.replen);
    for (Cell& c : m.cells)
        if (gmc_effect_number(c) < 0) c.effect = 0, c.param = 0;
    return m;
}

// Game Music Creator's form of m (a gmc_subset module). The sample and repeat addresses
// are offsets in the file; a sample without repeat stores a repeat length of 0, or of
// one word with one_word_loops; the word after it is 0x5A5A, which the replay ignores.
inline Bytes gmc(const Mod& m, bool one_word_loops = false) {
    Bytes out;
    uint32_t at = 444 + uint32_t(m.patterns) * 1024;
    for (int i = 0; i < 15; i++) {
        const PtSample& s = m.samples[i];
        push32(out, s.length ? at : 0);
        push16(out, s.length);
        out.push_back(0);
        out.push_back(s.volume);
        push32(out, s.length ? at + 2u * s.repeat : 0);
        push16(out, s.replen > 1 ? s.replen : one_word_loops ? 1 : 0);
        push16(out, 0x5A5A);
        at += 2u * s.length;
    }
    out.insert(out.end(), {0, 0, 0, m.song_length});
    for (int i = 0; i < 100; i++) push16(out, i < 128 ? m.orders[i] * 0x400u : 0);
    for (const Cell& c : m.cells) {
        uint16_t period = ptpack_period(c.note);
        int e = gmc_effect_number(c);
        out.push_back(uint8_t(period >> 8));
        out.push_back(uint8_t(period));
        out.push_back(uint8_t(c.sample << 4 | (e < 0 ? 0 : e)));
        out.push_back(e == 6 || e == 7 ? 0 : c.param);
    }
    for (int i = 0; i < 15; i++) out.insert(out.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
    return out;
}

}  // namespace ptenc
