// Field offsets of the player host area (the structure players receive in A5) and the
// host-side addresses its functions work on.
#pragma once

#include <cstdint>

#include "vorlo/memmap.h"

// Offsets from the start of the host area.
inline constexpr uint32_t HA_DOS_BASE = 4;
inline constexpr uint32_t HA_INTUITION_BASE = 8;
inline constexpr uint32_t HA_GRAPHICS_BASE = 12;
inline constexpr uint32_t HA_DIR_PTR = 24;        // directory string of the module
inline constexpr uint32_t HA_FILE_PTR = 28;       // file-name string of the module
inline constexpr uint32_t HA_PATH_PTR = 32;       // path buffer the string functions build
inline constexpr uint32_t HA_MODULE_ADDR = 36;
inline constexpr uint32_t HA_MODULE_LEN = 40;
inline constexpr uint32_t HA_SUBSONG = 44;
inline constexpr uint32_t HA_VOLUME = 46;
inline constexpr uint32_t HA_BALANCE_L = 48;
inline constexpr uint32_t HA_BALANCE_R = 50;
inline constexpr uint32_t HA_RESERVED_52 = 52;
inline constexpr uint32_t HA_TIMER = 54;          // CIA timer value SetTimer converts
inline constexpr uint32_t HA_FPTR = 56;           // first of the positive function pointers
inline constexpr uint32_t HA_CLEARED = 140;       // bytes cleared at the start of the area
inline constexpr uint32_t HA_VOICE_MASK = 326;
inline constexpr uint32_t HA_VOICE_VOL = 328;     // four words from here

// Parameter block of the module patch function.
inline constexpr uint32_t HA_PATCH_MAGIC = 290;   // long, must be 5
inline constexpr uint32_t HA_PATCH_START = 294;   // long in: area start; out: result code
inline constexpr uint32_t HA_PATCH_LEN = 298;     // long in: area length; out: places patched
inline constexpr uint32_t HA_PATCH_TABLE = 302;   // long: pattern table
inline constexpr uint32_t HA_PATCH_NO_LWILD = 306;  // byte: 0 = long wildcard active
inline constexpr uint32_t HA_PATCH_NO_WWILD = 307;  // byte: 0 = word wildcard active
inline constexpr uint32_t HA_PATCH_MUST0 = 308;   // byte: must be 0
inline constexpr uint32_t HA_PATCH_EVERY = 309;   // byte: patch every match of an entry
inline constexpr uint32_t HA_PATCH_LMARK = 310;   // word: long-wildcard marker
inline constexpr uint32_t HA_PATCH_WMARK = 312;   // word: word-wildcard marker

inline constexpr uint32_t HA_NEG_NAMES = 65;      // named negative slots (-6 .. -390)

inline constexpr uint32_t FILE_LIST_MAX = 16;     // module plus 15 companions

// Custom registers the host functions write.
inline constexpr uint32_t CUSTOM_DMACON = MAP_CUSTOM_BASE + 0x096;
inline constexpr uint32_t CUSTOM_AUD0LCH = MAP_CUSTOM_BASE + 0x0A0;  // channel c at +16c: LCH, LCL, LEN, PER, VOL
