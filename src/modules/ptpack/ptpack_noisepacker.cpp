// NoisePacker 1, 2 and 3 (Twins / Phenomena): a header with the sample count, the sizes of
// the order list, the track list and the track data; 16 bytes per sample; the order list
// (pattern numbers times 8); the track list (four track offsets per pattern, the fourth
// channel's first); the tracks; the samples as ProTracker stores them.
//
// Versions 1 and 2 store 64 rows of three bytes per track and the same sample header;
// version 1 gives the repeat offset in bytes, version 2 in words. Version 3 reorders the
// sample header and packs runs of empty rows into one byte.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

enum class Version { np1, np2, np3 };

constexpr uint32_t kFixedHeader = 8;
constexpr uint32_t kSampleHeader = 16;
constexpr uint32_t kTrackBytes = ptpack_rows * 3;  // versions 1 and 2

struct Layout {
    int samples;
    uint32_t orders_at, orders;       // order list: offset, entries
    uint32_t tracks_at, patterns;     // track list: offset, patterns
    uint32_t data_at, data_size;      // track data
    uint32_t samples_at;
};

bool read_layout(const uint8_t* in, uint32_t len, Version v, Layout* L) {
    if (len < kFixedHeader) return false;
    uint16_t w0 = ptpack_be16(in), order_bytes = ptpack_be16(in + 2), track_list = ptpack_be16(in + 4);
    uint16_t data_size = ptpack_be16(in + 6);
    if ((w0 & 0xF) != 0xC) return false;
    L->samples = w0 >> 4;
    if (L->samples < 1 || L->samples > ptpack_max_samples || (w0 >> 4) > ptpack_max_samples) return false;
    if (order_bytes == 0 || order_bytes % 2 || order_bytes > 256) return false;
    if (track_list == 0 || track_list % 8 || track_list / 8 > ptpack_max_patterns) return false;
    if (data_size == 0) return false;
    if (v != Version::np3 && data_size % kTrackBytes) return false;
    uint32_t at = kFixedHeader + kSampleHeader * uint32_t(L->samples);
    if (!ptpack_inside(len, at, 4) || ptpack_be16(in + at) != order_bytes) return false;
    L->orders_at = at + 4;
    L->orders = order_bytes / 2u;
    L->tracks_at = L->orders_at + order_bytes;
    L->patterns = track_list / 8u;
    L->data_at = L->tracks_at + track_list;
    L->data_size = data_size;
    L->samples_at = L->data_at + data_size;
    // version 3 starts the samples on an even offset
    if (v == Version::np3) L->samples_at += L->samples_at & 1;
    return ptpack_inside(len, L->data_at, data_size) && L->samples_at <= len;
}

bool read_samples(const uint8_t* in, uint32_t len, Version v, const Layout& L, PtModule* m) {
    for (int i = 0; i < L.samples; i++) {
        const uint8_t* h = in + kFixedHeader + kSampleHeader * uint32_t(i);
        PtSample& s = m->samples[i];
        if (v == Version::np3) {
            s.finetune = h[0];
            s.volume = h[1];
            s.length = ptpack_be16(h + 6);
        } else {
            s.length = ptpack_be16(h + 4);
            s.finetune = h[6];
            s.volume = h[7];
        }
        s.replen = ptpack_be16(h + 12);
        uint16_t loop = ptpack_be16(h + 14);
        if (v == Version::np1) {
            if (loop % 2) return false;
            loop /= 2;
        }
        s.repeat = loop;
        if (s.replen == 0 && s.length == 0 && s.repeat == 0) s.replen = 1;
        if (!ptpack_valid_sample(s)) return false;
    }
    return ptpack_take_samples(in, len, L.samples_at, m);
}

// The ProTracker form of a NoisePacker effect; false for a parameter no ProTracker effect
// expresses.
// The volume slide is 7, its steps go up when positive.
bool convert_effect(uint8_t effect, uint8_t param, PtNote* n) {
    if (!ptpack_packed_effect(effect, param, 0x7, true, n)) return false;
    if (effect == 0xB) {  // position jump: two per position, position 0 at 0xFC
        if (param % 2) return false;
        n->param = uint8_t(uint8_t(param + 4) / 2);
    } else if (effect == 0xE) {  // filter switch only
        n->param = param ? 1 : 0;
    }
    return true;
}

// One three-byte note: note number times two (bit 0 is the sample's high bit), the
// sample's low nibble with the effect, the parameter.
bool convert_note(const uint8_t* p, PtNote* n) {
    int note = (p[0] & 0xFE) / 2;
    if (note > ptpack_notes) return false;
    n->period = ptpack_period(note);
    n->sample = uint8_t((p[0] & 1) << 4 | p[1] >> 4);
    return convert_effect(p[1] & 0xF, p[2], n);
}

// The 64 rows of one track at data offset off into pattern pat, channel ch.
bool read_track(const uint8_t* in, Version v, const Layout& L, uint32_t off, PtModule* m, int pat, int ch) {
    const uint8_t* data = in + L.data_at;
    if (v != Version::np3) {
        if (off % kTrackBytes || !ptpack_inside(L.data_size, off, kTrackBytes)) return false;
        for (int row = 0; row < ptpack_rows; row++)
            if (!convert_note(data + off + 3u * uint32_t(row), ptpack_note(m, pat, row, ch))) return false;
        return true;
    }
    int row = 0;
    while (row < ptpack_rows) {
        if (off >= L.data_size) return false;
        uint8_t b = data[off];
        if (b & 0x80) {  // a run of empty rows, as the negated count
            int empty = 0x100 - b;
            if (empty > ptpack_rows - row) return false;
            row += empty;
            off += 1;
            continue;
        }
        if (!ptpack_inside(L.data_size, off, 3)) return false;
        if (!convert_note(data + off, ptpack_note(m, pat, row, ch))) return false;
        row++;
        off += 3;
    }
    return true;
}

bool convert(const uint8_t* in, uint32_t len, Version v, PtModule* m) {
    Layout L;
    if (!read_layout(in, len, v, &L)) return false;
    if (!read_samples(in, len, v, L, m)) return false;
    m->song_length = uint8_t(L.orders);
    for (uint32_t i = 0; i < L.orders; i++) {
        uint16_t e = ptpack_be16(in + L.orders_at + 2 * i);
        if (e % 8 || e / 8u >= L.patterns) return false;
        m->orders[i] = uint8_t(e / 8);
    }
    ptpack_add_patterns(m, int(L.patterns));
    for (uint32_t p = 0; p < L.patterns; p++)
        for (int ch = 0; ch < ptpack_channels; ch++) {
            uint32_t off = ptpack_be16(in + L.tracks_at + 8 * p + 2 * uint32_t(ptpack_channels - 1 - ch));
            if (!read_track(in, v, L, off, m, int(p), ch)) return false;
        }
    return true;
}

}  // namespace

bool ptpack_noisepacker1(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Version::np1, m); }
bool ptpack_noisepacker2(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Version::np2, m); }
bool ptpack_noisepacker3(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, Version::np3, m); }
