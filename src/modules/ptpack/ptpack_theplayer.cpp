// The Player (Jarno Paananen), versions 4.0A to 6.1A.
//
// 5.0A, 6.0A and 6.1A: the offset of the sample data, the pattern and sample counts, 6
// bytes per sample, the track table (four track offsets per pattern), the order list
// ending with 0xFF, the tracks, the samples. The samples end at their loop's end (the
// header keeps the loop start only), may reuse an earlier sample's bytes (a length of
// 0xFF00 or more: the complement is that sample's index) and may be stored as
// differences. Tracks pack each note into a few bytes, with the empty rows after it or its
// repeats and references back to notes already stored; 6.1A has shorter forms of its own,
// and its references read runs of empty rows again as they read notes.
// A track that breaks the pattern (B or D) ends there, and so do the other three tracks.
//
// 4.0A, 4.0B and 4.1A: a tag, the counts, the offsets of the tracks, the position list and
// the samples, 16 bytes per sample, four track offsets per song position, then tracks of
// 4-byte notes (the last byte the empty rows after the note or its repeats) with references
// to notes stored elsewhere, then the samples as they are. Breaks end tracks here too: the
// 4.1A file of the collection has a pattern of 32 rows (a D on the first track's row 31)
// whose third track runs on into the notes of another track after that row.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr int kMaxOrders = 128;
constexpr uint32_t kSampleHeader = 6;
constexpr uint16_t kNoLoop = 0xFFFF;
constexpr uint16_t kSharedSample = 0xFF00;  // lengths from here on name an earlier sample
constexpr uint8_t kDeltaFlag = 0x80;        // in the sample count and in a finetune byte
constexpr uint8_t kPackedFlag = 0x40;       // 4-bit packed samples (6.0A and 6.1A)

// How a version codes its tracks.
enum class Coding {
    v4,   // 4-byte notes; 0x80, notes - 1, offset: notes stored at an offset of the track data
    v5,   // 3-byte notes, a fourth byte after an inverted first; 0x80, notes - 1, distance back
    v61,  // 1- to 4-byte notes; 0xFF: a run of empty rows or notes stored before
};

// The track data of a module and one pattern's worth of decoded rows of one track.
struct Tracks {
    const uint8_t* data;
    uint32_t size;
    Coding coding;
};

struct TrackRows {
    PtNote rows[ptpack_rows];
    int count;      // rows decoded
    int break_row;  // first row with B or D, or -1
};

// Volume slides step down when positive (5.0A on) or are up when the top bit is set (4.x).
bool convert_effect(Coding c, uint8_t effect, uint8_t param, PtNote* n) {
    if (c != Coding::v4) return ptpack_packed_effect(effect, param, 0xA, false, n);
    if (effect == 0x5 || effect == 0x6 || effect == 0xA) {
        if (param & 0x80) {
            if ((param & 0x7F) > 15) return false;
            param = uint8_t((param & 0x7F) << 4);
        }
    }
    n->effect = effect == 0x8 ? 0x0 : effect;
    n->param = effect == 0x0 ? 0 : param;
    return true;
}

// Note number times two (bit 0 is the sample's high bit; the caller clears bit 7, the
// flag), sample low nibble and effect, parameter.
bool full_note(Coding c, const uint8_t* p, PtNote* n) {
    int note = (p[0] & 0x7E) >> 1;
    if (note > ptpack_notes) return false;
    n->period = ptpack_period(note);
    n->sample = uint8_t((p[0] & 1) << 4 | p[1] >> 4);
    return convert_effect(c, p[1] & 0xF, p[2], n);
}

// The rows a note covers from its count byte x: below 0x80 the empty rows after it, from
// 0x80 on its repeats (6.1A: x - 0x7F rows in all; 4.x, 5.0A and 6.0A: 0x100 - x rows
// after it).
void count_rows(Coding c, uint8_t x, int* rows, bool* repeat) {
    *repeat = x >= 0x80;
    if (x < 0x80) *rows = 1 + x;
    else *rows = c == Coding::v61 ? x - 0x7F : 1 + 0x100 - x;
}

