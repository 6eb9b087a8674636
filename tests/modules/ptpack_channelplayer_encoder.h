// Test-only packer: a plain module into the Channel Player 1, 2 and 3 forms. The samples lie at an
// address of their own in memory, as the player's ripped files keep them.
#pragma once

#include "modules/ptpack_encoders.h"

namespace ptenc {

inline void chn_cell(Bytes& out, const Cell& c, int version) {
    bool slide = c.effect == 0x5 || c.effect == 0x6 || c.effect == 0xA;
    if (version == 3 && c.sample == 0 && c.effect == 0 && c.param == 0) {
        out.push_back(uint8_t(0x80 | c.note * 2));
        return;
    }
    uint8_t flag = version == 2 && c.param == 0 ? 0x80 : 0;
    out.push_back(uint8_t(flag | c.note * 2 | c.sample >> 4));
    out.push_back(uint8_t((c.sample & 0xF) << 4 | c.effect));
    if (!flag) out.push_back(slide ? signed_step(c.param, true) : c.param);
}

// Channel Player's form of m (version 1, 2 or 3); identical tracks are stored once.
inline Bytes channelplayer(const Mod& m, int version) {
    constexpr uint32_t kBase = 0x38000;  // where the file lay in memory
    int nos = highest_sample(m);
    Store tracks;
    Bytes table;
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) chn_cell(t, m.at(m.orders[i], row, ch), version);
            size_t k = tracks.add(t);
            if (version == 1)
                table.push_back(uint8_t(k));
            else
                push16(table, tracks.offsets[k]);
        }
    Bytes out;
    push16(out, 10 + 16u * uint32_t(nos));
    push16(out, uint32_t(table.size()));
    for (int k = 0; k < 6; k++) out.push_back(0);
    uint32_t at = kBase + 10 + 16u * uint32_t(nos) + uint32_t(table.size() + tracks.data.size());
    for (int i = 0; i < nos; i++) {
        const PtSample& s = m.samples[i];
        push32(out, at);
        push16(out, s.length);
        out.push_back(0);
        out.push_back(s.volume);
        push32(out, at + 2u * s.repeat);
        push16(out, s.replen);
        push16(out, s.finetune * 0x48u);
        at += 2u * s.length;
    }
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    for (int i = 0; i < nos; i++) out.insert(out.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
    return out;
}

}  // namespace ptenc
