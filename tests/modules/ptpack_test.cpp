// Packed ProTracker variants: our test packers' output converted back to the module they
// packed, the real packed files, the refusal of everything that is not packed, of every
// truncation and of random damage, and the converted module played by the program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "modules/mod_fixtures.h"
#include "modules/ptpack_checks.h"
#include "modules/ptpack_encoders.h"
#include "modules/unpack_support.h"
#include "vorlo/ptpack.h"

using namespace unpack_test;
using ptenc::PlayerOptions;

namespace {

// Drives a table of packers through the same cycle: parse the canonical module, pack it, convert
// it back and compare bytes or rendered sound. An entry added to packers() is picked up by the
// round trip, truncation, damage and playback tests, and by the xmp comparison when its flag
// allows. The tests on real files, and those using xmp or openmpt123, skip themselves when
// something they need is absent. Playback tests write their inputs and renders as scratch files
// and compare against a render of the unpacked module.
const std::string kModules = std::string(VORLO_SOURCE_DIR) + "/../shared/modules";

using ptcheck::Converted;
using ptcheck::convert;

struct Packer {
    // Used in traces and scratch file names, so it must be unique; the truncation test also looks
    // for mp_tag_gap by this name.
    const char* case_name;
    const char* packer;  // the name the converter gives
    // xmp reads it as we do; it does not read The Player's tag or per-sample differences,
    // decodes its differences as plain ones and takes all of an earlier sample's header
    // for a sample that shares the bytes; it does not read UNIC Tracker 2 as described
    bool xmp_agrees;
    // Some entries ignore the argument and pack the bytes of canonical() instead, so callers must
    // pass the parsed canonical module for the results to be comparable.
    std::function<Bytes(const ptenc::Mod&)> pack;
};

// Built on the first call and kept, so the reference returned stays valid for the whole run.
const Bytes& canonical() {
    static const Bytes m = ptenc::canonical_module();
    return m;
}

// Several entries may share one packer name: The Player appears four times with different options,
// and each variant must be recognised under the same name.
const std::vector<Packer>& packers() {
    static const std::vector<Packer> p = {
        {"np1", "NoisePacker 1", true, [](const ptenc::Mod& m) { return ptenc::noisepacker(m, 1); }},
        {"np2", "NoisePacker 2", true, [](const ptenc::Mod& m) { return ptenc::noisepacker(m, 2); }},
        {"np3", "NoisePacker 3", true, [](const ptenc::Mod& m) { return ptenc::noisepacker(m, 3); }},
        {"p61", "The Player 6.1A", true, [](const ptenc::Mod& m) { return ptenc::theplayer61(m, {.share = false}); }},
        {"p61_shared", "The Player 6.1A", false, [](const ptenc::Mod& m) { return ptenc::theplayer61(m, {}); }},
        {"p61_tag_all_delta", "The Player 6.1A", false,
         [](const ptenc::Mod& m) { return ptenc::theplayer61(m, {.tag = true, .all_delta = true}); }},
        {"p61_some_delta_no_references", "The Player 6.1A", false,
         [](const ptenc::Mod& m) { return ptenc::theplayer61(m, {.odd_delta = true, .references = false}); }},
        {"pp10", "ProPacker 1.0", true, [](const ptenc::Mod& m) { return ptenc::propacker(m, 10); }},
        {"pp21", "ProPacker 2.1", true, [](const ptenc::Mod& m) { return ptenc::propacker(m, 21); }},
        {"pp30", "ProPacker 3.0", true, [](const ptenc::Mod& m) { return ptenc::propacker(m, 30); }},
        {"mp", "Module Protector", true, [](const ptenc::Mod& m) { return ptenc::module_protector(m, false, false); }},
        {"mp_tag_gap", "Module Protector", true,
         [](const ptenc::Mod& m) { return ptenc::module_protector(m, true, true); }},
        {"pru1", "ProRunner 1", true,
         [](const ptenc::Mod&) { return ptenc::tagged(canonical(), ptenc::Tagged::prorunner1); }},
        {"hornet", "Hornet Packer", true,
         [](const ptenc::Mod&) { return ptenc::tagged(canonical(), ptenc::Tagged::hornet); }},
        {"startrekker", "Startrekker Pack", true, [](const ptenc::Mod& m) { return ptenc::startrekker(m); }},
        {"unic_mk", "UNIC Tracker", true, [](const ptenc::Mod&) { return ptenc::unic(canonical(), "M.K."); }},
        {"unic_untagged", "UNIC Tracker", true, [](const ptenc::Mod&) { return ptenc::unic(canonical(), ""); }},
        {"unic2", "UNIC Tracker 2", false, [](const ptenc::Mod&) { return ptenc::unic(canonical(), nullptr); }},
        {"fuzzac", "Fuzzac Packer", true, [](const ptenc::Mod&) { return ptenc::fuzzac(canonical()); }},
        {"zen", "Zen Packer", true, [](const ptenc::Mod& m) { return ptenc::zen(m); }},
        {"heatseeker", "Heatseeker", true, [](const ptenc::Mod& m) { return ptenc::heatseeker(m); }},
        {"noiserunner", "NoiseRunner", true, [](const ptenc::Mod&) { return ptenc::noiserunner(canonical()); }},
        {"pru2", "ProRunner 2", true, [](const ptenc::Mod& m) { return ptenc::prorunner2(m); }},
        {"tp1", "Tracker Packer 1", true, [](const ptenc::Mod& m) { return ptenc::trackerpacker1(m); }},
        {"eureka", "Eureka Packer", true, [](const ptenc::Mod&) { return ptenc::eureka(canonical()); }},
        {"wanton", "Wanton Packer", true,
         [](const ptenc::Mod&) { return ptenc::tagged(canonical(), ptenc::Tagged::wanton); }},
    };
    return p;
}


}  // namespace

