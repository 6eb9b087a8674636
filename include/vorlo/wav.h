// WAV output: 16-bit stereo PCM at 48000 Hz from interleaved float frames.
#pragma once

#include <cstdint>

// Writes n frames to path. 0 on success; 1 after one line on stderr when the file
// cannot be created or not every byte reached it.
int wav_write_s16_le(const char* path, const float* frames, uint32_t n);
