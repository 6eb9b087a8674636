// FLAC output: 16-bit stereo (at 48000 Hz, or the rate given) through libFLAC, the same
// samples as the WAV files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "vorlo/machine.h"

struct FlacStream;

// One Vorbis comment of the file, for example {"TITLE", "the song"}.
struct FlacTag {
    const char* name;
    const char* value;
};

// True when this build has FLAC output.
bool flac_available();
// Takes an open file f (its owner from now on, closed by flac_stream_close or here on
// failure) and starts a FLAC stream into it with the given comments. A seekable file gets
// its stream header completed on close (length, checksum); any other output (a pipe, FIFO
// or device) is written straight through. Null after "<op>: cannot open <path>: <reason>".
FlacStream* flac_stream_begin(const char* op, const char* path, std::FILE* f, bool seekable,
                              const FlacTag* tags, int ntags, uint32_t rate = kOutputRate);
// Appends n frames (interleaved floats). 0 on success, 1 once encoding has failed.
int flac_stream_write(FlacStream* s, const float* frames, uint32_t n);
// Finishes the stream, closes the file and frees s. 0 on success; 1 after
// "<op>: write failed for <path>: <reason>".
int flac_stream_close(FlacStream* s);
