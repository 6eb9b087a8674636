// Test-only packer: a module into a Slamtilt file: tracks of 3-byte cells and runs of empty
// rows, each sample's header before its bytes in the sample block.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

// Builds the file in one growing buffer, going back to fill in each offset once its target's
// position is known. Offsets have three bases: patterns count from byte 12, tracks from their
// pattern's start, samples from the sample block's start.
inline Bytes slamtilt(const Mod& m) {
    constexpr uint32_t kBase = 12, kPatternTable = 0x96;
    auto set32 = [](Bytes& d, size_t o, uint32_t v) {
        set16(d, o, v >> 16);
        set16(d, o + 2, v & 0xFFFF);
    };
    Bytes out = {'S', 'T', 'I', 'M'};
    push32(out, 0);  // the sample block, set below
    push32(out, kBase);
    push32(out, 0);
    push16(out, 31);
    push16(out, m.song_length);
    push16(out, uint32_t(m.patterns));
    out.insert(out.end(), m.orders, m.orders + 128);
    // The header and order list end at 22 + 128 = 0x96; table entries past the last pattern stay
    // zero.
    out.resize(kPatternTable + 4 * 64, 0);
    for (int p = 0; p < m.patterns; p++) {
        set32(out, kPatternTable + 4 * size_t(p), uint32_t(out.size()) - kBase);
        size_t at = out.size();
        out.resize(at + 8, 0);
        for (int ch = 0; ch < 4; ch++) {
            set16(out, at + 2 * size_t(ch), uint32_t(out.size() - at));
            for (int row = 0; row < 64;) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty()) {
                    int run = m.empty_run(p, row, ch);
                    // The set top bit marks a run: five empty rows give 0x84.
                    out.push_back(uint8_t(0x80 | (run - 1)));
                    row += run;
                    continue;
                }
                // The top bit stays clear here: effect 0xF, sample 2, note 13 give 0x62, 0xCD.
                out.push_back(uint8_t((c.effect & 3) << 5 | c.sample));
                out.push_back(uint8_t((c.effect >> 2) << 6 | c.note));
                out.push_back(c.param);
                row++;
            }
        }
    }
    uint32_t block = uint32_t(out.size());
    set32(out, 4, block);
    out.resize(block + 4 * 31, 0);
    for (int i = 0; i < 31; i++) {
        // The first sample's offset is 124, just past the 31 entries; an empty sample still gets
        // its 8-byte header.
        set32(out, block + 4 * size_t(i), uint32_t(out.size()) - block);
        const PtSample& s = m.samples[i];
        push16(out, s.length);
        out.push_back(s.finetune);
        out.push_back(s.volume);
        push16(out, s.repeat);
        push16(out, s.replen);
        out.insert(out.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
    }
    return out;
}

}  // namespace ptenc
