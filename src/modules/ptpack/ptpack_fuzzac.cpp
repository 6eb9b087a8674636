// Fuzzac Packer (Fuzzac / Silents): the tag "M1.0", 31 sample headers of 68 bytes (a
// 60-byte name, length, repeat, repeat length, finetune, volume), the song length, the
// count of tracks, for each channel a table of the positions' tracks (four bytes each, the
// track number first), the tracks (64 cells stored as ProTracker stores them), "SEnd" and
// the samples. Each position becomes one pattern (positions with the same four tracks
// share it).
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kHeaders = 6;
constexpr uint32_t kHeader = 68;
constexpr uint32_t kSongLength = kHeaders + 31 * kHeader;  // 2114
constexpr uint32_t kTables = kSongLength + 4;              // 2118
constexpr uint32_t kTrackBytes = ptpack_rows * 4;

}  // namespace

bool ptpack_fuzzac(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kTables || std::memcmp(in, "M1.0", 4) != 0) return false;
    for (int i = 0; i < ptpack_max_samples; i++) {
        const uint8_t* h = in + kHeaders + kHeader * uint32_t(i);
        std::memcpy(m->names[i], h, sizeof m->names[i]);
        uint8_t pt[8] = {h[60], h[61], h[66], h[67], h[62], h[63], h[64], h[65]};
        // a sample without a loop has a repeat length of 0 (mod.tropical.FuzzacPacker)
        if (pt[6] == 0 && pt[7] == 0) pt[7] = 1;
        if (!ptpack_sample8(pt, &m->samples[i])) return false;
    }
    uint32_t positions = in[kSongLength], tracks = in[kSongLength + 1];
    if (positions < 1 || positions > 128 || tracks < 1) return false;
    m->song_length = uint8_t(positions);
    uint32_t tracks_at = kTables + ptpack_channels * 4 * positions;
    uint32_t end = tracks_at + tracks * kTrackBytes;
    if (!ptpack_inside(len, tracks_at, uint64_t(tracks) * kTrackBytes + 4) || std::memcmp(in + end, "SEnd", 4) != 0)
        return false;
    PtPositionKey keys[128];
    for (uint32_t p = 0; p < positions; p++) {
        for (int ch = 0; ch < ptpack_channels; ch++) {
            keys[p].part[ch] = in[kTables + 4 * (positions * uint32_t(ch) + p)];
            if (keys[p].part[ch] >= tracks) return false;
        }
        int pat;
        if (!ptpack_position_pattern(m, keys, int(p), &pat)) return false;
        if (pat < 0) continue;
        for (int ch = 0; ch < ptpack_channels; ch++)
            for (int row = 0; row < ptpack_rows; row++)
                if (!ptpack_cell4(in + tracks_at + keys[p].part[ch] * kTrackBytes + 4 * uint32_t(row),
                                  ptpack_note(m, pat, row, ch)))
                    return false;
    }
    return ptpack_take_samples(in, len, end + 4, m);
}
