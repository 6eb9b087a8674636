// Live output to the system's default audio device: 48000 Hz, stereo, 32-bit float
// frames interleaved left, right. At most one device is open per process.
#pragma once

#include <cstdint>

// Opens the default device with a buffer of the given duration in microseconds.
// 0 on success; -1 after one line on stderr.
int audio_open(int latency_us);
// Queues n frames (2*n floats); returns when all are queued, or early and
// silently when the device fails.
void audio_write(const float* frames, uint32_t n);
// Plays out what is queued and releases the device; safe in any state.
void audio_close();
