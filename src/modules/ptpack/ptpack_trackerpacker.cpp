// Tracker Packer (Crazy Crack / MEXX, Complex), versions 1, 2 and 3.
//
// Version 1: the tag "MEXX", the module's size, the title, the offset of the samples, 8
// bytes per sample (finetune, volume, length, repeat, repeat length), the song length, the
// offsets of the positions' patterns (from the first) and the patterns: row by row, channel
// by channel, each cell one byte (0xC0, empty), two (an effect alone) or three (note number
// times 2 with the sample's high bit, the sample's low nibble and the effect, the parameter).
//
// Versions 2 ("MEXX_TP2") and 3 ("CPLX_TP3"): the title, the size of the sample headers and
// as many headers as version 1's, the song length, the positions (pattern times 8), four
// offsets per pattern of its tracks (from the first track) and the tracks: 64 rows of one
// channel, each cell as version 1's but for a run of 1..64 empty rows in one byte (0xC0 and
// above), two bytes for a note without effect, arpeggio stored as 8 and signed volume
// slides; version 3 stores the note number as it is (not doubled) with the sample's high
// bit above it, and the effect of an effect alone one bit lower. Version 3 starts the samples
// at an even offset.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

// One cell of version 1, 2 or 3 at c (left bytes remain) into *n and the count of rows it
// covers into *rows; its size, 0 when it is not a cell.
uint32_t tp_cell(const uint8_t* c, uint32_t left, int version, PtNote* n, int* rows) {
    *rows = 1;
    *n = PtNote{0, 0, 0, 0};
    if (c[0] >= 0xC0) {
        if (version == 1 && c[0] != 0xC0) return 0;
        if (version > 1) *rows = 0x100 - c[0];
        return 1;
    }
    uint8_t effect, param;
    uint32_t size;
    if (c[0] & 0x80) {  // an effect alone
        bool stray = version == 3 ? (c[0] & 0x61) != 0 : (c[0] & 0x43) != 0;
        if (stray || left < 2) return 0;
        effect = version == 3 ? c[0] >> 1 & 0xF : c[0] >> 2 & 0xF;
        param = c[1];
        size = 2;
    } else {
        if (left < 2) return 0;
        int note = version == 3 ? c[0] & 0x3F : c[0] >> 1;
        if (note > ptpack_notes) return 0;
        n->period = ptpack_period(note);
        n->sample = uint8_t((version == 3 ? c[0] >> 6 : c[0] & 1) << 4 | c[1] >> 4);
        effect = c[1] & 0xF;
        size = version == 1 || effect ? 3 : 2;
        if (left < size) return 0;
        param = size == 3 ? c[2] : 0;
    }
    if (version == 1) {
        n->effect = effect;
        n->param = param;
        return size;
    }
    return ptpack_packed_effect(effect, param, 0xA, true, n) ? size : 0;
}

uint32_t read_cell1(const uint8_t* c, uint32_t left, const PtModule*, int, int, int, PtNote* n) {
    int rows;
    return tp_cell(c, left, 1, n, &rows);
}

// Version 1's fields.
constexpr uint32_t kSize = 4;
constexpr uint32_t kTitle = 8;
constexpr uint32_t kSamplesAt = 28;
constexpr uint32_t kHeaders = 32;
constexpr uint32_t kSongLength = kHeaders + 31 * 8 + 1;  // 281
constexpr uint32_t kPositions = kSongLength + 1;         // 282
constexpr uint32_t kPatterns = kPositions + 512;         // 794

// Tracker Packer's sample header (finetune, volume, then ProTracker's words) into *s.
bool tp_header(const uint8_t* h, PtSample* s) {
    uint8_t pt[8] = {h[2], h[3], h[0], h[1], h[4], h[5], h[6], h[7]};
    return ptpack_sample8(pt, s);
}

