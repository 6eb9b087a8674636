// Test-only packers: a plain ProTracker (M.K.) module into the NoisePacker 1-3, The Player
// 6.1A, ProPacker 1.0/2.1/3.0, Module Protector, ProRunner 1, Hornet, Wanton and
// Startrekker Pack forms our converters read, plus the module they are tried on.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "modules/ptpack/ptpack_kit.h"

namespace ptenc {

using Bytes = std::vector<uint8_t>;

// One pattern cell with the note as a number 1..36 (0: none).
struct Cell {
    int note = 0;
    uint8_t sample = 0, effect = 0, param = 0;
    bool empty() const { return note == 0 && sample == 0 && effect == 0 && param == 0; }
    bool operator==(const Cell&) const = default;
};

// A parsed M.K. module.
struct Mod {
    PtSample samples[ptpack_max_samples];
    uint8_t song_length = 0, restart = 0;
    uint8_t orders[128] = {};
    int patterns = 0;
    std::vector<Cell> cells;  // patterns * 64 * 4
    std::vector<Bytes> data;  // per sample
    Cell& at(int p, int row, int ch) { return cells[size_t((p * 64 + row) * 4 + ch)]; }
    const Cell& at(int p, int row, int ch) const { return cells[size_t((p * 64 + row) * 4 + ch)]; }
    // How many empty cells channel ch of pattern p holds from row on, up to the pattern's end.
    int empty_run(int p, int row, int ch) const {
        int run = 0;
        while (row + run < 64 && at(p, row + run, ch).empty()) run++;
        return run;
    }
};

inline uint16_t be16(const Bytes& d, size_t o) { return uint16_t(d[o] << 8 | d[o + 1]); }
inline void push16(Bytes& d, uint32_t v) {
    d.push_back(uint8_t(v >> 8));
    d.push_back(uint8_t(v));
}
inline void push32(Bytes& d, uint32_t v) {
    push16(d, v >> 16);
    push16(d, v & 0xFFFF);
}
inline void set16(Bytes& d, size_t o, uint32_t v) {
    d[o] = uint8_t(v >> 8);
    d[o + 1] = uint8_t(v);
}

// Tracks (or any pieces) stored once: the index of a piece and the offset it was stored at.
struct Store {
    std::vector<Bytes> pieces;
    std::vector<uint32_t> offsets;
    Bytes data;
    size_t add(const Bytes& t) {
        size_t k = 0;
        while (k < pieces.size() && pieces[k] != t) k++;
        if (k == pieces.size()) {
            pieces.push_back(t);
            offsets.push_back(uint32_t(data.size()));
            data.insert(data.end(), t.begin(), t.end());
        }
        return k;
    }
};

inline Mod parse(const Bytes& d) {
    Mod m;
    int highest = 0;
    for (int i = 0; i < 128; i++) {
        m.orders[i] = d[952 + i];
        if (m.orders[i] > highest) highest = m.orders[i];
    }
    m.song_length = d[950];
    m.restart = d[951];
    m.patterns = highest + 1;
    m.cells.resize(size_t(m.patterns) * 256);
    for (size_t i = 0; i < m.cells.size(); i++) {
        const uint8_t* c = d.data() + 1084 + 4 * i;
        m.cells[i] = Cell{ptpack_note_of(uint16_t((c[0] & 0xF) << 8 | c[1])), uint8_t((c[0] & 0xF0) | c[2] >> 4),
                          uint8_t(c[2] & 0xF), c[3]};
    }
    size_t at = 1084 + size_t(m.patterns) * 1024;
    for (int i = 0; i < ptpack_max_samples; i++) {
        size_t h = 20 + 30 * size_t(i);
        m.samples[i] = PtSample{be16(d, h + 22), d[h + 24], d[h + 25], be16(d, h + 26), be16(d, h + 28)};
        size_t n = 2u * m.samples[i].length;
        m.data.emplace_back(d.begin() + long(at), d.begin() + long(at + n));
        at += n;
    }
    return m;
}

inline int highest_sample(const Mod& m) {
    int n = 1;
    for (int i = 0; i < ptpack_max_samples; i++)
        if (m.samples[i].length || m.samples[i].volume || m.samples[i].finetune || m.samples[i].replen != 1) n = i + 1;
    return n;
}

// A signed volume step (the packers' form) of a ProTracker slide parameter.
inline uint8_t signed_step(uint8_t param, bool up_positive) {
    int v = (param >> 4) ? (param >> 4) : -(param & 0xF);
    if (!up_positive) v = -v;
    return uint8_t(v);
}

// --- NoisePacker ---------------------------------------------------------------------

inline void np_cell(Bytes& out, const Cell& c, int version) {
    uint8_t e = c.effect, p = c.param;
    switch (c.effect) {
    case 0x0: e = p ? 0x8 : 0x0; break;
    case 0xA: e = 0x7; p = signed_step(p, true); break;
    case 0x5:
    case 0x6: p = signed_step(p, true); break;
    case 0xB: p = uint8_t(p * 2 - 4); break;
    case 0xE: p = p ? (version == 3 ? 0xFF : 0x02) : 0; break;
    default: break;
    }
    out.push_back(uint8_t(c.note * 2 | c.sample >> 4));
    out.push_back(uint8_t((c.sample & 0xF) << 4 | e));
    out.push_back(p);
}

// NoisePacker version 1, 2 or 3; identical tracks are stored once.
inline Bytes noisepacker(const Mod& m, int version) {
    int nos = highest_sample(m);
    Store tracks;
    Bytes track_list;
    for (int p = 0; p < m.patterns; p++)
        for (int ch = 3; ch >= 0; ch--) {
            Bytes t;
            for (int row = 0; row < 64;) {
                const Cell& c = m.at(p, row, ch);
                if (version == 3 && c.empty()) {
                    int run = m.empty_run(p, row, ch);
                    t.push_back(uint8_t(0x100 - run));
                    row += run;
                    continue;
                }
                np_cell(t, c, version);
                row++;
            }
            push16(track_list, tracks.offsets[tracks.add(t)]);
        }
    const Bytes& track_data = tracks.data;
    Bytes out;
    push16(out, uint32_t(nos << 4 | 0xC));
    push16(out, m.song_length * 2u);
    push16(out, uint32_t(track_list.size()));
    push16(out, uint32_t(track_data.size()));
    for (int i = 0; i < nos; i++) {
        const PtSample& s = m.samples[i];
        uint16_t loop = version == 1 ? uint16_t(s.repeat * 2) : s.repeat;
        if (version == 3) {
            out.push_back(s.finetune);
            out.push_back(s.volume);
            for (int k = 0; k < 4; k++) out.push_back(0);
            push16(out, s.length);
        } else {
            for (int k = 0; k < 4; k++) out.push_back(0);
            push16(out, s.length);
            out.push_back(s.finetune);
            out.push_back(s.volume);
        }
        for (int k = 0; k < 4; k++) out.push_back(0);
        push16(out, s.replen);
        push16(out, loop);
    }
    push16(out, m.song_length * 2u);
    push16(out, 0);
    for (int i = 0; i < m.song_length; i++) push16(out, m.orders[i] * 8u);
    out.insert(out.end(), track_list.begin(), track_list.end());
    out.insert(out.end(), track_data.begin(), track_data.end());
    if (version == 3 && out.size() % 2) out.push_back(0);
    for (int i = 0; i < nos; i++) out.insert(out.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
    return out;
}

// --- The Player ----------------------------------------------------------------------

struct PlayerOptions {
    bool tag = false;            // "P61A" in front
    bool all_delta = false;      // every sample stored as differences (flag in the count)
    bool odd_delta = false;      // samples 1, 3, 5, ... as differences (flag in the finetune)
    bool share = true;           // a sample with the same bytes as an earlier one refers to it
    bool references = true;      // runs of notes stored before are referred to
};

inline void player_effect(const Cell& c, uint8_t* e, uint8_t* p) {
    *e = c.effect;
    *p = c.param;
    if (c.effect == 0x0 && c.param) *e = 0x8;
    if (c.effect == 0x5 || c.effect == 0x6 || c.effect == 0xA) *p = signed_step(c.param, false);
}

// One note as The Player stores it, without the flag byte; flaggable tells whether the
// first byte can take the flag.
inline Bytes player_note(const Cell& c, bool* flaggable) {
    uint8_t e, p;
    player_effect(c, &e, &p);
    Bytes b;
    if (c.empty()) {
        b = {0x7F};
        *flaggable = false;
    } else if (e == 0 && p == 0) {
        uint32_t v = uint32_t(c.note) << 5 | c.sample;
        b = {uint8_t(0x70 | v >> 8), uint8_t(v)};
        *flaggable = true;
    } else if (c.note == 0 && c.sample == 0) {
        b = {uint8_t(0x60 | e), p};
        *flaggable = true;
    } else {
        b = {uint8_t(c.note << 1 | c.sample >> 4), uint8_t((c.sample & 0xF) << 4 | e), p};
        *flaggable = true;
    }
    return b;
}

inline bool breaks(const Cell& c) { return c.effect == 0xB || c.effect == 0xD; }

// The entries of one track of rows rows: stored notes (referable) and runs of empty rows.
struct Entry {
    Bytes bytes;
    bool referable;
};

inline std::vector<Entry> player_entries(const Mod& m, int p, int ch, int rows) {
    std::vector<Entry> out;
    int row = 0;
    int lead = 0;
    while (lead < rows && m.at(p, lead, ch).empty()) lead++;
    if (lead >= 2) {  // a run of empty rows, which a reference may read again with the notes after it
        out.push_back({{0xFF, uint8_t(lead - 1)}, true});
        row = lead;
    }
    while (row < rows) {
        const Cell& c = m.at(p, row, ch);
        bool flaggable;
        Bytes b = player_note(c, &flaggable);
        int rep = 0, empty = 0;
        if (flaggable && !breaks(c)) {
            while (rep < 0x7F && row + 1 + rep < rows && m.at(p, row + 1 + rep, ch) == c) rep++;
            if (rep == 0)
                while (empty < 0x7F && row + 1 + empty < rows && m.at(p, row + 1 + empty, ch).empty()) empty++;
        }
        if (rep || empty) {
            b[0] |= 0x80;
            b.push_back(rep ? uint8_t(0x80 + rep) : uint8_t(empty));
        }
        out.push_back({b, true});
        row += 1 + rep + empty;
    }
    return out;
}

// The track entries The Player has written so far, which later entries may refer back to:
// where each lies and its bytes; the entries of one run lie back to back.
struct PlayerStore {
    struct Stored {
        uint32_t offset;
        Bytes bytes;
        int run;
    };
    std::vector<Stored> stored;
    int run = 0;
};

// Writes a track's entries into data: each run of at least two entries (at most `limit`, none
// when 0) that matches a run stored before becomes a reference when reference(e, i, count,
// offset of the stored run) writes one; other entries are written and, when referable, stored.
template <class Reference>
void player_write_track(PlayerStore& s, Bytes& data, const std::vector<Entry>& e, size_t limit, Reference reference) {
    for (size_t i = 0; i < e.size();) {
        size_t best = 0, best_j = 0;
        for (size_t j = 0; limit && j < s.stored.size(); j++) {
            size_t k = 0;
            while (i + k < e.size() && j + k < s.stored.size() && k < limit && s.stored[j + k].run == s.stored[j].run &&
                   e[i + k].referable && s.stored[j + k].bytes == e[i + k].bytes)
                k++;
            if (k > best) best = k, best_j = j;
        }
        if (best >= 2 && reference(e, i, best, s.stored[best_j].offset)) {
            s.run++;
            i += best;
            continue;
        }
        if (e[i].referable) s.stored.push_back({uint32_t(data.size()), e[i].bytes, s.run});
        else s.run++;
        data.insert(data.end(), e[i].bytes.begin(), e[i].bytes.end());
        i++;
    }
    s.run++;
}

// The bytes of count entries from i on.
inline size_t entry_bytes(const std::vector<Entry>& e, size_t i, size_t count) {
    size_t bytes = 0;
    for (size_t k = 0; k < count; k++) bytes += e[i + k].bytes.size();
    return bytes;
}

// The rows of pattern p up to its first break (B or D in any channel).
inline int pattern_rows(const Mod& m, int p) {
    int rows = 64;
    for (int ch = 0; ch < 4; ch++)
        for (int r = 0; r < rows; r++)
            if (breaks(m.at(p, r, ch))) rows = r + 1;
    return rows;
}

// The tracks of The Player 5.0A to 6.1A: pattern by pattern, each cut after its break row,
// four tracks whose offsets go to table, written by player_write_track into data.
template <class Entries, class Reference>
void player_write_patterns(const Mod& m, size_t limit, Entries entries, Bytes& data, Bytes& table, Reference reference) {
    PlayerStore store;
    for (int p = 0; p < m.patterns; p++) {
        int rows = pattern_rows(m, p);
        for (int ch = 0; ch < 4; ch++) {
            push16(table, uint32_t(data.size()));
            player_write_track(store, data, entries(m, p, ch, rows), limit, reference);
        }
    }
}

// The rest of a file of The Player 5.0A to 6.1A after its sample headers in h: the track
// table, the pattern list (order numbers times order_scale) ending in 0xFF, the tracks, then
// the samples, whose offset goes to the first word; the tag in head, if any, before it all.
inline Bytes player_finish(Bytes head, Bytes h, const Bytes& table, const Mod& m, int order_scale, const Bytes& data,
                           const Bytes& samples) {
    h.insert(h.end(), table.begin(), table.end());
    for (int i = 0; i < m.song_length; i++) h.push_back(uint8_t(m.orders[i] * order_scale));
    h.push_back(0xFF);
    h.insert(h.end(), data.begin(), data.end());
    if (h.size() % 2) h.push_back(0);
    set16(h, 0, uint32_t(h.size()));
    h.insert(h.end(), samples.begin(), samples.end());
    head.insert(head.end(), h.begin(), h.end());
    return head;
}

inline Bytes theplayer61(const Mod& m, const PlayerOptions& o) {
    int nos = highest_sample(m);
    // tracks: entries with back references to runs stored before
    Bytes data, table;
    player_write_patterns(m, o.references ? 64 : 0, player_entries, data, table,
                          [&](const std::vector<Entry>& e, size_t i, size_t best, uint32_t from) {
                              if (entry_bytes(e, i, best) <= 4) return false;
                              uint32_t after3 = uint32_t(data.size()) + 3, after4 = uint32_t(data.size()) + 4;
                              if (after3 - from <= 255) {
                                  data.insert(data.end(), {0xFF, uint8_t(0x40 | (best - 1)), uint8_t(after3 - from)});
                              } else {
                                  data.insert(data.end(), {0xFF, uint8_t(0xC0 | (best - 1))});
                                  push16(data, after4 - from);
                              }
                              return true;
                          });
    Bytes head;
    if (o.tag) head.insert(head.end(), {'P', '6', '1', 'A'});
    Bytes h;
    push16(h, 0);  // sample offset, set below
    h.push_back(uint8_t(m.patterns));
    h.push_back(uint8_t(nos | (o.all_delta ? 0x80 : 0)));
    Bytes samples;
    for (int i = 0; i < nos; i++) {
        const PtSample& s = m.samples[i];
        int same = -1;
        for (int j = 0; o.share && j < i && same < 0; j++)
            if (s.length && m.data[size_t(j)] == m.data[size_t(i)]) same = j;
        bool delta = o.all_delta || (o.odd_delta && i % 2);
        push16(h, same >= 0 ? uint16_t(~same) : s.length);
        h.push_back(uint8_t(s.finetune | (o.odd_delta && i % 2 ? 0x80 : 0)));
        h.push_back(s.volume);
        push16(h, s.replen > 1 ? s.repeat : 0xFFFF);
        if (same >= 0) continue;
        uint8_t prev = 0;
        for (uint8_t v : m.data[size_t(i)]) {
            samples.push_back(delta ? uint8_t(prev - v) : v);
            prev = v;
        }
    }
    return player_finish(head, h, table, m, 1, data, samples);
}

// --- ProPacker and Module Protector ----------------------------------------------------

inline void push_cell(Bytes& out, const Cell& c) {
    uint16_t period = ptpack_period(c.note);
    out.push_back(uint8_t((c.sample & 0xF0) | period >> 8));
    out.push_back(uint8_t(period));
    out.push_back(uint8_t((c.sample & 0xF) << 4 | c.effect));
    out.push_back(c.param);
}

// The 31 eight-byte sample headers, the song length and the restart byte.
inline Bytes header8(const Mod& m, uint8_t restart) {
    Bytes out;
    for (const PtSample& s : m.samples) {
        push16(out, s.length);
        out.push_back(s.finetune);
        out.push_back(s.volume);
        push16(out, s.repeat);
        push16(out, s.replen);
    }
    out.push_back(m.song_length);
    out.push_back(restart);
    return out;
}

inline void append_samples(Bytes& out, const Mod& m) {
    for (const Bytes& d : m.data) out.insert(out.end(), d.begin(), d.end());
}

// The patterns the song plays, each stored once by put(pattern, out) in the order of first
// play; the offset of each position's pattern goes to offsets.
template <class Put>
Bytes played_patterns(const Mod& m, std::vector<uint32_t>* offsets, Put put) {
    Bytes out;
    std::vector<uint32_t> at(size_t(m.patterns), UINT32_MAX);
    for (int i = 0; i < m.song_length; i++) {
        size_t p = m.orders[i];
        if (at[p] == UINT32_MAX) {
            at[p] = uint32_t(out.size());
            put(int(p), out);
        }
        offsets->push_back(at[p]);
    }
    return out;
}

// ProPacker 1.0 (version 10), 2.1 (21) or 3.0 (30): tracks stored once, cells once.
inline Bytes propacker(const Mod& m, int version) {
    Store tracks;
    Bytes tables(4 * 128, 0);
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) push_cell(t, m.at(m.orders[i], row, ch));
            tables[size_t(ch) * 128 + size_t(i)] = uint8_t(tracks.add(t));
        }
    Bytes out = header8(m, 0x7F);
    out.insert(out.end(), tables.begin(), tables.end());
    if (version == 10) {
        out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    } else {
        Store cells;
        for (const Bytes& t : tracks.pieces)
            for (size_t row = 0; row < 64; row++) {
                size_t k = cells.add(Bytes(t.begin() + long(4 * row), t.begin() + long(4 * row + 4)));
                push16(out, uint32_t(version == 30 ? 4 * k : k));
            }
        push32(out, uint32_t(cells.data.size()));
        out.insert(out.end(), cells.data.begin(), cells.data.end());
    }
    append_samples(out, m);
    return out;
}

