// Shared steps of the developer commands.
#pragma once

#include "vorlo/machine.h"

#include <cstdint>

// A number of the command line: 0x prefix hexadecimal, leading 0 octal, else decimal;
// leading white space skipped, reading stops at the first character that is not a
// digit of the base (a word without digits gives 0); wraps modulo 2^64.
uint64_t tools_parse_uint(const char* s);
// Reads the module, installs it in chip RAM, announces it and resolves the option
// string for the player; 0 on success, 1 when it cannot be read or installed.
int tools_install_module(Machine* m, const char* player, const char* module);
// Prints one step of the machine state (the instruction at pc, before it runs).
void trace_print_step(Machine* m);

// Inspection commands.
int cmd_load(Machine* m, const char* player);
int cmd_ep_info(Machine* m, const char* player);
int cmd_dump(Machine* m, const char* player, uint32_t addr, uint32_t words);
int cmd_disasm(Machine* m, const char* player, uint32_t addr, uint32_t count);
int cmd_find(Machine* m, const char* player, uint32_t value);
int cmd_callers(Machine* m, const char* player, uint32_t addr);
int cmd_disasm_chip(Machine* m, const char* player, const char* module, uint32_t addr,
                    uint32_t count);

// Tracing commands; trace-pc receives its option words unparsed.
int cmd_trace(Machine* m, const char* player, const char* module, double seconds);
int cmd_trace_pc(Machine* m, const char* player, const char* module, int nopts,
                 char** opts);
