// Channel Player 1 (Alan / Impact): the size of the header (10 bytes and 16 per sample),
// the size of the position table (4 bytes a position), six bytes the replay does not
// read, 16 bytes per sample (its address, its length in words, a byte not read, the
// volume, the repeat's address, the repeat length in words, the finetune times 0x48), the
// position table (a track number per voice), the tracks (64 cells of 3 bytes) and the
// samples. A cell holds the note times two with the sample's high bit, the sample's low
// bits and the effect, and the parameter; the volume slides 5, 6 and A take a signed step.
#include "vorlo/ptpack.h"

namespace {

constexpr uint32_t kHeaders = 10;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kFinetuneStep = 0x48;
constexpr uint32_t kCell = 3;
constexpr uint32_t kTrack = ptpack_rows * kCell;

// The sample headers in[10..10 + 16 * count) into m; false when one is not valid.
bool chn_samples(const uint8_t* in, int count, PtModule* m) {
    for (int i = 0; i < count; i++) {
        const uint8_t* h = in + kHeaders + kHeader * uint32_t(i);
        uint32_t at = ptpack_be32(h), loop = ptpack_be32(h + 8);
        uint16_t fine = ptpack_be16(h + 14);
        if (fine % kFinetuneStep || fine / kFinetuneStep > 15) return false;
        PtSample& s = m->samples[i];
        s = PtSample{ptpack_be16(h + 4), uint8_t(fine / kFinetuneStep), h[7], 0, ptpack_be16(h + 12)};
        if (s.replen == 0 && s.length == 0) s.replen = 1;
        // the repeat's address lies inside the sample, a whole number of words in
        if (s.length && (loop < at || (loop - at) % 2 || (loop - at) / 2 > 0xFFFF)) return false;
        if (s.length) s.repeat = uint16_t((loop - at) / 2);
        if (!ptpack_valid_sample(s)) return false;
    }
    return true;
}

// A cell as the Channel Players store it; false for a note or step ProTracker lacks.
bool chn_cell(const uint8_t* c, PtNote* n) {
    int note = c[0] >> 1;
    if (note > ptpack_notes) return false;
    *n = PtNote{ptpack_period(note), uint8_t((c[0] & 1) << 4 | c[1] >> 4), uint8_t(c[1] & 0x0F), c[2]};
    if (n->effect == 0x5 || n->effect == 0x6 || n->effect == 0xA) {
        int p = ptpack_signed_slide(c[2], true);
        if (p < 0) return false;
        n->param = uint8_t(p);
    }
    return true;
}

}  // namespace

bool ptpack_channelplayer1(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kHeaders) return false;
    uint32_t table = ptpack_be16(in), table_size = ptpack_be16(in + 2);
    if (table < kHeaders + kHeader || (table - kHeaders) % kHeader) return false;
    int samples = int((table - kHeaders) / kHeader);
    uint32_t positions = table_size / ptpack_channels;
    if (samples > ptpack_max_samples || table_size % ptpack_channels || positions < 1 || positions > 128)
        return false;
    if (!ptpack_inside(len, table, table_size) || !chn_samples(in, samples, m)) return false;
    int tracks = 0;
    for (uint32_t i = 0; i < table_size; i++)
        if (in[table + i] + 1 > tracks) tracks = in[table + i] + 1;
    uint32_t tracks_at = table + table_size;
    if (!ptpack_inside(len, tracks_at, uint64_t(tracks) * kTrack)) return false;
    PtPositionKey keys[128];
    m->song_length = uint8_t(positions);
    for (uint32_t i = 0; i < positions; i++) {
        for (int ch = 0; ch < ptpack_channels; ch++) keys[i].part[ch] = in[table + 4 * i + uint32_t(ch)];
        int fresh = -1;
        if (!ptpack_position_pattern(m, keys, int(i), &fresh)) return false;
        if (fresh < 0) continue;
        for (int ch = 0; ch < ptpack_channels; ch++) {
            const uint8_t* t = in + tracks_at + keys[i].part[ch] * kTrack;
            for (int row = 0; row < ptpack_rows; row++)
                if (!chn_cell(t + kCell * uint32_t(row), ptpack_note(m, fresh, row, ch))) return false;
        }
    }
    return ptpack_take_samples(in, len, tracks_at + uint32_t(tracks) * kTrack, m);
}
