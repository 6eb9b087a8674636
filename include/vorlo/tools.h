// Shared steps of the developer commands.
#pragma once

#include "vorlo/machine.h"

// Reads the module, installs it in chip RAM, announces it and resolves the option
// string for the player; 0 on success, 1 when it cannot be read or installed.
int tools_install_module(Machine* m, const char* player, const char* module);
