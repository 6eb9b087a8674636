// Placeholder until the CPU smoke tests exist.
#include <cstdio>

#include "vorlo/commands.h"

int smoke_tests(Machine*) {
    std::fputs("smoke: not available yet\n", stderr);
    return 1;
}
