// An owned Machine for tests: released with machine_free when it goes out of scope.
#pragma once

#include <memory>

#include "vorlo/machine.h"

struct MachineDeleter {
    void operator()(Machine* m) const { machine_free(m); }
};
using MachinePtr = std::unique_ptr<Machine, MachineDeleter>;