// One stored note at *pos (not a reference): the note and how many rows it covers.
// Reads only below end. False for anything that is not a note.
bool read_entry(const Tracks& t, uint32_t* pos, uint32_t end, PtNote* n, int* rows, bool* repeat) {
    uint32_t at = *pos;
    if (at >= end) return false;
    uint8_t b = t.data[at];
    *n = PtNote{0, 0, 0, 0};
    *rows = 1;
    *repeat = false;
    if (t.coding == Coding::v4) {
        if (b & 0x80 || !ptpack_inside(end, at, 4) || !full_note(t.coding, t.data + at, n)) return false;
        count_rows(t.coding, t.data[at + 3], rows, repeat);
        *pos = at + 4;
        return true;
    }
    bool flag = (b & 0x80) != 0;
    if (t.coding == Coding::v5) {  // a note with the count byte has its first byte inverted
        if (b == 0x80 || !ptpack_inside(end, at, flag ? 4 : 3)) return false;
        uint8_t p[3] = {uint8_t(flag ? ~b : b), t.data[at + 1], t.data[at + 2]};
        if (!full_note(t.coding, p, n)) return false;
        if (flag) count_rows(t.coding, t.data[at + 3], rows, repeat);
        *pos = at + (flag ? 4 : 3);
        return true;
    }
    if (b == 0xFF) {  // a run of empty rows; references read these again as well
        if (!ptpack_inside(end, at, 2) || t.data[at + 1] >= 0x40) return false;
        *rows = t.data[at + 1] + 1;
        *pos = at + 2;
        return true;
    }
    if (b == 0x7F) {  // one empty row
        *pos = at + 1;
        return true;
    }
    uint8_t kind = b & 0x70;
    uint32_t size = kind >= 0x60 ? 2 : 3;
    if (!ptpack_inside(end, at, size + (flag ? 1 : 0))) return false;
    const uint8_t* p = t.data + at;
    if (kind == 0x60) {  // effect only
        if (!convert_effect(t.coding, p[0] & 0xF, p[1], n)) return false;
    } else if (kind == 0x70) {  // note and sample only
        uint32_t v = uint32_t(p[0] & 0xF) << 8 | p[1];
        if ((v >> 5) > uint32_t(ptpack_notes)) return false;
        n->period = ptpack_period(int(v >> 5));
        n->sample = uint8_t(v & 0x1F);
    } else {
        uint8_t q[3] = {uint8_t(p[0] & 0x7F), p[1], p[2]};
        if (!full_note(t.coding, q, n)) return false;
    }
    if (flag) count_rows(t.coding, p[size++], rows, repeat);
    *pos = at + size;
    return true;
}

// Appends a note covering rows rows to r (at most limit rows in all); false when the
// track would exceed 64 rows.
bool put_rows(TrackRows* r, const PtNote& n, int rows, bool repeat, int limit = ptpack_rows) {
    if (rows > ptpack_rows - r->count) return false;
    for (int i = 0; i < rows && r->count < limit; i++) {
        r->rows[r->count] = i == 0 || repeat ? n : PtNote{0, 0, 0, 0};
        if (r->break_row < 0 && (r->rows[r->count].effect == 0xB || r->rows[r->count].effect == 0xD))
            r->break_row = r->count;
        r->count++;
    }
    return true;
}

// Where a reference at pos reads again: from (inside the track data), up to end, count
// notes (or, for 4.x, rows), continuing at after.
struct Reference {
    uint32_t from, end, count, after;
    bool rows;
};

// The reference at pos, when there is one: 1 for a reference in *ref, 0 for a note or a run
// of empty rows, -1 for anything broken.
int read_reference(const Tracks& t, uint32_t pos, Reference* ref) {
    const uint8_t* p = t.data + pos;
    if (t.coding == Coding::v4 || t.coding == Coding::v5) {
        if (p[0] != 0x80) return 0;
        if (!ptpack_inside(t.size, pos, 4)) return -1;
        uint32_t word = ptpack_be16(p + 2);
        ref->after = pos + 4;
        ref->rows = t.coding == Coding::v4;
        if (ref->rows) {  // an offset of the track data, notes read from there
            ref->from = word;
            ref->end = t.size;
            ref->count = p[1] + 1u;
            return word < t.size ? 1 : -1;
        }
        // the notes read again lie wholly before this reference
        if (word > ref->after || ref->after - word >= pos) return -1;
        ref->from = ref->after - word;
        ref->end = pos;
        ref->count = p[1] + 1u;
        return 1;
    }
    if (p[0] != 0xFF) return 0;
    if (!ptpack_inside(t.size, pos, 2)) return -1;
    uint8_t v = p[1];
    if (v < 0x40) return 0;
    uint32_t back;
    if (v & 0x80) {
        if (!ptpack_inside(t.size, pos, 4)) return -1;
        back = ptpack_be16(p + 2);
        ref->after = pos + 4;
    } else {
        if (!ptpack_inside(t.size, pos, 3)) return -1;
        back = p[2];
        ref->after = pos + 3;
    }
    if (back > ref->after || ref->after - back >= pos) return -1;
    ref->from = ref->after - back;
    ref->end = pos;
    ref->count = (v & 0x3Fu) + 1;
    ref->rows = false;
    return 1;
}

