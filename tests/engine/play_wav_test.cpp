// The WAV commands around the renderer: the output checked before anything is rendered,
// the file written block by block and left valid whatever stops the render.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/machine_ptr.h"
#include "support/proc.h"
#include "support/tone_module.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/load.h"
#include "vorlo/unpack.h"
#include "vorlo/wav.h"

namespace fs = std::filesystem;

namespace {

std::string test_player(const std::string& name) {
    return std::string(VORLO_BINARY_DIR) + "/m68k/" + name + ".hunk";
}

struct WavScratch {
    fs::path dir;
    std::string module, player;
    WavScratch() {
        dir = fs::temp_directory_path() / ("vorlo_play_wav_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        module = write_tone_module((dir / "tone.mod").string());
        // The player is the build's own file, not a copy, whereas the module is written anew for
        // each scratch directory. Tests must leave the player's bytes alone, since other tests
        // load the same file.
        player = test_player("engine_irq");
    }
    ~WavScratch() { fs::remove_all(dir); }
    std::string path(const char* name) const { return (dir / name).string(); }
    // The paths go in unquoted because several tests wrap the result in sh -c '...', where further
    // single quotes would end the string. The scratch and build paths must therefore hold no
    // spaces or quotes.
    std::string play_wav(const std::string& out, const std::string& seconds) const {
        return std::string(VORLO_EXE) + " play-wav " + player + " " + module + " " + out + " " + seconds;
    }
};

// Each char goes through uint8_t first: where char is signed, a byte such as 0x80 would otherwise
// widen to 0xFFFFFF80 and overwrite the higher bytes of the sum.
uint32_t le32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Frames of a WAV file whose header matches its size, or -1.
long valid_wav_frames(const std::string& path) {
    std::string b = slurp_file(path);
    // The size test comes first, as the reads below reach up to byte 43.
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(36, 4, "data") != 0) return -1;
    // The RIFF size leaves out the first 8 bytes and the data size the whole 44-byte header. A
    // file of one frame has 48 bytes, so the fields must read 40 and 4. The last test rejects a
    // partial frame, a frame being two 16-bit samples.
    if (le32(b, 4) != b.size() - 8 || le32(b, 40) != b.size() - 44 || (b.size() - 44) % 4) return -1;
    return long((b.size() - 44) / 4);
}

bool players_built() { return fs::exists(test_player("engine_irq")); }

TEST(PlayWav, output_that_is_the_module_or_the_player_is_refused_untouched) {
    if (!players_built()) GTEST_SKIP() << "the 68000 test players were not built";
    WavScratch s;
    std::string module_bytes = slurp_file(s.module);
    // Both links have paths that differ from the originals, so comparing path strings would miss
    // them; the check has to recognise the same file behind another name.
    fs::create_hard_link(s.module, s.dir / "linked.mod");
    fs::create_symlink(s.player, s.dir / "player_link");
    struct Case {
        std::string out;
        std::string line;
    } cases[] = {
        {s.module, "play_wav_mode: " + s.module + " is the module " + s.module + "; nothing written\n"},
        {s.path("linked.mod"),
         "play_wav_mode: " + s.path("linked.mod") + " is the module " + s.module + "; nothing written\n"},
        {s.path("player_link"),
         "play_wav_mode: " + s.path("player_link") + " is the player " + s.player + "; nothing written\n"},
    };
    std::string player_bytes = slurp_file(s.player);
    for (const Case& c : cases) {
        ProcResult r = run_command(s.play_wav(c.out, "1"));
        EXPECT_EQ(r.status, 1) << c.out;
        EXPECT_EQ(r.err, c.line);
        EXPECT_EQ(slurp_file(s.module), module_bytes);
        EXPECT_EQ(slurp_file(s.player), player_bytes);
    }
}

TEST(PlayWav, an_unwritable_path_is_reported_before_rendering) {
    if (!players_built()) GTEST_SKIP() << "the 68000 test players were not built";
    WavScratch s;
    // The parent directory does not exist, so opening the output must fail. If rendering started
    // first, timeout would end the command with status 124 instead of 1.
    std::string out = s.path("no_such_dir/out.wav");
    // an hour of audio: the refusal comes at once, with nothing rendered
    ProcResult r = run_command("timeout 20 " + s.play_wav(out, "3600"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("wav_write_s16_le: cannot open " + out + "\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("frames mixed"), std::string::npos) << r.err;
}

TEST(PlayWav, a_stopped_render_leaves_a_valid_file_of_what_was_rendered) {
    if (!players_built()) GTEST_SKIP() << "the 68000 test players were not built";
    WavScratch s;
    std::string out = s.path("out.wav");
    // A non-interactive shell starts background jobs with SIGINT ignored, so the signal cases work
    // only if the program installs a handling of its own. In the last case, exec lets the program
    // take the shell's place along with its limit; crossing that limit raises SIGXFSZ, which kills
    // a process by default, yet the program must live on to report the error and exit with 1.
    struct Case {
        const char* name;
        std::string command;
        int status;
        const char* message;
        long asked;  // frames the full render would have
    } cases[] = {
        // Ctrl-C in the middle of a long render: the shell reports 128 + SIGINT
        {"signal", "sh -c '" + s.play_wav(out, "3000") + " & pid=$!; sleep 1; kill -INT $pid; wait $pid'",
         130, "play_wav_mode: ", 3000L * 48000},
        {"self-test signal",
         "sh -c '" + std::string(VORLO_EXE) + " paula-wav " + out + " 3000 & pid=$!; sleep 1; kill -INT $pid; wait $pid'",
         130, "paula_wav_test: ", 3000L * 48000},
        // a file-size limit of 100 KiB: the write fails with "File too large"
        {"full", "sh -c 'ulimit -f 200; exec " + s.play_wav(out, "10") + "'", 1,
         "wav_write_s16_le: write failed for ", 10L * 48000},
    };
    for (const Case& c : cases) {
        // All cases write to the same path; without the removal, a valid file left by the previous
        // case could pass for this one's.
        fs::remove(out);
        ProcResult r = run_command(c.command);
        EXPECT_EQ(r.status, c.status) << c.name << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << r.err;
        long frames = valid_wav_frames(out);
        EXPECT_GT(frames, 0) << c.name << ": a WAV file whose header matches its size";
        EXPECT_LT(frames, c.asked) << c.name;
        if (std::string(c.name) == "full") {
            EXPECT_NE(r.err.find(out + ": File too large\n"), std::string::npos) << r.err;
            EXPECT_EQ(fs::file_size(out), 44u + 4u * uint64_t(frames));
            // The limit is 102400 bytes, which leaves room for at most (102400 - 44) / 4 = 25589
            // frames of the 480000 asked for.
            EXPECT_LE(fs::file_size(out), 200u * 512u);
        }
    }
}

// Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. The
// pipeline's status is that of head, so the proof is the file itself: 2 s at 48000 frames per
// second.
TEST(PlayWav, a_closed_pipe_on_standard_error_does_not_stop_the_render) {
    if (!players_built()) GTEST_SKIP() << "the 68000 test players were not built";
    WavScratch s;
    std::string out = s.path("out.wav");
    // head exits after the first line; every later diagnostic meets a closed pipe
    ProcResult r = run_command("sh -c '" + s.play_wav(out, "2") + " 2>&1 | head -1'");
    EXPECT_EQ(valid_wav_frames(out), 96000);
}

// Peak memory of a command, from its resource use.
long max_rss_kb(const std::string& command) {
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", (command + " >/dev/null 2>&1").c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit skips the exit handlers and stdio buffers that the
        // child inherited from the test program.
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    return ru.ru_maxrss;
}

TEST(PlayWav, memory_does_not_grow_with_the_duration) {
    if (!players_built()) GTEST_SKIP() << "the 68000 test players were not built";
    WavScratch s;
    // The leading exec replaces the shell, so the process measured is the program itself.
    long short_kb = max_rss_kb("exec " + s.play_wav(s.path("short.wav"), "1"));
    // 60 s of float frames held whole would be 23 MB
    long long_kb = max_rss_kb("exec " + s.play_wav(s.path("long.wav"), "60"));
    // Without this check, a long render that broke off early would pass as one that needs little
    // memory.
    EXPECT_EQ(valid_wav_frames(s.path("long.wav")), 60L * 48000);
    // The 2 MB of slack absorb noise between runs but not a buffered render: even as 16-bit
    // samples, 60 s take about 11.5 MB.
    EXPECT_LT(long_kb, short_kb + 2048) << short_kb << " KB for 1 s, " << long_kb << " KB for 60 s";
}

// The file rendered block by block is the one a single render of all frames gives.
TEST(PlayWav, blocks_give_the_same_file_as_one_render) {
    std::string player = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/ProTracker";
    std::string module = std::string(VORLO_BINARY_DIR) + "/vorlo_data/demo.mod";
    if (!fs::exists(player) || !fs::exists(module)) GTEST_SKIP() << "the ProTracker player was not built";
    WavScratch s;
    ProcResult r = run_command(std::string(VORLO_EXE) + " play-wav " + player + " " + module + " " +
                               s.path("blocks.wav") + " 12.345");
    ASSERT_EQ(r.status, 0) << r.err;

    op_table_build();
    MachinePtr m(machine_alloc());
    PlayLoad L{};
    testing::internal::CaptureStderr();
    ASSERT_EQ(play_load(m.get(), "play-wav", player.c_str(), module.c_str(), &L), 0);
    ASSERT_EQ(vorlo_load_module_mem(m.get(), L.module, L.module_len, L.player_path, module.c_str()), 0);
    // Freed before playback starts, so the machine must run from what the load call put into it,
    // not from this buffer.
    std::free(L.module);
    ASSERT_EQ(vorlo_start_playback(m.get()), 0);
    // 592560 is 16 * 37035, so any block size that is a power of two from 32 up leaves a shorter
    // last block, which the comparison then covers too.
    const uint32_t n = 592560;  // 12.345 s
    std::vector<float> all(2 * size_t(n));
    vorlo_render(m.get(), all.data(), n);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(wav_write_s16_le(s.path("whole.wav").c_str(), all.data(), n), 0);
    EXPECT_EQ(slurp_file(s.path("blocks.wav")), slurp_file(s.path("whole.wav")));
}

// Every command that takes seconds: NaN, infinities and frame counts beyond 32 bits are
// refused with one line and status 1 before anything else happens.
TEST(PlayWav, every_command_with_seconds_refuses_what_no_frame_count_holds) {
    // There is no skip for missing test players here: the duration is refused before the player
    // file matters.
    WavScratch s;
    const std::string mod = s.module, pl = s.player, out = s.path("x.wav");
    // The limits come from 32-bit fields. 4294967295 frames at 48000 per second last 89478.485 s,
    // so 89478.5 s is just too long. A WAV file counts bytes, 4 per frame, which cuts the longest
    // to about a quarter, 22369.621 s; 30000 s passes the first limit but not the second. Minus
    // infinity is reported as not finite, and only a finite value such as -2 as negative.
    struct Case {
        std::string args;
        std::string line;
    } cases[] = {
        {"play " + pl + " " + mod + " nan", "play: duration nan is not a finite number of seconds\n"},
        {"play " + pl + " " + mod + " inf", "play: duration inf is not a finite number of seconds\n"},
        {"play " + pl + " " + mod + " -inf", "play: duration -inf is not a finite number of seconds\n"},
        {"auto " + mod + " 1e11", "play: duration 1e+11 s is too long; the longest is 89478.485 s\n"},
        {"auto-wav " + mod + " " + out + " nan",
         "play_wav_mode: duration nan is not a finite number of seconds\n"},
        {"trace " + pl + " " + mod + " inf", "trace: duration inf is not a finite number of seconds\n"},
        {"paula-wav " + out + " 89478.5",
         "paula_wav_test: duration 89478.5 s is too long; the longest is 89478.485 s\n"},
        {"paula-wav " + out + " 30000",
         "paula_wav_test: 30000.000 s does not fit a WAV file; the longest that fits is 22369.621 s\n"},
        {"paula-test nan", "paula_audio_test: duration nan is not a finite number of seconds\n"},
        {"cpu-paula-test -2", "cpu_paula_test: duration -2 s is negative\n"},
    };
    for (const Case& c : cases) {
        ProcResult r = run_command("timeout 20 " + std::string(VORLO_EXE) + " " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_EQ(r.err, c.line) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_FALSE(fs::exists(out)) << c.args;
    }
}

}  // namespace
