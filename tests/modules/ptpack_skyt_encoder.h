// Test-only packer: a module into a SKYT Packer file, each distinct track stored once.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

// first_track: the number the first stored track is given (the player counts from 1).
inline Bytes skyt(const Mod& m, int first_track = 1) {
    Bytes out;
    for (const PtSample& s : m.samples) {
        push16(out, s.length);
        out.push_back(s.finetune);
        out.push_back(s.volume);
        push16(out, s.repeat);
        push16(out, s.replen == 1 && s.repeat == 0 ? 0 : s.replen);  // no loop: 0
    }
    out.resize(256, 0);
    out.insert(out.end(), {'S', 'K', 'Y', 'T', uint8_t(m.song_length - 1)});
    Store tracks;
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) {
                const Cell& c = m.at(m.orders[i], row, ch);
                t.insert(t.end(), {uint8_t(c.note), c.sample, c.effect, c.param});
            }
            push16(out, uint32_t(tracks.add(t)) + uint32_t(first_track));
        }
    out.push_back(0);
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    for (const Bytes& d : m.data) out.insert(out.end(), d.begin(), d.end());
    return out;
}

}  // namespace ptenc
