// The engine driving real 68000 test players, each paced or driven its own way,
// and the play commands around it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "support/proc.h"
#include "support/tone_module.h"
#include "vorlo/bus.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/song.h"
#include "vorlo/host.h"
#include "vorlo/hostpath.h"
#include "vorlo/unpack.h"
#include "support/machine_ptr.h"
#include "support/player_start.h"

namespace fs = std::filesystem;

namespace {


constexpr uint32_t kCounter = 0x300000;

std::string player(const std::string& name) {
    return std::string(VORLO_BINARY_DIR) + "/m68k/" + name + ".hunk";
}

// A scratch directory with a 256-byte square-wave module (8 cycles: 436 Hz at period 254).
struct Scratch {
    fs::path dir;
    std::string module;
    Scratch() {
        dir = fs::temp_directory_path() / ("vorlo_players_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        module = write_tone_module((dir / "tone.mod").string());
    }
    ~Scratch() { fs::remove_all(dir); }
    // An ALSA configuration whose default device writes float frames to `capture`.
    std::string capture_config(const std::string& capture) const {
        std::string conf = (dir / "asound.conf").string();
        std::ofstream f(conf);
        f << "</usr/share/alsa/alsa.conf>\n"
             "pcm.!default { type plug slave.pcm { type file slave.pcm \"null\" file \""
          << capture << "\" format raw } slave.format FLOAT_LE }\n";
        return conf;
    }
};

// Renders in blocks of 960 frames, as live playback does; returns the left-side RMS.
double render_seconds(Machine* m, double seconds) {
    uint32_t n = uint32_t(seconds * 48000);
    std::vector<float> buf(2 * 960);
    double sum = 0;
    for (uint32_t done = 0; done < n; done += 960) {
        uint32_t k = std::min<uint32_t>(960, n - done);
        vorlo_render(m, buf.data(), k);
        for (uint32_t i = 0; i < k; i++) sum += double(buf[2 * i]) * buf[2 * i];
    }
    return std::sqrt(sum / n);
}

struct WavInfo {
    uint32_t frames = 0;
    double rms_left = 0, rms_right = 0;
};

WavInfo read_wav(const std::string& path) {
    std::string data = slurp_file(path);
    WavInfo w;
    if (data.size() < 44) return w;
    w.frames = uint32_t((data.size() - 44) / 4);
    const auto* s = reinterpret_cast<const unsigned char*>(data.data() + 44);
    for (uint32_t i = 0; i < w.frames; i++) {
        double l = int16_t(s[4 * i] | (s[4 * i + 1] << 8)) / 32767.0;
        double r = int16_t(s[4 * i + 2] | (s[4 * i + 3] << 8)) / 32767.0;
        w.rms_left += l * l;
        w.rms_right += r * r;
    }
    if (w.frames) {
        w.rms_left = std::sqrt(w.rms_left / w.frames);
        w.rms_right = std::sqrt(w.rms_right / w.frames);
    }
    return w;
}

}  // namespace

TEST(EnginePlayers, each_pacing_gives_its_call_rate) {
    Scratch s;
    struct Case {
        const char* player;
        uint32_t calls_in_5s;
    } cases[] = {
        {"engine_irq", 250},       // Interrupt tag: every 960 frames from frame 0
        {"engine_settimer", 500},  // SetTimer 7093 during start: every 480 frames
        {"engine_cia", 249},       // CIA-B latch 0x376b: 960.03 frames; the 250th is due after 5 s
        {"engine_vbl", 250},       // vertical blank: every 960 frames
        {"engine_aud", 272},       // audio interrupt: one 256-byte pass at period 254 is 879.9 frames
    };
    for (const Case& c : cases) {
        MachinePtr m = start_player(player(c.player), s.module);
        ASSERT_TRUE(m) << c.player;
        double rms = render_seconds(m.get(), 5.0);
        EXPECT_EQ(read32(m.get(), kCounter), c.calls_in_5s) << c.player;
        EXPECT_GT(rms, 0.2) << c.player << ": the tone plays";
        vorlo_stop_playback(m.get());
    }
}

TEST(EnginePlayers, companion_file_is_loaded_and_played) {
    Scratch s;
    {
        std::ofstream f(s.dir / "smp.set", std::ios::binary);
        for (int i = 0; i < 512; i++) f.put(char((i / 32) % 2 ? -80 : 80));
    }
    MachinePtr m = start_player(player("engine_companion"), s.module);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->list_count, 2u);
    EXPECT_EQ(m->list_len[1], 512u);
    EXPECT_EQ(m->aud_lc[0], m->list_addr[1]);
    EXPECT_EQ(m->aud_len[0], 256);
    EXPECT_GT(render_seconds(m.get(), 0.5), 0.15);
}