// Module Protector, with the "TRK1" tag and the four zero bytes or without.
inline Bytes module_protector(const Mod& m, bool tag, bool gap) {
    Bytes out;
    if (tag) out = {'T', 'R', 'K', '1'};
    Bytes h = header8(m, m.restart);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), m.orders, m.orders + 128);
    if (gap) out.insert(out.end(), 4, 0);
    for (const Cell& c : m.cells) push_cell(out, c);
    append_samples(out, m);
    return out;
}

// --- ProTracker's layout with another tag -------------------------------------------

enum class Tagged { prorunner1, hornet, wanton };

inline Bytes tagged(const Bytes& mk, Tagged k) {
    Mod m = parse(mk);
    Bytes out(mk.begin(), mk.begin() + 1084);
    static const char kTags[][5] = {"SNT.", "HRT!", "WN"};  // Wanton's with its zero byte
    std::memcpy(out.data() + 1080, kTags[int(k)], 4);
    if (k == Tagged::wanton) out[1083] = uint8_t(m.patterns);
    for (const Cell& c : m.cells) {
        uint8_t n = uint8_t(c.note), s = c.sample;
        if (k == Tagged::prorunner1) out.insert(out.end(), {s, n, c.effect, c.param});
        if (k == Tagged::hornet) out.insert(out.end(), {uint8_t(2 * s), uint8_t(2 * n), c.effect, c.param});
        if (k == Tagged::wanton) out.insert(out.end(), {uint8_t(2 * n), s, c.effect, c.param});
    }
    append_samples(out, m);
    return out;
}