TEST(PtPack, EveryTestPackerRoundTripsToTheSameModule) {
    ptenc::Mod m = ptenc::parse(canonical());
    for (const Packer& p : packers()) {
        SCOPED_TRACE(p.case_name);
        Bytes packed = p.pack(m);
        Converted c = convert(packed);
        // A refusal gives a null name, so this stops the test before the string comparison.
        ASSERT_NE(c.name, nullptr);
        EXPECT_STREQ(c.name, p.packer);
        // Comparing inside EXPECT_TRUE keeps a mismatch to the two sizes instead of a dump of both
        // modules.
        EXPECT_TRUE(c.module == canonical()) << "converted " << c.module.size() << " bytes, original "
                                             << canonical().size();
    }
}

TEST(PtPack, ProTrackerLayoutPackersKeepTitleAndSampleNames) {
    Bytes named = canonical();
    fixtures::put_text(named, 0, "a title of twenty ch");
    fixtures::put_text(named, 20, "first sample's name..");
    // Sample headers are 30 bytes each from offset 20, so 20 + 30 * 30 = 920 is the name of the
    // 31st and last sample.
    fixtures::put_text(named, 20 + 30 * 30, "the last one");
    for (ptenc::Tagged k : {ptenc::Tagged::prorunner1, ptenc::Tagged::wanton}) {
        Converted c = convert(ptenc::tagged(named, k));
        ASSERT_NE(c.name, nullptr);
        // The whole module is compared, so the names must survive and nothing else may change.
        EXPECT_TRUE(c.module == named) << c.name;
    }
    // Hornet keeps 18 bytes of each name: the rest holds an address
    Converted c = convert(ptenc::tagged(named, ptenc::Tagged::hornet));
    ASSERT_NE(c.name, nullptr);
    // The name put in has 21 characters; the first 18 end at "nam", and the byte after them must
    // come back as zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.module.data()) + 20, 18), "first sample's nam");
    EXPECT_EQ(c.module[20 + 18], 0);
    // and its tag spelt "HNT!"
    Bytes hnt = ptenc::tagged(canonical(), ptenc::Tagged::hornet);
    // ProTracker's layout has its four tag bytes at 1080; only these change, so the tag alone
    // decides the result.
    std::memcpy(hnt.data() + 1080, "HNT!", 4);
    EXPECT_STREQ(convert(hnt).name, "Hornet Packer");
}