// Decodes the track at off until 64 rows or its first break;
// r->count tells how far the decoding got before anything that is not valid.
void decode_track(const Tracks& t, uint32_t off, TrackRows* r) {
    r->count = 0;
    r->break_row = -1;
    uint32_t pos = off;
    auto open = [&] { return r->count < ptpack_rows && r->break_row < 0; };
    while (open()) {
        if (pos >= t.size) return;
        Reference ref;
        int kind = read_reference(t, pos, &ref);
        PtNote n;
        int rows;
        bool repeat;
        if (kind < 0) return;
        if (kind == 0) {
            if (!read_entry(t, &pos, t.size, &n, &rows, &repeat) || !put_rows(r, n, rows, repeat)) return;
            continue;
        }
        uint32_t from = ref.from;
        for (uint32_t i = 0; i < ref.count && open(); i++)
            if (!read_entry(t, &from, ref.end, &n, &rows, &repeat) || !put_rows(r, n, rows, repeat)) return;
        pos = ref.after;
    }
}

// Sample headers and bytes of 5.0A to 6.1A; at is the offset of the first header,
// samples_at of the bytes. Version 5.0A stores differences from the first byte on, the
// later ones from zero. *packed tells whether a sample is packed into 4 bits (any_packed:
// the count says some are, and their sizes are not known); then only the headers are read.
bool read_samples(const uint8_t* in, uint32_t len, uint32_t at, int count, bool all_delta, bool v50,
                  uint32_t samples_at, bool any_packed, bool* packed, PtModule* m) {
    uint32_t stored_at[ptpack_max_samples];
    uint64_t pos = samples_at;
    uint64_t total = 0;
    *packed = false;
    for (int i = 0; i < count; i++) {
        const uint8_t* h = in + at + kSampleHeader * uint32_t(i);
        PtSample& s = m->samples[i];
        uint16_t length = ptpack_be16(h);
        uint8_t fine = h[2];
        if (fine & 0x30 || (v50 && fine & (kDeltaFlag | kPackedFlag))) return false;
        if (fine & kPackedFlag) *packed = true;
        s.finetune = fine & 0x0F;
        s.volume = h[3];
        if (s.volume > 64) return false;
        if (length >= kSharedSample) {
            int from = uint16_t(~length);
            if (from >= i) return false;
            s.length = m->samples[from].length;
            stored_at[i] = 0;
        } else {
            s.length = length;
            stored_at[i] = uint32_t(pos);
            pos += 2u * uint64_t(length);
            if (pos > len && !any_packed) return false;
        }
        uint16_t loop = ptpack_be16(h + 4);
        if (loop == kNoLoop) {
            s.repeat = 0;
            s.replen = 1;
        } else {
            if (loop >= s.length) return false;
            s.repeat = loop;
            s.replen = uint16_t(s.length - loop);
        }
        total += 2u * uint64_t(s.length);
    }
    if (*packed) return true;  // where their bytes end is not known
    if (len - pos > ptpack_max_trailing) return false;
    m->sample_data.resize(size_t(total));
    uint8_t* out = m->sample_data.data();
    size_t out_at[ptpack_max_samples];
    size_t o = 0;
    for (int i = 0; i < count; i++) {
        uint32_t n = 2u * m->samples[i].length;
        out_at[i] = o;
        if (n == 0) continue;  // nothing to copy (and no buffer at all when every sample is empty)
        uint16_t length = ptpack_be16(in + at + kSampleHeader * uint32_t(i));
        if (length >= kSharedSample) {  // the same bytes as the earlier sample
            std::memcpy(out + o, out + out_at[uint16_t(~length)], n);
        } else {
            std::memcpy(out + o, in + stored_at[i], n);
            bool delta = all_delta || (in[at + kSampleHeader * uint32_t(i) + 2] & kDeltaFlag);
            // each stored byte is the step down from the previous sample value; 5.0A keeps
            // the first value as it is
            uint8_t old = 0;
            for (uint32_t k = 0; delta && k < n; k++)
                out[o + k] = old = v50 && k == 0 ? out[o] : uint8_t(old - out[o + k]);
        }
        o += n;
    }
    return true;
}

