// Placeholders until the developer commands exist.
#include <cstdio>

#include "vorlo/commands.h"

namespace {
// Every command here prints its name with a notice to stderr and returns 1, so callers see a
// failure. The functions have the same names and parameters as those in inspect.cpp and trace.cpp,
// so a program can link either set, not both.
int na(const char* cmd) {
    std::fprintf(stderr, "%s: not available yet\n", cmd);
    return 1;
}
}  // namespace

int cmd_load(Machine*, const char*) { return na("load"); }
int cmd_ep_info(Machine*, const char*) { return na("ep-info"); }
int cmd_dump(Machine*, const char*, uint32_t, uint32_t) { return na("dump"); }
int cmd_disasm(Machine*, const char*, uint32_t, uint32_t) { return na("disasm"); }
int cmd_find(Machine*, const char*, uint32_t) { return na("find"); }
int cmd_callers(Machine*, const char*, uint32_t) { return na("callers"); }
int cmd_disasm_chip(Machine*, const char*, const char*, uint32_t, uint32_t) {
    return na("disasm-chip");
}
int cmd_trace(Machine*, const char*, const char*, double) { return na("trace"); }
int cmd_trace_pc(Machine*, const char*, const char*, int, char**) { return na("trace-pc"); }
