// Kefrens Sound Machine (Razmo / Kefrens): "M.", a title of 13 bytes, "a", 16 bytes not
// read, 15 sample headers of 32 bytes (16 bytes not read, the sample's offset in the
// file, its length and repeat start in bytes, the volume; the repeat runs to the sample's
// end, a repeat start of 0 is none), up to 256 positions of four track numbers ended by
// 0xFF, the tracks (64 cells of 3 bytes: the note 1..36, the sample and the effect, the
// parameter) at 0x600 and the samples. The effects are ProTracker's, but for D, the
// volume slide; A is not one of them.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr int kSamples = 15;
constexpr uint32_t kTitle = 2, kTitleSize = 13, kMark = 15;
constexpr uint32_t kHeaders = 32, kHeader = 32;
constexpr uint32_t kPositions = 512;
constexpr uint32_t kEnd = 1532;
constexpr uint32_t kTracks = 1536;
constexpr uint32_t kCell = 3;
constexpr uint32_t kTrack = ptpack_rows * kCell;
constexpr uint8_t kLast = 0xFF;

bool ksm_cell(const uint8_t* c, PtNote* n) {
    if (c[0] > ptpack_notes) return false;
    *n = PtNote{ptpack_period(c[0]), uint8_t(c[1] >> 4), uint8_t(c[1] & 0x0F), c[2]};
    if (n->effect == 0xA) return false;
    if (n->effect == 0xD) n->effect = 0xA;
    return true;
}

}  // namespace

bool ptpack_ksm(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kTracks || in[0] != 'M' || in[1] != '.' || in[kMark] != 'a') return false;
    if (ptpack_be32(in + kEnd) != 0xFFFFFFFF) return false;
    uint32_t positions = 0;
    while (positions < (kEnd - kPositions) / 4 && in[kPositions + 4 * positions] != kLast) positions++;
    if (positions < 1 || positions > 128) return false;
    PtPositionKey keys[128];
    int tracks = 0;
    for (uint32_t i = 0; i < positions; i++)
        for (int ch = 0; ch < ptpack_channels; ch++) {
            keys[i].part[ch] = in[kPositions + 4 * i + uint32_t(ch)];
            if (keys[i].part[ch] == kLast) return false;
            if (int(keys[i].part[ch]) + 1 > tracks) tracks = int(keys[i].part[ch]) + 1;
        }
    // the samples follow the tracks one after another
    uint64_t expect = kTracks + uint64_t(tracks) * kTrack;
    uint32_t samples_at = uint32_t(expect);
    for (int i = 0; i < kSamples; i++) {
        const uint8_t* h = in + kHeaders + kHeader * uint32_t(i);
        uint32_t at = ptpack_be32(h + 16);
        uint16_t size = ptpack_be16(h + 20), start = ptpack_be16(h + 24);
        if (size % 2 || start % 2 || (start && start >= size)) return false;
        if (size && at != expect) return false;
        expect += size;
        PtSample& s = m->samples[i];
        s = PtSample{uint16_t(size / 2), 0, h[22], uint16_t(start / 2), uint16_t(start ? (size - start) / 2 : 1)};
        if (!ptpack_valid_sample(s)) return false;
    }
    std::memcpy(m->title, in + kTitle, kTitleSize);
    m->song_length = uint8_t(positions);
    if (!ptpack_inside(len, kTracks, uint64_t(tracks) * kTrack)) return false;
    for (uint32_t i = 0; i < positions; i++) {
        int fresh = -1;
        if (!ptpack_position_pattern(m, keys, int(i), &fresh)) return false;
        if (fresh < 0) continue;
        for (int ch = 0; ch < ptpack_channels; ch++)
            for (int row = 0; row < ptpack_rows; row++)
                if (!ksm_cell(in + kTracks + keys[i].part[ch] * kTrack + kCell * uint32_t(row),
                              ptpack_note(m, fresh, row, ch)))
                    return false;
    }
    return ptpack_take_samples(in, len, samples_at, m);
}
