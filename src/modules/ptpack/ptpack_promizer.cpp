// Promizer (MC68000 / Frank Hülsmann), versions 0.1, 1.0c, 1.8a, 2.0 and 4.0.
//
// Version 0.1 keeps ProTracker's patterns, each cell inverted but for its lowest four bits,
// with the periods tuned to the sample's finetune. The later versions store each pattern as
// words that refer to a table of distinct 4-byte cells, and end a pattern after the row that
// breaks or jumps; 1.0c and 1.8a (the same layout, four bytes apart, behind a replay routine)
// keep ProTracker's cells with tuned periods, 2.0 (behind its replay routine) and 4.0 (tagged
// "PM40") cells of note numbers. All of them store positions, not an order list: each song
// position gives the offset of its pattern.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

// ProTracker's periods for finetunes 0..7 and -8..-1 (15..8), C-1 .. B-3.
const uint16_t kTuned[16][ptpack_notes] = {
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
     302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337, 318,
     300, 284, 268, 253, 239, 225, 213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335, 316,
     298, 282, 266, 251, 237, 224, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332, 314,
     296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441, 416, 392, 370, 350, 330, 312,
     294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328, 309,
     292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325, 307,
     290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323, 305,
     288, 272, 256, 242, 228, 216, 204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339,
     320, 302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477, 450, 425, 401, 379, 357, 337,
     318, 300, 284, 268, 253, 238, 225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447, 422, 398, 376, 355, 335,
     316, 298, 282, 266, 251, 237, 223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444, 419, 395, 373, 352, 332,
     314, 296, 280, 264, 249, 235, 222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467, 441, 416, 392, 370, 350, 330,
     312, 294, 278, 262, 247, 233, 220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437, 413, 390, 368, 347, 328,
     309, 292, 276, 260, 245, 232, 219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434, 410, 387, 365, 345, 325,
     307, 290, 274, 258, 244, 230, 217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431, 407, 384, 363, 342, 323,
     305, 288, 272, 256, 242, 228, 216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
};

// How a version stores its cells.
enum class Cells {
    tuned,     // ProTracker's, the period tuned to the sample's finetune
    notes2,    // sample times 4, note number times 2, effect, parameter (2.0)
    notes1,    // sample, note number, effect, parameter (4.0)
};

// A cell of the reference table, or of version 0.1's patterns once restored, into *n;
// last is the sample the channel played last in this pattern (for the tuned periods).
bool read_cell(const uint8_t* c, Cells kind, const PtModule* m, int last, PtNote* n) {
    if (kind == Cells::tuned) {
        n->period = uint16_t((c[0] & 0x0F) << 8 | c[1]);
        n->sample = uint8_t((c[0] & 0xF0) | c[2] >> 4);
        n->effect = c[2] & 0x0F;
        n->param = c[3];
        if (n->sample > ptpack_max_samples) return false;
        if (n->period == 0) return true;
        int s = n->sample ? n->sample : last;
        int note = ptpack_tuned_note(n->period, s ? m->samples[s - 1].finetune : 0);
        if (note == 0) return false;
        n->period = ptpack_period(note);
        return true;
    }
    int note = kind == Cells::notes2 ? c[1] / 2 : c[1];
    int sample = kind == Cells::notes2 ? c[0] >> 2 : c[0];
    uint8_t unused = kind == Cells::notes2 ? uint8_t(c[0] & 0x83) | (c[1] & 1) : uint8_t(c[0] & 0xE0);
    if (unused || (c[2] & 0xF0) || sample > ptpack_max_samples || note > ptpack_notes) return false;
    *n = PtNote{ptpack_period(note), uint8_t(sample), uint8_t(c[2] & 0x0F), c[3]};
    return true;
}

// Where a version keeps its parts; offsets are into the file.
struct Layout {
    Cells cells;
    uint32_t positions;     // the offsets of the positions' patterns
    int offset_size;        // 2 or 4 bytes each
    int song_length;
    uint32_t patterns;      // the pattern data, from patterns to patterns_end
    uint32_t patterns_end;
    uint32_t table;         // the table of cells, from table to table_end (4.0: 0)
    uint32_t table_end;
    bool empty_first;       // reference 0 is the empty cell, 1 the table's first (4.0)
};

bool breaks(const PtNote& n) { return n.effect == 0xB || n.effect == 0xD; }