// --- Startrekker Pack ------------------------------------------------------------------

// The end of a Startrekker Pack (and of the Promizers that keep its layout): the positions'
// pattern offsets as 128 longs, the patterns' length and the patterns, then the samples.
inline void append_offsets_patterns_samples(Bytes& out, const std::vector<uint32_t>& offsets,
                                            const Bytes& patterns, const Mod& m) {
    Bytes positions;
    for (uint32_t off : offsets) push32(positions, off);
    positions.resize(512, 0);
    out.insert(out.end(), positions.begin(), positions.end());
    push32(out, uint32_t(patterns.size()));
    out.insert(out.end(), patterns.begin(), patterns.end());
    append_samples(out, m);
}

inline Bytes startrekker(const Mod& m) {
    Bytes out(20, 0);
    Bytes h = header8(m, 0);
    out.insert(out.end(), h.begin(), h.end() - 2);
    push16(out, m.song_length * 4u);
    push16(out, 0);
    std::vector<uint32_t> offsets;
    Bytes patterns = played_patterns(m, &offsets, [&](int p, Bytes& o) {
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < 4; ch++) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty()) {
                    o.push_back(0x80);
                    continue;
                }
                uint16_t period = ptpack_period(c.note);
                uint8_t s = uint8_t(c.sample * 4);
                o.insert(o.end(), {uint8_t((s & 0xF0) | period >> 8), uint8_t(period),
                                   uint8_t((s & 0xF) << 4 | c.effect), c.param});
            }
    });
    append_offsets_patterns_samples(out, offsets, patterns, m);
    return out;
}

