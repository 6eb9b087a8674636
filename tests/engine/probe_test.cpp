// Choice of a player by content: the configured players' check routines, asked in order, on
// hand-made players.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/proc.h"
#include "vorlo/cpu.h"
#include "vorlo/load.h"
#include "vorlo/hostpath.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kTagBase = 0x80004454;
constexpr uint32_t kInitPlayer = kTagBase + 15, kCheck1 = kTagBase + 7, kCheck2 = kTagBase + 8,
                   kEpCheck3 = kTagBase + 272, kEpCheck5 = kTagBase + 280, kEpCheck8 = kTagBase + 296;

// What a check routine of a hand-made player answers.
enum Answer { yes, no, first_byte_y };

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// A player executable of one code hunk: header, tag list (InitPlayer and the given checks),
// and the routines; every address in it relocated.
Bytes hand_player(const std::vector<std::pair<uint32_t, Answer>>& checks) {
    std::vector<uint32_t> code = {0x70FF4E75, 0x56545354, 0x504C4159, 16};  // "VTSTPLAY", tags
    std::vector<uint32_t> relocs = {12};
    const uint32_t routines = 16 + 8 * uint32_t(checks.size() + 2);
    // Offsets of: moveq #0,d0 / rts; moveq #1,d0 / rts; a test of the module's first byte.
    const uint32_t at[3] = {routines, routines + 4, routines + 8};
    auto pair = [&](uint32_t id, uint32_t routine) {
        code.push_back(id);
        relocs.push_back(uint32_t(code.size()) * 4);
        code.push_back(routine);
    };
    pair(kInitPlayer, at[yes]);
    for (auto [id, answer] : checks) pair(id, at[answer]);
    code.push_back(0), code.push_back(0);
    code.push_back(0x70004E75);
    code.push_back(0x70014E75);
    // movea.l 36(a5),a0; moveq #1,d0; cmpi.b #'Y',(a0); bne.s +2; moveq #0,d0; rts
    for (uint32_t w : {0x206D0024u, 0x70010C10u, 0x00596602u, 0x70004E75u}) code.push_back(w);

    Bytes f;
    for (uint32_t v : {0x3F3u, 0u, 1u, 0u, 0u, uint32_t(code.size()), 0x3E9u, uint32_t(code.size())})
        put32(f, v);
    for (uint32_t v : code) put32(f, v);
    put32(f, 0x3EC), put32(f, uint32_t(relocs.size())), put32(f, 0);
    for (uint32_t r : relocs) put32(f, r);
    put32(f, 0), put32(f, 0x3F2);
    return f;
}

// A data directory of its own for each test, with the players given.
class Probe : public ::testing::Test {
protected:
    void SetUp() override {
        op_table_build();
        std::snprintf(saved_, sizeof saved_, "%s", exe_dir_override);
        root_ = fs::temp_directory_path() / ("vorlo_probe_" + std::to_string(std::random_device{}()));
        std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", root_.string().c_str());
    }
    void TearDown() override {
        std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", saved_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    void setup(const std::string& conf, const std::map<std::string, Bytes>& players) {
        fs::remove_all(root_);
        fs::create_directories(root_ / "vorlo_data" / "players");
        std::ofstream(root_ / "vorlo_data" / "eagleplayer.conf", std::ios::binary) << conf;
        for (const auto& [name, bytes] : players)
            spill_file((root_ / "vorlo_data" / "players" / name).string(), bytes);
    }
    // The chosen player's file name, or "" when none accepts.
    std::string chosen(const Bytes& module) {
        char path[1024] = "untouched";
        if (!probe_player(module.data(), uint32_t(module.size()), "module", path)) return "";
        std::string dir = (root_ / "vorlo_data" / "players").string() + "/";
        EXPECT_EQ(std::string(path).compare(0, dir.size(), dir), 0) << path;
        return std::string(path).substr(dir.size());
    }
    fs::path root_;
    char saved_[4096];
};

}  // namespace

TEST_F(Probe, the_first_player_in_configuration_order_that_accepts_wins) {
    const Bytes yes_first = {'Y', 1, 2, 3}, no_first = {'N', 1, 2, 3};
    const Bytes accepts = hand_player({{kCheck2, yes}}), refuses = hand_player({{kCheck2, no}});
    const Bytes looks = hand_player({{kCheck2, first_byte_y}});
    struct Case {
        const char* name;
        std::string conf;
        std::map<std::string, Bytes> players;
        Bytes module;
        std::string expect;
    };
    const std::vector<Case> cases = {
        {"a refusing player is passed over", "No prefixes=x\nYes prefixes=y\n",
         {{"No", refuses}, {"Yes", accepts}}, yes_first, "Yes"},
        {"of two that accept, the first line wins", "B prefixes=b\nA prefixes=a\n",
         {{"A", accepts}, {"B", accepts}}, yes_first, "B"},
        {"the check sees the module", "Looks prefixes=l\nNo prefixes=n\n",
         {{"Looks", looks}, {"No", refuses}}, yes_first, "Looks"},
        {"nobody takes it", "Looks prefixes=l\nNo prefixes=n\n",
         {{"Looks", looks}, {"No", refuses}}, no_first, ""},
        {"lines without prefixes count, comments do not", "# Yes prefixes=y\nNo\nYes\n",
         {{"No", refuses}, {"Yes", accepts}}, yes_first, "Yes"},
        {"a player missing from players/ is skipped", "Gone prefixes=g\nYes prefixes=y\n",
         {{"Yes", accepts}}, yes_first, "Yes"},
        {"a player without check routines never accepts", "Blind prefixes=b\n",
         {{"Blind", hand_player({})}}, yes_first, ""},
        {"a player that is no executable is skipped", "Junk prefixes=j\nYes prefixes=y\n",
         {{"Junk", Bytes(64, 0)}, {"Yes", accepts}}, yes_first, "Yes"},
    };
    for (const Case& c : cases) {
        setup(c.conf, c.players);
        testing::internal::CaptureStderr();
        EXPECT_EQ(chosen(c.module), c.expect) << c.name;
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(Probe, every_check_entry_of_the_tag_list_is_asked) {
    const Bytes module = {'Y', 0, 0, 0};
    for (uint32_t id : {kCheck1, kCheck2, kEpCheck3, kEpCheck5, kEpCheck8}) {
        // Refuses through Check2 (where it has one that is not the one tested), accepts
        // through the entry under test.
        std::vector<std::pair<uint32_t, Answer>> checks = {{id, yes}};
        if (id != kCheck2) checks.insert(checks.begin(), {kCheck2, no});
        setup("P prefixes=p\n", {{"P", hand_player(checks)}});
        EXPECT_EQ(chosen(module), "P") << std::hex << id;
    }
}