// One pattern of references from in[off..l.patterns_end): rows of four until the last row
// or the row that breaks or jumps.
bool read_references(const uint8_t* in, uint32_t off, const Layout& l, PtModule* m, int pat) {
    int last[ptpack_channels] = {0, 0, 0, 0};
    uint32_t entries = (l.table_end - l.table) / 4;
    for (int row = 0; row < ptpack_rows; row++) {
        bool ends = false;
        for (int ch = 0; ch < ptpack_channels; ch++, off += 2) {
            if (!ptpack_inside(l.patterns_end, off, 2)) return false;
            uint32_t ref = ptpack_be16(in + off);
            PtNote* n = ptpack_note(m, pat, row, ch);
            if (l.empty_first) {
                if (ref == 0) continue;
                ref--;
            }
            if (ref >= entries || !read_cell(in + l.table + 4 * ref, l.cells, m, last[ch], n)) return false;
            if (n->sample) last[ch] = n->sample;
            ends |= breaks(*n);
        }
        if (ends) break;
    }
    return true;
}

// The positions and their patterns; references (the later versions) or ProTracker's
// inverted patterns (0.1).
bool read_positions(const uint8_t* in, const Layout& l, PtModule* m, bool references) {
    if (l.song_length < 1 || l.song_length > 128) return false;
    m->song_length = uint8_t(l.song_length);
    PtPositionKey keys[128];
    for (int i = 0; i < l.song_length; i++) {
        const uint8_t* p = in + l.positions + uint32_t(l.offset_size * i);
        uint32_t off = l.offset_size == 2 ? ptpack_be16(p) : ptpack_be32(p);
        if (off >= l.patterns_end - l.patterns) return false;
        off += l.patterns;
        keys[i] = PtPositionKey{{off, 0, 0, 0}};
        int pat;
        if (!ptpack_position_pattern(m, keys, i, &pat)) return false;
        if (pat < 0) continue;
        if (references) {
            if (!read_references(in, off, l, m, pat)) return false;
            continue;
        }
        constexpr uint32_t kPattern = ptpack_rows * ptpack_channels * 4;
        if (!ptpack_inside(l.patterns_end, off, kPattern)) return false;
        int last[ptpack_channels] = {0, 0, 0, 0};
        for (int row = 0; row < ptpack_rows; row++)
            for (int ch = 0; ch < ptpack_channels; ch++, off += 4) {
                uint8_t c[4] = {uint8_t(~in[off]), uint8_t(~in[off + 1]), uint8_t(~in[off + 2]),
                                uint8_t(in[off + 3] ^ 0xF0)};
                PtNote* n = ptpack_note(m, pat, row, ch);
                if (!read_cell(c, Cells::tuned, m, last[ch], n)) return false;
                if (n->sample) last[ch] = n->sample;
            }
    }
    return true;
}

// 31 headers of 8 bytes, in ProTracker's order; finetunes times two for 2.0.
bool read_headers(const uint8_t* h, bool finetune2, PtModule* m) {
    for (int i = 0; i < ptpack_max_samples; i++, h += 8) {
        uint8_t pt[8] = {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7]};
        if (finetune2) {
            if (pt[2] & 1) return false;
            pt[2] >>= 1;
        }
        if (!ptpack_sample8(pt, &m->samples[i])) return false;
    }
    return true;
}

// 1.0c and 1.8a, their fields from at: the offset of the samples (from the next field),
// the size of the pattern data, the sample headers, the song length times four, the
// positions, the pattern data, the table of cells and four zero bytes before the samples.
bool promizer1(const uint8_t* in, uint32_t len, uint32_t at, PtModule* m) {
    const uint32_t headers = at + 8, song = headers + 31 * 8, positions = song + 2, patterns = positions + 512;
    if (len < patterns) return false;
    uint64_t samples_at = uint64_t(at) + 4 + ptpack_be32(in + at);
    uint64_t table = uint64_t(patterns) + ptpack_be32(in + at + 4);
    uint32_t song_field = ptpack_be16(in + song);
    if (song_field % 4 || table >= samples_at || samples_at > len || (samples_at - table) % 4) return false;
    uint32_t table_end = uint32_t(samples_at) - 4;
    if (table > table_end || ptpack_be32(in + table_end) != 0) return false;
    if (!read_headers(in + headers, false, m)) return false;
    Layout l{Cells::tuned, positions, 4, int(song_field / 4), patterns, uint32_t(table), uint32_t(table), table_end,
             false};
    return read_positions(in, l, m, true) && ptpack_take_samples(in, len, uint32_t(samples_at), m);
}

}  // namespace