TEST(PtPack, ThePlayerPackingUsesItsShortForms) {
    // the fixture exercises the forms the converter has to read: back references (short
    // and long), runs of empty rows, repeated notes, note-only and effect-only notes
    ptenc::Mod m = ptenc::parse(canonical());
    // Sharing and references are both off here, which gives the longer file to measure the default
    // packing against.
    Bytes full = ptenc::theplayer61(m, {.share = false, .references = false});
    Bytes packed = ptenc::theplayer61(m, {});
    EXPECT_LT(packed.size() + 100, full.size());
    bool short_ref = false, run = false;
    // Stopping one byte early keeps the read of packed[i + 1] inside the file.
    for (size_t i = 0; i + 1 < packed.size(); i++) {
        // After 0xFF the top two bits of the next byte tell the forms apart: 0x45 masks to 0x40
        // and counts as a short reference, while 0x05 is below 0x40 and counts as a run.
        if (packed[i] == 0xFF && (packed[i + 1] & 0xC0) == 0x40) short_ref = true;
        if (packed[i] == 0xFF && packed[i + 1] < 0x40) run = true;
    }
    EXPECT_TRUE(short_ref && run);
}

// The Player 6.1A refers back to a run of empty rows and the notes after it as to notes (a
// real file, MechMicrobes.P61, starts a track so): a track that starts as an earlier one did.
TEST(PtPack, ThePlayerReferencesReadRunsOfEmptyRowsAgain) {
    ptenc::Mod m = ptenc::parse(canonical());
    for (int row = 0; row < 21; row++) m.at(2, row, 2) = m.at(1, row, 0);
    const Bytes original = ptenc::write(m);
    Bytes packed = ptenc::theplayer61(m, {});
    // pattern 2's third track is one reference: to pattern 1's first, which starts with five
    // empty rows
    uint32_t table = 4 + 6 * 17, tracks = table + 8 * 3 + 6;
    uint32_t first = tracks + ptenc::be16(packed, table + 8), third = tracks + ptenc::be16(packed, table + 16 + 4);
    EXPECT_EQ(packed[first], 0xFF);
    EXPECT_EQ(packed[first + 1], 4);
    ASSERT_EQ(packed[third], 0xFF);
    EXPECT_EQ(packed[third + 1] & 0xC0, 0x40);
    Converted c = convert(packed);
    ASSERT_NE(c.name, nullptr);
    EXPECT_TRUE(c.module == original);
}

TEST(PtPack, RealPackedFilesConvert) {
    struct Case {
        const char* file;
        const char* packer;
        int patterns, orders;
        uint32_t sample_bytes;
    };
    // The numbers are the patterns, the positions and the sample bytes expected after conversion.
    // For the first file the samples are what follows offset 0x427E (17022) of its 111180 bytes,
    // which is 94158.
    const Case cases[] = {
        {"NP2.Multica", "NoisePacker 2", 28, 41, 111180 - 0x427E},
        {"P61.thats_pleasant", "The Player 6.1A", 4, 10, 3336},
    };
    for (const Case& k : cases) {
        Bytes in = read_bytes(kModules + "/" + k.file);
        // The skip leaves the whole test, so with the first file absent the second is not tried
        // either.
        if (in.empty()) GTEST_SKIP() << kModules << "/" << k.file << " is absent";
        SCOPED_TRACE(k.file);
        Converted c = convert(in);
        ASSERT_NE(c.name, nullptr);
        EXPECT_STREQ(c.name, k.packer);
        ASSERT_GE(c.module.size(), 1084u);
        EXPECT_EQ(std::string(c.module.begin() + 1080, c.module.begin() + 1084), "M.K.");
        // Byte 950 of a ProTracker module is its song length.
        EXPECT_EQ(c.module[950], k.orders);
        // Header, patterns and samples must account for every byte: the second file gives 1084 + 4
        // * 1024 + 3336 = 8516.
        EXPECT_EQ(c.module.size(), 1084u + 1024u * uint32_t(k.patterns) + k.sample_bytes);
    }
}

