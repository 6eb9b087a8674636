// SKYT Packer: 31 sample headers of 8 bytes (length, finetune, volume, repeat, repeat
// length; words, a repeat length of 0 for no loop), 8 zero bytes, the tag "SKYT" at 256, the
// count of song positions less one (a byte), for each position the numbers of its four
// tracks (words), a zero byte, the tracks (64 rows of 4-byte cells each, numbered from 1 in
// the order they are stored) and the samples' bytes one after another.
//
// A cell holds the note (1..36, 0 for none), the sample (low five bits), the effect (low
// nibble) and its parameter; the effects are ProTracker's. xmp plays our packer's files as it
// plays the module they were packed from only when the tracks count from 1, so that is how
// they are read.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kTag = 256, kCount = 260, kTable = 261;
constexpr uint32_t kTrackSize = ptpack_rows * 4;

}  // namespace

bool ptpack_skyt(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kTable || std::memcmp(in + kTag, "SKYT", 4) != 0) return false;
    for (int i = 0; i < ptpack_max_samples; i++) {
        PtSample& s = m->samples[i];
        s = PtSample{ptpack_be16(in + 8 * i), in[8 * i + 2], in[8 * i + 3], ptpack_be16(in + 8 * i + 4),
                     ptpack_be16(in + 8 * i + 6)};
        if (s.replen == 0) {
            if (s.repeat != 0) return false;
            s.replen = 1;
        }
        if (!ptpack_valid_sample(s)) return false;
    }
    const int positions = in[kCount] + 1;
    if (positions > 128) return false;
    const uint32_t tracks_at = kTable + 8u * uint32_t(positions) + 1;
    if (!ptpack_inside(len, kTable, tracks_at - kTable) || in[tracks_at - 1] != 0) return false;

    uint32_t tracks = 0;
    for (uint32_t i = 0; i < 4u * uint32_t(positions); i++) {
        uint16_t t = ptpack_be16(in + kTable + 2 * i);
        if (t == 0) return false;
        if (t > tracks) tracks = t;
    }
    const uint64_t samples_at = tracks_at + uint64_t(tracks) * kTrackSize;
    if (samples_at > len || !ptpack_take_samples(in, len, uint32_t(samples_at), m)) return false;

    PtPositionKey keys[128];
    m->song_length = uint8_t(positions);
    for (int i = 0; i < positions; i++) {
        for (int ch = 0; ch < ptpack_channels; ch++) keys[i].part[ch] = ptpack_be16(in + kTable + 8 * i + 2 * ch);
        int fresh;
        if (!ptpack_position_pattern(m, keys, i, &fresh)) return false;
        if (fresh < 0) continue;
        for (int ch = 0; ch < ptpack_channels; ch++) {
            const uint8_t* track = in + tracks_at + (keys[i].part[ch] - 1) * kTrackSize;
            for (int row = 0; row < ptpack_rows; row++) {
                const uint8_t* c = track + 4 * row;
                if (c[0] > ptpack_notes) return false;
                *ptpack_note(m, fresh, row, ch) = PtNote{ptpack_period(c[0]), uint8_t(c[1] & 0x1F),
                                                         uint8_t(c[2] & 0x0F), c[3]};
            }
        }
    }
    return true;
}