int ptpack_tuned_note(uint16_t period, int finetune) {
    if (finetune < 0 || finetune > 15) return 0;
    for (int i = 0; i < ptpack_notes; i++)
        if (kTuned[finetune][i] == period) return i + 1;
    return 0;
}

uint16_t ptpack_tuned_period(int note, int finetune) {
    if (note < 1 || note > ptpack_notes || finetune < 0 || finetune > 15) return 0;
    return kTuned[finetune][note - 1];
}

// 0.1: the sample headers, the song length times four, the positions, the size of the
// pattern data, the inverted patterns, the samples.
bool ptpack_promizer01(const uint8_t* in, uint32_t len, PtModule* m) {
    constexpr uint32_t kSong = 248, kPositions = 250, kSize = 762, kPatterns = 766;
    if (len < kPatterns || !read_headers(in, false, m)) return false;
    uint32_t song_field = ptpack_be16(in + kSong);
    uint64_t samples_at = uint64_t(kPatterns) + ptpack_be32(in + kSize);
    if (song_field % 4 || samples_at > len) return false;
    Layout l{Cells::tuned, kPositions, 4, int(song_field / 4), kPatterns, uint32_t(samples_at), 0, 0, false};
    return read_positions(in, l, m, false) && ptpack_take_samples(in, len, uint32_t(samples_at), m);
}

bool ptpack_promizer10c(const uint8_t* in, uint32_t len, PtModule* m) { return promizer1(in, len, 4452, m); }

bool ptpack_promizer18a(const uint8_t* in, uint32_t len, PtModule* m) { return promizer1(in, len, 4456, m); }

// 2.0: behind the replay routine ProTracker's 36 periods, the count of patterns, the song
// length times two, 128 positions of a word each, the sample headers, the offsets of the
// samples and of the table of cells (from the count of patterns), the pattern data.
bool ptpack_promizer20(const uint8_t* in, uint32_t len, PtModule* m) {
    constexpr uint32_t kPeriods = 5094, kBase = 5198, kSong = 5200, kPositions = 5202, kHeaders = 5458,
                       kSamplesAt = 5706, kTableAt = 5710, kPatterns = 5714;
    if (len < kPatterns) return false;
    for (int i = 0; i < ptpack_notes; i++)
        if (ptpack_be16(in + kPeriods + 2 * uint32_t(i)) != ptpack_period(i + 1)) return false;
    uint32_t count = ptpack_be16(in + kBase), song_field = ptpack_be16(in + kSong);
    uint64_t samples_at = uint64_t(kBase) + ptpack_be32(in + kSamplesAt);
    uint64_t table = uint64_t(kBase) + ptpack_be32(in + kTableAt);
    if (count < 1 || count > ptpack_max_patterns || song_field % 2) return false;
    if (table < kPatterns || table > samples_at || samples_at > len || (samples_at - table) % 4) return false;
    if (!read_headers(in + kHeaders, true, m)) return false;
    Layout l{Cells::notes2, kPositions, 2, int(song_field / 2), kPatterns, uint32_t(table), uint32_t(table),
             uint32_t(samples_at), false};
    if (!read_positions(in, l, m, true) || m->patterns > int(count)) return false;
    return ptpack_take_samples(in, len, uint32_t(samples_at), m);
}

// 4.0: "PM40", three zero bytes, the song length, 128 positions of a word each, the sample
// headers, the offsets of the samples (less four) and of the table of cells (less eight),
// the pattern data.
bool ptpack_promizer40(const uint8_t* in, uint32_t len, PtModule* m) {
    constexpr uint32_t kSong = 7, kPositions = 8, kHeaders = 264, kSamplesAt = 512, kTableAt = 516, kPatterns = 520;
    if (len < kPatterns || std::memcmp(in, "PM40\0\0\0", 7) != 0) return false;
    uint64_t samples_at = uint64_t(ptpack_be32(in + kSamplesAt)) + 4;
    uint64_t table = uint64_t(ptpack_be32(in + kTableAt)) + 8;
    if (table < kPatterns || table > samples_at || samples_at > len || (samples_at - table) % 4) return false;
    if (!read_headers(in + kHeaders, false, m)) return false;
    Layout l{Cells::notes1, kPositions, 2, in[kSong], kPatterns, uint32_t(table), uint32_t(table),
             uint32_t(samples_at), true};
    return read_positions(in, l, m, true) && ptpack_take_samples(in, len, uint32_t(samples_at), m);
}
