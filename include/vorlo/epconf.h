// Choosing a player and its option string for a module, and the content checks that
// tell apart the tracker families sharing one file-name convention.
#pragma once

#include <cstddef>
#include <cstdint>


// Picks a player from eagleplayer.conf and the content checks. Writes the player's full
// path (1024 characters) and returns 1, or returns 0 when no player fits.
int epconf_identify(const char* module_path, const uint8_t* data, uint32_t len, char* player_path);
// When the file name of module_path ends in a container suffix (.lha, .lzh, .xpk, .pp; any
// case), writes the path with that suffix cut into inner (cap bytes) and returns true.
bool epconf_container_name(const char* module_path, char* inner, size_t cap);
// The full path (1024 characters) of the index-th player of eagleplayer.conf, counting
// from 0: each player once, in the order of its first line, only those present under
// players/. Returns 1, or 0 past the last one.
int epconf_player(int index, char* player_path);
// The option string eagleplayer.conf gives the player for this module's extension (the one
// before a container suffix), refined from the contents for "type:pt30", into epopt (cap
// bytes, at least 1; cut to fit). Empty when nothing applies.
void epconf_resolve_epopt(const char* player_path, const char* module_path, const uint8_t* data,
                          uint32_t len, char* epopt, size_t cap);
// The option strings the program itself produces, with their display names.
struct EpoptName {
    const char* option;
    const char* name;
};
inline constexpr size_t kEpoptNameCount = 10;
extern const EpoptName epopt_names[kEpoptNameCount];
// Display name of an option string the program itself produces, or "".
const char* epopt_format_name(const char* epopt);

// True when the 4-byte tag at 1080 marks a 31-instrument module (false below 1084 bytes).
bool mod_tag_is_31(const uint8_t* data, uint32_t len);
// Finer family of a 31-instrument module, code 0 to 7 (0 below 1084 bytes):
// 0 no finer answer, 1 loop overrun in words (DOC Soundtracker 2.4), 2 FLT4/EXO4,
// 3 FLT4/EXO4 with an empty sample that has a volume, 4 M&K!, 5 NoiseTracker 2,
// 6 NoiseTracker 1, 7 multichannel or unexplained.
int mod31_classify(const uint8_t* data, uint32_t len);
// Proposes "Soundtracker-IV", "UltimateSoundtracker", "AudioSculpture" or null.
const char* st15_classify(const uint8_t* data, uint32_t len);
// Proposes one of the TFMX player names or null (always null below 520 bytes).
const char* tfmx_classify(const uint8_t* data, uint32_t len);
// The big-endian 32-bit value at off; the caller guarantees off + 4 bytes exist.
uint32_t tfmx_be32(const uint8_t* data, uint32_t off);
