// Test-only packer: a module into a SKYT Packer file, each distinct track stored once.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

inline void skyt_cell(Bytes& out, const Cell& c) { out.insert(out.end(), {uint8_t(c.note), c.sample, c.effect, c.param}); }

// first_track: the number the first stored track is given (the player counts from 1).
inline Bytes skyt(const Mod& m, int first_track = 1) {
    Bytes out = header8(m, 0);
    out.resize(256, 0);  // the headers without the song length, the zero bytes
    for (int i = 0; i < ptpack_max_samples; i++)
        if (m.samples[i].repeat == 0 && m.samples[i].replen == 1) set16(out, 8 * size_t(i) + 6, 0);  // no loop
    out.insert(out.end(), {'S', 'K', 'Y', 'T', uint8_t(m.song_length - 1)});
    Store tracks;
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) skyt_cell(t, m.at(m.orders[i], row, ch));
            push16(out, uint32_t(tracks.add(t)) + uint32_t(first_track));
        }
    out.push_back(0);
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    append_samples(out, m);
    return out;
}

}  // namespace ptenc
