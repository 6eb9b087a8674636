// The mixer on real music: every four-channel module of Debian's tecnoballz-data, and the
// modules of freedroid-data that drive the soft limiter, played by our ProTracker player,
// each frame mixed by the mixer inside the engine and, from the same channel state, by the
// plain per-tick chain with its own filter states.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "chipset/paula_oracle.h"
#include "chipset/paula_reference.h"
#include "support/player_start.h"

namespace fs = std::filesystem;

namespace {

const char* const kDir = "/usr/share/games/tecnoballz/musics";
const char* const kFreedroidDir = "/usr/share/games/freedroid/sound";

// 30 s of each module; the sanitizer build, some ten times slower, compares 3 s.
#if defined(__SANITIZE_ADDRESS__)
constexpr uint32_t kSeconds = 3;
#else
constexpr uint32_t kSeconds = 30;
#endif

class PaulaModules : public testing::TestWithParam<const char*> {};

// The module's path: a name of tecnoballz-data, or of freedroid-data after "freedroid/".
std::string module_path(const std::string& name) {
    const std::string freedroid = "freedroid/";
    if (name.rfind(freedroid, 0) == 0) return std::string(kFreedroidDir) + "/" + name.substr(freedroid.size()) + ".mod";
    return std::string(kDir) + "/" + name + ".mod";
}

std::string param_name(const testing::TestParamInfo<const char*>& i) {
    std::string n = i.param;
    for (char& c : n)
        if (c == '-' || c == '/') c = '_';
    return n;
}

TEST_P(PaulaModules, mixer_follows_the_plain_chain) {
    const std::string module = module_path(GetParam());
    if (!fs::is_regular_file(module)) GTEST_SKIP() << "the game's data is not installed (" << module << " is missing)";
    const std::string player = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker";

    MachinePtr m = start_player(player, module);
    ASSERT_NE(m, nullptr);
    if (testing::Test::HasFailure()) return;
    // With no Interrupt routine a one-frame render mixes first and runs the player's
    // handlers after, so the channels seen before the call are the ones mixed.
    ASSERT_EQ(m->irq_routine, 0u);

    const uint32_t frames = kSeconds * 48000;
    std::vector<float> mixer(2 * size_t(frames)), oracle(2 * size_t(frames), 0.0f);
    PaulaState* ref = new PaulaState(m->paula);
    for (uint32_t f = 0; f < frames; f++) {
        for (int x = 0; x < 4; x++) ref->ch[x] = m->paula.ch[x];
        ref->led_on = m->paula.led_on;
        ref->tick_frac = m->paula.tick_frac;
        paula_reference::mix_frames(ref, oracle.data() + 2 * size_t(f), 1);
        vorlo_render(m.get(), mixer.data() + 2 * size_t(f), 1);
    }
    delete ref;

    OracleDiff d = oracle_diff(mixer, oracle);
    std::printf("%s: %u s, max |float diff| %.3g, %llu of %llu 16-bit samples differ (max %d)\n",
                GetParam(), kSeconds, d.max_float, (unsigned long long)d.s16_differ,
                (unsigned long long)d.samples, d.max_lsb);
    EXPECT_LE(d.max_float, 1e-6);
    EXPECT_LE(d.max_lsb, 1);
    float peak = 0;
    for (float v : mixer) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f) << "the module played";
    // (within 30 s: the shorter stretch of the sanitizer build may end before)
    if (kSeconds >= 30 && std::string(GetParam()).rfind("freedroid/", 0) == 0) {
        EXPECT_GT(peak, 0.8f) << "the limiter was reached";
    }
}

INSTANTIATE_TEST_SUITE_P(Tecnoballz, PaulaModules,
                         testing::Values("area1-game", "area2-game", "area3-game", "area4-game",
                                         "area5-game", "fridge-in-space_from_reg-zbb", "gardien-go",
                                         "high-score", "in-game-music-1_reg", "mon-lapin_reg-zbb",
                                         "over-theme", "tecno-winn", "tecnoballz",
                                         "termigator_reg-zbb"),
                         param_name);
// these two drive the soft limiter within the first 30 s
INSTANTIATE_TEST_SUITE_P(Freedroid, PaulaModules,
                         testing::Values("freedroid/dreamfish-uridium2_loader",
                                         "freedroid/android-commando_hiscore"),
                         param_name);

}  // namespace
