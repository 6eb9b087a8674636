// The ProTracker plug-in played end to end through the vorlo program: the demo module, file
// names that pick the plug-in by themselves, the 15-instrument layout, packed modules and the
// files the plug-in must refuse.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/proc.h"
#include "support/wav_levels.h"

#if __has_include("modules/ptpack_encoders.h")
#include "modules/ptpack_encoders.h"
// Set when the encoder header is found, so that the tests built on it drop out of the build
// instead of breaking it.
#define HAVE_PTPACK_ENCODERS 1
#endif

#if __has_include("modules/xpk_encoders.h")
#include "modules/xpk_encoders.h"
#define HAVE_XPK_ENCODERS 1
#endif

namespace {

namespace fs = std::filesystem;

const std::string kData = std::string(VORLO_BINARY_DIR) + "/vorlo_data";
// Also compared with the path the program prints after "->", so it must be spelled exactly as the
// program shows it.
const std::string kPlayer = kData + "/players/ProTracker";
const std::string kScript = std::string(VORLO_SOURCE_DIR) + "/scripts/make_demo_mod.py";

// A scratch directory per test, so that tests running side by side never share a file.
std::string scratch(const std::string& name) {
    // Outside a running test there is no test info and the directory is "any". Files stay after
    // the run, which is why later copies overwrite and the archive test deletes its old output.
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::path dir = fs::path(VORLO_BINARY_DIR) / "protracker_scratch" / (t ? t->name() : "any");
    fs::create_directories(dir);
    return (dir / name).string();
}

// Runs the demo script; returns the path written.
std::string make_module(const std::string& name, const std::string& options = "") {
    std::string path = scratch(name);
    // Nothing is quoted here: options may hold several arguments, but a space in the path would
    // split it. The failure check is non-fatal, so the path comes back even if no file was
    // written.
    ProcResult r = run_command("python3 " + kScript + " " + options + " " + path);
    EXPECT_EQ(r.status, 0) << r.err;
    return path;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// auto-wav of a module; expects our plug-in to be chosen and both sides to carry music.
void expect_plays(const std::string& module, const std::string& format_line, double seconds = 3,
                  std::string out = "") {
    // By default the WAV lands beside the module. Callers whose module lies in the fixtures or the
    // shared collection pass a scratch path instead, to keep those directories unchanged.
    if (out.empty()) out = module + ".wav";
    ProcResult r = run_vorlo("auto-wav " + module + " " + out + " " + std::to_string(seconds));
    // A fatal assertion in a helper leaves just the helper: the calling test goes on, so a loop
    // over several modules still tries the rest.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
    if (!format_line.empty()) {
        EXPECT_TRUE(contains(r.err, format_line)) << r.err;
    }
    WavLevels lv = wav_levels(out);
    ASSERT_TRUE(lv.ok) << out;
    // The length must match to the frame: 3 seconds give 144000 at 48000 Hz.
    EXPECT_EQ(lv.frames, size_t(seconds * 48000));
    EXPECT_GT(lv.rms[0], 0.05) << module;   // bass and pad
    EXPECT_GT(lv.rms[1], 0.005) << module;  // hi-hat
}

TEST(ProTrackerPlay, DemoModuleRendersMusicOnBothSides) {
    std::string demo = kData + "/demo.mod";
    ASSERT_TRUE(fs::exists(demo)) << "the build writes the demo module";
    ASSERT_TRUE(fs::exists(kPlayer)) << "the build writes the plug-in";
    expect_plays(demo, "format: ProTracker (31-instrument M.K.) [type:pt30]", 5);
}

TEST(ProTrackerPlay, FileNamesPickThePluginByThemselves) {
    std::string demo = make_module("demo_names.mod");
    // The type may stand as a suffix or as an Amiga-style prefix, in either case of letters. The
    // contents are the same in all four, so the name is what varies.
    const char* names[] = {"song.mod", "mod.song", "SONG.MOD", "MOD.Song"};
    for (const char* n : names) {
        std::string path = scratch(n);
        fs::copy_file(demo, path, fs::copy_options::overwrite_existing);
        expect_plays(path, "");
    }
}

TEST(ProTrackerPlay, PlayCommandLoadsThePlugin) {
    std::string song = scratch("song.mod");
    fs::copy_file(make_module("demo_play.mod"), song, fs::copy_options::overwrite_existing);
    // zero seconds: loads and starts everything, renders nothing (the sound device may be absent)
    ProcResult r = run_vorlo("play " + song + " 0");
    EXPECT_TRUE(contains(r.err, "play: " + song + " -> " + kPlayer)) << r.err;
    EXPECT_TRUE(contains(r.out, "player: ProTracker  v1.0")) << r.out;
    EXPECT_TRUE(contains(r.out, "module loaded: ")) << r.out;
    EXPECT_FALSE(contains(r.err, "module not recognised")) << r.err;
}

TEST(ProTrackerPlay, FifteenInstrumentModulePlaysThroughTheSamePlugin) {
    expect_plays(make_module("song15.mod", "--15"), "format: Soundtracker (15-instrument) [type:st20]");
}

TEST(ProTrackerPlay, OtherFourChannelTagsPlay) {
    const char* tags[] = {"M!K!", "FLT4", "4CHN"};
    // The file is named by the tag's first character (tag_M, tag_F, tag_4), since the whole tag is
    // not needed to keep these three apart.
    for (const char* t : tags) expect_plays(make_module(std::string("tag_") + t[0] + ".mod", std::string("--tag ") + t), "");
}

TEST(ProTrackerPlay, LhaPackedModulePlays) {
    // 127 is the shell's status for a command it cannot find, so another failure of jlha does not
    // skip the test.
    if (run_command("jlha --help").status == 127) GTEST_SKIP() << "jlha not installed";
    std::string demo = make_module("inner.mod");
    std::string archive = scratch("lha_packed.lha");
    // An archive left by an earlier run would satisfy the existence check below even if packing
    // failed.
    fs::remove(archive);
    // Packing from inside the directory stores the bare name inner.mod and not a full path.
    ProcResult pack = run_command("cd " + fs::path(demo).parent_path().string() + " && jlha a0 " + archive + " inner.mod");
    ASSERT_TRUE(fs::exists(archive)) << pack.err;
    std::string packed = scratch("lhapacked.mod");
    // The .mod name picks the plug-in while the contents are still an LHA archive, so the format
    // line can appear just when the file was unpacked on the way.
    fs::copy_file(archive, packed, fs::copy_options::overwrite_existing);
    expect_plays(packed, "format: ProTracker (31-instrument M.K.) [type:pt30]");
}

#ifdef HAVE_XPK_ENCODERS
TEST(ProTrackerPlay, XpkPackedModulePlays) {
    std::string demo = make_module("xpk_inner.mod");
    std::string raw = slurp_file(demo);
    xpkenc::Bytes bytes(raw.begin(), raw.end());
    xpkenc::Bytes packed = xpkenc::xpk_pack("SQSH", bytes, 32768, [](const uint8_t* d, uint32_t n) {
        return xpkenc::sqsh_encode(d, n);
    });
    std::string path = scratch("xpkpacked.mod");
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(packed.data(), 1, packed.size(), f);
    std::fclose(f);
    // Makes sure that the file really starts as an XPK file; a plain module written by mistake
    // would play as well and hide a broken unpacker.
    ASSERT_EQ(slurp_file(path).compare(0, 4, "XPKF"), 0);
    expect_plays(path, "format: ProTracker (31-instrument M.K.) [type:pt30]");
}
#endif

TEST(ProTrackerPlay, RefusesWhatItCannotPlay) {
    std::string text = scratch("text.mod");
    {
        std::string body;
        // 300 times 34 characters give 10200 bytes, well over the 1084 bytes of a ProTracker
        // header, so the text is not refused merely for being short.
        for (int i = 0; i < 300; i++) body += "this is not a module, only words. ";
        FILE* f = std::fopen(text.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(body.data(), 1, body.size(), f);
        std::fclose(f);
    }
    // a 15-instrument module dressed as an XM and as an S3M file, and random bytes
    std::string fifteen = slurp_file(make_module("dressed.mod", "--15"));
    auto write = [](const std::string& path, const std::string& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    };
    std::string xm = fifteen, s3m = fifteen, noise(20000, '\0');
    // The 17 characters of the XM signature fit inside the 20-byte title, so the rest of the
    // 15-instrument module stays as it was.
    xm.replace(0, 17, "Extended Module: ");
    // SCRM stands at offset 44 in an S3M file. In the 15-instrument layout that is the volume word
    // and the repeat field of the first instrument.
    s3m.replace(44, 4, "SCRM");
    uint32_t seed = 7;
    // A fixed seed gives the same bytes on each run. Unsigned arithmetic wraps without harm, and
    // the shift takes bits 23 to 30, because the low bits of such a generator repeat after short
    // periods.
    for (char& c : noise) c = char((seed = seed * 1103515245u + 12345u) >> 23);
    write(scratch("xm.mod"), xm);
    write(scratch("s3m.mod"), s3m);
    write(scratch("noise.mod"), noise);
    const std::string files[] = {text, scratch("xm.mod"), scratch("s3m.mod"), scratch("noise.mod")};
    for (const std::string& m : files) {
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 1");
        EXPECT_EQ(r.status, 1) << m;
        // The .mod name still leads to this plug-in; the refusal comes afterwards, from the
        // contents, and ends the program with status 1.
        EXPECT_TRUE(contains(r.err, "-> " + kPlayer)) << r.err;
        EXPECT_TRUE(contains(r.err, "module not recognised and init failed; aborting")) << m << "\n" << r.err;
    }
    // FLT8 and the multichannel tags under a .mod name go to the eight-channel player by content
    for (const char* tag : {"FLT8", "6CHN", "8CHN"}) {
        const std::string m = make_module(std::string(tag) + ".mod", std::string("--tag ") + tag);
        ProcResult r = run_vorlo("auto-wav " + m + " " + m + ".wav 1");
        EXPECT_EQ(r.status, 0) << tag << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, "/players/EightChannel")) << r.err;
    }
}

// The 15-instrument files of the shared collection, played where they lie.
TEST(ProTrackerPlay, RealSoundtrackerFilesPlay) {
    const std::string dir = std::string(VORLO_SOURCE_DIR) + "/../shared/modules";
    const char* files[] = {"Crepequs.mod", "lepeltheme.mod"};
    for (const char* f : files) {
        std::string path = dir + "/" + f;
        // The first missing file skips the whole test, including files later in the list.
        if (!fs::exists(path)) GTEST_SKIP() << "no shared module collection at " << dir;
        expect_plays(path, "format: Soundtracker (15-instrument) [type:st20]", 3, scratch(std::string(f) + ".wav"));
    }
}

// The generated files of the early trackers (written by the build), and SoundFX chosen by
// either form of its name.
TEST(ProTrackerPlay, EarlyTrackerFixturesPlay) {
    const std::string dir = std::string(VORLO_BINARY_DIR) + "/old_fixtures";
    if (!fs::exists(dir + "/ust.mod")) GTEST_SKIP() << "the build writes the fixtures with python3";
    const char* mods[] = {"ust.mod", "ust_tempo100.mod", "st.mod", "st_as_found.mod", "mst.mod"};
    for (const char* m : mods) expect_plays(dir + "/" + m, "format: Soundtracker (15-instrument) [type:st20]", 3, scratch(std::string(m) + ".wav"));
    expect_plays(dir + "/song.sfx", "format: SoundFX 1.0 [type:sfx]", 3, scratch("song.sfx.wav"));
    std::string amiga_name = scratch("SFX.song2");
    fs::copy_file(dir + "/song2.sfx", amiga_name, fs::copy_options::overwrite_existing);
    expect_plays(amiga_name, "");
}

TEST(ProTrackerPlay, SongEndIsReportedWhenTheSongRestarts) {
    // one pattern of 64 rows at speed 6: the song restarts after 7.68 s
    std::string shortmod = make_module("short.mod", "--short");
    // Nine seconds pass the restart at 64 * 6 * 0.02 = 7.68 s once; a second one would come at
    // 15.36 s. The 7-second run below stops before the first, so no call may be listed.
    ProcResult r = run_vorlo("auto-wav " + shortmod + " " + shortmod + ".wav 9");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "- 120 SongEnd              1 calls")) << r.err;
    r = run_vorlo("auto-wav " + shortmod + " " + shortmod + ".wav 7");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "- 120 SongEnd")) << r.err;
}