// Pattern p of m from the tracks at off[0..3]: each decoded to the first break of the four
// (the rows after it stay empty); false when a track does not reach the break or row 64.
bool read_pattern(const Tracks& t, const uint32_t off[ptpack_channels], PtModule* m, int p) {
    TrackRows r[ptpack_channels];
    int rows = ptpack_rows;
    for (int ch = 0; ch < ptpack_channels; ch++) {
        decode_track(t, off[ch], &r[ch]);
        if (r[ch].break_row >= 0 && r[ch].break_row + 1 < rows) rows = r[ch].break_row + 1;
    }
    // every track must cover the rows the pattern keeps; what follows a break belongs to
    // the next track
    for (int ch = 0; ch < ptpack_channels; ch++) {
        if (r[ch].count < rows) return false;
        for (int row = 0; row < rows; row++) *ptpack_note(m, p, row, ch) = r[ch].rows[row];
    }
    return true;
}

// The patterns of 5.0A to 6.1A from their track table at table_at.
bool read_patterns(const uint8_t* h, uint32_t table_at, int patterns, const Tracks& t, PtModule* m) {
    ptpack_add_patterns(m, patterns);
    for (int p = 0; p < patterns; p++) {
        uint32_t off[ptpack_channels];
        for (int ch = 0; ch < ptpack_channels; ch++)
            off[ch] = ptpack_be16(h + table_at + 8 * uint32_t(p) + 2 * uint32_t(ch));
        if (!read_pattern(t, off, m, p)) return false;
    }
    return true;
}

enum class Version { v50, v60, v61 };

// 5.0A, 6.0A and 6.1A, with or without their tag.
bool convert_56(const uint8_t* in, uint32_t len, Version v, PtModule* m) {
    static const char* const kTags[] = {"P50A", "P60A", "P61A"};
    const char* tag = kTags[int(v)];
    uint32_t base = len >= 4 && std::memcmp(in, tag, 4) == 0 ? 4 : 0;
    if (!ptpack_inside(len, base, 4)) return false;
    const uint8_t* h = in + base;
    uint32_t blen = len - base;
    uint32_t samples_at = ptpack_be16(h);
    int patterns = h[2];
    uint8_t flags = h[3];
    int count = flags & 0x3F;
    if (patterns < 1 || patterns > ptpack_max_patterns || count < 1 || count > ptpack_max_samples) return false;
    bool packed_count = (flags & kPackedFlag) != 0;
    if (v == Version::v50 && packed_count) return false;
    uint32_t headers_at = packed_count ? 8 : 4;  // the unpacked size of packed samples first
    uint32_t table_at = headers_at + kSampleHeader * uint32_t(count);
    uint32_t orders_at = table_at + 8u * uint32_t(patterns);
    if (!ptpack_inside(blen, orders_at, 1)) return false;
    int orders = 0;
    while (orders <= kMaxOrders && orders_at + uint32_t(orders) < blen && h[orders_at + orders] != 0xFF) orders++;
    if (orders < 1 || orders > kMaxOrders || orders_at + uint32_t(orders) >= blen) return false;
    uint32_t tracks_at = orders_at + uint32_t(orders) + 1;
    if (samples_at < tracks_at || samples_at > blen) return false;

    bool packed = false;
    if (!read_samples(h, blen, headers_at, count, (flags & kDeltaFlag) != 0, v == Version::v50, samples_at, packed_count,
                      &packed, m))
        return false;
    if (packed != packed_count) return false;
    m->song_length = uint8_t(orders);
    for (int i = 0; i < orders; i++) {
        uint8_t o = h[orders_at + i];
        if (v == Version::v50) {  // the order list holds pattern numbers times two
            if (o & 1) return false;
            o >>= 1;
        }
        if (o >= patterns) return false;
        m->orders[i] = o;
    }
    Tracks t{h + tracks_at, samples_at - tracks_at, v == Version::v61 ? Coding::v61 : Coding::v5};
    if (!read_patterns(h, table_at, patterns, t, m)) return false;
    if (packed) {
        std::fprintf(stderr, "ptpack_convert: The Player %s module with 4-bit packed samples, which are not read\n",
                     v == Version::v60 ? "6.0A" : "6.1A");
        return false;
    }
    return true;
}