TEST(EnginePlayers, play_wav_writes_the_tone_and_its_diagnostics) {
    Scratch s;
    std::string out = (s.dir / "out.wav").string();
    ProcResult r = run_vorlo("play-wav " + player("engine_irq") + " " + s.module + " " + out + " 2.5");
    ASSERT_EQ(r.status, 0) << r.err;
    WavInfo w = read_wav(out);
    EXPECT_EQ(w.frames, 120000u);
    EXPECT_GT(w.rms_left, 0.2);
    EXPECT_LT(w.rms_right, 1e-3);
    const char* expected_lines[] = {
        "play_wav_mode: module addr=00010000 size=256\n",
        "play_wav_mode: 120000 frames mixed, peak |sample|=",
        "  paula state per channel (lc/len/per/vol):\n",
        "    ch0: lc=00010000 len=128 per=254 vol=64  paula.active=1\n",
        "    ch1: lc=00000000 len=0 per=0 vol=0  paula.active=0\n",
        "  DMACON=0201 INTREQ=0080 INTENA=0000\n",  // pass ends request AUD0; no vector clears it
        "deli_neg histogram (calls per FPTR):\n  - 270 PokeVol              1 calls\n",
    };
    for (const char* line : expected_lines) EXPECT_NE(r.err.find(line), std::string::npos) << line << r.err;
    EXPECT_EQ(r.err.find("GetListData"), std::string::npos) << "only functions the player called";
}

