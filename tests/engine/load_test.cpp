// play_load: the player chosen for each kind of module file and what it tells about the
// choice, and the one-line failures of the play commands.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modules/pp20_encoder.h"
#include "modules/xpk_encoders.h"
#include "support/machine_ptr.h"
#include "support/proc.h"
#include "vorlo/cpu.h"
#include "vorlo/load.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

// play_load on real modules with the build's own data directory and ProTracker player.
class PlayLoadChoice : public ::testing::Test {
protected:
    void SetUp() override {
        op_table_build();
        // The process id in the name keeps test programs that run at the same time apart. Archive
        // members get the "in" subdirectory, so that writing them never touches the plain files
        // that put() places in dir_.
        dir_ = fs::temp_directory_path() / ("vorlo_choice_" + std::to_string(::getpid()));
        fs::create_directories(dir_ / "in");
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

}  // namespace

TEST_F(PlayLoadChoice, each_container_and_a_bare_name_reach_the_player) {
    const std::string mods = "/usr/share/games/tecnoballz/musics";
    if (!fs::is_directory(mods)) GTEST_SKIP() << "tecnoballz-data is not installed (" << mods << " is missing)";
    // One copy of the module serves as the input of every case and as the bytes each load must
    // give back after unpacking.
    const Bytes mod = [&] {
        std::ifstream in(mods + "/area1-game.mod", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    auto put = [&](const std::string& name, const Bytes& b) {
        spill_file((dir_ / name).string(), b);
        return (dir_ / name).string();
    };
    // Packs mod under the given member name. The cd makes the archive store a bare member name,
    // and ../ puts the archive in dir_ itself. The expected name for b.LZH is therefore dir_/tune,
    // a path where no file exists: it is put together from the archive's directory and the member.
    auto lha = [&](const std::string& member, const std::string& archive, const char* mode) {
        spill_file((dir_ / "in" / member).string(), mod);
        run_command("cd '" + (dir_ / "in").string() + "' && jlha a" + mode + "q ../" + archive + " " + member);
        return (dir_ / archive).string();
    };
    std::string d = dir_.string() + "/";
    struct Case {
        std::string path;
        PlayChoice choice;
        std::string name;  // what the name rules saw
        std::string container;
    };
    // The container suffix is dropped before the name rules look: d.MOD.PP becomes d.MOD and is
    // chosen by name, while e.pp becomes e, which says nothing, so the contents decide. Archives
    // go by the member's name instead of their own. The last case is a plain module called
    // f.mod.lha: its suffix is dropped all the same, but the container stays empty because nothing
    // was unpacked.
    const std::vector<Case> cases = {
        {put("song.mod", mod), play_choice_name, d + "song.mod", ""},
        {put("song", mod), play_choice_content, d + "song", ""},
        {lha("song.mod", "a.lha", "2"), play_choice_name, d + "song.mod", "lha"},
        {lha("tune", "b.LZH", "1"), play_choice_content, d + "tune", "lha"},
        {put("c.mod.xpk", xpkenc::xpk_pack("NONE", mod, 0x8000, [](const uint8_t* p, uint32_t n) {
             return Bytes(p, p + n);
         })),
         play_choice_name, d + "c.mod", "xpk"},
        {put("d.MOD.PP", pp20enc::pp20_pack(mod, pp20enc::pp20_tables().back())), play_choice_name,
         d + "d.MOD", "pp20"},
        {put("e.pp", pp20enc::pp20_pack(mod, pp20enc::pp20_tables()[0])), play_choice_content, d + "e",
         "pp20"},
        {put("f.mod.lha", mod), play_choice_name, d + "f.mod", ""},
    };
    for (const Case& c : cases) {
        MachinePtr m(machine_alloc());
        PlayLoad L{};
        testing::internal::CaptureStderr();
        int rc = play_load(m.get(), "t", nullptr, c.path.c_str(), &L);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(rc, 0) << c.path << ": " << err;
        std::string player = L.player_path;
        EXPECT_EQ(player.substr(player.rfind('/') + 1), "ProTracker") << c.path;
        // Only the first line of the diagnostics is compared. Without any newline, find returns
        // npos, npos + 1 wraps to 0 and the compared string is empty, so a missing line fails here
        // too.
        EXPECT_EQ(err.substr(0, err.find('\n') + 1), "t: " + c.path + " -> " + player + "\n") << c.path;
        EXPECT_EQ(L.choice, c.choice) << c.path;
        EXPECT_EQ(std::string(L.name), c.name) << c.path;
        EXPECT_EQ(std::string(L.container), c.container) << c.path;
        EXPECT_TRUE(Bytes(L.module, L.module + L.module_len) == mod) << c.path;
        // A successful play_load leaves the module in heap memory that the caller has to free, so
        // every load that returns 0 in this test is paired with a free.
        std::free(L.module);
    }

    // Given a player, it is taken as it is; contents nobody takes find no player.
    MachinePtr m(machine_alloc());
    PlayLoad L{};
    std::string given = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker";
    testing::internal::CaptureStderr();
    // With a player given there is no choice to announce, so standard error must stay empty, even
    // for an unpacked module with a .pp name.
    ASSERT_EQ(play_load(m.get(), "t", given.c_str(), put("g.pp", mod).c_str(), &L), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(L.choice, play_choice_given);
    std::free(L.module);
    std::string noise = put("noise", xpkenc::random_bytes(5, 4000));
    testing::internal::CaptureStderr();
    EXPECT_EQ(play_load(m.get(), "t", nullptr, noise.c_str(), &L), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "t: no player matches '" + noise + "'\n");
}

// The data directory is looked up beside the executable, so a copy placed alone in a fresh
// directory finds none. The comparison covers the whole of standard error, so a second line of
// complaint would fail the test as well.
TEST(PlayLoadMessages, a_missing_data_directory_is_named) {
    fs::path dir = fs::temp_directory_path() / ("vorlo_nodata_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(VORLO_EXE, dir / "vorlo", fs::copy_options::overwrite_existing);
    std::ofstream(dir / "song.mod", std::ios::binary) << std::string(2000, 'x');
    ProcResult r = run_command("'" + (dir / "vorlo").string() + "' auto-wav '" + (dir / "song.mod").string() +
                               "' '" + (dir / "out.wav").string() + "' 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "play-wav: no vorlo_data directory next to the executable (" + (dir / "vorlo_data").string() +
                         ")\n");
    fs::remove_all(dir);
}

TEST(PlayLoadMessages, files_that_cannot_be_read_end_the_command_with_one_line) {
    fs::path dir = fs::temp_directory_path() / ("vorlo_unreadable_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string fifo = (dir / "pipe.mod").string(), empty = (dir / "empty.mod").string();
    // A plain open of a pipe for reading blocks until a writer appears, and none ever does here. A
    // loader that opened the file that way before checking its type would hang instead of printing
    // its line.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::ofstream(empty).close();
    struct Case {
        std::string module;
        std::string err;
    };
    // On Linux, stat describes /proc/self/maps as a regular file of size 0, the same as empty.mod,
    // yet the two expect different messages. Type and size from stat are thus not enough to tell
    // these cases apart.
    const std::vector<Case> cases = {
        {"/dev/zero", "load_file: /dev/zero: not a regular file\n"},
        {"/proc/self/maps", "load_file: /proc/self/maps: not a regular file\n"},
        {fifo, "load_file: " + fifo + ": not a regular file\n"},
        {empty, "load_file: " + empty + ": empty file\n"},
        {dir.string(), "load_file: " + dir.string() + ": is a directory\n"},
    };
    std::string out = (dir / "out.wav").string();
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("auto-wav '" + c.module + "' '" + out + "' 1");
        EXPECT_EQ(r.status, 1) << c.module;
        EXPECT_EQ(r.err, c.err) << c.module;
        // The output path is shared by all cases, so a file created by one failing command would
        // also show up in the cases after it.
        EXPECT_FALSE(fs::exists(out)) << c.module;
    }
    fs::remove_all(dir);
}