// --- UNIC Tracker ---------------------------------------------------------------------

// version 1 with tag ("M.K.", "UNIC", "" for none) or version 2 (tag null).
inline Bytes unic(const Bytes& mk, const char* tag) {
    Mod m = parse(mk);
    Bytes out;
    if (tag) out.assign(mk.begin(), mk.begin() + 20);
    for (int i = 0; i < 31; i++) {
        const uint8_t* h = mk.data() + 20 + 30 * i;
        const PtSample& s = m.samples[i];
        out.insert(out.end(), h, h + 20);
        push16(out, uint16_t(-(s.finetune < 8 ? s.finetune : s.finetune - 16)));
        push16(out, s.length);
        out.push_back(0);
        out.push_back(s.volume);
        push16(out, s.repeat / 2u);
        push16(out, s.replen);
    }
    out.push_back(m.song_length);
    out.push_back(0);
    out.insert(out.end(), m.orders, m.orders + 128);
    if (tag && tag[0]) out.insert(out.end(), tag, tag + 4);
    for (const Cell& c : m.cells) {
        uint8_t p = c.param;
        if (c.effect == 0xD) p = uint8_t((p >> 4) * 10 + (p & 0xF));
        out.insert(out.end(), {uint8_t((c.sample >> 4) << 6 | c.note), uint8_t((c.sample & 0xF) << 4 | c.effect), p});
    }
    append_samples(out, m);
    return out;
}

