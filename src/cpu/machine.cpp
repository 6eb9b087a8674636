#include <cstdlib>

#include "vorlo/machine.h"

Machine* machine_alloc() { return static_cast<Machine*>(std::calloc(1, sizeof(Machine))); }

void machine_free(Machine* m) { std::free(m); }
