// The fixed memory map of the emulated Amiga: every address the host lays out,
// named once. Nothing else in the program writes these numbers.
#pragma once

#include <cstdint>

// --- exception vectors and the exec base pointer ------------------------------
inline constexpr uint32_t MAP_EXEC_PTR = 0x000004;        // long 0x00F80000

// --- memory classes (TypeOfMem) -----------------------------------------------
inline constexpr uint32_t MAP_CHIP_END = 0x200000;        // chip memory below this
inline constexpr uint32_t MAP_FAST_END = 0xF80000;        // fast memory below this
inline constexpr uint32_t MEMF_CHIP_ANSWER = 3;           // MEMF_PUBLIC | MEMF_CHIP
inline constexpr uint32_t MEMF_FAST_ANSWER = 5;           // MEMF_PUBLIC | MEMF_FAST

// --- chip-RAM window for the module and its companions ------------------------
inline constexpr uint32_t MAP_CHIP_WINDOW = 0x010000;     // the module goes here
inline constexpr uint32_t MAP_CHIP_WINDOW_END = 0x100000; // last file ends at or below
inline constexpr uint32_t MAP_MODULE_MAX = 0xF0000;       // 983040 bytes

// --- player executable load bases ---------------------------------------------
inline constexpr uint32_t MAP_LOAD_INSPECT = 0x100000;    // load and ep-info commands
inline constexpr uint32_t MAP_LOAD_PLAY = 0x200000;       // playback and all other commands

// --- allocation slab (AllocMem, LoadSeg) ---------------------------------------
inline constexpr uint32_t MAP_SLAB = 0x400000;
inline constexpr uint32_t MAP_SLAB_END = 0x800000;        // exclusive

// --- routine calls ---------------------------------------------------------------
inline constexpr uint32_t MAP_STACK_TOP = 0xEEFFFC;       // initial A7, holds the sentinel
inline constexpr uint32_t MAP_SENTINEL = 0xEFFFF0;        // return address of every call

// --- library and resource bases ------------------------------------------------
inline constexpr uint32_t MAP_EXEC_BASE = 0xF80000;
inline constexpr uint32_t MAP_EXEC_VBLANK_FREQ = 0xF80212;  // byte 50, then PowerSupplyFrequency 50
inline constexpr uint32_t MAP_DOS_BASE = 0xF81000;
inline constexpr uint32_t MAP_INTUITION_BASE = 0xF82000;
inline constexpr uint32_t MAP_GRAPHICS_BASE = 0xF83000;
inline constexpr uint32_t MAP_OPTION_BASE = 0xF84000;
inline constexpr uint32_t MAP_CIAA_RESOURCE = 0xF86000;
inline constexpr uint32_t MAP_CIAB_RESOURCE = 0xF87000;

// Offsets in the exec Interrupt structure a player hands to SetIntVector, AddIntServer,
// Cause and the CIA resources: is_Data (A1 of the call) and is_Code (its entry).
inline constexpr uint32_t IS_DATA = 14;
inline constexpr uint32_t IS_CODE = 18;

// Jump-table slot counts (each slot 6 bytes below its base).
inline constexpr uint32_t LIB_SLOT_SIZE = 6;
inline constexpr uint32_t MAP_EXEC_SLOTS = 200;
inline constexpr uint32_t MAP_DOS_SLOTS = 80;
inline constexpr uint32_t MAP_INTUITION_SLOTS = 120;
inline constexpr uint32_t MAP_GRAPHICS_SLOTS = 120;
inline constexpr uint32_t MAP_OPTION_SLOTS = 40;
inline constexpr uint32_t MAP_CIA_RESOURCE_SLOTS = 4;

// --- module path strings --------------------------------------------------------
inline constexpr uint32_t MAP_PATH_BUF = 0xF81400;        // 1024 bytes
inline constexpr uint32_t MAP_PATH_BUF_SIZE = 1024;
inline constexpr uint32_t MAP_DIR_STR = 0xF81800;         // 512 bytes
inline constexpr uint32_t MAP_DIR_STR_SIZE = 512;
inline constexpr uint32_t MAP_FILE_STR = 0xF81A00;        // up to the intuition jump table
inline constexpr uint32_t MAP_FILE_STR_SIZE = 0xF81D30 - 0xF81A00;  // 816 bytes

// --- player host area -------------------------------------------------------------
inline constexpr uint32_t MAP_HOST_AREA = 0xF90000;       // handed to players in A5
inline constexpr uint32_t MAP_HOST_AREA_END = 0xF90150;   // exclusive
inline constexpr uint32_t MAP_HOST_NEG_SLOTS = 500;       // negative jump table below the area
inline constexpr uint32_t MAP_HOST_NEG_TABLE = MAP_HOST_AREA - 6 * MAP_HOST_NEG_SLOTS;  // 0xF8F448
inline constexpr uint32_t MAP_HOST_POS_STUBS = 0xF95000;  // 33 stubs of 4 bytes
inline constexpr uint32_t MAP_HOST_POS_COUNT = 33;

// --- hardware windows (not memory) ------------------------------------------------
inline constexpr uint32_t MAP_CUSTOM_BASE = 0xDFF000;     // handed to interrupt handlers in A0

// --- windows in which player code may run (bounds inclusive) ----------------------
inline constexpr uint32_t MAP_RUN_CHIP_LO = 0x010000, MAP_RUN_CHIP_HI = 0x0FFFFF;
inline constexpr uint32_t MAP_RUN_LOAD_LO = 0x200000, MAP_RUN_LOAD_HI = 0x2FFFFF;
inline constexpr uint32_t MAP_RUN_SLAB_LO = 0x400000, MAP_RUN_SLAB_HI = 0x7FFFFF;
inline constexpr uint32_t MAP_RUN_OS_LO = 0xF7F000, MAP_RUN_OS_HI = 0xF9FFFF;

constexpr bool map_pc_runnable(uint32_t pc) {
    return (pc - MAP_RUN_CHIP_LO <= MAP_RUN_CHIP_HI - MAP_RUN_CHIP_LO) ||
           (pc - MAP_RUN_LOAD_LO <= MAP_RUN_LOAD_HI - MAP_RUN_LOAD_LO) ||
           (pc - MAP_RUN_SLAB_LO <= MAP_RUN_SLAB_HI - MAP_RUN_SLAB_LO) ||
           (pc - MAP_RUN_OS_LO <= MAP_RUN_OS_HI - MAP_RUN_OS_LO);
}

// --- opcode words laid into jump tables ---------------------------------------------
inline constexpr uint16_t OPW_MOVEQ_0_D0 = 0x7000;
inline constexpr uint16_t OPW_MOVEQ_M1_D0 = 0x70FF;
inline constexpr uint16_t OPW_RTS = 0x4E75;
inline constexpr uint16_t OPW_NOP = 0x4E71;
inline constexpr uint16_t OPW_JSR_ABS_L = 0x4EB9;
