// The toolkit of the packed-ProTracker converters (src/modules/ptpack/): the module they
// build, its readers and writer, the period tables, and every converter with its recogniser.
#pragma once

#include <cstdint>
#include <vector>

#include "byteorder.h"
#include "vorlo/ptpack.h"

// --- the converters' common ground ----------------------------------------------------

constexpr int ptpack_rows = 64;
constexpr int ptpack_channels = 4;
constexpr int ptpack_max_samples = 31;
constexpr int ptpack_max_patterns = 100;
constexpr int ptpack_notes = 36;  // C-1 .. B-3

// One cell of a ProTracker pattern.
struct PtNote {
    uint16_t period;  // 0: no note
    uint8_t sample;   // 0: none, 1..31
    uint8_t effect;   // 0..15
    uint8_t param;
};

// One sample header of a ProTracker module (lengths and the repeat in words).
struct PtSample {
    uint16_t length;
    uint8_t finetune;
    uint8_t volume;
    uint16_t repeat;
    uint16_t replen;
};

// A module as the converters build it: 31 samples (unused ones empty with replen 1), the
// order list, the patterns (64 rows of 4 channels each) and the samples' bytes one after
// another, in sample order.
struct PtModule {
    char title[20];
    char names[ptpack_max_samples][22];
    PtSample samples[ptpack_max_samples];
    uint8_t song_length;
    uint8_t restart;
    uint8_t orders[128];
    int patterns;
    std::vector<PtNote> notes;          // patterns * 64 * 4, row-major, channels inside
    std::vector<uint8_t> sample_data;
};

// An empty module: no title or names, no samples (replen 1), restart 127, no patterns.
void ptpack_init(PtModule* m);
// Adds n empty patterns and returns the index of the first.
int ptpack_add_patterns(PtModule* m, int n);
PtNote* ptpack_note(PtModule* m, int pattern, int row, int channel);
// What identifies the contents of a song position: its four tracks, or where its pattern
// is stored.
struct PtPositionKey {
    uint32_t part[ptpack_channels];
};
// For packers that store positions rather than patterns: gives position i the pattern of
// the first earlier position with the same key (keys[0..i]) or a new empty one, whose index
// goes to *fresh (-1 when the pattern is shared). False when no pattern is left.
bool ptpack_position_pattern(PtModule* m, const PtPositionKey* keys, int i, int* fresh);

// For patterns stored row by row, channel by channel, with cells of one or more bytes: the
// cell at c (left bytes remain before the end) into *n, its size back, 0 when it is not a
// cell. m holds the rows decoded so far (pattern pat, up to row and channel ch).
using PtCellReader = uint32_t (*)(const uint8_t* c, uint32_t left, const PtModule* m, int pat, int row, int ch,
                                  PtNote* n);
// Reads such a pattern from in[off..end) into pattern pat; false at the first cell that is
// not one or does not fit.
bool ptpack_read_rows(const uint8_t* in, uint32_t off, uint32_t end, PtModule* m, int pat, PtCellReader cell);

// The finetune-0 period of note 1..36 (C-1 .. B-3), 0 for anything else.
uint16_t ptpack_period(int note);
// The note 1..36 of a finetune-0 period, 0 when the period is not one of them.
int ptpack_note_of(uint16_t period);

// Checks the module's structure (sample ranges, orders inside the patterns, song length,
// sample bytes present) and writes it as a ProTracker file: M.K. up to 64 patterns, M!K!
// above. Null when the module is not valid; otherwise a std::malloc'd buffer.
uint8_t* ptpack_write(const PtModule* m, uint32_t* out_len);