// Real modules of the survey collection, where they lie: the format line and the length of
// each song as info gives them, against openmpt123's length of the same song (where
// openmpt123 and xmp agree; xmp's for the packed file it alone reads), and the number of
// songs both references find.
TEST(ProTrackerPlay, RealModulesEndAndSplitIntoSongsAsTheReferencesFindThem) {
    const std::string dir = std::string(VORLO_SOURCE_DIR) + "/../shared/modules/survey/";
    // The size of seconds is also the expected number of songs. The trick text is printed with
    // failures to tell what the file is there to exercise.
    struct Case {
        const char* file;
        std::vector<double> seconds;   // each song
        const char* format;
        const char* trick;
    };
    const char* pt = "ProTracker (31-instrument M.K.)";
    const Case cases[] = {
        {"protracker/ode2ptk.mod", {85.47}, "Fasttracker / multichannel", "B00 and D63 on one row"},
        {"protracker/PatLoop-Break.mod", {5.16}, "Fasttracker / multichannel",
         "a pattern loop left by breaks and entered again"},
        {"protracker/TempoChange.mod", {2.774}, pt, "tempo commands between 32 and 255 BPM"},
        {"protracker/klisje_paa_klisje.mod", {637.579}, pt, "a song over ten minutes"},
        {"protracker/area2-game.mod", {95.999, 74.239, 8.959, 49.919}, pt, "four songs"},
        {"protracker/gardien-go.mod", {83.199, 6.399}, pt, "two songs"},
        {"protracker/tecnoballz.mod", {192.579}, pt, "one plain song"},
        {"protracker/fairli.mod", {44.8}, "ModPlug ADPCM samples (converted to ProTracker)",
         "samples stored as ADPCM"},
        {"soundtracker/fin-nv1.mod", {15.36}, "Soundtracker (15-instrument)", "15 instruments"},
        {"packed/P40B.cipher", {38.4}, "The Player 4.0B (converted to ProTracker)", "The Player 4.0B"},
        {"packed/P41A.cloud busters", {201.6}, "The Player 4.1A (converted to ProTracker)",
         "The Player 4.1A: a pattern of 32 rows whose tracks end at its break"},
        {"packed/MechMicrobes.P61", {349.449}, "The Player 6.1A (converted to ProTracker)",
         "The Player 6.1A without its tag, references that read runs of empty rows again"},
        {"packed/TITANICS-TitanTrax-1", {245.76}, "Titanics Player (converted to ProTracker)",
         "Titanics Player, a pattern whose first cell says it lies on row 1"},
        {"icetracker/killvictor.st26", {287.94}, "SoundTracker 2.6 (converted to ProTracker)",
         "SoundTracker 2.6, speeds alternating 3 and 4 (xmp's length; openmpt123 gives 288.06)"},
        {"icetracker/ice21.mod", {148.48}, pt, "a module packed with Pack-Ice (long words)"},
        {"icetracker/ice231_filterext.mod", {44.8}, "ModPlug ADPCM samples (converted to ProTracker)",
         "Pack-Ice with bit planes over fairli.mod padded with zeros"},
        {"packed/STIM.intro_1", {237.279, 22.479, 7.68}, "Slamtilt (converted to ProTracker)",
         "Slamtilt, three songs (openmpt123's lengths of the conversion; xmp: 3:57, 0:22, 0:08)"},
        {"packed/mod.tropical.FuzzacPacker", {267.52}, "Fuzzac Packer (converted to ProTracker)",
         "Fuzzac's repeat length 0"},
    };
    // Minutes and seconds are captured apart. A printed 10:37.5 becomes 10 * 60 + 37.5 = 637.5,
    // within the 0.1 s allowed around 637.579.
    std::regex re("duration: ([0-9]+):([0-9]+\\.[0-9]+)");
    for (const Case& c : cases) {
        std::string path = dir + c.file;
        if (!fs::exists(path)) GTEST_SKIP() << "no survey collection at " << dir;
        // The path is quoted because a name in the table contains a space.
        ProcResult r = run_vorlo("info '" + path + "'");
        ASSERT_EQ(r.status, 0) << c.file << "\n" << r.err;
        // The line breaks on both sides make this a match of the whole line, so a longer format
        // name or an added option string fails.
        EXPECT_TRUE(contains(r.out, std::string("\nformat: ") + c.format + "\n")) << r.out;
        std::vector<double> got;
        for (std::sregex_iterator it(r.out.begin(), r.out.end(), re), end; it != end; ++it)
            got.push_back(std::stod((*it)[1]) * 60 + std::stod((*it)[2]));
        // Has to be fatal: the loop below indexes c.seconds by the songs found, and a surplus
        // would read past its end.
        ASSERT_EQ(got.size(), c.seconds.size()) << c.file << " (" << c.trick << ")\n" << r.out;
        // Songs count from 0, so four songs read 0-3 and a single one 0-0.
        EXPECT_TRUE(contains(r.out, "subsongs: 0-" + std::to_string(c.seconds.size() - 1))) << r.out;
        for (size_t k = 0; k < got.size(); k++)
            EXPECT_NEAR(got[k], c.seconds[k], 0.1) << c.file << " song " << k << " (" << c.trick << ")";
    }
}

