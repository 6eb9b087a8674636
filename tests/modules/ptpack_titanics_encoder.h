// Test-only packer: a module of 15 samples without finetune into a Titanics Player file, the
// patterns as lists of the cells that are not empty (and an empty one on row 0 where that row
// is empty), each pattern stored once.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

// first_byte: what the first cell of each pattern holds in place of its rows from the cell
// before (the player reads it as row 0 whatever it says).
inline Bytes titanics(const Mod& m, uint8_t first_byte = 0) {
    std::vector<Bytes> patterns;
    for (int p = 0; p < m.patterns; p++) {
        // an empty cell on row 0 when the first note lies later
        Bytes cells = {first_byte, 63, 0, 0};
        int last_row = 0;
        for (int ch = 0; ch < 4; ch++)
            if (!m.at(p, 0, ch).empty()) cells.clear();
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < 4; ch++) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty()) continue;
                cells.push_back(cells.empty() ? first_byte : uint8_t(row - last_row));
                cells.push_back(uint8_t(ch << 6 | (c.note ? c.note : 63)));
                cells.push_back(uint8_t(c.sample << 4 | c.effect));
                cells.push_back(c.param);
                last_row = row;
            }
        cells[cells.size() - 4] |= 0x80;
        patterns.push_back(cells);
    }
    uint32_t at = 180 + 2u * m.song_length + 2;
    std::vector<uint32_t> pattern_at;
    for (const Bytes& p : patterns) {
        pattern_at.push_back(at);
        at += uint32_t(p.size());
    }
    Bytes out;
    for (int i = 0; i < 15; i++) {
        const PtSample& s = m.samples[i];
        push32(out, s.length ? at : 0);
        push16(out, s.length);
        push16(out, s.volume);
        push16(out, s.repeat);
        push16(out, s.replen);
        at += 2u * s.length;
    }
    for (int i = 0; i < m.song_length; i++) push16(out, pattern_at[m.orders[i]]);
    push16(out, 0xFFFF);
    for (const Bytes& p : patterns) out.insert(out.end(), p.begin(), p.end());
    for (int i = 0; i < 15; i++) out.insert(out.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
    return out;
}

}  // namespace ptenc
