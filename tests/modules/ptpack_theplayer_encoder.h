// Test-only packers: a plain module into the forms of The Player 4.0A, 4.0B, 4.1A, 5.0A and
// 6.0A, and The Player's 4-bit packed samples (5.0A, 6.0A and 6.1A share the sample part).
#pragma once

#include <cstdlib>
#include <string>

#include "modules/ptpack_encoders.h"

namespace ptenc {

// --- the 4-bit packed samples -----------------------------------------------------------

// The steps a nibble of a packed sample adds to the running value.
inline constexpr int kPlayerSteps[16] = {0, 1, 2, 4, 8, 16, 32, 64, 128, -64, -32, -16, -8, -4, -2, -1};

// A sample of 2 * words bytes packed into words bytes: the first byte as it is, then one
// nibble per following byte (high nibble first), each the step that comes closest to it;
// the last nibble is a zero step. *heard gets the bytes the packed form gives back.
inline Bytes player_pack4(const Bytes& v, Bytes* heard) {
    Bytes out;
    heard->clear();
    if (v.empty()) return out;
    uint8_t run = v[0];
    heard->push_back(run);
    out.push_back(run);
    auto nibble = [&](size_t k) {
        if (k >= v.size()) return 0;
        int best = 0, best_off = 1 << 30;
        for (int s = 0; s < 16; s++) {
            int off = std::abs(int(int8_t(uint8_t(run + kPlayerSteps[s]))) - int(int8_t(v[k])));
            if (off < best_off) best = s, best_off = off;
        }
        run = uint8_t(run + kPlayerSteps[best]);
        heard->push_back(run);
        return best;
    };
    for (size_t k = 1; out.size() < v.size() / 2; k += 2) {
        int hi = nibble(k), lo = nibble(k + 1);
        out.push_back(uint8_t(hi << 4 | lo));
    }
    heard->resize(v.size(), run);
    return out;
}

// --- The Player 5.0A and 6.0A -----------------------------------------------------------

struct Player56Options {
    int version = 60;          // 50 or 60
    bool tag = false;          // "P50A" or "P60A" in front
    bool all_delta = false;    // every sample stored as differences (flag in the count)
    bool odd_delta = false;    // 6.0A: samples 1, 3, 5, ... as differences (flag in the finetune)
    bool packed = false;       // 6.0A: samples 2, 4, 6, ... packed into 4 bits
    bool share = true;         // a sample with the same bytes as an earlier one refers to it
    bool references = true;    // runs of notes stored before are referred to
};

// The entries of one track of rows rows: three bytes per note, or the first inverted and a
// fourth byte with the empty rows after the note (1..0x7F) or its repeats (0x100 - n).
inline std::vector<Entry> player56_entries(const Mod& m, int p, int ch, int rows) {
    std::vector<Entry> out;
    for (int row = 0; row < rows;) {
        const Cell& c = m.at(p, row, ch);
        uint8_t e, prm;
        player_effect(c, &e, &prm);
        Bytes b = {uint8_t(c.note << 1 | c.sample >> 4), uint8_t((c.sample & 0xF) << 4 | e), prm};
        int rep = 0, empty = 0;
        if (!breaks(c)) {
            while (!c.empty() && rep < 0x7F && row + 1 + rep < rows && m.at(p, row + 1 + rep, ch) == c) rep++;
            if (rep == 0)
                while (empty < 0x7F && row + 1 + empty < rows && m.at(p, row + 1 + empty, ch).empty()) empty++;
        }
        if (rep || empty) {
            b[0] = uint8_t(~b[0]);
            b.push_back(rep ? uint8_t(0x100 - rep) : uint8_t(empty));
        }
        out.push_back({b, true});
        row += 1 + rep + empty;
    }
    return out;
}

// Sample headers (6 bytes each) and bytes of The Player 5.0A to 6.1A into h and samples.
// version 50 stores differences from the first byte on, 60 and 61 from zero.
struct PlayerSampleForm {
    int version;
    bool all_delta, odd_delta, packed, share;
};

// Whether sample i is packed: the even-numbered ones of more than two bytes.
inline bool player_packs(const PlayerSampleForm& f, int i, const Mod& m) {
    return f.packed && i % 2 == 1 && m.samples[i].length > 1;
}

inline void player_samples(const Mod& m, int nos, const PlayerSampleForm& f, Bytes& h, Bytes& samples) {
    for (int i = 0; i < nos; i++) {
        const PtSample& s = m.samples[i];
        int same = -1;
        for (int j = 0; f.share && j < i && same < 0; j++)
            if (s.length && m.data[size_t(j)] == m.data[size_t(i)] && player_packs(f, j, m) == player_packs(f, i, m))
                same = j;
        bool odd = f.odd_delta && i % 2 == 0 && i > 0;
        bool packed = player_packs(f, i, m);
        bool delta = !packed && (f.all_delta || odd);
        push16(h, same >= 0 ? uint16_t(~same) : s.length);
        h.push_back(uint8_t(s.finetune | (odd ? 0x80 : 0) | (packed ? 0x40 : 0)));
        h.push_back(s.volume);
        push16(h, s.replen > 1 ? s.repeat : 0xFFFF);
        if (same >= 0) continue;
        const Bytes& v = m.data[size_t(i)];
        if (packed) {
            Bytes heard;
            Bytes p = player_pack4(v, &heard);
            samples.insert(samples.end(), p.begin(), p.end());
            continue;
        }
        uint8_t prev = 0;
        for (size_t k = 0; k < v.size(); k++) {
            samples.push_back(!delta || (f.version == 50 && k == 0) ? v[k] : uint8_t(prev - v[k]));
            prev = v[k];
        }
    }
}

// The module whose samples sound as the packed form of f gives them back.
inline Mod player_heard(Mod m, const PlayerSampleForm& f) {
    for (int i = 0; i < ptpack_max_samples; i++)
        if (player_packs(f, i, m)) {
            Bytes heard;
            player_pack4(m.data[size_t(i)], &heard);
            m.data[size_t(i)] = heard;
        }
    return m;
}

// Bytes the unpacked samples take, for the header of a module with packed samples.
inline uint32_t player_unpacked_size(const Mod& m, int nos) {
    uint32_t n = 0;
    for (int i = 0; i < nos; i++) n += 2u * m.samples[i].length;
    return n;
}

inline Bytes theplayer56(const Mod& m, const Player56Options& o) {
    int nos = highest_sample(m);
    Bytes data, table;
    player_write_patterns(m, o.references ? 256 : 0, player56_entries, data, table,
                          [&](const std::vector<Entry>& e, size_t i, size_t best, uint32_t from) {
                              if (entry_bytes(e, i, best) <= 4) return false;
                              uint32_t after = uint32_t(data.size()) + 4;
                              data.insert(data.end(), {0x80, uint8_t(best - 1)});
                              push16(data, after - from);
                              return true;
                          });
    const PlayerSampleForm form{o.version, o.all_delta, o.odd_delta, o.packed, o.share};
    Bytes head;
    if (o.tag) head.insert(head.end(), {uint8_t('P'), uint8_t(o.version == 50 ? '5' : '6'), uint8_t('0'), uint8_t('A')});
    Bytes h;
    push16(h, 0);  // sample offset, set below
    h.push_back(uint8_t(m.patterns));
    h.push_back(uint8_t(nos | (o.all_delta ? 0x80 : 0) | (o.packed ? 0x40 : 0)));
    if (o.packed) push32(h, player_unpacked_size(m, nos));
    Bytes samples;
    player_samples(m, nos, form, h, samples);
    return player_finish(head, h, table, m, o.version == 50 ? 2 : 1, data, samples);
}

// The Player 6.1A with samples 2, 4, 6, ... packed into 4 bits.
inline Bytes theplayer61_packed(const Mod& m) {
    const PlayerSampleForm form{61, false, false, true, false};
    Bytes plain = theplayer61(m, {.share = false});
    int nos = plain[3];
    uint32_t samples_at = be16(plain, 0);
    Bytes out = {0, 0, plain[2], uint8_t(nos | 0x40)};
    push32(out, player_unpacked_size(m, nos));
    Bytes headers, samples;
    player_samples(m, nos, form, headers, samples);
    out.insert(out.end(), headers.begin(), headers.end());
    out.insert(out.end(), plain.begin() + 4 + 6 * nos, plain.begin() + samples_at);
    set16(out, 0, samples_at + 4);
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// --- The Player 4.0A, 4.0B and 4.1A -----------------------------------------------------

struct Player4Options {
    const char* tag = "P40A";  // "P40A", "P40B" or "P41A"
    bool share = true;         // a sample with the same bytes as an earlier one refers to them
    bool references = true;    // runs of rows stored before are referred to
};

// A volume-slide parameter as 4.x stores it: up n as 0x80 + n, down n as n.
inline uint8_t player4_slide(uint8_t param) { return (param >> 4) ? uint8_t(0x80 | param >> 4) : param; }

// The entries of one track of rows rows (the packer ends the tracks of a pattern after its
// break row): four bytes each, the last one the empty rows after the note (1..0x7F) or its
// repeats (0x100 - n).
inline std::vector<Entry> player4_entries(const Mod& m, int p, int ch, int rows) {
    std::vector<Entry> out;
    for (int row = 0; row < rows;) {
        const Cell& c = m.at(p, row, ch);
        uint8_t e = c.effect, prm = c.param;
        if (c.effect == 0x0 && c.param) e = 0x8;
        if (c.effect == 0x5 || c.effect == 0x6 || c.effect == 0xA) prm = player4_slide(c.param);
        Bytes b = {uint8_t(c.note << 1 | c.sample >> 4), uint8_t((c.sample & 0xF) << 4 | e), prm, 0};
        int rep = 0, empty = 0;
        if (!c.empty())
            while (rep < 0x7F && row + 1 + rep < rows && m.at(p, row + 1 + rep, ch) == c) rep++;
        if (rep == 0)
            while (empty < 0x7F && row + 1 + empty < rows && m.at(p, row + 1 + empty, ch).empty()) empty++;
        b[3] = rep ? uint8_t(0x100 - rep) : uint8_t(empty);
        out.push_back({b, true});
        row += 1 + rep + empty;
    }
    return out;
}

inline Bytes theplayer4(const Mod& m, const Player4Options& o) {
    const bool v41 = std::string(o.tag) == "P41A";
    int nos = highest_sample(m);
    // tracks, each stored once, with references to runs of entries stored before
    PlayerStore store;
    std::vector<Bytes> track_bytes;
    std::vector<uint32_t> track_at;
    std::vector<uint32_t> pattern_tracks;  // 4 per pattern
    Bytes data;
    for (int p = 0; p < m.patterns; p++)
        for (int ch = 0, rows = pattern_rows(m, p); ch < 4; ch++) {
            std::vector<Entry> e = player4_entries(m, p, ch, rows);
            Bytes whole;
            for (const Entry& x : e) whole.insert(whole.end(), x.bytes.begin(), x.bytes.end());
            size_t k = 0;
            while (k < track_bytes.size() && track_bytes[k] != whole) k++;
            if (k < track_bytes.size()) {
                pattern_tracks.push_back(track_at[k]);
                continue;
            }
            track_bytes.push_back(whole);
            track_at.push_back(uint32_t(data.size()));
            pattern_tracks.push_back(uint32_t(data.size()));
            player_write_track(store, data, e, o.references ? SIZE_MAX : 0,
                               [&](const std::vector<Entry>&, size_t, size_t best, uint32_t from) {
                                   // the notes read again, less one, and where they are
                                   if (best < 1 || best - 1 > 0xFF || from > 0xFFFF) return false;
                                   data.insert(data.end(), {0x80, uint8_t(best - 1)});
                                   push16(data, from);
                                   return true;
                               });
        }
    Bytes out(o.tag, o.tag + 4);
    out.insert(out.end(), {uint8_t(m.patterns), m.song_length, uint8_t(nos), 0});
    out.resize(20, 0);
    Bytes samples;
    std::vector<uint32_t> sample_at;
    for (int i = 0; i < nos; i++) {
        const PtSample& s = m.samples[i];
        int same = -1;
        for (int j = 0; o.share && j < i && same < 0; j++)
            if (s.length && m.data[size_t(j)] == m.data[size_t(i)]) same = j;
        uint32_t at = same >= 0 ? sample_at[size_t(same)] : uint32_t(samples.size());
        sample_at.push_back(at);
        if (same < 0) samples.insert(samples.end(), m.data[size_t(i)].begin(), m.data[size_t(i)].end());
        push32(out, at);
        push16(out, s.length);
        push32(out, at + 2u * s.repeat);
        push16(out, s.replen);
        if (v41) {
            out.insert(out.end(), {0, s.volume});
            push16(out, s.finetune * 74u);
        } else {
            push16(out, s.finetune * 74u);
            out.insert(out.end(), {0, s.volume});
        }
    }
    uint32_t list_at = uint32_t(out.size());
    for (int i = 0; i < m.song_length; i++)
        for (int ch = 0; ch < 4; ch++) push16(out, pattern_tracks[size_t(m.orders[i] * 4 + ch)]);
    push16(out, 0xFFFF);
    uint32_t tracks_at = uint32_t(out.size());
    out.insert(out.end(), data.begin(), data.end());
    uint32_t samples_at = uint32_t(out.size());
    out.insert(out.end(), samples.begin(), samples.end());
    auto put32 = [&](size_t at, uint32_t v) {
        set16(out, at, v >> 16);
        set16(out, at + 2, v & 0xFFFF);
    };
    // as the packer writes them: the tracks, the position list, the samples
    put32(8, tracks_at - 4);
    put32(12, list_at - 4);
    put32(16, samples_at - 4);
    return out;
}

}  // namespace ptenc
