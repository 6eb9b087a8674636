// Packed ProTracker variants (NoisePacker, The Player, ...) turned back into plain
// four-channel ProTracker modules on load, so that the ProTracker plug-in plays them. The
// converters' own toolkit is src/modules/ptpack/ptpack_kit.h.
#pragma once

#include <cstdint>

// Converts a packed module in[0..len) into a ProTracker (M.K.) module. On success *out
// holds the module (released with std::free), *out_len its length, and the packer's name
// ("NoisePacker 2") comes back. Null, with *out and *out_len untouched, when no converter
// takes the input: each converter validates the whole input first and reads and writes
// only inside the buffers.
const char* ptpack_convert(const uint8_t* in, uint32_t len, uint8_t** out, uint32_t* out_len);

// For the loaders: replaces *data (a std::malloc'd module of *len bytes) by its ProTracker
// conversion when a converter takes it, releasing the packed bytes, and returns the
// packer's name; returns null and leaves both alone otherwise.
const char* ptpack_take(uint8_t** data, uint32_t* len);
// The file name a converted module goes by when its player is chosen.
constexpr const char ptpack_module_name[] = "converted.mod";