// Fuzzac writes a repeat length of 0 for a sample without a loop (as the real
// mod.tropical.FuzzacPacker has it); ProTracker's 1 comes out.
TEST(PtPack, FuzzacSampleWithoutLoopHasRepeatLengthZero) {
    ptenc::Mod m = ptenc::parse(canonical());
    ASSERT_EQ(m.samples[1].replen, 1);
    Bytes packed = ptenc::fuzzac(canonical());
    ptenc::set16(packed, 6 + 68 * 1 + 64, 0);
    Converted c = convert(packed);
    ASSERT_STREQ(c.name, "Fuzzac Packer");
    EXPECT_EQ(c.module, canonical());
}

TEST(PtPack, PlainModulesTextAndOtherFormatsAreNotTaken) {
    Bytes xm(400, 0), s3m(400, 0), text(3000, 0),
        demo = read_bytes(std::string(VORLO_BINARY_DIR) + "/vorlo_data/demo.mod");
    // Each of these buffers carries only its format's signature, at offset 0 for XM and at 44 for
    // S3M, with zeros around it.
    std::memcpy(xm.data(), "Extended Module: song", 21);
    std::memcpy(s3m.data() + 44, "SCRM", 4);
    // The sentence with its newline is 45 characters, so the index never reaches the terminating
    // zero.
    for (size_t i = 0; i < text.size(); i++)
        text[i] = uint8_t("The quick brown fox jumps over the lazy dog.\n"[i % 45]);
    std::mt19937 rng(1);
    // A failure reports only the index in this list, so the order of the additions below tells
    // which input it was.
    std::vector<Bytes> inputs = {canonical(), fixtures::mk_protracker(1084 + 1024 + 200),
                                 fixtures::mod15(1, {100, 50}), xm, s3m, text, demo};
    for (const char* f : {"Crepequs.mod", "lepeltheme.mod", "Song.med", "med2test.med", "transition.med"})
        inputs.push_back(read_bytes(kModules + "/" + f));
    // the real ProTracker modules of the fidelity test, when installed
    ProcResult mods = run_command("ls /usr/share/games/tecnoballz/musics/*.mod");
    for (size_t at = 0, nl; (nl = mods.out.find('\n', at)) != std::string::npos; at = nl + 1)
        inputs.push_back(read_bytes(mods.out.substr(at, nl - at)));
    // Random inputs are 1 to 5000 bytes long; the fixed seed above gives the same ones on each
    // run.
    for (int i = 0; i < 200; i++) {
        Bytes r(size_t(rng() % 5000 + 1));
        for (uint8_t& b : r) b = uint8_t(rng());
        inputs.push_back(r);
    }
    for (size_t i = 0; i < inputs.size(); i++) {
        // A file that could not be read is an empty entry and is passed over, so the test also
        // runs without the optional modules.
        if (inputs[i].empty()) continue;
        EXPECT_EQ(convert(inputs[i]).name, nullptr) << "input " << i;
    }
}

TEST(PtPack, EveryTruncationIsRefused) {
    ptenc::Mod m = ptenc::parse(canonical());
    for (const Packer& p : packers()) {
        SCOPED_TRACE(p.case_name);
        Bytes packed = p.pack(m);
        // Tries every length from one byte up to one short of the whole file, so the cost grows
        // with the square of the fixture's size.
        for (size_t n = 1; n < packed.size(); n++) {
            Bytes cut(packed.begin(), packed.begin() + long(n));
            // Module Protector's optional four zero bytes: the file four bytes short is a
            // complete module without them, which only its length tells apart
            if (std::string(p.case_name) == "mp_tag_gap" && n == packed.size() - 4) continue;
            // An assertion ends the test at the first accepted cut, which avoids thousands of
            // repeated reports.
            ASSERT_EQ(convert(cut).name, nullptr) << "cut to " << n << " of " << packed.size();
        }
    }
}