// True when the sample header is one ProTracker can hold: finetune 0..15, volume 0..64,
// the repeat inside the sample, a repeat length of at least one word.
bool ptpack_valid_sample(const PtSample& s);
// The 8-byte sample header most packers keep from ProTracker's (length, finetune, volume,
// repeat, repeat length; words). A repeat length of 0 on an empty sample becomes 1. False
// when the header is not valid.
bool ptpack_sample8(const uint8_t* h, PtSample* s);
// ProTracker's order list of 128 entries at orders into m; the count of patterns it implies
// (the highest entry plus one), or 0 when an entry is beyond the 100 patterns.
int ptpack_orders(const uint8_t* orders, PtModule* m);
// ProTracker's header kept by several packers: the title, 31 sample headers of 30 bytes,
// the song length (1..128), the restart byte (up to 127), the order list. The count of
// patterns, or 0 when the header is not valid (or in is shorter than 1084 bytes).
int ptpack_pt_header(const uint8_t* in, uint32_t len, PtModule* m);
constexpr uint32_t ptpack_pt_restart = 951;
constexpr uint32_t ptpack_pt_tag = 1080;
constexpr uint32_t ptpack_pt_patterns = 1084;
// ProTracker's own 30-byte sample header (name, length, finetune, volume, repeat, repeat
// length) into sample i of m; false when the header is not valid.
bool ptpack_sample30(const uint8_t* h, PtModule* m, int i);
// How many bytes may follow the last sample (padding of the packers and file systems).
constexpr uint32_t ptpack_max_trailing = 0x400;
// Copies the samples' bytes (the lengths of m's headers, one after another) from in[at..);
// false when they are not all there or more than ptpack_max_trailing bytes follow them.
bool ptpack_take_samples(const uint8_t* in, uint32_t len, uint32_t at, PtModule* m);
// Cell of a pattern stored as ProTracker does (4 bytes); false unless the period is 0 or
// a finetune-0 note and the sample 0..31.
bool ptpack_cell4(const uint8_t* p, PtNote* n);

// Signed volume-slide parameters (5, 6, A) of the packers: the step as a ProTracker
// parameter (up in the high nibble, down in the low one), or -1 beyond 15 either way.
// up_positive: a positive step raises the volume (NoisePacker), else lowers it (The Player).
int ptpack_signed_slide(uint8_t step, bool up_positive);
// The effects most packers remap, into n: 0 no effect, 8 the arpeggio, 5, 6 and slide
// (the packer's volume slide, ProTracker's A) with signed steps; the others as they are.
// False for a step no ProTracker parameter expresses.
bool ptpack_packed_effect(uint8_t effect, uint8_t param, uint8_t slide, bool up_positive, PtNote* n);

// Big-endian reads; the caller has checked that the bytes exist.
inline uint16_t ptpack_be16(const uint8_t* p) { return bytes_be16(p); }
inline uint32_t ptpack_be32(const uint8_t* p) { return bytes_be32(p); }
// True when [off, off + n) lies inside a buffer of len bytes.
inline bool ptpack_inside(uint32_t len, uint64_t off, uint64_t n) { return off <= len && n <= len - off; }

// The converters, one per packer, each in the file of its family. They fill m (from
// ptpack_init) and return true, or return false for anything they do not take.
bool ptpack_noisepacker1(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_noisepacker2(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_noisepacker3(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer61(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer60(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer50(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer40a(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer40b(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer41a(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_propacker10(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_propacker21(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_propacker30(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_module_protector(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_prorunner1(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_hornet(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_wanton(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_startrekker(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_unic1(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_unic2(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_fuzzac(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_zen(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_eureka(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_heatseeker(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_noiserunner(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_prorunner2(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_trackerpacker1(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_gmc(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_ac1d(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_channelplayer1(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_channelplayer2(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_channelplayer3(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_ksm(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_promizer01(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_promizer10c(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_promizer18a(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_promizer20(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_promizer40(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_trackerpacker2(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_trackerpacker3(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_pha(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_adpcm(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_titanics(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_soundtracker26(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_icetracker(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_slamtilt(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_skyt(const uint8_t* in, uint32_t len, PtModule* m);
// ProTracker's period of note 1..36 for finetune 0..15 (8..15: -8..-1), 0 for anything
// else; and the note of such a period, 0 when it is not one (Promizer keeps tuned periods).
uint16_t ptpack_tuned_period(int note, int finetune);
int ptpack_tuned_note(uint16_t period, int finetune);
