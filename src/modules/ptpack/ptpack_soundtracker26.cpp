// SoundTracker 2.6 ("MTN\0" at 1464) and IceTracker 1.0 ("IT10"): ProTracker's title and
// 31 sample headers, the song length, the count of tracks, then for each of 128 positions
// the numbers of its four tracks, the tag, the tracks (64 rows of one channel each, cells of
// 4 bytes as in a ProTracker pattern) and the samples. killvictor.st26 of the collection is
// laid out so to the byte: 65 positions, 62 tracks.
//
// Their speed command differs from ProTracker's: Fxy with both digits set alternates the
// speed row by row, x ticks on the row that has the command, y on the next, x again, and so
// on until the next F; a single digit (F05, F10) is a plain speed, and there is no tempo.
// Timed against xmp, which plays killvictor.st26 for 287.94 s: its F34 on the first row,
// a break after ten rows, 63 whole positions and a last one with F05 at row 48 and F06 at
// row 62 give 2045 pairs of 3 + 4 ticks, 70 ticks at 5 and 12 at 6, 14397 ticks of 20 ms.
//
// The conversion writes that alternation out as ProTracker speeds: F0x and F0y on every
// row while it lasts, each in the row's command itself where it has the F or else in a
// channel without a command. The song is followed position by position in order (a break
// ends a position early; the rows it played keep the alternation's phase), and a position
// whose tracks play in another speed state than before gets a pattern of its own. A row
// without a free channel keeps the speed of the row before and the next row makes up the
// ticks (killvictor.st26 has six such rows, which would put it 0.12 s behind).
#include <cstring>

#include "modules/ptpack/ptpack_kit.h"

namespace {

constexpr uint32_t kTitle = 20, kSongLength = 950, kTrackCount = 951, kTable = 952, kTag = 1464, kTracks = 1468;
constexpr uint32_t kTrackBytes = ptpack_rows * 4;
constexpr int kMaxSpeed = 0x1F;  // ProTracker takes F20 on as a tempo

// The speed the song runs at between rows: a plain one (y == 0) or x and y alternating,
// with the next row's share (phase 0: x, 1: y).
struct Speed {
    int x, y, phase;
};

// Applies an F of this format with parameter p to s (on the row that has it).
void set_speed(Speed* s, uint8_t p) {
    int x = p >> 4, y = p & 0x0F;
    if (x && y) *s = Speed{x, y, 0};
    else *s = Speed{p > kMaxSpeed ? kMaxSpeed : p, 0, 0};
}

// Writes speed v on row of pattern pat: into the row's own F when it has one, else into a
// channel without a command, else nowhere.
void put_speed(PtModule* m, int pat, int row, int v) {
    PtNote* free_cell = nullptr;
    for (int ch = 0; ch < ptpack_channels; ch++) {
        PtNote* n = ptpack_note(m, pat, row, ch);
        if (n->effect == 0xF) {
            n->param = uint8_t(v);
            return;
        }
        if (!free_cell && n->effect == 0 && n->param == 0) free_cell = n;
    }
    if (free_cell) {
        free_cell->effect = 0xF;
        free_cell->param = uint8_t(v);
    }
}

// The speed ProTracker sets on row of pattern pat, or 0 when the row sets none.
int speed_set(PtModule* m, int pat, int row) {
    int v = 0;
    for (int ch = 0; ch < ptpack_channels; ch++) {
        const PtNote* n = ptpack_note(m, pat, row, ch);
        if (n->effect == 0xF) v = n->param;
    }
    return v;
}

bool convert(const uint8_t* in, uint32_t len, const char* tag, PtModule* m) {
    if (len < kTracks || std::memcmp(in + kTag, tag, 4) != 0) return false;
    std::memcpy(m->title, in, kTitle);
    for (int i = 0; i < ptpack_max_samples; i++)
        if (!ptpack_sample30(in + kTitle + 30 * uint32_t(i), m, i)) return false;
    int positions = in[kSongLength], tracks = in[kTrackCount];
    if (positions < 1 || positions > 128 || tracks < 1) return false;
    if (!ptpack_inside(len, kTracks, uint64_t(tracks) * kTrackBytes)) return false;
    for (int t = 0; t < tracks; t++) {
        PtNote n;
        for (int row = 0; row < ptpack_rows; row++)
            if (!ptpack_cell4(in + kTracks + kTrackBytes * uint32_t(t) + 4u * uint32_t(row), &n)) return false;
    }
    m->song_length = uint8_t(positions);
    PtPositionKey keys[128];
    Speed speed{6, 0, 0};
    int actual = 6;  // the speed of the converted module
    int owed = 0;    // ticks the converted module is behind, from rows without a free channel
    for (int i = 0; i < positions; i++) {
        const uint8_t* list = in + kTable + 4 * uint32_t(i);
        for (int ch = 0; ch < ptpack_channels; ch++)
            if (list[ch] >= tracks) return false;
        // the tracks and the speed state they start in
        bool state = speed.y || owed;
        keys[i] = PtPositionKey{{uint32_t(list[0]) << 24 | uint32_t(list[1]) << 16 | uint32_t(list[2]) << 8 | list[3],
                                 speed.y ? uint32_t(speed.x << 4 | speed.y) : 0, speed.y ? uint32_t(speed.phase) : 0,
                                 state ? uint32_t(owed + 0x1000) << 8 | uint32_t(actual) : 0}};
        int fresh;
        if (!ptpack_position_pattern(m, keys, i, &fresh)) return false;
        int pat = m->orders[i];
        if (fresh >= 0)
            for (int row = 0; row < ptpack_rows; row++)
                for (int ch = 0; ch < ptpack_channels; ch++)
                    ptpack_cell4(in + kTracks + kTrackBytes * list[ch] + 4u * uint32_t(row), ptpack_note(m, pat, row, ch));
        for (int row = 0; row < ptpack_rows; row++) {
            bool ends = false, sets = false;
            for (int ch = 0; ch < ptpack_channels; ch++) {
                PtNote n;
                ptpack_cell4(in + kTracks + kTrackBytes * list[ch] + 4u * uint32_t(row), &n);
                if (n.effect == 0xF) set_speed(&speed, n.param), sets = true;
                if (n.effect == 0xB || n.effect == 0xD) ends = true;
            }
            int wanted = speed.y && speed.phase ? speed.y : speed.x;
            if (speed.y) speed.phase ^= 1;
            // a row that cannot take its speed plays at the one before; the next row makes
            // up the difference
            if (fresh >= 0 && (sets || speed.y || owed)) {
                int v = wanted + owed;
                put_speed(m, pat, row, v < 1 ? 1 : v > kMaxSpeed ? kMaxSpeed : v);
            }
            if (int v = speed_set(m, pat, row)) actual = v;
            owed += wanted - actual;
            if (ends) break;
        }
    }
    return ptpack_take_samples(in, len, kTracks + uint32_t(tracks) * kTrackBytes, m);
}

}  // namespace

bool ptpack_soundtracker26(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, "MTN\0", m); }
bool ptpack_icetracker(const uint8_t* in, uint32_t len, PtModule* m) { return convert(in, len, "IT10", m); }
