// Test-only packer: a plain module without effect 7 into the AC1D Packer form.
#pragma once

#include <algorithm>

#include "modules/ptpack_encoders.h"

namespace ptenc {

// The module m without its tremolo (effect 7), which AC1D Packer cannot store.
inline Mod ac1d_subset(Mod m) {
    for (Cell& c : m.cells)
        if (c.effect == 0x7) c.effect = 0, c.param = 0;
    return m;
}

// AC1D Packer's form of m; low_c1 writes C-1 as 0x00 instead of 0x0C.
inline Bytes ac1d(const Mod& m, bool low_c1 = false) {
    Bytes patterns;
    std::vector<uint32_t> at;
    for (int p = 0; p < m.patterns; p++) {
        Bytes voices[4];
        for (int ch = 0; ch < 4; ch++) {
            Bytes& v = voices[ch];
            for (int row = 0; row < 64;) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty()) {
                    int run = m.empty_run(p, row, ch);
                    v.push_back(uint8_t(0x80 + run));
                    row += run;
                    continue;
                }
                uint8_t note = c.note ? uint8_t(c.note - 1 + 0x0C) : 0x3F;
                if (low_c1 && c.note == 1) note = 0;
                v.push_back(uint8_t((c.sample & 0x10) << 2 | note));
                bool effect = c.effect != 0 || c.param != 0;
                v.push_back(uint8_t((c.sample & 0xF) << 4 | (effect ? c.effect : 7)));
                if (effect) v.push_back(c.param);
                row++;
            }
        }
        at.push_back(uint32_t(896 + patterns.size()));
        uint32_t off = 0;
        for (int ch = 0; ch < 3; ch++) push32(patterns, off += uint32_t(voices[ch].size()));
        for (const Bytes& v : voices) patterns.insert(patterns.end(), v.begin(), v.end());
    }
    Bytes out{m.song_length, m.restart, 0xAC, 0x1D};
    push32(out, uint32_t(896 + patterns.size()));
    for (int i = 0; i < ptpack_max_samples; i++) {
        const PtSample& s = m.samples[i];
        push16(out, s.length);
        out.insert(out.end(), {s.finetune, s.volume});
        push16(out, s.repeat);
        push16(out, s.replen);
    }
    // the entries past the last pattern repeat its offset
    for (int p = 0; p < 128; p++) push32(out, at[size_t(std::min(p, m.patterns - 1))]);
    out.insert(out.end(), m.orders, m.orders + 128);
    out.insert(out.end(), patterns.begin(), patterns.end());
    for (const Bytes& d : m.data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

}  // namespace ptenc
