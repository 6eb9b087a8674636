// Test-only packer: a plain module into the Pha Packer form.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

// The packer's number of a note: twice the note, one more for G#-1 .. B-1.
inline uint8_t pha_note(int note) { return uint8_t(note * 2 + (note >= 9 && note <= 12 ? 1 : 0)); }

// The module m as the form keeps it: the positions past the song repeat the first pattern
// stored, so the song must not end with it (the last position is dropped when it does).
inline Mod pha_subset(Mod m) {
    while (m.song_length > 1 && m.orders[m.song_length - 1] == m.orders[0]) m.orders[--m.song_length] = 0;
    return m;
}

inline Bytes pha(const Mod& m) {
    Bytes out;
    uint32_t at = 960;
    for (int i = 0; i < ptpack_max_samples; i++) {
        const PtSample& s = m.samples[i];
        push16(out, s.length);
        out.insert(out.end(), {0, s.volume});
        push16(out, s.repeat);
        push16(out, s.replen);
        push32(out, at);
        int tune = (s.finetune < 8 ? s.finetune : s.finetune - 16) - 11;
        push16(out, uint16_t(tune));
        at += 2u * s.length;
    }
    out.resize(960, 0);
    append_samples(out, m);
    std::vector<uint32_t> offsets;
    Bytes patterns = played_patterns(m, &offsets, [&](int p, Bytes& o) {
        int left[4] = {0, 0, 0, 0};
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < 4; ch++) {
                if (left[ch] > 0) {
                    left[ch]--;
                    continue;
                }
                const Cell& c = m.at(p, row, ch);
                o.insert(o.end(), {c.sample, uint8_t(c.note ? pha_note(c.note) : 0), c.effect, c.param});
                int run = 0;
                while (row + run + 1 < 64 && m.at(p, row + run + 1, ch) == c) run++;
                if (run) o.insert(o.end(), {0xFF, uint8_t(0xFF - run)});
                left[ch] = run;
            }
    });
    for (int i = 0; i < 128; i++) {
        uint32_t v = at + offsets[size_t(i < m.song_length ? i : 0)];
        set16(out, 448 + 4 * size_t(i), v >> 16);
        set16(out, 450 + 4 * size_t(i), v & 0xFFFF);
    }
    out.insert(out.end(), patterns.begin(), patterns.end());
    return out;
}

}  // namespace ptenc
