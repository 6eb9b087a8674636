// Test-only packer: a plain module that uses only what Kefrens Sound Machine has (15
// samples without finetune, repeats that run to the sample's end and do not start at
// its beginning, no pattern break, up to 128 positions) into its form, and such a
// module made from ours.
#pragma once

#include <algorithm>
#include <cstring>

#include "modules/ptpack_encoders.h"

namespace ptenc {

// The module m restricted to what Kefrens Sound Machine stores: 15 samples, a repeat of
// the whole sample dropped, the others run to the sample's end, no pattern break.
inline Mod ksm_subset(Mod m) {
    m = fifteen_samples(m);
    for (PtSample& s : m.samples) {
        if (s.replen > 1 && s.repeat == 0) s.replen = 1;
        if (s.replen > 1) s.replen = uint16_t(s.length - s.repeat);
    }
    for (Cell& c : m.cells)
        if (c.effect == 0xD) c.effect = 0, c.param = 0;
    return m;
}

// Kefrens Sound Machine's form of m (a ksm_subset module) with the title's first 13
// bytes; identical tracks are stored once.
inline Bytes ksm(const Mod& m, const char* title = "") {
    Bytes out(512, 0);
    out[0] = 'M', out[1] = '.', out[15] = 'a';
    std::memcpy(out.data() + 2, title, std::min<size_t>(13, std::strlen(title)));
    Store tracks;
    Bytes positions;
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) {
                const Cell& c = m.at(m.orders[i], row, ch);
                t.insert(t.end(), {uint8_t(c.note), uint8_t(c.sample << 4 | (c.effect == 0xA ? 0xD : c.effect)), c.param});
            }
            positions.push_back(uint8_t(tracks.add(t)));
        }
    uint32_t at = 1536 + uint32_t(tracks.data.size());
    for (int i = 0; i < 15; i++) {
        const PtSample& s = m.samples[i];
        size_t h = 32 + 32 * size_t(i);
        for (int k = 0; k < 15; k++) out[h + size_t(k)] = '(';
        Bytes f;
        push32(f, at);
        push16(f, 2u * s.length);
        f.insert(f.end(), {s.volume, 0});
        push16(f, s.replen > 1 ? 2u * s.repeat : 0);
        std::copy(f.begin(), f.end(), out.begin() + long(h + 16));
        at += 2u * s.length;
    }
    out.insert(out.end(), positions.begin(), positions.end());
    out.resize(1536, 0xFF);
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    for (int i = 0; i < 15; i++) out.insert(out.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
    return out;
}

}  // namespace ptenc
