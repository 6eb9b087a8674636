// WAV output: 16-bit stereo PCM (at 48000 Hz, or the rate given) from interleaved float frames.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorlo/machine.h"

// The 16-bit sample of a float one: +1.0 and above give 32767; otherwise clamped at -1.0
// and truncated; NaN gives 0.
int16_t wav_sample_s16(float v);

// Writes n frames to path. 0 on success; 1 after one line on stderr when the file
// cannot be created or not every byte reached it.
int wav_write_s16_le(const char* path, const float* frames, uint32_t n);

// A WAV file written block by block: the header is written first with sizes for the
// frames so far and patched on close, so a stopped render still leaves a valid file of
// what was written. Where the output cannot seek (a pipe, FIFO or device) the header
// claims the largest sizes instead and stays as it is. The peak |sample| of all frames
// written is kept for reports.
struct WavStream {
    std::FILE* f;
    uint64_t frames;      // frames handed to wav_stream_write so far
    uint64_t data_bytes;  // sample bytes that reached the file
    float peak;           // largest |sample| of the float input so far
    bool ok;              // false after any failed write
    int err;              // errno of the first failure, 0 while ok
    const char* op;       // the operation named in messages
    const char* path;
    bool seekable;        // the header is patched on close
    uint32_t rate;        // the frames per second the header gives
};

// Largest frame count whose sizes fit the 32-bit RIFF fields.
constexpr uint64_t kWavMaxFrames = (0xFFFFFFFFull - 36) / 4;

// 0 when a WAV of `frames` engine frames (48000 Hz), written at rate, fits the 32-bit sizes;
// otherwise 1 after "<op>: <s> s does not fit a WAV file; the longest that fits is <s> s".
int wav_check_length(const char* op, uint64_t frames, uint32_t rate = kOutputRate);

// Creates path (mode "wb") and writes a header for zero frames (the largest sizes when path
// is a pipe, FIFO or device). 0 on success; 1 after
// "<op>: cannot open <path>" (with the system's reason when with_reason is set).
int wav_stream_open(WavStream* w, const char* op, const char* path, bool with_reason);
// Takes an open file f (its owner from now on) and writes a header: for zero frames where
// seekable, else for the most frames a WAV file holds. 0 on success; 1 once that write
// failed (reported on close).
int wav_stream_begin(WavStream* w, const char* op, const char* path, std::FILE* f, bool seekable,
                     uint32_t rate = kOutputRate);
// Appends n frames. 0 on success, 1 once a write has failed (reported on close); frames
// beyond kWavMaxFrames fail as a file too large.
int wav_stream_write(WavStream* w, const float* frames, uint32_t n);
// Patches the header with the final sizes (where seekable) and closes. After a failed write
// the file is cut to the whole frames that reached it and the header says so, where the
// file allows. 0 when
// every byte reached the file; 1 after "<op>: write failed for <path>: <reason>". Safe on
// a stream that failed to open.
int wav_stream_close(WavStream* w);
