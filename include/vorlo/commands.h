// Entry points of the command-line commands; the dispatcher calls these.
#pragma once

#include <cstdint>

#include "vorlo/machine.h"

// No arguments: the CPU smoke tests.
int smoke_tests(Machine* m);
// The smoke tests' register line: label, PC, SR, A7, USP, SSP.
void dump_state(Machine* m, const char* label);

// Paula self-tests.
int paula_audio_test(Machine* m, double seconds);
int cpu_paula_test(Machine* m, double seconds);
int paula_wav_test(Machine* m, const char* out_path, double seconds);

// Play commands; player may be null (automatic choice); seconds < 0 plays until interrupted.
int play_mode(Machine* m, const char* player, const char* module, double seconds);
int play_wav_mode(Machine* m, const char* player, const char* module, const char* out_path,
                  double seconds);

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

// Command-line dispatch (everything after the table build and the Machine allocation).
int cli_dispatch(Machine* m, int argc, char** argv);
// Number reading of the command line.
double cli_seconds(const char* s);
uint32_t cli_uint(const char* s);