TEST(PtPack, RandomDamageGivesAValidModuleOrNothing) {
    ptenc::Mod m = ptenc::parse(canonical());
    // One generator serves all the packers in turn, so inserting or reordering entries changes the
    // damage that later ones receive.
    std::mt19937 rng(18);
    for (const Packer& p : packers()) {
        SCOPED_TRACE(p.case_name);
        Bytes packed = p.pack(m);
        // the header and track area, where damage changes the structure
        size_t span = std::min<size_t>(packed.size(), 1200);
        for (int round = 0; round < 400; round++) {
            Bytes d = packed;
            int hits = 1 + int(rng() % 4);
            // Offsets stay below span, so a file shorter than 1200 bytes is never written past its
            // end.
            for (int k = 0; k < hits; k++) d[rng() % span] = uint8_t(rng());
            Converted c = convert(d);
            // Refusing the damaged file is a valid outcome; the checks below apply only to a
            // module that was handed back.
            if (!c.name) continue;
            ASSERT_GE(c.module.size(), 1084u);
            ptenc::Mod back = ptenc::parse(c.module);
            // A song without positions would not be a valid module, even if its size is right.
            EXPECT_GE(back.song_length, 1);
        }
    }
}

TEST(PtPack, PackedDemoPlaysLikeTheOriginal) {
    std::string demo = std::string(VORLO_BINARY_DIR) + "/vorlo_data/demo.mod";
    Bytes original = read_bytes(demo);
    // The demo is a product of the build, so its absence is a failure here and not a reason to
    // skip.
    ASSERT_FALSE(original.empty()) << "the build writes the demo module";
    ptenc::Mod m = ptenc::parse(original);
    struct Case {
        const char* file;
        Bytes packed;
        const char* format;
    };
    // The expected text includes the closing newline, so the format line must end right there.
    const Case cases[] = {
        {"NP2.demo", ptenc::noisepacker(m, 2), "format: NoisePacker 2 (converted to ProTracker)\n"},
        {"P61.demo", ptenc::theplayer61(m, {}), "format: The Player 6.1A (converted to ProTracker)\n"},
    };
    std::string ref = scratch("demo.wav");
    // This render of the plain module is the standard for both packed files; the same closing
    // argument, 8, is used for all three so that the lengths match.
    ProcResult r = run_vorlo("auto-wav '" + demo + "' '" + ref + "' 8");
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want = read_bytes(ref);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        std::string in = scratch(k.file), out = scratch(std::string(k.file) + ".wav");
        write_bytes(in, k.packed);
        ProcResult p = run_vorlo("auto-wav '" + in + "' '" + out + "' 8");
        ASSERT_EQ(p.status, 0) << p.err;
        // The format line may appear on either output stream here, while the plug-in line below
        // must be on the error stream.
        EXPECT_NE((p.out + p.err).find(k.format), std::string::npos) << p.out << p.err;
        EXPECT_NE(p.err.find("players/ProTracker"), std::string::npos) << p.err;
        // Equality to the byte works only because converting gives back the module itself and
        // rendering it twice gives the same output.
        EXPECT_TRUE(read_bytes(out) == want) << "the packed demo renders differently";
    }
}

// Every packed fixture through the program: the packer's format line, the ProTracker
// plug-in whatever the file's name, the original's render to the byte.
TEST(PtPack, EveryPackedFixturePlaysAsTheOriginal) {
    // Each render is named after its input with a suffix added, so no case overwrites another's
    // files.
    std::string orig = scratch("original.mod"), orig_wav = orig + ".wav";
    write_bytes(orig, canonical());
    ProcResult r = run_vorlo("auto-wav '" + orig + "' '" + orig_wav + "' 4");
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes want = read_bytes(orig_wav);
    ptenc::Mod m = ptenc::parse(canonical());
    for (const Packer& p : packers()) {
        SCOPED_TRACE(p.case_name);
        // The .packed ending says nothing about the format, so the program has to recognise the
        // file by its content.
        std::string in = scratch(std::string(p.case_name) + ".packed"), wav = in + ".wav";
        write_bytes(in, p.pack(m));
        ProcResult q = run_vorlo("auto-wav '" + in + "' '" + wav + "' 4");
        ASSERT_EQ(q.status, 0) << q.err;
        // The expected line is built from the table's packer name, so the program must report the
        // same name that convert gives.
        EXPECT_NE(q.err.find(std::string("format: ") + p.packer + " (converted to ProTracker)\n"), std::string::npos)
            << q.err;
        EXPECT_NE(q.err.find("players/ProTracker"), std::string::npos) << q.err;
        EXPECT_TRUE(read_bytes(wav) == want);
    }
}