// --- Fuzzac Packer ---------------------------------------------------------------------

inline Bytes fuzzac(const Bytes& mk) {
    Mod m = parse(mk);
    Bytes out = {'M', '1', '.', '0', 0, 0};
    for (int i = 0; i < 31; i++) {
        const uint8_t* name = mk.data() + 20 + 30 * i;
        out.insert(out.end(), name, name + 22);
        out.resize(out.size() + 38, 0);
        const PtSample& s = m.samples[i];
        push16(out, s.length);
        push16(out, s.repeat);
        push16(out, s.replen);
        out.push_back(s.finetune);
        out.push_back(s.volume);
    }
    Store tracks;
    Bytes tables(size_t(4 * 4 * m.song_length), 0);
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) push_cell(t, m.at(m.orders[i], row, ch));
            size_t at = 4 * (size_t(m.song_length) * size_t(ch) + size_t(i));
            tables[at] = uint8_t(tracks.add(t));
            tables[at + 1] = 0x40;
        }
    out.push_back(m.song_length);
    out.push_back(uint8_t(tracks.pieces.size()));
    out.insert(out.end(), 2, 0);
    out.insert(out.end(), tables.begin(), tables.end());
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    out.insert(out.end(), {'S', 'E', 'n', 'd'});
    append_samples(out, m);
    return out;
}