// 4.0A, 4.0B and 4.1A.
bool convert_4(const uint8_t* in, uint32_t len, const char* tag, PtModule* m) {
    constexpr uint32_t kHeader = 20, kSample = 16;
    if (len < kHeader || std::memcmp(in, tag, 4) != 0) return false;
    const bool v41 = tag[2] == '1';
    int stored = in[4], positions = in[5], count = in[6];
    if (stored < 1 || stored > ptpack_max_patterns || positions < 1 || positions > kMaxOrders || count < 1 ||
        count > ptpack_max_samples)
        return false;
    // the offsets count from the end of the tag
    uint64_t data_at = uint64_t(ptpack_be32(in + 8)) + 4, table_at = uint64_t(ptpack_be32(in + 12)) + 4,
             samples_at = uint64_t(ptpack_be32(in + 16)) + 4;
    uint32_t list_at = kHeader + kSample * uint32_t(count), list_end = list_at + 8u * uint32_t(positions) + 2;
    // The files the packer wrote (P40B.cipher, P41A.cloud busters) point at the tracks with
    // the first offset and at the position list with the second; the tracks' offsets in the
    // list and the references inside tracks count from the first.
    if (table_at != list_at || list_end > data_at || data_at > samples_at || samples_at > len) return false;
    if (ptpack_be16(in + list_end - 2) != 0xFFFF) return false;

    uint64_t samples_end = samples_at;
    for (int i = 0; i < count; i++) {
        const uint8_t* h = in + kHeader + kSample * uint32_t(i);
        PtSample& s = m->samples[i];
        uint32_t at = ptpack_be32(h), loop_at = ptpack_be32(h + 6);
        // 4.0: finetune times 74 (a word), a zero byte, the volume; 4.1A: the zero byte and
        // the volume first
        uint16_t fine = ptpack_be16(h + (v41 ? 14 : 12));
        uint8_t zero = h[v41 ? 12 : 14], volume = h[v41 ? 13 : 15];
        if (fine % 74 || fine / 74 > 15 || zero != 0) return false;
        s = PtSample{ptpack_be16(h + 4), uint8_t(fine / 74), volume, 0, ptpack_be16(h + 10)};
        if (loop_at < at || (loop_at - at) % 2) return false;
        s.repeat = uint16_t(std::min<uint32_t>((loop_at - at) / 2, 0xFFFF));
        if (s.replen == 0 && s.repeat == 0) s.replen = 1;
        if (!ptpack_valid_sample(s)) return false;
        uint64_t end = samples_at + at + 2u * uint64_t(s.length);
        if (end > len) return false;
        samples_end = std::max(samples_end, end);
    }
    if (len - samples_end > ptpack_max_trailing) return false;
    for (int i = 0; i < count; i++) {
        const uint8_t* from = in + samples_at + ptpack_be32(in + kHeader + kSample * uint32_t(i));
        m->sample_data.insert(m->sample_data.end(), from, from + 2u * m->samples[i].length);
    }

    // a pattern for each set of four tracks, in the order of first play
    Tracks t{in + data_at, uint32_t(samples_at - data_at), Coding::v4};
    PtPositionKey keys[kMaxOrders];
    m->song_length = uint8_t(positions);
    for (int i = 0; i < positions; i++) {
        for (int ch = 0; ch < ptpack_channels; ch++)
            keys[i].part[ch] = ptpack_be16(in + list_at + 8 * uint32_t(i) + 2 * uint32_t(ch));
        int fresh;
        if (!ptpack_position_pattern(m, keys, i, &fresh)) return false;
        if (fresh < 0) continue;
        if (m->patterns > stored || !read_pattern(t, keys[i].part, m, fresh)) return false;
    }
    return true;
}

}  // namespace

bool ptpack_theplayer61(const uint8_t* in, uint32_t len, PtModule* m) { return convert_56(in, len, Version::v61, m); }
bool ptpack_theplayer60(const uint8_t* in, uint32_t len, PtModule* m) { return convert_56(in, len, Version::v60, m); }
bool ptpack_theplayer50(const uint8_t* in, uint32_t len, PtModule* m) { return convert_56(in, len, Version::v50, m); }
bool ptpack_theplayer40a(const uint8_t* in, uint32_t len, PtModule* m) { return convert_4(in, len, "P40A", m); }
bool ptpack_theplayer40b(const uint8_t* in, uint32_t len, PtModule* m) { return convert_4(in, len, "P40B", m); }
bool ptpack_theplayer41a(const uint8_t* in, uint32_t len, PtModule* m) { return convert_4(in, len, "P41A", m); }