namespace {

using ptcheck::compare_renders;
using ptcheck::expect_same_sound;
using ptcheck::xmp_render;

// openmpt123 takes no output name here: it writes beside the input as in + ".wav", which is where
// the caller reads it. The --force option lets it replace a file left by an earlier run.
bool openmpt_render(const std::string& in, int seconds) {
    return run_command("openmpt123 --quiet --force --render --output-type wav --samplerate 48000 --stereo 200"
                       " --end-time " + std::to_string(seconds) +
                       " --ctl render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 '" +
                       in + "'").status == 0;
}

// All three programs are required together, so a test guarded by this skips even when only one of
// them is missing.
bool have_references() {
    return have_tool("xmp") && have_tool("openmpt123") &&
           run_command("test -x '" + std::string(VORLO_BINARY_DIR) + "/fidelity_check'").status == 0;
}

}  // namespace

// xmp converts every packed variant itself: each packed fixture must sound in xmp as the
// module it was packed from does.
TEST(PtPack, XmpPlaysEachPackedFixtureAsTheOriginal) {
    if (!have_references()) GTEST_SKIP() << "xmp, openmpt123 or fidelity_check missing";
    std::string orig = scratch("canonical.mod"), orig_wav = orig + ".xmp.wav";
    write_bytes(orig, canonical());
    // The original is rendered by xmp as well, so both sides of each comparison come from the same
    // player and differ only through the packed form.
    ASSERT_TRUE(xmp_render(orig, orig_wav, 20));
    ptenc::Mod m = ptenc::parse(canonical());
    for (const Packer& p : packers()) {
        // Entries that xmp is known to read differently are left out before any file is written.
        if (!p.xmp_agrees) continue;
        SCOPED_TRACE(p.case_name);
        std::string in = scratch(std::string(p.case_name) + ".packed"), wav = in + ".xmp.wav";
        write_bytes(in, p.pack(m));
        ASSERT_TRUE(xmp_render(in, wav, 20));
        expect_same_sound(compare_renders(wav, orig_wav), 0.99, 0.05);
    }
}

// The real files: xmp plays our conversion as it plays the packed file (the two
// conversions agree), and vorlo plays the packed file as openmpt123 plays our conversion.
TEST(PtPack, RealPackedFilesSoundAsTheReferencesPlayThem) {
    // This check comes before the one for the files themselves, so a skip names whichever is
    // missing first.
    if (!have_references()) GTEST_SKIP() << "xmp, openmpt123 or fidelity_check missing";
    for (const char* file : {"NP2.Multica", "P61.thats_pleasant"}) {
        std::string path = kModules + "/" + file;
        Bytes in = read_bytes(path);
        if (in.empty()) GTEST_SKIP() << path << " is absent";
        SCOPED_TRACE(file);
        // The conversion is made here in the test and saved as a plain module, because openmpt123
        // is to play that and not the packed file.
        Converted c = convert(in);
        ASSERT_NE(c.name, nullptr);
        std::string conv = scratch(std::string(file) + ".mod"), packed_xmp = scratch(std::string(file) + ".xmp.wav");
        std::string conv_xmp = conv + ".xmp.wav", ours = scratch(std::string(file) + ".vorlo.wav");
        write_bytes(conv, c.module);
        ASSERT_TRUE(xmp_render(path, packed_xmp, 30));
        ASSERT_TRUE(xmp_render(conv, conv_xmp, 30));
        // One player on both sides, so a difference points to the two conversions and not to the
        // playing.
        expect_same_sound(compare_renders(conv_xmp, packed_xmp), 0.99, 0.05);
        // Writes conv + ".wav", a different name from conv_xmp, so the two renders of the
        // conversion do not collide.
        ASSERT_TRUE(openmpt_render(conv, 30));
        ProcResult r = run_vorlo("auto-wav '" + path + "' '" + ours + "' 30");
        ASSERT_EQ(r.status, 0) << r.err;
        // Two different players are compared here, and the limits are wider than above: 0.95 and
        // 0.5 in place of 0.99 and 0.05.
        expect_same_sound(compare_renders(ours, conv + ".wav"), 0.95, 0.5);
    }
}
