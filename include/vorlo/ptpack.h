// Packed ProTracker variants (NoisePacker, The Player, ...) turned back into plain
// four-channel ProTracker modules on load, so that the ProTracker plug-in plays them.
#pragma once

#include <cstdint>
#include <vector>

// Converts a packed module in[0..len) into a ProTracker (M.K.) module. On success *out
// holds the module (released with std::free), *out_len its length, and the packer's name
// ("NoisePacker 2") comes back. Null, with *out and *out_len untouched, when no converter
// takes the input: each converter validates the whole input first and reads and writes
// only inside the buffers.
const char* ptpack_convert(const uint8_t* in, uint32_t len, uint8_t** out, uint32_t* out_len);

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
    PtSample samples[ptpack_max_samples];
    uint8_t song_length;
    uint8_t restart;
    uint8_t orders[128];
    int patterns;
    std::vector<PtNote> notes;          // patterns * 64 * 4, row-major, channels inside
    std::vector<uint8_t> sample_data;
};

// An empty module: no samples (replen 1), restart 127, no patterns.
void ptpack_init(PtModule* m);
// Adds n empty patterns and returns the index of the first.
int ptpack_add_patterns(PtModule* m, int n);
PtNote* ptpack_note(PtModule* m, int pattern, int row, int channel);

// The finetune-0 period of note 1..36 (C-1 .. B-3), 0 for anything else.
uint16_t ptpack_period(int note);
// The note 1..36 of a finetune-0 period, 0 when the period is not one of them.
int ptpack_note_of(uint16_t period);

// Checks the module's structure (sample ranges, orders inside the patterns, song length,
// sample bytes present) and writes it as a ProTracker file: M.K. up to 64 patterns, M!K!
// above. Null when the module is not valid; otherwise a std::malloc'd buffer.
uint8_t* ptpack_write(const PtModule* m, uint32_t* out_len);

// Signed volume-slide parameters (5, 6, A) of the packers: the step as a ProTracker
// parameter (up in the high nibble, down in the low one), or -1 beyond 15 either way.
// up_positive: a positive step raises the volume (NoisePacker), else lowers it (The Player).
int ptpack_signed_slide(uint8_t step, bool up_positive);

// Big-endian reads; the caller has checked that the bytes exist.
inline uint16_t ptpack_be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t ptpack_be32(const uint8_t* p) { return uint32_t(ptpack_be16(p)) << 16 | ptpack_be16(p + 2); }
// True when [off, off + n) lies inside a buffer of len bytes.
inline bool ptpack_inside(uint32_t len, uint64_t off, uint64_t n) { return off <= len && n <= len - off; }

// The converters, one per packer, each in the file of its family. They fill m (from
// ptpack_init) and return true, or return false for anything they do not take.
bool ptpack_noisepacker1(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_noisepacker2(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_noisepacker3(const uint8_t* in, uint32_t len, PtModule* m);
bool ptpack_theplayer61(const uint8_t* in, uint32_t len, PtModule* m);

// For the loaders: replaces *data (a std::malloc'd module of *len bytes) by its ProTracker
// conversion when a converter takes it, releasing the packed bytes, and returns the
// packer's name; returns null and leaves both alone otherwise.
const char* ptpack_take(uint8_t** data, uint32_t* len);
// The file name a converted module goes by when its player is chosen.
constexpr const char ptpack_module_name[] = "converted.mod";
