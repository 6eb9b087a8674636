// Stand-in step printer until the disassembler is built: the pc and the registers.
#include <cstdio>

#include "vorlo/os.h"

void trace_print_step(Machine* m) {
    std::printf("%08x: d %08x %08x %08x %08x %08x %08x %08x %08x  a %08x %08x %08x %08x %08x %08x %08x %08x sr %04x\n",
                m->pc, m->d[0], m->d[1], m->d[2], m->d[3], m->d[4], m->d[5], m->d[6], m->d[7], m->a[0],
                m->a[1], m->a[2], m->a[3], m->a[4], m->a[5], m->a[6], m->a[7], m->sr);
}
