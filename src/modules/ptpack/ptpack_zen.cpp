// Zen Packer (Dweezil / Stellar): the offset of the position table, the count of patterns
// less one, the song length, 16 bytes per sample (finetune times 0x48, volume, length,
// repeat length, the offsets of the sample and of its repeat in the file), the patterns,
// the position table (the offset of each position's pattern, then 0xFFFFFFFF) and the
// samples. A pattern lists its cells that are not empty, each with its place (row times 4
// plus channel) in front, and always ends with the cell at place 0xFF.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kHeaders = 6;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kPatterns = kHeaders + 31 * kHeader;  // 502
constexpr uint32_t kFinetuneStep = 0x48;
constexpr uint8_t kLastPlace = 0xFF;

}  // namespace

bool ptpack_zen(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns) return false;
    uint32_t table = ptpack_be32(in);
    int patterns = in[4] + 1;
    uint32_t positions = in[5];
    if (patterns > ptpack_max_patterns || positions < 1 || positions > 128) return false;
    if (table < kPatterns || !ptpack_inside(len, table, 4 * uint64_t(positions) + 4)) return false;
    if (ptpack_be32(in + table + 4 * positions) != 0xFFFFFFFF) return false;
    uint32_t samples_at = table + 4 * positions + 4, expect = samples_at;
    for (int i = 0; i < ptpack_max_samples; i++) {
        const uint8_t* h = in + kHeaders + kHeader * uint32_t(i);
        uint16_t fine = ptpack_be16(h), volume = ptpack_be16(h + 2);
        uint32_t at = ptpack_be32(h + 8), loop = ptpack_be32(h + 12);
        if (fine % kFinetuneStep || fine / kFinetuneStep > 15 || volume > 64) return false;
        PtSample& s = m->samples[i];
        s = PtSample{ptpack_be16(h + 4), uint8_t(fine / kFinetuneStep), uint8_t(volume), 0, ptpack_be16(h + 6)};
        // the samples lie one after another; the repeat is an offset into the sample
        if (s.length) {
            if (at != expect || loop < at || (loop - at) % 2) return false;
            s.repeat = uint16_t((loop - at) / 2);
            expect += 2u * s.length;
        }
        if (s.replen == 0 && s.length == 0) s.replen = 1;
        if (!ptpack_valid_sample(s)) return false;
    }
    m->song_length = uint8_t(positions);
    ptpack_add_patterns(m, patterns);
    uint32_t starts[ptpack_max_patterns];
    uint32_t off = kPatterns;
    for (int p = 0; p < patterns; p++) {
        starts[p] = off;
        int next = 0;
        for (;;) {
            if (!ptpack_inside(table, off, 4)) return false;
            const uint8_t* c = in + off;
            int place = c[0];
            // places rise within a pattern; the last one is always there
            if (place < next) return false;
            int note = (c[1] & 0x7E) >> 1;
            if (c[1] & 0x80 || note > ptpack_notes) return false;
            *ptpack_note(m, p, place / 4, place % 4) =
                PtNote{ptpack_period(note), uint8_t((c[1] & 1) << 4 | c[2] >> 4), uint8_t(c[2] & 0xF), c[3]};
            off += 4;
            next = place + 1;
            if (place == kLastPlace) break;
        }
    }
    if (off != table) return false;
    for (uint32_t i = 0; i < positions; i++) {
        uint32_t at = ptpack_be32(in + table + 4 * i);
        int p = 0;
        while (p < patterns && starts[p] != at) p++;
        if (p == patterns) return false;
        m->orders[i] = uint8_t(p);
    }
    return ptpack_take_samples(in, len, samples_at, m);
}
