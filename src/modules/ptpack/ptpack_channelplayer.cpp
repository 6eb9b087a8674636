// Channel Player 1, 2 and 3 (Alan / Impact): the size of the header (10 bytes and 16 per
// sample), the size of the position table, six bytes the replay does not read, 16 bytes per sample (its address, its length in words, a byte not read, the
// volume, the repeat's address, the repeat length in words, the finetune times 0x48), the
// position table (per voice a track number in version 1, the track's offset in 2 and 3),
// the tracks (64 cells) and the samples. A cell holds the note times two with the sample's
// high bit, the sample's low bits and the effect, and the parameter; the volume slides 5,
// 6 and A take a signed step. Version 2 stores a cell without parameter in its first two
// bytes, version 3 a note alone in its first byte, each marked by the top bit.
#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kHeaders = 10;
constexpr uint32_t kHeader = 16;
constexpr uint32_t kFinetuneStep = 0x48;
constexpr uint32_t kCell = 3;
constexpr uint32_t kTrack = ptpack_rows * kCell;  // version 1
constexpr uint8_t kShort = 0x80;                  // a short cell of version 2 or 3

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

// A cell of 3 bytes as the Channel Players store it (version 2 and 3 also in 2 bytes
// and 1): its size, 0 when it does not fit in left bytes or holds a note or step
// ProTracker lacks.
uint32_t chn_cell(const uint8_t* c, uint32_t left, int version, PtNote* n) {
    uint32_t size = kCell;
    if (version > 1 && c[0] & kShort) size = version == 2 ? 2 : 1;
    if (left < size) return 0;
    int note = (c[0] & 0x7F) >> 1;
    if (note > ptpack_notes) return 0;
    *n = PtNote{ptpack_period(note), 0, 0, 0};
    if (size == 1) return c[0] & 1 ? 0 : size;
    n->sample = uint8_t((c[0] & 1) << 4 | c[1] >> 4);
    n->effect = c[1] & 0x0F;
    if (size == 2) return size;
    n->param = c[2];
    if (n->effect == 0x5 || n->effect == 0x6 || n->effect == 0xA) {
        int p = ptpack_signed_slide(c[2], true);
        if (p < 0) return 0;
        n->param = uint8_t(p);
    }
    return size;
}

// Reads the track at tracks_at + start into channel ch of pattern pat; its end into *end.
bool chn_track(const uint8_t* in, uint32_t len, uint32_t at, int version, PtModule* m, int pat, int ch,
               uint32_t* end) {
    for (int row = 0; row < ptpack_rows; row++) {
        if (at >= len) return false;
        uint32_t size = chn_cell(in + at, len - at, version, ptpack_note(m, pat, row, ch));
        if (size == 0) return false;
        at += size;
    }
    *end = at;
    return true;
}

// Version 1 refers to tracks by number (a byte each), 2 and 3 by their offset from the
// first track (a word each); the tracks lie one after another, the samples follow them.
bool chn_convert(const uint8_t* in, uint32_t len, int version, PtModule* m) {
    const uint32_t entry = version == 1 ? 1 : 2, per_position = entry * ptpack_channels;
    if (len < kHeaders) return false;
    uint32_t table = ptpack_be16(in), table_size = ptpack_be16(in + 2);
    if (table < kHeaders + kHeader || (table - kHeaders) % kHeader) return false;
    int samples = int((table - kHeaders) / kHeader);
    uint32_t positions = table_size / per_position;
    if (samples > ptpack_max_samples || table_size % per_position || positions < 1 || positions > 128) return false;
    if (!ptpack_inside(len, table, table_size) || !chn_samples(in, samples, m)) return false;
    const uint32_t tracks_at = table + table_size;
    PtPositionKey keys[128];
    uint32_t ends[128 * ptpack_channels];
    uint32_t last_end = tracks_at;
    int stored = 0;
    m->song_length = uint8_t(positions);
    for (uint32_t i = 0; i < positions; i++) {
        for (int ch = 0; ch < ptpack_channels; ch++) {
            const uint8_t* e = in + table + per_position * i + entry * uint32_t(ch);
            keys[i].part[ch] = version == 1 ? e[0] * kTrack : ptpack_be16(e);
        }
        int fresh = -1;
        if (!ptpack_position_pattern(m, keys, int(i), &fresh)) return false;
        if (fresh < 0) continue;
        for (int ch = 0; ch < ptpack_channels; ch++) {
            uint64_t at = uint64_t(tracks_at) + keys[i].part[ch];
            uint32_t end = 0;
            if (at >= len || !chn_track(in, len, uint32_t(at), version, m, fresh, ch, &end)) return false;
            ends[stored++] = end;
            if (end > last_end) last_end = end;
        }
    }
    // no bytes around the tracks: the first starts the track data, each one ends where
    // another starts or the samples do
    if (version > 1) {
        bool first = false;
        for (uint32_t i = 0; i < positions; i++)
            for (int ch = 0; ch < ptpack_channels; ch++) first = first || keys[i].part[ch] == 0;
        if (!first) return false;
        for (int k = 0; k < stored; k++) {
            bool next = ends[k] == last_end;
            for (uint32_t i = 0; i < positions && !next; i++)
                for (int ch = 0; ch < ptpack_channels && !next; ch++) next = tracks_at + keys[i].part[ch] == ends[k];
            if (!next) return false;
        }
    } else {
        uint32_t highest = 0;
        for (uint32_t i = 0; i < table_size; i++) highest = in[table + i] > highest ? in[table + i] : highest;
        last_end = tracks_at + (highest + 1) * kTrack;
    }
    return ptpack_take_samples(in, len, last_end, m);
}

}  // namespace

bool ptpack_channelplayer1(const uint8_t* in, uint32_t len, PtModule* m) { return chn_convert(in, len, 1, m); }
bool ptpack_channelplayer2(const uint8_t* in, uint32_t len, PtModule* m) { return chn_convert(in, len, 2, m); }
bool ptpack_channelplayer3(const uint8_t* in, uint32_t len, PtModule* m) { return chn_convert(in, len, 3, m); }
