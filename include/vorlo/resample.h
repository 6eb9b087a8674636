// The output rate: the engine makes 48000 Hz stereo throughout; a sound device or a file at
// another rate gets the engine's frames through a sample-rate converter (libsoxr, its high
// quality setting), block by block. At 48000 nothing is converted: the frames pass as they are.
#pragma once

#include <cstdint>
#include <vector>

#include "vorlo/machine.h"

// The rates an output may have, in Hz.
inline constexpr int32_t kRateMin = 8000, kRateMax = 192000;

// True when this build converts rates (it was built with libsoxr); else 48000 only.
bool rate_available();

struct RateOut {
    int32_t rate = kOutputRate;
    void* soxr = nullptr;      // the converter; none at 48000
    std::vector<float> buf;    // the converted frames of the last call
};

// Starts an output at rate (kRateMin..kRateMax). 0 when ready; 1 with the reason in why when
// the converter cannot be made.
int rate_open(RateOut* r, int32_t rate, char* why, size_t cap);
// The frames of n engine frames at the output's rate, into *out (valid until the next call);
// their count. The converter keeps a little of its input back: rate_flush gives it at the end.
uint32_t rate_convert(RateOut* r, const float* in, uint32_t n, const float** out);
// The last frames, once the input has ended: their count (0 at 48000), into *out.
uint32_t rate_flush(RateOut* r, const float** out);
// Forgets the frames held back, for a new stretch of input that does not follow the last.
void rate_reset(RateOut* r);
void rate_close(RateOut* r);
// The frames of a length of n engine frames at rate, rounded to the nearest.
uint64_t rate_frames(uint64_t n, int32_t rate);
