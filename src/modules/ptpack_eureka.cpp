// Eureka Packer (Eureka / Concept): ProTracker's header with the offset of the samples in
// place of the tag, the offsets of each pattern's four tracks, the tracks and the samples.
// A track packs each row by its two top bits: 00 a cell as ProTracker stores it, 01 an
// effect alone, 10 a note and sample without effect, 11 a run of empty rows.
#include <cstring>

#include "vorlo/ptpack.h"

namespace {

constexpr uint32_t kTitle = 20;
constexpr uint32_t kSongLength = 950;
constexpr uint32_t kOrders = 952;
constexpr uint32_t kSamplesAt = 1080;
constexpr uint32_t kTracks = 1084;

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
    if (len < kTracks) return false;
    std::memcpy(m->title, in, kTitle);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample30(in + kTitle + 30 * uint32_t(i), m, i)) return false;
    m->song_length = in[kSongLength];
    if (m->song_length < 1 || m->song_length > 128 || in[kSongLength + 1] != 0x7F) return false;
    int patterns = 0;
    for (uint32_t i = 0; i < 128; i++) {
        m->orders[i] = in[kOrders + i];
        if (m->orders[i] >= ptpack_max_patterns) return false;
        if (m->orders[i] + 1 > patterns) patterns = m->orders[i] + 1;
    }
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