// A track of version 2 or 3 from in[off..end) into channel ch of pattern pat; *track_end
// gets the offset after it.
bool read_track(const uint8_t* in, uint32_t off, uint32_t end, int version, PtModule* m, int pat, int ch,
                uint32_t* track_end) {
    for (int row = 0; row < ptpack_rows;) {
        if (off >= end) return false;
        PtNote n;
        int rows;
        uint32_t size = tp_cell(in + off, end - off, version, &n, &rows);
        if (size == 0 || rows > ptpack_rows - row) return false;
        *ptpack_note(m, pat, row, ch) = n;
        row += rows;
        off += size;
    }
    *track_end = off;
    return true;
}

bool trackerpacker23(const uint8_t* in, uint32_t len, int version, PtModule* m) {
    constexpr uint32_t kSampleCount = 28, kHeaders23 = 30;
    if (len < kHeaders23 || std::memcmp(in, version == 2 ? "MEXX_TP2" : "CPLX_TP3", 8) != 0) return false;
    std::memcpy(m->title, in + kTitle, 20);
    uint32_t headers = ptpack_be16(in + kSampleCount);
    if (headers == 0 || headers % 8 || headers > 31 * 8) return false;
    const uint32_t zero = kHeaders23 + headers, positions = zero + 2;
    if (len < positions) return false;
    for (uint32_t i = 0; i < headers / 8; i++)
        if (!tp_header(in + kHeaders23 + 8 * i, &m->samples[i])) return false;
    m->song_length = in[zero + 1];
    if (in[zero] != 0 || m->song_length < 1 || m->song_length > 128) return false;
    const uint32_t table = positions + 2u * m->song_length;
    if (len < table) return false;
    int patterns = 0;
    for (int i = 0; i < m->song_length; i++) {
        uint32_t p = ptpack_be16(in + positions + 2 * uint32_t(i));
        if (p % 8 || p / 8 >= ptpack_max_patterns) return false;
        m->orders[i] = uint8_t(p / 8);
        if (int(p / 8) + 1 > patterns) patterns = int(p / 8) + 1;
    }
    const uint32_t tracks = table + 8u * uint32_t(patterns) + 2;
    if (len < tracks) return false;
    ptpack_add_patterns(m, patterns);
    uint32_t last = tracks;
    for (int p = 0; p < patterns; p++)
        for (int ch = 0; ch < ptpack_channels; ch++) {
            uint32_t end;
            uint64_t at = uint64_t(tracks) + ptpack_be16(in + table + 8 * uint32_t(p) + 2 * uint32_t(ch));
            if (at >= len || !read_track(in, uint32_t(at), len, version, m, p, ch, &end)) return false;
            if (end > last) last = end;
        }
    if (version == 3 && last % 2) last++;
    return ptpack_take_samples(in, len, last, m);
}

}  // namespace

bool ptpack_trackerpacker1(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kPatterns || std::memcmp(in, "MEXX", 4) != 0) return false;
    std::memcpy(m->title, in + kTitle, 20);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!tp_header(in + kHeaders + 8 * uint32_t(i), &m->samples[i])) return false;
    m->song_length = in[kSongLength];
    uint32_t samples_at = ptpack_be32(in + kSamplesAt);
    if (m->song_length < 1 || m->song_length > 128 || samples_at < kPatterns || samples_at > len) return false;
    uint32_t size = ptpack_be32(in + kSize);
    if (size > len || len - size > ptpack_max_trailing) return false;
    PtPositionKey keys[128];
    for (int i = 0; i < m->song_length; i++) {
        uint32_t off = ptpack_be32(in + kPositions + 4 * uint32_t(i));
        if (off >= samples_at - kPatterns) return false;
        off += kPatterns;
        keys[i] = PtPositionKey{{off, 0, 0, 0}};
        int pat;
        if (!ptpack_position_pattern(m, keys, i, &pat)) return false;
        if (pat >= 0 && !ptpack_read_rows(in, off, samples_at, m, pat, read_cell1)) return false;
    }
    return ptpack_take_samples(in, len, samples_at, m);
}

bool ptpack_trackerpacker2(const uint8_t* in, uint32_t len, PtModule* m) { return trackerpacker23(in, len, 2, m); }

bool ptpack_trackerpacker3(const uint8_t* in, uint32_t len, PtModule* m) { return trackerpacker23(in, len, 3, m); }
