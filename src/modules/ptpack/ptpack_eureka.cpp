// Eureka Packer (Eureka / Concept): ProTracker's header with the offset of the samples in
// place of the tag, the offsets of each pattern's four tracks, the tracks and the samples.
// A track packs each row by its two top bits: 00 a cell as ProTracker stores it, 01 an
// effect alone, 10 a note and sample without effect, 11 a run of empty rows.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kSamplesAt = ptpack_pt_tag;
constexpr uint32_t kTracks = ptpack_pt_patterns;

// One track from in[off..end) into channel ch of pattern pat.
bool read_track(const uint8_t* in, uint32_t off, uint32_t end, PtModule* m, int pat, int ch) {
    int row = 0;
    while (row < ptpack_rows) {
        if (off >= end) return false;
        const uint8_t* c = in + off;
        PtNote* n = ptpack_note(m, pat, row, ch);
        switch (c[0] >> 6) {
        case 0:  // a whole cell
            if (!ptpack_inside(end, off, 4) || !ptpack_cell4(c, n)) return false;
            off += 4;
            row++;
            break;
        case 1:  // an effect and its parameter
            if (!ptpack_inside(end, off, 2)) return false;
            *n = PtNote{0, 0, uint8_t(c[0] & 0xF), c[1]};
            off += 2;
            row++;
            break;
        case 2: {  // sample and note, no effect
            if (!ptpack_inside(end, off, 3)) return false;
            uint16_t period = uint16_t((c[1] & 0x0F) << 8 | c[2]);
            uint8_t sample = uint8_t((c[1] & 0xF0) | (c[0] & 0x0F));
            if (c[0] & 0x30 || sample > ptpack_max_samples || (period && !ptpack_note_of(period))) return false;
            *n = PtNote{period, sample, 0, 0};
            off += 3;
            row++;
            break;
        }
        default: {  // empty rows, the count less one
            int empty = (c[0] & 0x3F) + 1;
            if (empty > ptpack_rows - row) return false;
            row += empty;
            off++;
            break;
        }
        }
    }
    return true;
}

}  // namespace

bool ptpack_eureka(const uint8_t* in, uint32_t len, PtModule* m) {
    int patterns = ptpack_pt_header(in, len, m);
    if (patterns == 0 || m->restart != 0x7F) return false;
    uint32_t samples_at = ptpack_be32(in + kSamplesAt);
    uint32_t first_track = kTracks + 8 * uint32_t(patterns);
    if (samples_at < first_track || samples_at > len) return false;
    ptpack_add_patterns(m, patterns);
    for (int p = 0; p < patterns; p++)
        for (int ch = 0; ch < ptpack_channels; ch++) {
            uint32_t off = ptpack_be16(in + kTracks + 8 * uint32_t(p) + 2 * uint32_t(ch));
            if (off < first_track || !read_track(in, off, samples_at, m, p, ch)) return false;
        }
    return ptpack_take_samples(in, len, samples_at, m);
}