// --- Zen Packer -------------------------------------------------------------------------

inline Bytes zen(const Mod& m) {
    Bytes patterns;
    std::vector<uint32_t> starts;
    for (int p = 0; p < m.patterns; p++) {
        starts.push_back(502 + uint32_t(patterns.size()));
        for (int place = 0; place < 256; place++) {
            const Cell& c = m.at(p, place / 4, place % 4);
            if (c.empty() && place != 255) continue;
            patterns.insert(patterns.end(), {uint8_t(place), uint8_t(c.note << 1 | c.sample >> 4),
                                             uint8_t((c.sample & 0xF) << 4 | c.effect), c.param});
        }
    }
    uint32_t table = 502 + uint32_t(patterns.size());
    uint32_t sample_at = table + 4u * m.song_length + 4;
    Bytes out;
    push32(out, table);
    out.push_back(uint8_t(m.patterns - 1));
    out.push_back(m.song_length);
    for (const PtSample& s : m.samples) {
        push16(out, s.finetune * 0x48u);
        push16(out, s.volume);
        push16(out, s.length);
        push16(out, s.replen);
        push32(out, sample_at);
        push32(out, sample_at + 2u * s.repeat);
        sample_at += 2u * s.length;
    }
    out.insert(out.end(), patterns.begin(), patterns.end());
    for (int i = 0; i < m.song_length; i++) push32(out, starts[m.orders[i]]);
    push32(out, 0xFFFFFFFF);
    append_samples(out, m);
    return out;
}

// --- Eureka Packer ---------------------------------------------------------------------

inline Bytes eureka(const Bytes& mk) {
    Mod m = parse(mk);
    Bytes out(mk.begin(), mk.begin() + 1084);
    uint32_t first = 1084 + 8u * uint32_t(m.patterns) + 24;
    Bytes table;
    Store tracks;
    for (int p = 0; p < m.patterns; p++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64;) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty()) {
                    int run = m.empty_run(p, row, ch);
                    t.push_back(uint8_t(0xC0 | (run - 1)));
                    row += run;
                    continue;
                }
                uint16_t period = ptpack_period(c.note);
                if (c.note == 0 && c.sample == 0) {
                    t.insert(t.end(), {uint8_t(0x40 | c.effect), c.param});
                } else if (c.effect == 0 && c.param == 0) {
                    t.insert(t.end(), {uint8_t(0x80 | (c.sample & 0xF)), uint8_t((c.sample & 0xF0) | period >> 8),
                                       uint8_t(period)});
                } else {
                    push_cell(t, c);
                }
                row++;
            }
            push16(table, first + tracks.offsets[tracks.add(t)]);
        }
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), 24, 0);
    out.insert(out.end(), tracks.data.begin(), tracks.data.end());
    uint32_t samples_at = uint32_t(out.size());
    for (int k = 0; k < 4; k++) out[1080 + size_t(k)] = uint8_t(samples_at >> (24 - 8 * k));
    append_samples(out, m);
    return out;
}

// --- Heatseeker ------------------------------------------------------------------------

inline Bytes heatseeker(const Mod& m) {
    Bytes out = header8(m, 0x7F);
    out.insert(out.end(), m.orders, m.orders + 128);
    std::vector<Bytes> seen;  // every track's packed rows, numbered pattern * 4 + channel
    for (int p = 0; p < m.patterns; p++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64;) {
                int run = m.empty_run(p, row, ch);
                if (run > 1) {
                    t.insert(t.end(), {0x80, 0, 0, uint8_t(run - 1)});
                    row += run;
                    continue;
                }
                push_cell(t, m.at(p, row, ch));
                row++;
            }
            size_t same = 0;
            while (same < seen.size() && seen[same] != t) same++;
            seen.push_back(t);
            if (same + 1 < seen.size()) {
                out.insert(out.end(), {0xC0, 0});
                push16(out, uint32_t(4 * same));
            } else {
                out.insert(out.end(), t.begin(), t.end());
            }
        }
    append_samples(out, m);
    return out;
}

// --- NoiseRunner ----------------------------------------------------------------------

// Written over the module itself: the rest of the names stays as it was.
inline Bytes noiserunner(const Bytes& mk) {
    Mod m = parse(mk);
    Bytes out(mk.begin(), mk.begin() + 1084);
    static const uint8_t kNumber[16] = {3, 1, 2, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};  // PT -> NR
    uint32_t at = 0x30000;
    for (int i = 0; i < 31; i++) {
        const PtSample& s = m.samples[i];
        Bytes h = {0, s.volume};
        push32(h, at);
        push16(h, s.length);
        push32(h, at + 2u * s.repeat);
        push16(h, s.replen);
        push16(h, s.finetune ? 0x10000u - 0x48u * s.finetune : 0x1234);
        std::memcpy(out.data() + 16 * i, h.data(), 16);
        at += 2u * s.length;
    }
    for (const Cell& c : m.cells)
        out.insert(out.end(), {uint8_t(4 * kNumber[c.effect]), c.param, uint8_t(2 * c.note), uint8_t(8 * c.sample)});
    append_samples(out, m);
    return out;
}

