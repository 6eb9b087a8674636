// A machine with a player started on a module, as the play commands start one.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/machine_ptr.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/unpack.h"

// Resets a machine and starts the player on the module; null when a file is missing.
inline MachinePtr start_player(const std::string& player_path, const std::string& module_path) {
    op_table_build();
    MachinePtr m(machine_alloc());
    vorlo_reset(m.get());
    uint32_t plen = 0, mlen = 0;
    uint8_t* p = load_file(player_path.c_str(), &plen);
    uint8_t* mod = load_file(module_path.c_str(), &mlen);
    EXPECT_NE(p, nullptr) << player_path;
    EXPECT_NE(mod, nullptr) << module_path;
    if (!p || !mod) {
        std::free(p);
        std::free(mod);
        return nullptr;
    }
    EXPECT_NE(vorlo_load_player_mem(m.get(), p, plen), 0u);
    EXPECT_EQ(vorlo_load_module_mem(m.get(), mod, mlen, player_path.c_str(), module_path.c_str()), 0);
    std::free(p);
    std::free(mod);
    EXPECT_EQ(vorlo_start_playback(m.get()), 0);
    return m;
}
