// Pha Packer (Azatoth / Phenomena): 31 sample headers of 14 bytes (ProTracker's length,
// a spare byte, the volume, the repeat and its length, the sample's offset in the file,
// the finetune less 11 as a signed word), 14 bytes we do not use, the offsets of the song
// positions' patterns (128 long words, those past the song repeating one offset), the
// samples from offset 960 and the patterns after them. A pattern is stored row by row,
// channel by channel, each cell ProTracker's four bytes with the note as a number times
// two (the sample in the first byte, the effect alone in the third); a cell may be followed
// by 0xFF and a byte n, when it stays in its channel for the next 255 - n rows, which store
// nothing for that channel.
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kHeader = 14;
constexpr uint32_t kPositions = 448;
constexpr uint32_t kSamples = 960;
constexpr uint8_t kRepeat = 0xFF;
constexpr int kFinetuneBias = 11;

// The note of a stored note number: twice the note, but for G#-1 .. B-1, which the packer
// stores one higher (0x13, 0x15, 0x17, 0x19); the even numbers are taken there as well.
int pha_note(uint8_t v) {
    if (v >= 0x13 && v <= 0x19 && v % 2) return (v - 1) / 2;
    return v % 2 ? -1 : v / 2;
}

// One pattern from in[off..end) into pattern pat; *pattern_end gets the offset after it.
bool read_pattern(const uint8_t* in, uint32_t off, uint32_t end, PtModule* m, int pat, uint32_t* pattern_end) {
    int left[ptpack_channels] = {0, 0, 0, 0};
    for (int row = 0; row < ptpack_rows; row++)
        for (int ch = 0; ch < ptpack_channels; ch++) {
            PtNote* n = ptpack_note(m, pat, row, ch);
            if (left[ch] > 0) {
                *n = *ptpack_note(m, pat, row - 1, ch);
                left[ch]--;
                continue;
            }
            if (!ptpack_inside(end, off, 4)) return false;
            const uint8_t* c = in + off;
            int note = pha_note(c[1]);
            if (c[0] > ptpack_max_samples || note < 0 || note > ptpack_notes || (c[2] & 0xF0)) return false;
            *n = PtNote{ptpack_period(note), c[0], uint8_t(c[2] & 0x0F), c[3]};
            off += 4;
            if (off < end && in[off] == kRepeat) {
                if (!ptpack_inside(end, off, 2)) return false;
                int rows = kRepeat - in[off + 1];
                if (rows < 1 || rows > ptpack_rows - 1 - row) return false;
                left[ch] = rows;
                off += 2;
            }
        }
    *pattern_end = off;
    return true;
}

}  // namespace

bool ptpack_pha(const uint8_t* in, uint32_t len, PtModule* m) {
    if (len < kSamples) return false;
    uint32_t at = kSamples;
    for (int i = 0; i < ptpack_max_samples; i++) {
        const uint8_t* h = in + kHeader * uint32_t(i);
        // the finetune as -8..7; a word of 0 (unused samples) stands for 0
        int16_t stored_tune = int16_t(ptpack_be16(h + 12));
        int tune = stored_tune == 0 ? 0 : stored_tune + kFinetuneBias;
        uint8_t pt[8] = {h[0], h[1], uint8_t(tune & 0xF), h[3], h[4], h[5], h[6], h[7]};
        if (tune < -8 || tune > 7 || !ptpack_sample8(pt, &m->samples[i])) return false;
        uint32_t stored = ptpack_be32(h + 8);
        if (stored != at && !(m->samples[i].length == 0 && stored == 0)) return false;
        at += 2u * m->samples[i].length;
    }
    if (at > len) return false;
    m->sample_data.assign(in + kSamples, in + at);
    PtPositionKey keys[128];
    uint32_t last = at;
    // the song ends where the positions start repeating the last one (a song that ends
    // with that pattern played twice loses the repetition)
    const uint32_t fill = ptpack_be32(in + kPositions + 4 * 127);
    int song = 127;
    while (song > 0 && ptpack_be32(in + kPositions + 4 * uint32_t(song - 1)) == fill) song--;
    if (song == 0) song = 1;
    m->song_length = uint8_t(song);
    for (int i = 0; i < song; i++) {
        uint32_t off = ptpack_be32(in + kPositions + 4 * uint32_t(i));
        if (off < at || off >= len) return false;
        keys[i] = PtPositionKey{{off, 0, 0, 0}};
        int pat;
        if (!ptpack_position_pattern(m, keys, i, &pat)) return false;
        uint32_t end;
        if (pat >= 0 && !read_pattern(in, off, len, m, pat, &end)) return false;
        if (pat >= 0 && end > last) last = end;
    }
    return len - last <= ptpack_max_trailing;
}