// --- ProRunner 2 -----------------------------------------------------------------------

inline Bytes prorunner2(const Mod& m) {
    Bytes out = {'S', 'N', 'T', '!', 0, 0, 0, 0};
    Bytes h = header8(m, m.restart);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), m.orders, m.orders + 128);
    out.insert(out.end(), 256, 0);
    Bytes pointers, data;
    for (int p = 0; p < m.patterns; p++) {
        push16(pointers, uint32_t(data.size()));
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < 4; ch++) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty()) {
                    data.push_back(0x80);
                } else if (row > 0 && m.at(p, row - 1, ch) == c) {
                    data.push_back(0xC0);
                } else {
                    data.insert(data.end(), {uint8_t(c.note << 1 | (c.sample & 1)),
                                             uint8_t((c.sample >> 1) << 4 | c.effect), c.param});
                }
            }
    }
    pointers.resize(128, 0);
    out.insert(out.end(), pointers.begin(), pointers.end());
    out.insert(out.end(), data.begin(), data.end());
    uint32_t samples_at = uint32_t(out.size());
    for (int k = 0; k < 4; k++) out[4 + size_t(k)] = uint8_t(samples_at >> (24 - 8 * k));
    append_samples(out, m);
    return out;
}

// --- Tracker Packer 1 ------------------------------------------------------------------

inline Bytes trackerpacker1(const Mod& m) {
    Bytes out = {'M', 'E', 'X', 'X', 0, 0, 0, 0};
    out.resize(32, 0);
    for (const PtSample& s : m.samples) {
        out.push_back(s.finetune);
        out.push_back(s.volume);
        push16(out, s.length);
        push16(out, s.repeat);
        push16(out, s.replen);
    }
    out.push_back(0);
    out.push_back(m.song_length);
    std::vector<uint32_t> offsets;
    Bytes patterns = played_patterns(m, &offsets, [&](int p, Bytes& o) {
        for (int row = 0; row < 64; row++)
            for (int ch = 0; ch < 4; ch++) {
                const Cell& c = m.at(p, row, ch);
                if (c.empty())
                    o.push_back(0xC0);
                else if (c.note == 0 && c.sample == 0)
                    o.insert(o.end(), {uint8_t(0x80 | c.effect << 2), c.param});
                else
                    o.insert(o.end(), {uint8_t(c.note << 1 | c.sample >> 4), uint8_t((c.sample & 0xF) << 4 | c.effect),
                                       c.param});
            }
    });
    Bytes positions;
    for (uint32_t off : offsets) push32(positions, off);
    positions.resize(512, 0);
    out.insert(out.end(), positions.begin(), positions.end());
    out.insert(out.end(), patterns.begin(), patterns.end());
    uint32_t samples_at = uint32_t(out.size());
    append_samples(out, m);
    for (int k = 0; k < 4; k++) {
        out[28 + size_t(k)] = uint8_t(samples_at >> (24 - 8 * k));
        out[4 + size_t(k)] = uint8_t(out.size() >> (24 - 8 * k));
    }
    return out;
}

// --- the module they are tried on -----------------------------------------------------

// A parsed module written back as an M.K. module.
inline Bytes write(const Mod& m) {
    Bytes d(1084 + size_t(m.patterns) * 1024, 0);
    for (int i = 0; i < ptpack_max_samples; i++) {
        size_t h = 20 + 30 * size_t(i);
        const PtSample& s = m.samples[i];
        set16(d, h + 22, s.length);
        d[h + 24] = s.finetune;
        d[h + 25] = s.volume;
        set16(d, h + 26, s.repeat);
        set16(d, h + 28, s.replen);
    }
    d[950] = m.song_length;
    d[951] = m.restart;
    std::memcpy(d.data() + 952, m.orders, 128);
    std::memcpy(d.data() + 1080, "M.K.", 4);
    for (size_t i = 0; i < m.cells.size(); i++) {
        const Cell& c = m.cells[i];
        uint16_t period = ptpack_period(c.note);
        uint8_t* p = d.data() + 1084 + 4 * i;
        p[0] = uint8_t((c.sample & 0xF0) | period >> 8);
        p[1] = uint8_t(period);
        p[2] = uint8_t((c.sample & 0xF) << 4 | c.effect);
        p[3] = c.param;
    }
    for (const Bytes& s : m.data) d.insert(d.end(), s.begin(), s.end());
    return d;
}

