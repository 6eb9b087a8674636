// The Player 6.1A (Jarno Paananen): the offset of the sample data, the pattern
// and sample counts, 6 bytes per sample, the track table (four track offsets per pattern),
// the order list ending with 0xFF, the tracks, the samples.
//
// The samples end at their loop's end (the header keeps the loop start only), may reuse an
// earlier sample's bytes (a length of 0xFF00 or more: the complement is that sample's
// index) and may be stored as differences. Tracks pack each note into one to four bytes,
// with runs of empty or repeated rows and references back to notes already stored. A
// track that breaks the pattern (B or D) ends there, and so do the other three tracks.
#include <cstring>

#include "vorlo/ptpack.h"

namespace {

constexpr int kMaxOrders = 128;
constexpr uint32_t kSampleHeader = 6;
constexpr uint16_t kNoLoop = 0xFFFF;
constexpr uint16_t kSharedSample = 0xFF00;  // lengths from here on name an earlier sample
constexpr uint8_t kDeltaFlag = 0x80;        // in the sample count and in a finetune byte
constexpr uint8_t kPackedFlag = 0x40;       // 4-bit packed samples

// The track data of a module and one pattern's worth of decoded rows of one track.
struct Tracks {
    const uint8_t* data;
    uint32_t size;
};

struct TrackRows {
    PtNote rows[ptpack_rows];
    int count;      // rows decoded
    int break_row;  // first row with B or D, or -1
};

// Volume slides step down when positive.
bool convert_effect(uint8_t effect, uint8_t param, PtNote* n) {
    return ptpack_packed_effect(effect, param, 0xA, false, n);
}

// Note number times two (bit 0 is the sample's high bit), sample low nibble and effect,
// parameter.
bool full_note(const uint8_t* p, PtNote* n) {
    int note = (p[0] & 0x7E) >> 1;
    if (note > ptpack_notes) return false;
    n->period = ptpack_period(note);
    n->sample = uint8_t((p[0] & 1) << 4 | p[1] >> 4);
    return convert_effect(p[1] & 0xF, p[2], n);
}

// One stored note at *pos (not a back reference): the note and how many rows it covers.
// Reads only below end. False for anything that is not a note.
bool read_entry(const Tracks& t, uint32_t* pos, uint32_t end, PtNote* n, int* rows, bool* repeat) {
    uint32_t at = *pos;
    if (at >= end) return false;
    uint8_t b = t.data[at];
    *n = PtNote{0, 0, 0, 0};
    *rows = 1;
    *repeat = false;
    bool flag = (b & 0x80) != 0;
    if (b == 0xFF) return false;
    if (b == 0x7F) {  // one empty row
        *pos = at + 1;
        return true;
    }
    uint8_t kind = b & 0x70;
    uint32_t size = kind >= 0x60 ? 2 : 3;
    if (!ptpack_inside(end, at, size + (flag ? 1 : 0))) return false;
    const uint8_t* p = t.data + at;
    if (kind == 0x60) {  // effect only
        if (!convert_effect(p[0] & 0xF, p[1], n)) return false;
    } else if (kind == 0x70) {  // note and sample only
        uint32_t v = uint32_t(p[0] & 0xF) << 8 | p[1];
        if ((v >> 5) > uint32_t(ptpack_notes)) return false;
        n->period = ptpack_period(int(v >> 5));
        n->sample = uint8_t(v & 0x1F);
    } else if (!full_note(p, n)) {
        return false;
    }
    if (flag) {  // below 0x80: empty rows after the note; from 0x80: the note again
        uint8_t x = p[size];
        if (x < 0x80) {
            *rows = 1 + x;
        } else {
            *rows = 1 + (x - 0x80);
            *repeat = true;
        }
        size++;
    }
    *pos = at + size;
    return true;
}

// Appends a note covering rows rows to r; false when the track would exceed 64 rows.
bool put_rows(TrackRows* r, const PtNote& n, int rows, bool repeat) {
    if (rows > ptpack_rows - r->count) return false;
    for (int i = 0; i < rows; i++) {
        r->rows[r->count] = i == 0 || repeat ? n : PtNote{0, 0, 0, 0};
        if (r->break_row < 0 && (r->rows[r->count].effect == 0xB || r->rows[r->count].effect == 0xD))
            r->break_row = r->count;
        r->count++;
    }
    return true;
}

// Decodes the track at off until 64 rows or the first break; r->count tells how far the
// decoding got before anything that is not valid.
void decode_track(const Tracks& t, uint32_t off, TrackRows* r) {
    r->count = 0;
    r->break_row = -1;
    uint32_t pos = off;
    while (r->count < ptpack_rows && r->break_row < 0) {
        if (pos >= t.size) return;
        uint8_t b = t.data[pos];
        if (b != 0xFF) {
            PtNote n;
            int rows;
            bool repeat;
            if (!read_entry(t, &pos, t.size, &n, &rows, &repeat)) return;
            if (!put_rows(r, n, rows, repeat)) return;
            continue;
        }
        // 0xFF: a run of empty rows, or a reference back to notes stored before
        uint32_t start = pos, count, back, after;
        if (!ptpack_inside(t.size, pos, 2)) return;
        uint8_t v = t.data[pos + 1];
        if (v < 0x40) {  // a run of empty rows
            if (!put_rows(r, PtNote{0, 0, 0, 0}, v + 1, false)) return;
            pos += 2;
            continue;
        }
        count = (v & 0x3Fu) + 1;
        if (v & 0x80) {
            if (!ptpack_inside(t.size, pos, 4)) return;
            back = ptpack_be16(t.data + pos + 2);
            after = pos + 4;
        } else {
            if (!ptpack_inside(t.size, pos, 3)) return;
            back = t.data[pos + 2];
            after = pos + 3;
        }
        // the notes read again lie wholly before this reference
        if (back > after || after - back >= start) return;
        uint32_t from = after - back;
        for (uint32_t i = 0; i < count && r->count < ptpack_rows && r->break_row < 0; i++) {
            PtNote n;
            int rows;
            bool repeat;
            if (!read_entry(t, &from, start, &n, &rows, &repeat)) return;
            if (!put_rows(r, n, rows, repeat)) return;
        }
        pos = after;
    }
}

// Sample headers and bytes; at is the offset of the first header, samples_at of the bytes.
bool read_samples(const uint8_t* in, uint32_t len, uint32_t at, int count, bool all_delta, uint32_t samples_at,
                  PtModule* m) {
    uint32_t stored_at[ptpack_max_samples];
    uint64_t pos = samples_at;
    uint64_t total = 0;
    for (int i = 0; i < count; i++) {
        const uint8_t* h = in + at + kSampleHeader * uint32_t(i);
        PtSample& s = m->samples[i];
        uint16_t length = ptpack_be16(h);
        uint8_t fine = h[2];
        if (fine & kPackedFlag || fine & 0x30) return false;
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
            if (pos > len) return false;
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
    if (len - pos > ptpack_max_trailing) return false;
    m->sample_data.resize(size_t(total));
    uint8_t* out = m->sample_data.data();
    size_t out_at[ptpack_max_samples];
    size_t o = 0;
    for (int i = 0; i < count; i++) {
        uint32_t n = 2u * m->samples[i].length;
        out_at[i] = o;
        uint16_t length = ptpack_be16(in + at + kSampleHeader * uint32_t(i));
        if (length >= kSharedSample) {  // the same bytes as the earlier sample
            std::memcpy(out + o, out + out_at[uint16_t(~length)], n);
        } else {
            std::memcpy(out + o, in + stored_at[i], n);
            bool delta = all_delta || (in[at + kSampleHeader * uint32_t(i) + 2] & kDeltaFlag);
            // each stored byte is the step down from the previous sample value
            uint8_t old = 0;
            for (uint32_t k = 0; delta && k < n; k++) out[o + k] = old = uint8_t(old - out[o + k]);
        }
        o += n;
    }
    return true;
}

}  // namespace

bool ptpack_theplayer61(const uint8_t* in, uint32_t len, PtModule* m) {
    uint32_t base = len >= 4 && std::memcmp(in, "P61A", 4) == 0 ? 4 : 0;
    if (!ptpack_inside(len, base, 4)) return false;
    const uint8_t* h = in + base;
    uint32_t blen = len - base;
    uint32_t samples_at = ptpack_be16(h);
    int patterns = h[2];
    uint8_t flags = h[3];
    int count = flags & 0x3F;
    if (patterns < 1 || patterns > ptpack_max_patterns || count < 1 || count > ptpack_max_samples) return false;
    if (flags & kPackedFlag) return false;
    uint32_t table_at = 4 + kSampleHeader * uint32_t(count);
    uint32_t orders_at = table_at + 8u * uint32_t(patterns);
    if (!ptpack_inside(blen, orders_at, 1)) return false;
    int orders = 0;
    while (orders <= kMaxOrders && orders_at + uint32_t(orders) < blen && h[orders_at + orders] != 0xFF) orders++;
    if (orders < 1 || orders > kMaxOrders || orders_at + uint32_t(orders) >= blen) return false;
    uint32_t tracks_at = orders_at + uint32_t(orders) + 1;
    if (samples_at < tracks_at || samples_at > blen) return false;

    if (!read_samples(h, blen, 4, count, (flags & kDeltaFlag) != 0, samples_at, m)) return false;
    m->song_length = uint8_t(orders);
    for (int i = 0; i < orders; i++) {
        if (h[orders_at + i] >= patterns) return false;
        m->orders[i] = h[orders_at + i];
    }
    Tracks t{h + tracks_at, samples_at - tracks_at};
    ptpack_add_patterns(m, patterns);
    TrackRows r[ptpack_channels];
    for (int p = 0; p < patterns; p++) {
        int rows = ptpack_rows;
        for (int ch = 0; ch < ptpack_channels; ch++) {
            uint32_t off = ptpack_be16(h + table_at + 8 * uint32_t(p) + 2 * uint32_t(ch));
            decode_track(t, off, &r[ch]);
            if (r[ch].break_row >= 0 && r[ch].break_row + 1 < rows) rows = r[ch].break_row + 1;
        }
        // every track must cover the rows the pattern keeps; what follows a break belongs
        // to the next track
        for (int ch = 0; ch < ptpack_channels; ch++) {
            if (r[ch].count < rows) return false;
            for (int row = 0; row < rows; row++) *ptpack_note(m, p, row, ch) = r[ch].rows[row];
        }
    }
    return true;
}
