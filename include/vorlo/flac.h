// FLAC output: 16-bit stereo at 48000 Hz through libFLAC, the same samples as the WAV files.
#pragma once

#include <cstdint>

struct FlacStream;

// True when this build has FLAC output.
bool flac_available();
// Creates path. Null after "<op>: cannot open <path>: <reason>".
FlacStream* flac_stream_open(const char* op, const char* path);
// Appends n frames (interleaved floats). 0 on success, 1 once encoding has failed.
int flac_stream_write(FlacStream* s, const float* frames, uint32_t n);
// Finishes the file and frees s. 0 on success; 1 after "<op>: write failed for <path>".
int flac_stream_close(FlacStream* s);
