// The whole playback pipeline of the play commands, for the two pipeline targets: load a
// player, install a module, start playback, run one second in the play commands' blocks of
// 960 frames (a few of the frames mixed), stop playback.
#pragma once

#include <cmath>
#include <cstdlib>

#include "fuzz_support.h"
#include "step_budget.h"

namespace fuzz {

// Instructions per input, over all routine and handler calls. The ProTracker plug-in runs
// about 20 000 for one second of a real module. VORLO_FUZZ_STEPS in the environment prints
// the count of each input.
inline constexpr uint64_t kPlayBudget = 500000;
inline constexpr uint32_t kBlock = 960;
inline constexpr uint32_t kBlocks = 50;

// Mixing costs far more than the player's code (the output chain runs at Paula's clock), and
// its coverage is reached in a few frames: the first kMixed frames of the first and the last
// block are mixed, everything else runs the same timeline unmixed.
inline constexpr uint32_t kMixed = 240;

// The data directory of the pipeline targets: the normal build's player list and player.
inline const std::string& installed_player_path() {
    static const std::string path = [] {
        Scratch& s = scratch();
        Bytes conf = build_file("eagleplayer.conf");
        Bytes player = build_file("players/ProTracker");
        if (!write_file(s.data("eagleplayer.conf"), conf.data(), conf.size())) std::abort();
        std::string p = s.data("players/ProTracker");
        if (!write_file(p, player.data(), player.size())) std::abort();
        return p;
    }();
    return path;
}

// Runs the pipeline. A player that cannot be loaded or a module that cannot be installed
// ends the run early, as it ends the play commands.
inline void play_one_second(const uint8_t* player, size_t player_len, const uint8_t* module,
                            size_t module_len) {
    static float frames[2 * kMixed];
    Machine* m = machine();
    reset_machine(m);
    arm_budget(kPlayBudget);
    const std::string& player_path = installed_player_path();
    static const std::string module_path = scratch().dir + "/fuzz.mod";

    if (!vorlo_load_player_mem(m, player, uint32_t(player_len))) return;
    if (vorlo_load_module_mem(m, module, uint32_t(module_len), player_path.c_str(), module_path.c_str()))
        return;
    vorlo_start_playback(m);
    for (uint32_t b = 0; b < kBlocks; b++) {
        uint32_t mixed = b == 0 || b == kBlocks - 1 ? kMixed : 0;
        uint32_t got = vorlo_render(m, frames, mixed);
        for (uint32_t i = 0; i < 2 * got; i++)
            if (!std::isfinite(frames[i])) std::abort();  // the mixer never hands out NaN or infinity
        vorlo_render(m, nullptr, kBlock - mixed);
    }
    vorlo_stop_playback(m);
    if (std::getenv("VORLO_FUZZ_STEPS")) std::printf("steps: %llu\n", (unsigned long long)steps_taken());
}

}  // namespace fuzz
