// The TFMX plug-in played end to end through the vorlo program: song pairs of the fixture
// writer under both companion names, the real Turrican 2 songs of the shared test data (their
// format, subsongs and lengths), and the refusal of a song without its samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/TFMX";
const std::string kScript = std::string(VORLO_SOURCE_DIR) + "/scripts/make_tfmx.py";
const fs::path kTurrican = fs::path(VORLO_SOURCE_DIR) / ".." / "shared" / "modules" / "survey" / "tfmx" / "Turrican_2";

std::string scratch(const std::string& name) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "tfmx_scratch" / (t ? t->name() : "any");
    fs::create_directories(dir);
    return (dir / name).string();
}

std::string make_tfmx(const std::string& name, const std::string& options) {
    std::string path = scratch(name);
    ProcResult r = run_command("python3 " + kScript + " " + options + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(TfmxPlay, BothCompanionNamesPlay) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    for (const char* name : {"mdat.demo", "demo.mdat", "MDAT.LOUD"}) {
        std::string song = make_tfmx(name, "--demo");
        std::string out = song + ".wav";
        ProcResult r = run_vorlo("auto-wav " + song + " " + out + " 2");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
        WavLevels lv = wav_levels(out);
        EXPECT_TRUE(lv.ok) << out;
        EXPECT_GT(lv.rms[0], 0.01) << name;
        EXPECT_GT(lv.rms[1], 0.01) << name;
    }
}

TEST(TfmxPlay, SevenVoicesMixIntoTheFourthChannel) {
    std::string song = make_tfmx("mdat.seven", "--seven");
    std::string out = song + ".wav";
    ProcResult r = run_vorlo("auto-wav " + song + " " + out + " 2");
    EXPECT_EQ(r.status, 0) << r.err;
    // channel 3 plays the mixing buffers at the mixing period and full volume
    EXPECT_TRUE(contains(r.err + r.out, "per=250 vol=64")) << r.err << r.out;
    WavLevels lv = wav_levels(out);
    EXPECT_GT(lv.rms[0], 0.01) << "voices 4-7 on the left";
    ProcResult info = run_vorlo("info " + song);
    EXPECT_TRUE(contains(info.out, "format: TFMX 7V\n")) << info.out;
}

TEST(TfmxPlay, MissingSamplesAreRefusedByName) {
    std::string song = make_tfmx("mdat.alone", "--demo");
    fs::remove(scratch("smpl.alone"));
    ProcResult r = run_vorlo("info " + song);
    EXPECT_NE(r.status, 0);
    EXPECT_TRUE(contains(r.err, "info: " + song + ": the companion file")) << r.err;
    EXPECT_TRUE(contains(r.err, "smpl.alone' is missing")) << r.err;
}

// Both files as members of one LHA archive (packed by jlha, the sample file first): the song
// plays as the loose pair does; an archive without the sample file is refused naming it, a
// sample file beside the archive still serves.
TEST(TfmxPlay, CompanionInsideAnLhaArchive) {
    fs::create_directories(fs::path(scratch("in")));
    std::string song = make_tfmx("in/mdat.arc", "--demo");
    std::string in = fs::path(song).parent_path().string();
    std::string dir = fs::path(in).parent_path().string();
    ProcResult pack = run_command("cd '" + in + "' && rm -f ../both.lha ../alone.lha ../smpl.arc" +
                                  " && jlha a2q ../both.lha smpl.arc mdat.arc && jlha a1q ../alone.lha mdat.arc");
    ASSERT_EQ(pack.status, 0) << pack.err;
    std::string both = dir + "/both.lha", alone = dir + "/alone.lha";

    ProcResult loose = run_vorlo("auto-wav " + song + " " + song + ".wav 2");
    ProcResult packed = run_vorlo("auto-wav " + both + " " + both + ".wav 2");
    ASSERT_EQ(packed.status, 0) << packed.err;
    WavLevels a = wav_levels(song + ".wav"), b = wav_levels(both + ".wav");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_GT(b.rms[0], 0.01);
    EXPECT_DOUBLE_EQ(a.rms[0], b.rms[0]) << "the same samples";
    EXPECT_DOUBLE_EQ(a.rms[1], b.rms[1]);
    ProcResult info = run_vorlo("info " + both);
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_TRUE(contains(info.out, "subsongs: 0-0")) << info.out;

    ProcResult refused = run_vorlo("info " + alone);
    EXPECT_NE(refused.status, 0);
    EXPECT_TRUE(contains(refused.err, "info: " + alone + ": the companion file")) << refused.err;
    EXPECT_TRUE(contains(refused.err, "smpl.arc' is missing")) << refused.err;

    fs::copy_file(in + "/smpl.arc", dir + "/smpl.arc", fs::copy_options::overwrite_existing);
    EXPECT_EQ(run_vorlo("info " + alone).status, 0) << "the sample file beside the archive";
}

TEST(TfmxPlay, TurricanTwoSongsAndLengths) {
    if (!fs::exists(kTurrican / "mdat.world_1")) GTEST_SKIP() << "no shared test modules at " << kTurrican;
    struct Case { const char* file; const char* format; const char* lines[4]; };
    // lengths as the reference player measures them (to the 20 ms tick; ours run at the PAL
    // CIA's 50.0013 Hz)
    const Case cases[] = {
        {"mdat.world_1", "TFMX Pro", {"subsongs: 0-7", "subsong 0 duration: 3:34.4", "subsong 1 duration: 0:30.7",
                                      "subsong 7 duration: 2:33.6"}},
        {"mdat.world_2", "TFMX Pro", {"subsongs: 0-8", "subsong 0 duration: 3:14.5", "subsong 6 duration: 0:53.7",
                                      "subsong 8 duration: 0:03.300"}},
        {"mdat.world_5", "TFMX Pro", {"subsongs: 0-10", "subsong 2 duration: 0:20.9", "subsong 5 duration: 0:01.060",
                                      "subsong 10 duration: 0:01.580"}},
        {"mdat.loader", "TFMX Pro", {"subsongs: 0-0", "duration: 0:38.4", "", ""}},
        {"mdat.intro_and_title", "TFMX 7V", {"subsongs: 0-2", "subsong 0 duration: 7:08.9", "subsong 1 duration: 3:05.4",
                                             "subsong 2 duration: 2:25.9"}},
    };
    for (const Case& c : cases) {
        ProcResult r = run_vorlo("info " + (kTurrican / c.file).string());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(contains(r.out, std::string("format: ") + c.format + "\n")) << r.out;
        for (const char* l : c.lines) {
            if (!l[0]) continue;
            EXPECT_TRUE(contains(r.out, l)) << c.file << ": " << l << "\n" << r.out;
        }
    }
}

}  // namespace
