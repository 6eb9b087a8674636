// The Future Composer plug-in played end to end through the vorlo program: generated songs of
// both versions, the file names and contents that pick the plug-in, the format line, the
// development songs' lengths, and the files the plug-in must refuse.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "players/fc_songs.h"
#include "support/proc.h"
#include "support/wav_levels.h"

namespace {

namespace fs = std::filesystem;

const std::string kPlayer = std::string(VORLO_BINARY_DIR) + "/vorlo_data/players/FutureComposer";
const std::string kScript = std::string(VORLO_SOURCE_DIR) + "/scripts/make_fc.py";

// A folder for each test keeps equal file names of different tests apart. The folders stay after
// the run, so a path returned here may already hold a file from an earlier one.
std::string scratch(const std::string& name) {
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "fc_scratch" / (t ? t->name() : "any");
    fs::create_directories(dir);
    return (dir / name).string();
}

// A short tune on voices 0 (left) and 1 (right): a sample with vibrato, a waveform sweep.
const char kTune[] =
    "--sample 1:ramp:64:0:64 --vol 0:01,00,02,04,04,40,e1 --vol 1:02,01,00,00,00,30,28,20,e1 "
    "--freq 1:e2,0a,00,e4,0c,00,e4,0e,00,e1 --cell 0:0:36:0 --cell 0:8:31:0 --cell 1:0:24:1 --cell 1:16:29:1 "
    "--pos 0,0,0,1,0,0,2,0,0,2,0,0,3 --pos 0,5,0,1,5,0,2,0,0,2,0,0";

// Options go to the shell unquoted, so spaces separate them. A failing script marks the test as
// failed but the path is still returned, and the caller goes on with it.
std::string make_fc(const std::string& name, const std::string& options) {
    std::string path = scratch(name);
    ProcResult r = run_command("python3 " + kScript + " " + options + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(FcPlay, BothVersionsPlayWithTheirFormatLine) {
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    struct Case {
        const char* version;
        const char* line;
    };
    for (const Case& c :
         {Case{"13", "format: Future Composer 1.3"}, Case{"14", "format: Future Composer 1.4"}}) {
        // The second character of the version decides about the waveforms: "14" adds the --wave
        // options, "13" does without them.
        std::string song = make_fc(
            std::string("tune") + c.version + ".fc",
            std::string("--version ") + c.version + " " + kTune +
                (c.version[1] == '4' ? " --wave 0:7f,7f,80,80 --wave 2:40,c0 --wave 4:00,7f,00,80" : ""));
        ProcResult info = run_vorlo("info " + song);
        EXPECT_EQ(info.status, 0) << info.err;
        EXPECT_TRUE(contains(info.out, c.line)) << info.out;
        EXPECT_TRUE(contains(info.out, "player: " + kPlayer)) << info.out;
        // two positions of 32 rows at 3 ticks a row
        EXPECT_TRUE(contains(info.out, "duration: 0:03.84")) << info.out;
        std::string out = song + ".wav";
        ProcResult r = run_vorlo("render --force -o " + out + " " + song);
        EXPECT_EQ(r.status, 0) << r.err;
        WavLevels lv = wav_levels(out);
        ASSERT_TRUE(lv.ok) << out;
        // 2 positions of 32 rows at 3 ticks make 192 ticks, which is 3.84 s at 50 ticks a second,
        // or 184320 frames. The render may be off by 2400 frames, 50 ms.
        EXPECT_NEAR(double(lv.frames), 3.84 * 48000, 48000 * 0.05) << "the song ends after its last position";
        // Voice 0 sounds on the left and voice 1 on the right, so a silent voice shows up as a
        // side below the threshold.
        EXPECT_GT(lv.rms[0], 0.02) << c.version;
        EXPECT_GT(lv.rms[1], 0.02) << c.version;
    }
}

TEST(FcPlay, NamesAndContentsPickThePlugin) {
    std::string tune = make_fc("tune.fc", kTune);
    // The same bytes under names with the marker in front, at the end, in capitals, and finally
    // with no marker, where only the contents can pick the plug-in.
    for (const char* n :
         {"song.fc", "SONG.FC13", "fc14.song", "fc3.tune", "tune.fc4", "smod.tune", "no_name.bin"}) {
        std::string path = scratch(n);
        fs::copy_file(tune, path, fs::copy_options::overwrite_existing);
        ProcResult r = run_vorlo("info " + path);
        EXPECT_EQ(r.status, 0) << n << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "format: Future Composer 1.3")) << n << ": " << r.out;
    }
}

TEST(FcPlay, RefusesWhatItCannotPlay) {
    std::string tune = make_fc("whole.fc", kTune);
    std::string text = scratch("text.fc"), cut = scratch("cut.fc");
    {
        FILE* f = std::fopen(text.c_str(), "wb");
        // The text starts with the four letters of the 1.3 tag, so a check of the tag alone would
        // accept it.
        std::fputs("SMOD but not a song\n", f);
        std::fclose(f);
    }
    fs::copy_file(tune, cut, fs::copy_options::overwrite_existing);
    // Ten bytes less leave the header intact but pointing at data beyond the end of the file.
    fs::resize_file(cut, fs::file_size(tune) - 10);
    for (const std::string& f : {text, cut}) {
        ProcResult r = run_vorlo("info " + f);
        EXPECT_EQ(r.status, 1) << f;
        // The message has to name the file it is about, in the form "info: path: reason".
        EXPECT_TRUE(contains(r.err, "info: " + f + ": ")) << r.err;
    }
}

// The development songs, where present: info gives openmpt123's length to within 0.5 s (the
// closing figures of the work compare the renders themselves).
TEST(FcPlay, DevelopmentSongsLastAsLongAsTheReferenceSays) {
    int found = 0;
    for (const FcDevSong& song : kFcDevSongs) {
        std::string path = fc_dev_song_path(song);
        // Songs that are absent are passed over one by one; the test is skipped only if none was
        // found.
        if (!fs::exists(path)) continue;
        found++;
        // The quotes are needed because several of the song names contain spaces.
        ProcResult r = run_vorlo("info '" + path + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        size_t at = r.out.find("duration: ");
        // Has to stop the test here, as the next step adds this offset to the start of the text.
        ASSERT_NE(at, std::string::npos) << r.out;
        int minutes = 0;
        double seconds = 0;
        ASSERT_EQ(std::sscanf(r.out.c_str() + at, "duration: %d:%lf", &minutes, &seconds), 2) << r.out;
        // A printed 2:02.88 becomes 2 * 60 + 2.88 = 122.88, to be compared with a listed length
        // such as 122.879.
        EXPECT_NEAR(minutes * 60 + seconds, song.seconds, 0.5) << song.file;
    }
    if (!found) GTEST_SKIP() << "no development songs";
}

}  // namespace
