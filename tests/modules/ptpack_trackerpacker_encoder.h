// Test-only packers: a plain module into the Tracker Packer 2 and 3 forms (version 1's is
// with the other packers').
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

// A track of version 2 or 3: runs of empty rows in one byte, the effects as the packer
// stores them.
inline Bytes tp_track(const Mod& m, int p, int ch, int version) {
    Bytes t;
    for (int row = 0; row < 64;) {
        const Cell& c = m.at(p, row, ch);
        if (c.empty()) {
            int run = m.empty_run(p, row, ch);
            t.push_back(uint8_t(0x100 - run));
            row += run;
            continue;
        }
        uint8_t e = c.effect, prm = c.param;
        if (e == 0x0) e = prm ? 0x8 : 0x0;
        if (e == 0x5 || e == 0x6 || e == 0xA) prm = signed_step(prm, true);
        if (c.note == 0 && c.sample == 0) {
            t.push_back(uint8_t(0x80 | (version == 3 ? e << 1 : e << 2)));
            t.push_back(prm);
        } else {
            t.push_back(uint8_t(version == 3 ? (c.sample >> 4) << 6 | c.note : c.note << 1 | c.sample >> 4));
            t.push_back(uint8_t((c.sample & 0xF) << 4 | e));
            if (e) t.push_back(prm);
        }
        row++;
    }
    return t;
}

// Version 2 or 3; identical tracks stored once. Version 3 pads the tracks to an even
// length and ends the file with two zero bytes, as its packer does.
inline Bytes trackerpacker(const Mod& m, int version) {
    Bytes out;
    const char* tag = version == 2 ? "MEXX_TP2" : "CPLX_TP3";
    out.assign(tag, tag + 8);
    out.resize(28, 0);
    int nos = highest_sample(m);
    push16(out, uint32_t(nos * 8));
    for (int i = 0; i < nos; i++) {
        const PtSample& s = m.samples[i];
        out.insert(out.end(), {s.finetune, s.volume});
        push16(out, s.length);
        push16(out, s.repeat);
        push16(out, s.replen);
    }
    out.push_back(0);
    out.push_back(m.song_length);
    for (int i = 0; i < m.song_length; i++) push16(out, m.orders[i] * 8u);
    Store tracks;
    for (int p = 0; p < m.patterns; p++)
        for (int ch = 0; ch < 4; ch++) push16(out, tracks.offsets[tracks.add(tp_track(m, p, ch, version))]);
    push16(out, 0);
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    if (version == 3 && out.size() % 2) out.push_back(0);
    append_samples(out, m);
    if (version == 3) out.insert(out.end(), 2, 0);
    return out;
}

}  // namespace ptenc