TEST(EnginePlayers, play_prints_the_player_and_module_lines) {
    Scratch s;
    std::string capture = (s.dir / "capture.raw").string();
    std::string conf = s.capture_config(capture);
    ProcResult r = run_vorlo("play " + player("engine_irq") + " " + s.module + " 1",
                             "ALSA_CONFIG_PATH=" + conf);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("player loaded: entry=00200000, "), std::string::npos) << r.out;
    // the tab in the name is dropped; version word 0x0001 shows as v0.1
    EXPECT_NE(r.out.find("player: engine irqtest  v0.1\ncreator: vorlo tests\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("module loaded: 256 bytes at 00010000\n"), std::string::npos) << r.out;
    // 50 writes of 960 frames of float stereo
    EXPECT_EQ(fs::file_size(capture), 48000u * 8);
}

TEST(EnginePlayers, check_and_init_both_failing_abort_the_play) {
    Scratch s;
    std::string out = (s.dir / "out.wav").string();
    ProcResult r = run_vorlo("play-wav " + player("engine_fail") + " " + s.module + " " + out + " 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("play_wav_mode: module not recognised and init failed; aborting\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
}

TEST(EnginePlayers, play_wav_refuses_durations_it_cannot_render) {
    Scratch s;
    std::string out = (s.dir / "out.wav").string();
    struct Case {
        const char* seconds;
        const char* line;
    } cases[] = {
        {"-1", "play_wav_mode: duration -1 s is negative\n"},
        {"nan", "play_wav_mode: duration nan is not a finite number of seconds\n"},
        {"inf", "play_wav_mode: duration inf is not a finite number of seconds\n"},
        {"-inf", "play_wav_mode: duration -inf is not a finite number of seconds\n"},
        // more frames than 32 bits count: these used to wrap to an empty or short file
        {"89478.5", "play_wav_mode: duration 89478.5 s is too long; the longest is 89478.485 s\n"},
        {"4294967296", "play_wav_mode: duration 4.29497e+09 s is too long; the longest is 89478.485 s\n"},
        {"99999999999", "play_wav_mode: duration 1e+11 s is too long; the longest is 89478.485 s\n"},
        // a 32-bit frame count whose WAV sizes would not fit
        {"22400", "play_wav_mode: 22400.000 s does not fit a WAV file; the longest that fits is "
                  "22369.621 s\n"},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("play-wav " + player("engine_irq") + " " + s.module + " " + out + " " + c.seconds);
        EXPECT_EQ(r.status, 1) << c.seconds;
        EXPECT_EQ(r.err, c.line) << c.seconds;
        EXPECT_FALSE(fs::exists(out)) << c.seconds << ": nothing is written";
    }
    // the longest WAV that fits is accepted: refused only after that length, not before
    ProcResult r = run_vorlo("play-wav " + player("engine_irq") + " " + s.module + " /dev/full 22369.621");
    EXPECT_EQ(r.err.find("does not fit"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("write failed for /dev/full"), std::string::npos) << r.err;
}

TEST(EnginePlayers, open_ended_play_stops_cleanly_on_a_signal) {
    Scratch s;
    std::string capture = (s.dir / "capture.raw").string();
    std::string conf = s.capture_config(capture);
    for (const char* sig : {"INT", "TERM"}) {
        // the null device does not pace the stream: the play renders as fast as it can
        std::string cmd = "ALSA_CONFIG_PATH=" + conf + " " + VORLO_EXE + " play " +
                          player("engine_irq") + " " + s.module + " & pid=$!; sleep 1; kill -" + sig +
                          " $pid; wait $pid; echo status=$?";
        ProcResult r = run_command("sh -c '" + cmd + "'");
        int expected = 128 + (std::string(sig) == "INT" ? 2 : 15);
        EXPECT_NE(r.out.find("status=" + std::to_string(expected)), std::string::npos) << sig << r.out << r.err;
        EXPECT_GT(fs::file_size(capture), 0u) << sig;
    }
}

TEST(EnginePlayers, play_with_two_operands_tells_duration_from_module) {
    Scratch s;
    std::string capture = (s.dir / "capture.raw").string();
    std::string conf = s.capture_config(capture);
    std::string env = "ALSA_CONFIG_PATH=" + conf;
    // a whole non-negative number is a duration: the module is chosen a player automatically
    ProcResult r = run_vorlo("play " + s.module + " 0.5", env);
    EXPECT_EQ(r.err.rfind("play: ", 0), 0u) << r.err;  // "no player matches" or "<module> -> <player>"
    EXPECT_NE(r.err.find(s.module), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot open"), std::string::npos) << r.err;
    // anything else makes the first operand the player and the second the module
    for (const char* second : {"5s", "-1"}) {
        r = run_vorlo("play " + player("engine_irq") + " " + second, env);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("load_file: cannot open ") + second + ": No such file or directory\n");
    }
    // player, module, seconds: exactly that many frames reach the device
    r = run_vorlo("play " + player("engine_irq") + " " + s.module + " 0.25", env);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(fs::file_size(capture), 12000u * 8);
}

// Players whose routines run away or fault: the player is stopped after the failing
// calls, with one line naming the routine, and play-wav ends with status 1 and a valid
// WAV file holding what was rendered before.
TEST(EnginePlayers, runaway_routines_stop_the_player_and_keep_what_was_rendered) {
    Scratch s;
    struct Case {
        const char* player;
        const char* stop_line;  // a regular expression
        const char* report;     // the failure report, printed once
        uint32_t frames;
    } cases[] = {
        {"engine_runaway_irq", "deli_call: Interrupt at 00200[0-9a-f]{3} failed 3 calls in a row; the player is stopped\n",
         "deli_call: cycle budget exhausted", 1920},
        {"engine_runaway_poll", "deli_call: Interrupt at 00200[0-9a-f]{3} failed 3 calls in a row; the player is stopped\n",
         "deli_call: cycle budget exhausted", 1920},
        {"engine_runaway_illegal",
         "deli_call: Interrupt at 00200[0-9a-f]{3} failed 3 calls in a row; the player is stopped\n",
         "deli_call: PC=00000000 out of range", 1920},
        {"engine_runaway_init", "deli_call: InitPlayer at 00200[0-9a-f]{3} failed; the player is stopped\n",
         "deli_call: cycle budget exhausted", 0},
        {"engine_runaway_cia",
         "deli_call: CIA interrupt handler at 00200[0-9a-f]{3} failed 3 calls in a row; the player is stopped\n",
         "deli_call: cycle budget exhausted", 2881},  // the third underflow falls in frame 2881
    };
    for (const Case& c : cases) {
        std::string out = (s.dir / "out.wav").string();
        fs::remove(out);
        ProcResult r = run_vorlo("play-wav " + player(c.player) + " " + s.module + " " + out + " 10");
        EXPECT_EQ(r.status, 1) << c.player;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.stop_line))) << c.player << r.err;
        size_t first = r.err.find(c.report);
        EXPECT_NE(first, std::string::npos) << c.player << r.err;
        EXPECT_EQ(r.err.find(c.report, first + 1), std::string::npos) << c.player << ": reported once\n" << r.err;
        std::string wav = slurp_file(out);
        ASSERT_GE(wav.size(), 44u) << c.player;
        auto le32 = [&](size_t at) {
            return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 |
                   uint32_t(uint8_t(wav[at + 2])) << 16 | uint32_t(uint8_t(wav[at + 3])) << 24;
        };
        EXPECT_EQ(le32(4), wav.size() - 8) << c.player;
        EXPECT_EQ(le32(40), wav.size() - 44) << c.player;
        EXPECT_EQ(read_wav(out).frames, c.frames) << c.player;
    }
}

