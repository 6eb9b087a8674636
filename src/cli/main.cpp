// vorlo: plays Amiga music modules through Amiga player plug-ins on an emulated Amiga.
#include <cstdio>

#include "vorlo/commands.h"
#include "vorlo/cpu.h"

int main(int argc, char** argv) {
    op_table_build();
    Machine* m = machine_alloc();
    if (!m) {
        std::fputs("vorlo: out of memory\n", stderr);
        return 1;
    }
    int rc = cli_dispatch(m, argc, argv);
    machine_free(m);
    return rc;
}
