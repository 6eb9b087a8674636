// Live output to the sound device: 48000 Hz (or the rate asked), stereo, 32-bit float
// frames interleaved left, right. At most one device is open per process.
//
// A device thread feeds the device from a ring of rendered frames (kAudioAheadFrames):
// audio_write only queues into the ring, so a block that takes long to render is covered
// by what was rendered ahead instead of becoming a gap on the device.
#pragma once

#include <cstdint>

#include "vorlo/machine.h"

// Frames rendered ahead of the device at most (one second; at another rate, that rate's
// second).
constexpr uint32_t kAudioAheadFrames = kOutputRate;

// Opens the default device with a device buffer of the given duration in microseconds and
// starts the device thread. 0 on success; -1 after one line on stderr.
int audio_open(int latency_us);
// The same for a named device (null or "": the system's default) at rate frames per second,
// printing nothing: -1 when it fails, with audio_open_failure() saying why
// ("alsa_open: <step>: <the system's reason>").
int audio_open_device(const char* device, int latency_us, int32_t rate = kOutputRate);
const char* audio_open_failure();
// Queues n frames (2*n floats), waiting while the ring is full. 0 once all are queued;
// 1 after one line "audio_write: <step>: <the system's reason>" when the device has failed
// (then and on every later call, which queue nothing). 0 when no device is open.
int audio_write(const float* frames, uint32_t n);
// A device failure is reported as "<op>: the sound device failed: <step>: <reason>" from
// now on (null: as audio_write's own line).
void audio_report_as(const char* op);
// Frames queued and not yet handed to the device: how far what was written runs ahead of
// what is heard (beside the device's own short buffer).
uint64_t audio_pending();
// Drops the queued frames not yet handed to the device (the device's own buffer still
// plays out), so that what is written next is heard at once: how many were dropped.
uint64_t audio_drop();
// While paused the device plays silence and the queued frames wait; they play on after.
void audio_pause(bool paused);
// The gain (1: none) applied to the frames as they go to the device, so that a change is
// heard at once rather than after what is queued.
void audio_set_gain(float g);
// Underruns the device reported since audio_open (the device ran dry and restarted).
uint32_t audio_underruns();
// Plays out what is queued (ring and device buffer) and releases the device; after a
// failure it drops what is left. Safe in any state.
void audio_close();
// Drops what is queued without playing it, then releases the device: for a stop request.
void audio_abort();