TEST(EnginePlayers, a_routine_that_fails_and_recovers_keeps_playing) {
    Scratch s;
    // Faults at two calls of every three: 500 calls in 10 s, one report of the fault.
    std::string out = (s.dir / "out.wav").string();
    ProcResult r = run_vorlo("play-wav " + player("engine_recover") + " " + s.module + " " + out + " 10");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_wav(out).frames, 480000u);
    const std::string report = "deli_call: PC=00000000 out of range";
    size_t first = r.err.find(report);
    EXPECT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(report, first + 1), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("stopped"), std::string::npos) << r.err;

    // the same in the engine: every call ran, a third of them returned
    MachinePtr m = start_player(player("engine_recover"), s.module);
    ASSERT_TRUE(m);
    testing::internal::CaptureStderr();
    double rms = render_seconds(m.get(), 1.0);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read32(m.get(), kCounter), 50u);
    EXPECT_EQ(read32(m.get(), kCounter + 4), 16u);
    EXPECT_EQ(m->player_failed, 0);
    EXPECT_GT(rms, 0.2);
}

// A player on the C runtime (tests/m68k/engine/engine_seam.c), chosen by its name part from a
// data directory of its own: the companion beside the module, the format and title texts the
// player fills, its subsong range and the subsong it is asked for.
TEST(EnginePlayers, a_c_runtime_player_loads_its_companion_and_names_its_format) {
    Scratch s;
    char saved[sizeof exe_dir_override];
    std::snprintf(saved, sizeof saved, "%s", exe_dir_override);
    fs::create_directories(s.dir / "vorlo_data" / "players");
    fs::copy_file(player("engine_seam"), s.dir / "vorlo_data" / "players" / "Seam");
    std::ofstream(s.dir / "vorlo_data" / "eagleplayer.conf") << "Seam prefixes=seam\n";
    std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", s.dir.string().c_str());
    const std::string module = (s.dir / "song.seam").string();
    fs::copy_file(s.module, module);
    {
        std::ofstream f(s.dir / "smp.set", std::ios::binary);
        for (int i = 0; i < 512; i++) f.put(char((i / 32) % 2 ? -80 : 80));
    }
    op_table_build();
    MachinePtr m(machine_alloc());
    SongInfo info{};
    ASSERT_EQ(song_open(m.get(), "info", module.c_str(), 1, &info), 0);
    EXPECT_STREQ(info.format, "Seam Test 1.0");
    EXPECT_STREQ(info.title, "song.seam");
    EXPECT_EQ(info.subsong_min, 0);
    EXPECT_EQ(info.subsong_max, 2);
    EXPECT_EQ(m->list_count, 2u);
    EXPECT_EQ(m->aud_lc[0], m->list_addr[1]);
    EXPECT_EQ(m->aud_len[0], 256);
    EXPECT_EQ(m->aud_per[0], 255) << "subsong 1";
    EXPECT_EQ(song_open(m.get(), "info", module.c_str(), 3, &info), 2) << "outside the range";

    fs::remove(s.dir / "smp.set");
    testing::internal::CaptureStderr();
    EXPECT_EQ(song_open(m.get(), "info", module.c_str(), 0, &info), 1) << "no companion";
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("smp.set"), std::string::npos) << err;
    std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", saved);
}
