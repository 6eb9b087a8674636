// Kept for tests that include it by this name: the machine fixture is in
// support/machine_fixture.h.
#pragma once

#include "support/machine_fixture.h"