// The module m with the 15 samples of the early trackers: samples above 15 dropped
// (notes of sample 17 given sample 3), finetunes 0.
inline Mod fifteen_samples(Mod m) {
    for (int i = 15; i < ptpack_max_samples; i++) {
        m.samples[i] = PtSample{0, 0, 0, 0, 1};
        m.data[size_t(i)].clear();
    }
    for (PtSample& s : m.samples) s.finetune = 0;
    for (Cell& c : m.cells)
        if (c.sample > 15) c.sample = 3;
    return m;
}

// An M.K. module in the form every packer above keeps exactly: no names, loops that end
// at the sample's end, effect parameters the packers can express, nothing after a break.
// Three patterns, seventeen samples (two with the same bytes, one numbered above 16),
// every note, runs of repeated and empty rows and repeated passages.
inline Bytes canonical_module() {
    Mod m;
    for (PtSample& s : m.samples) s = PtSample{0, 0, 0, 0, 1};
    // the unused ones up to 17 short but not empty: The Player's packer leaves no empty
    // sample before the last one
    for (int i = 2; i < 16; i++) m.samples[i] = PtSample{uint16_t(2 + i), 0, 40, 0, 1};
    m.samples[0] = {64, 0, 64, 16, 48};
    m.samples[1] = {100, 3, 48, 0, 1};
    m.samples[3] = {100, 0, 32, 0, 1};
    m.samples[4] = {40, 15, 20, 0, 40};
    m.samples[5] = {30, 8, 64, 10, 20};
    m.samples[16] = {8, 0, 10, 0, 1};
    uint32_t seed = 7;
    for (int i = 0; i < ptpack_max_samples; i++) {
        Bytes d(2u * m.samples[i].length);
        for (size_t k = 0; k < d.size(); k++) {
            seed = seed * 1103515245u + 12345u;
            d[k] = uint8_t(int(60 * ((k % 32) < 16 ? 1 : -1)) + int((seed >> 16) % 9) - 4);
        }
        m.data.push_back(d);
    }
    m.data[3] = m.data[1];
    m.song_length = 5;
    m.restart = 127;
    const uint8_t orders[] = {0, 1, 2, 1, 0};
    std::memcpy(m.orders, orders, sizeof orders);
    m.patterns = 3;
    m.cells.resize(3 * 256);
    // pattern 0: every note and effect, a few cells per row
    static const Cell kEffects[] = {
        {0, 0, 0x0, 0x37}, {0, 0, 0x1, 0x03}, {0, 0, 0x2, 0x04}, {0, 0, 0x3, 0x08}, {0, 0, 0x4, 0x35},
        {0, 0, 0x5, 0x20}, {0, 0, 0x6, 0x03}, {0, 0, 0x9, 0x10}, {0, 0, 0xA, 0x02},
        {0, 0, 0xA, 0xF0}, {0, 0, 0xC, 0x30}, {0, 0, 0xE, 0x01}, {0, 0, 0xE, 0x00}, {0, 0, 0xF, 0x06},
        {0, 0, 0x5, 0x0F}, {0, 0, 0x6, 0x70},
    };
    const uint8_t used[] = {1, 2, 4, 5, 6, 17};
    for (int row = 0; row < 64; row++) {
        Cell& a = m.at(0, row, 0);
        a.note = row % 36 + 1;
        a.sample = used[row % 6];
        Cell& b = m.at(0, row, 1);
        b = kEffects[row % 16];
        if (row % 3 == 0) b.note = 36 - row % 36, b.sample = 2;
        if (row % 4 == 1) m.at(0, row, 2) = {12 + row % 5, 0, 0, 0};
        if (row % 5 == 2) m.at(0, row, 3) = {0, 6, 0xC, 0x20};
    }
    // pattern 1: empty rows at the start, repeated cells, a passage played twice, a jump,
    // a track of pattern 0 again
    for (int row = 5; row < 64; row++) {
        int phrase = row % 16;
        if (phrase < 6) m.at(1, row, 0) = {phrase + 13, 1, 0, 0};
        if (row >= 10 && row < 20) m.at(1, row, 1) = {20, 17, 0x4, 0x44};
        if (row % 8 == 0) m.at(1, row, 3) = {1, 5, 0xF, 0x05};
        if (row > 40 && row % 2) m.at(1, row, 3) = {0, 0, 0xA, 0x01};
    }
    // the third channel as in pattern 0: a track stored twice
    for (int row = 0; row < 64; row++) m.at(1, row, 2) = m.at(0, row, 2);
    m.at(1, 63, 0) = {0, 0, 0xB, 2};
    // pattern 2: a break at row 20, nothing after it in any channel
    for (int row = 0; row < 21; row++) {
        m.at(2, row, 0) = {row + 1, 2, 0, 0};
        m.at(2, row, 3) = {36 - row, 4, 0x3, 0x10};
    }
    m.at(2, 20, 1) = {0, 0, 0xD, 0x00};
    return write(m);
}

}  // namespace ptenc
