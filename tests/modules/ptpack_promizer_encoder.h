// Test-only packers: a plain module into the Promizer 0.1, 1.0c, 1.8a, 2.0 and 4.0 forms.
#pragma once

#include <array>
#include <map>

#include "modules/ptpack_encoders.h"

namespace ptenc {

// Turns a parsed module into one of five packed layouts, picked by the enum value. promizer writes
// 0.1 as whole cells and returns early. For the other versions promizer_references runs first,
// giving the patterns as 16-bit references and filling the table of distinct cells, because the
// headers need both sizes. Size and offset fields are reserved as zeros, filled by put32 once
// patterns and table are in place, and the samples are appended after that.
enum class Promizer { v01, v10c, v18a, v20, v40 };

// ProTracker's four bytes of a cell, the period tuned to the finetune of the cell's sample
// or, without one, of the sample the channel played last in the pattern.
inline std::array<uint8_t, 4> promizer_tuned(const Mod& m, const Cell& c, int last) {
    int s = c.sample ? c.sample : last;
    // A cell without a note gets period 0, and a note before any sample in its channel is tuned as
    // finetune 0.
    uint16_t period = c.note ? ptpack_tuned_period(c.note, s ? m.samples[s - 1].finetune : 0) : 0;
    // The sample number is split over bytes 0 and 2: sample 17 with period 791 (0x317) and effect
    // 0 gives 0x13, 0x17, 0x10.
    return {uint8_t((c.sample & 0xF0) | period >> 8), uint8_t(period), uint8_t((c.sample & 0xF) << 4 | c.effect),
            c.param};
}

// The reference version's form of a cell.
inline std::array<uint8_t, 4> promizer_cell(const Mod& m, Promizer v, const Cell& c, int last) {
    // Sample 31 becomes 124 and note 36 becomes 72, so both still fit in a byte.
    if (v == Promizer::v20) return {uint8_t(c.sample << 2), uint8_t(c.note * 2), c.effect, c.param};
    if (v == Promizer::v40) return {c.sample, uint8_t(c.note), c.effect, c.param};
    return promizer_tuned(m, c, last);
}

// The played patterns as references into a table of distinct cells (the empty one first;
// 4.0 keeps it out of the table and refers to it as 0), each pattern ending after the row
// that breaks or jumps; the offset of each position's pattern into offsets.
inline Bytes promizer_references(const Mod& m, Promizer v, std::vector<uint32_t>* offsets, Bytes* table) {
    std::map<std::array<uint8_t, 4>, uint32_t> index;
    auto ref = [&](const std::array<uint8_t, 4>& c) {
        // The empty cell returns before the lookup, so it never enters the 4.0 table, whose first
        // stored cell is number 1.
        if (v == Promizer::v40 && c == std::array<uint8_t, 4>{}) return uint32_t(0);
        auto it = index.find(c);
        if (it != index.end()) return it->second;
        // The number must be taken before the insertion below makes the map larger; it equals the
        // cell's place in the table, counted from 1 for 4.0 and from 0 otherwise.
        uint32_t k = uint32_t(index.size()) + (v == Promizer::v40 ? 1 : 0);
        index[c] = k;
        table->insert(table->end(), c.begin(), c.end());
        return k;
    };
    // Registering the empty cell before any pattern is packed fixes it as reference 0.
    if (v != Promizer::v40) ref({0, 0, 0, 0});
    return played_patterns(m, offsets, [&](int p, Bytes& o) {
        // The last samples start afresh in each pattern, so a pattern's cells do not depend on
        // what was played before it.
        int last[4] = {0, 0, 0, 0};
        for (int row = 0; row < 64; row++) {
            bool ends = false;
            for (int ch = 0; ch < 4; ch++) {
                const Cell& c = m.at(p, row, ch);
                push16(o, ref(promizer_cell(m, v, c, last[ch])));
                if (c.sample) last[ch] = c.sample;
                ends |= c.effect == 0xB || c.effect == 0xD;
            }
            // The check stands after the channel loop, so the row with the break still has its
            // four references.
            if (ends) break;
        }
    });
}

// Writes eight bytes a sample, 248 for the 31 samples; finetune_unit is 2 for version 2.0, which
// stores finetune 3 as 6.
inline void promizer_headers(Bytes& out, const Mod& m, int finetune_unit) {
    for (const PtSample& s : m.samples) {
        push16(out, s.length);
        out.push_back(uint8_t(s.finetune * finetune_unit));
        out.push_back(s.volume);
        push16(out, s.repeat);
        push16(out, s.replen);
    }
}

// Overwrites four existing bytes, high half first, so the field must already be reserved in d.
inline void put32(Bytes& d, size_t o, uint32_t v) {
    set16(d, o, v >> 16);
    set16(d, o + 2, v & 0xFFFF);
}

inline Bytes promizer(const Mod& m, Promizer v) {
    Bytes out;
    std::vector<uint32_t> offsets;
    if (v == Promizer::v01) {
        promizer_headers(out, m, 1);
        push16(out, m.song_length * 4u);
        Bytes patterns = played_patterns(m, &offsets, [&](int p, Bytes& o) {
            for (int row = 0, last[4] = {0, 0, 0, 0}; row < 64; row++)
                for (int ch = 0; ch < 4; ch++) {
                    const Cell& c = m.at(p, row, ch);
                    std::array<uint8_t, 4> b = promizer_tuned(m, c, last[ch]);
                    // The parameter has only its high nibble inverted: 0x0C is stored as 0xFC.
                    o.insert(o.end(), {uint8_t(~b[0]), uint8_t(~b[1]), uint8_t(~b[2]), uint8_t(b[3] ^ 0xF0)});
                    if (c.sample) last[ch] = c.sample;
                }
        });
        append_offsets_patterns_samples(out, offsets, patterns, m);
        return out;
    }
    Bytes table;
    Bytes patterns = promizer_references(m, v, &offsets, &table);
    if (v == Promizer::v10c || v == Promizer::v18a) {
        const size_t at = v == Promizer::v10c ? 4452 : 4456;
        // The eight extra bytes hold the two size fields filled in below.
        out.resize(at + 8, 0);  // the replay routine
        promizer_headers(out, m, 1);
        push16(out, m.song_length * 4u);
        Bytes positions;
        for (uint32_t off : offsets) push32(positions, off);
        // Positions past the song are zero, which keeps the list at 128 entries of four bytes.
        positions.resize(512, 0);
        out.insert(out.end(), positions.begin(), positions.end());
        out.insert(out.end(), patterns.begin(), patterns.end());
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), 4, 0);
        // The distance to the samples counts from the end of this field and includes the four zero
        // bytes, so it is taken before the samples are appended.
        put32(out, at, uint32_t(out.size() - (at + 4)));
        put32(out, at + 4, uint32_t(patterns.size()));
    } else if (v == Promizer::v20) {
        constexpr size_t kBase = 5198;
        out.resize(5094, 0);  // the replay routine
        for (int n = 1; n <= 36; n++) push16(out, ptpack_period(n));
        out.resize(kBase, 0);
        int stored = 0;
        for (int i = 0; i < m.song_length; i++) {
            bool first = true;
            // A position counts only if no earlier one plays the same pattern: orders 0, 1, 0, 2
            // give 3 stored patterns.
            for (int k = 0; k < i; k++) first &= m.orders[k] != m.orders[i];
            stored += first;
        }
        push16(out, uint32_t(stored));
        push16(out, m.song_length * 2u);
        for (int i = 0; i < 128; i++) push16(out, i < m.song_length ? offsets[size_t(i)] : 0);
        promizer_headers(out, m, 2);
        size_t fields = out.size();
        out.resize(fields + 8, 0);
        out.insert(out.end(), patterns.begin(), patterns.end());
        // Both offsets in this version count from kBase, and the table's is taken before the table
        // is appended.
        put32(out, fields + 4, uint32_t(out.size() - kBase));
        out.insert(out.end(), table.begin(), table.end());
        put32(out, fields, uint32_t(out.size() - kBase));
    } else {
        out = {'P', 'M', '4', '0', 0, 0, 0, m.song_length};
        for (int i = 0; i < 128; i++) push16(out, i < m.song_length ? offsets[size_t(i)] : 0);
        promizer_headers(out, m, 1);
        out.resize(520, 0);
        out.insert(out.end(), patterns.begin(), patterns.end());
        // The table offset counts from byte 8, while the samples' offset below counts from byte 4.
        put32(out, 516, uint32_t(out.size() - 8));
        out.insert(out.end(), table.begin(), table.end());
        put32(out, 512, uint32_t(out.size() - 4));
    }
    append_samples(out, m);
    return out;
}

}  // namespace ptenc
