// Field offsets of the player host area (the structure players receive in A5) and the
// host-side addresses its functions work on.
#pragma once

#include <cstdint>

#include "vorlo/memmap.h"

// The offsets a player and the host both use (HA_MODULE_ADDR, HA_SUBSONG, HA_QUIET, ...) and
// the custom registers (CUSTOM_BASE, REG_DMACON, REG_AUD0, ...) are named in the plug-ins'
// header, shared by both sides.
#include "hostarea.h"

inline constexpr uint32_t HA_NEG_NAMES = 65;      // named negative slots (-6 .. -390)

inline constexpr uint32_t FILE_LIST_MAX = 16;     // module plus 15 companions

// Custom registers the host functions write.
inline constexpr uint32_t CUSTOM_DMACON = CUSTOM_BASE + REG_DMACON;
inline constexpr uint32_t CUSTOM_AUD0LC = CUSTOM_BASE + REG_AUD0;  // channel c at +16c: LCH, LCL, LEN, PER, VOL
