// ProPacker 1.0, 2.1 and 3.0 (Static Bytes) and Module Protector (LSD): ProTracker's
// sample headers without names (8 bytes each, 31 of them), the song length, the
// NoiseTracker restart byte, then
//   ProPacker: four tables of 128 track numbers (one per channel and position) and the
//     tracks: 1.0 stores 64 ProTracker cells per track; 2.1 and 3.0 store 64 references
//     (words) into a table of distinct cells that follows the tracks with its size in
//     front: cell numbers in 2.1, byte offsets in 3.0;
//   Module Protector: ProTracker's order list, sometimes four zero bytes, the patterns.
// The samples follow as ProTracker stores them. Each position of a ProPacker song becomes
// one pattern (positions with the same four tracks share it).
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

enum class Version { pp10, pp21, pp30 };

constexpr uint32_t kSampleHeaders = 31 * 8;
constexpr uint32_t kSongLength = kSampleHeaders;  // 248
constexpr uint32_t kRestart = kSongLength + 1;
constexpr uint32_t kTables = kSongLength + 2;     // 250
constexpr uint32_t kPositions = 128;
constexpr uint32_t kCellBytes = 4;
constexpr uint32_t kTrackCells = ptpack_rows * kCellBytes;  // 1.0
constexpr uint32_t kTrackRefs = ptpack_rows * 2;            // 2.1, 3.0
constexpr uint32_t kNoiseTrackerRestart = 0x7F;

// The sample headers and the song length shared by all four; base is where they start.
bool read_header(const uint8_t* in, uint32_t len, uint32_t base, PtModule* m) {
    if (!ptpack_inside(len, base, kTables + kPositions)) return false;
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample8(in + base + 8 * uint32_t(i), &m->samples[i])) return false;
    uint8_t songlen = in[base + kSongLength];
    if (songlen < 1 || songlen > 127) return false;
    m->song_length = songlen;
    return true;
}

bool convert(const uint8_t* in, uint32_t len, Version v, PtModule* m) {
    if (!read_header(in, len, 0, m) || in[kRestart] != kNoiseTrackerRestart) return false;
    m->restart = kNoiseTrackerRestart;
    uint32_t positions = m->song_length;
    if (!ptpack_inside(len, kTables, ptpack_channels * kPositions)) return false;
    uint32_t tracks = 0;
    for (int ch = 0; ch < ptpack_channels; ch++)
        for (uint32_t p = 0; p < positions; p++) {
            uint32_t t = in[kTables + kPositions * uint32_t(ch) + p];
            if (t + 1 > tracks) tracks = t + 1;
        }
    uint32_t tracks_at = kTables + ptpack_channels * kPositions;
    uint32_t track_size = v == Version::pp10 ? kTrackCells : kTrackRefs;
    if (!ptpack_inside(len, tracks_at, uint64_t(tracks) * track_size)) return false;
    uint32_t cells_at = tracks_at + tracks * track_size, cells = 0, samples_at = cells_at;
    if (v != Version::pp10) {
        if (!ptpack_inside(len, cells_at, 4)) return false;
        uint32_t size = ptpack_be32(in + cells_at);
        cells_at += 4;
        if (size == 0 || size % kCellBytes || !ptpack_inside(len, cells_at, size)) return false;
        cells = size / kCellBytes;
        samples_at = cells_at + size;
    }
    if (!ptpack_take_samples(in, len, samples_at, m)) return false;

    // one pattern per distinct combination of four tracks, in the order of the song
    PtPositionKey keys[kPositions];
    for (uint32_t p = 0; p < positions; p++) {
        for (int ch = 0; ch < ptpack_channels; ch++) keys[p].part[ch] = in[kTables + kPositions * uint32_t(ch) + p];
        int pat;
        if (!ptpack_position_pattern(m, keys, int(p), &pat)) return false;
        if (pat < 0) continue;
        for (int ch = 0; ch < ptpack_channels; ch++) {
            const uint8_t* track = in + tracks_at + keys[p].part[ch] * track_size;
            for (int row = 0; row < ptpack_rows; row++) {
                const uint8_t* cell;
                if (v == Version::pp10) {
                    cell = track + kCellBytes * uint32_t(row);
                } else {
                    uint32_t ref = ptpack_be16(track + 2 * row);
                    if (v == Version::pp30) {
                        if (ref % kCellBytes) return false;
                        ref /= kCellBytes;
                    }
                    if (ref >= cells) return false;
                    cell = in + cells_at + kCellBytes * ref;
                }
                if (!ptpack_cell4(cell, ptpack_note(m, pat, row, ch))) return false;
            }
        }
    }
    return true;
}

}  // namespace

bool ptpack_propacker10(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Version::pp10, m); }
bool ptpack_propacker21(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Version::pp21, m); }
bool ptpack_propacker30(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Version::pp30, m); }

bool ptpack_module_protector(const uint8_t* in, uint32_t len, PtModule* m) {
    uint32_t base = len >= 4 && std::memcmp(in, "TRK1", 4) == 0 ? 4 : 0;
    if (!read_header(in, len, base, m)) return false;
    uint8_t restart = in[base + kRestart];
    if (restart > 127) return false;
    m->restart = restart;
    uint32_t orders_at = base + kTables;
    int patterns = ptpack_orders(in + orders_at, m);
    if (patterns == 0) return false;
    uint64_t samples = 0;
    for (const PtSample& s : m->samples) samples += 2u * uint64_t(s.length);
    // the patterns follow the order list or four zero bytes after it; the file's length
    // tells which
    uint32_t at = orders_at + kPositions;
    uint64_t body = uint64_t(patterns) * ptpack_rows * ptpack_channels * kCellBytes + samples;
    if (at + body != len) {
        if (at + 4 + body != len || ptpack_be32(in + at) != 0) return false;
        at += 4;
    }
    ptpack_add_patterns(m, patterns);
    for (int p = 0; p < patterns; p++)
        for (int row = 0; row < ptpack_rows; row++)
            for (int ch = 0; ch < ptpack_channels; ch++) {
                uint32_t off =
                    at + ((uint32_t(p) * ptpack_rows + uint32_t(row)) * ptpack_channels + uint32_t(ch)) * kCellBytes;
                if (!ptpack_cell4(in + off, ptpack_note(m, p, row, ch))) return false;
            }
    return ptpack_take_samples(in, len, uint32_t(at + body - samples), m);
}
