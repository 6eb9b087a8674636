// The emulated operating system (src/amigaos): the allocation slab, the hunk loader,
// exec with the line-A gateway, and dos.
#pragma once

#include <cstdint>

#include "vorlo/machine.h"

// --- memory map and allocation -------------------------------------------------------
// Takes n bytes from the allocation slab, cleared through the bus; 0 when it does not fit.
uint32_t mem_slab_alloc(Machine* m, uint32_t n);

// --- hunk loader ---------------------------------------------------------------------
int hunk_parse_header(Machine* m, const uint8_t* data, uint32_t len, uint32_t* pos);
int hunk_read_contents(Machine* m, const uint8_t* data, uint32_t len, uint32_t pos);
uint32_t hunk_load(Machine* m, const uint8_t* data, uint32_t len, uint32_t base);
uint32_t hunk_load_seglist(Machine* m, const uint8_t* data, uint32_t len);

// --- libraries and the line-A gateway ------------------------------------------------
// Line-A groups (bits 11-8 of the opcode word).
inline constexpr unsigned GROUP_DOS = 1;
inline constexpr unsigned GROUP_HOST_POS = 4;   // the host area's positive slots
inline constexpr unsigned GROUP_HOST_NEG = 5;   // and its negative ones
inline constexpr unsigned GROUP_CIAA = 6;
inline constexpr unsigned GROUP_CIAB = 7;
inline constexpr unsigned GROUP_OPTION = 8;
// Installs the jump tables and the OS gateway (os_line_a) as the Machine's line-A gateway.
void libs_init(Machine* m);
// The OS gateway: exec, dos, the CIA resources and the option library by the word's group;
// the host area's groups answer 0 until the host installs its gateway over this one.
void os_line_a(Machine* m, uint16_t op);
// The condition codes every service leaves: N and Z from D0, V and C clear.
void os_service_flags(Machine* m);
void lib_install_fallback(Machine* m, uint32_t base, uint32_t count);
// Reads the NUL-terminated name at addr, cut to max bytes, into buf (max + 1 bytes).
void os_read_name(Machine* m, uint32_t addr, char* buf, uint32_t max);

// --- dos library ---------------------------------------------------------------------
void dos_dispatch(Machine* m, unsigned fn);  // Open..UnLock and the rest; result in D0
void dos_load_seg(Machine* m);               // LoadSeg of the name at D1; result in D0
void dos_close_all(Machine* m);              // closes files a player left open (at reset)
// Maps an Amiga-style or host name to the host path to open (out holds 1024 bytes).
void host_resolve_path(const char* name, char* out);