#ifdef HAVE_PTPACK_ENCODERS
// One format line for a module wherever it is shown: info and the developer commands name the
// packer of a converted module, the SoundFX version, and the format of a file whose name gives
// no option string (an Amiga-style "mod." or "SFX." name).
TEST(ProTrackerPlay, FormatLineNamesThePackerOrTheVariantEverywhere) {
    const std::string old = std::string(VORLO_BINARY_DIR) + "/old_fixtures";
    if (!fs::exists(old + "/song2.sfx")) GTEST_SKIP() << "the build writes the fixtures with python3";
    std::string demo = make_module("plain.mod");
    std::string raw = slurp_file(demo);
    ptenc::Bytes packed = ptenc::noisepacker(ptenc::parse(ptenc::Bytes(raw.begin(), raw.end())), 2);
    // The name carries no .mod, so the format has to be found from the packed contents.
    std::string np = scratch("np2.packed");
    std::FILE* f = std::fopen(np.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(packed.data(), 1, packed.size(), f);
    std::fclose(f);
    // The same bytes as plain.mod under a prefix name. The pair shows that the option string in
    // the developer line depends on the form of the name, not on the contents.
    std::string amiga_mod = scratch("mod.plain");
    fs::copy_file(demo, amiga_mod, fs::copy_options::overwrite_existing);
    std::string amiga_sfx = scratch("SFX.song2");
    fs::copy_file(old + "/song2.sfx", amiga_sfx, fs::copy_options::overwrite_existing);
    struct Case {
        std::string file, line, developer;   // info's line; the developer commands' line
    };
    const Case cases[] = {
        {np, "NoisePacker 2 (converted to ProTracker)", "NoisePacker 2 (converted to ProTracker)"},
        {old + "/song.sfx", "SoundFX 1.0", "SoundFX 1.0 [type:sfx]"},
        {amiga_sfx, "SoundFX 2.0", "SoundFX 2.0"},
        {amiga_mod, "ProTracker (31-instrument M.K.)", "ProTracker (31-instrument M.K.)"},
        {demo, "ProTracker (31-instrument M.K.)", "ProTracker (31-instrument M.K.) [type:pt30]"},
    };
    for (const Case& c : cases) {
        ProcResult info = run_vorlo("info " + c.file);
        ASSERT_EQ(info.status, 0) << c.file << "\n" << info.err;
        EXPECT_TRUE(contains(info.out, "\nformat: " + c.line + "\n")) << info.out;
        // A tenth of a second is enough, since the format line is wanted here and not the sound.
        ProcResult dev = run_vorlo("auto-wav " + c.file + " " + c.file + ".wav 0.1");
        ASSERT_EQ(dev.status, 0) << dev.err;
        // The line break after the text proves that nothing follows, which is what tells "SoundFX
        // 2.0" from a line with an option string behind it.
        EXPECT_TRUE(contains(dev.err, "format: " + c.developer + "\n")) << dev.err;
    }
}
#endif

}  // namespace
