/*
 * Checks the module classifiers mod_tag_is_31, mod31_classify, st15_classify and tfmx_classify
 * against small files built in memory. The table rows build a file from a base, change a few
 * fields and compare the returned code or name, so neighbouring rows show which field tips the
 * answer. Some rows break two rules at once and thereby fix the order in which the rules are
 * tried. A null name means that the file is not recognised. The last test runs the four checks
 * over every prefix of noisy files, where only staying inside the given length matters.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "modules/mod_fixtures.h"
#include "vorlo/epconf.h"

using namespace fixtures;

namespace {

// Turns a null answer into printable text, because building a std::string from a null pointer is
// undefined. Both sides of a comparison go through it, so null matches only null.
std::string str(const char* s) { return s ? s : "(none)"; }

}  // namespace

// Matching is case sensitive and tied to position: "6CHN" passes, "6chn" and "CHN6" do not. "xCHN"
// passes as well, so the character before CHN need not be a digit.
TEST(Classify, tag_is_31_knows_the_31_instrument_tags) {
    struct Case {
        const char* tag;
        bool want;
    } cases[] = {
        {"M.K.", true},  {"M!K!", true},  {"M&K!", true},  {"N.T.", true},  {"FLT4", true},
        {"FLT8", true},  {"EXO4", true},  {"EXO8", true},  {"FA04", true},  {"FA08", true},
        {"CD81", true},  {"OCTA", true},  {"OKTA", true},  {"6CHN", true},  {"xCHN", true},
        {"10CH", true},  {"32CH", true},  {"m.k.", false}, {"M.K ", false}, {"CHN6", false},
        {"6chn", false}, {"FLT5", false}, {"\0\0\0\0", false},
    };
    for (const Case& c : cases) {
        Bytes d = mod31(c.tag);
        EXPECT_EQ(mod_tag_is_31(d.data(), uint32_t(d.size())), c.want) << c.tag;
    }
    Bytes shorter = mod31("M.K.");
    EXPECT_FALSE(mod_tag_is_31(shorter.data(), 1083)) << "needs the whole tag at 1080..1083 plus one byte";
    EXPECT_FALSE(mod_tag_is_31(nullptr, 0));
}

// FLT4 and EXO4 share one rule: 2 normally, 3 when a searched sample has no length but a volume.
// FLT8 and EXO8 do not take part in it and give 0, like an unknown tag.
TEST(Classify, mod31_dispatches_on_the_tag) {
    struct Case {
        const char* what;
        const char* tag;
        // The index counts from 0, so 29 is the 30th header and 30 the 31st. Those two rows pin
        // the end of the search, which covers 30 of the 31 headers.
        int empty_sample_with_volume;  // sample index, -1 for none
        int want;
    } cases[] = {
        {"M&K!", "M&K!", -1, 4},
        {"N.T.", "N.T.", -1, 5},
        {"FLT4 without empty voiced sample", "FLT4", -1, 2},
        {"FLT4 with sample 1 empty but voiced", "FLT4", 0, 3},
        {"FLT4, 30th header counts", "FLT4", 29, 3},
        {"FLT4, 31st header is not looked at", "FLT4", 30, 2},
        {"EXO4", "EXO4", -1, 2},
        {"EXO4 with empty voiced sample", "EXO4", 5, 3},
        {"FLT8", "FLT8", -1, 0},
        {"EXO8", "EXO8", -1, 0},
        {"M!K!", "M!K!", -1, 0},
        {"OCTA", "OCTA", -1, 0},
        {"6CHN", "6CHN", -1, 7},
        {"10CH", "10CH", -1, 7},
        {"unknown", "ABCD", -1, 0},
    };
    for (const Case& c : cases) {
        Bytes d = mod31(c.tag);
        // Every other sample has a length, so only the chosen one is empty.
        for (int i = 0; i < 31; i++) set_sample(d, i, {.length = 10, .volume = 64});
        // Replaces the header written by the loop with one that names no length, which leaves the
        // sample empty but with volume 40.
        if (c.empty_sample_with_volume >= 0) set_sample(d, c.empty_sample_with_volume, {.volume = 40});
        EXPECT_EQ(mod31_classify(d.data(), uint32_t(d.size())), c.want) << c.what;
    }
}

// The rows settle on 0, 1, 5, 6 or 7. Rows with the same file but another restart byte, or with
// one field more, show which condition separates two answers; a change to the rule order shows up
// in the rows with two conditions.
TEST(Classify, mod31_analyses_mk_modules_rule_by_rule) {
    // Base module: ProTracker layout with restart 127 (no finer answer) or a variant of it.
    auto pt = [](uint8_t restart) {
        // The length is the 1084-byte header plus two patterns of 1024 bytes (64 rows, 4 channels,
        // 4 bytes a note), so patterns 0 and 1 are both whole.
        Bytes d = mk_protracker(1084 + 2 * 1024);
        // Byte 951 is the restart byte, between the song length at 950 and the 128 orders from
        // 952.
        d[951] = restart;
        return d;
    };
    // A module whose 31 samples are all empty with repeat length 0 (W = 31).
    auto bare = [](uint8_t restart) {
        Bytes d = mod31("M.K.", 1084 + 2 * 1024);
        d[951] = restart;
        return d;
    };
    struct Case {
        const char* what;
        // A row keeps a function instead of a finished file. The lambdas capture pt and bare by
        // reference, so they may run only while this test's locals are alive, as they do in the
        // loop below.
        std::function<Bytes()> make;
        int want;
    } cases[] = {
        {"ProTracker layout, restart 127", [&] { return pt(127); }, 0},
        {"volume 65 stops before a later overrun",
         [&] {
             // Samples are examined in order and the first finding ends the check: volume 65 in
             // sample 3 gives 0 before the overrun in sample 5 is reached.
             Bytes d = pt(0);
             set_sample(d, 3, {.length = 10, .volume = 65, .replen = 1});
             set_sample(d, 5, {.length = 100, .repeat = 50, .replen = 51});
             return d;
         },
         0},
        {"overrun before a later volume 65",
         [&] {
             // The same two findings in the other order. The loop in sample 2 runs to 50 + 51 =
             // 101 of 100 words, so the answer is 1 and the volume no longer counts.
             Bytes d = pt(0);
             set_sample(d, 2, {.length = 100, .repeat = 50, .replen = 51});
             set_sample(d, 3, {.length = 10, .volume = 65, .replen = 1});
             return d;
         },
         1},
        {"finetune 16", [&] {
             // 16 is the first value that does not fit the format's four finetune bits.
             Bytes d = pt(0);
             set_sample(d, 4, {.length = 10, .finetune = 16, .replen = 1});
             return d;
         }, 0},
        {"loop ending exactly at the sample end is no overrun",
         [&] {
             // 50 + 50 = 100 is exactly the length, so only a loop end above the length counts as
             // an overrun.
             Bytes d = pt(0);
             set_sample(d, 2, {.length = 100, .repeat = 50, .replen = 50});
             return d;
         },
         5},
        {"an empty sample's loop is no overrun",
         [&] {
             // With length 0 any loop would pass the sample end, so empty samples have to be left
             // out of the overrun test.
             Bytes d = pt(0);
             set_sample(d, 2, {.repeat = 50, .replen = 50});
             return d;
         },
         5},
        {"highest order above 100", [&] {
             // The limit lies between 100 and 101: the next row differs only in this order and
             // goes on to 5.
             Bytes d = pt(0);
             d[952 + 7] = 101;
             return d;
         }, 0},
        {"highest order 100 is analysed", [&] {
             Bytes d = pt(0);
             d[952 + 7] = 100;
             return d;
         }, 5},
        {"finetune with restart 0", [&] {
             // Finetune 1 is a valid value here and acts as a sign of its own. With restart 0 it
             // gives 7, while the two rows below give 0 for the same sample with restart 127 and
             // 120.
             Bytes d = pt(0);
             set_sample(d, 0, {.length = 100, .finetune = 1, .replen = 1});
             return d;
         }, 7},
        {"finetune with restart 127", [&] {
             Bytes d = pt(127);
             set_sample(d, 0, {.length = 100, .finetune = 1, .replen = 1});
             return d;
         }, 0},
        {"finetune with restart 120", [&] {
             Bytes d = pt(120);
             set_sample(d, 0, {.length = 100, .finetune = 1, .replen = 1});
             return d;
         }, 0},
        {"E1x in a scanned pattern", [&] {
             // An order of 1 makes pattern 1 the highest, so pattern 0 is scanned. Without this
             // line the note would go unseen, as the row with an order table of zeros shows.
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 17, 0x0E, 0x12);
             return d;
         }, 7},
        {"EFx in a scanned pattern", [&] {
             // Note 255 is the last of the 256 in a pattern, so a scan that stops one note early
             // fails here.
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 255, 0x0E, 0xF1);
             return d;
         }, 7},
        {"E0x (filter) is not an extended command here", [&] {
             // Same setup as for E1x, but the parameter's high nibble is 0, which does not count
             // as an extended command.
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 3, 0x0E, 0x01);
             return d;
         }, 5},
        {"the highest pattern itself is not scanned", [&] {
             // The note is in pattern 1, the highest one in the order table. The scan covers the
             // patterns below it, so the answer stays 5.
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 1, 0, 0x0E, 0x12);
             return d;
         }, 5},
        {"an order table of zeros scans no pattern", [&] {
             // The highest order is 0, so there is no pattern below it and even the command in
             // pattern 0 is not seen.
             Bytes d = pt(0);
             set_note(d, kMod31Patterns, 0, 0, 0x0E, 0x12);
             return d;
         }, 5},
        {"restart 128", [&] { return pt(128); }, 7},
        {"restart 0, T < V and U < W",
         [&] {
             Bytes d = bare(0);
             set_sample(d, 0, {.length = 100});
             return d;
         },
         7},
        {"restart 0, NoiseTracker 2 layout", [&] { return pt(0); }, 5},
        {"effect 5", [&] {
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 9, 0x05, 0x00);
             return d;
         }, 7},
        {"effect 6", [&] {
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 9, 0x06, 0x01);
             return d;
         }, 7},
        {"effect 7", [&] {
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 9, 0x07, 0x11);
             return d;
         }, 7},
        {"effect 9 with sample bits in the high nibble", [&] {
             // The high nibble of a note's third byte holds the low bits of the sample number. It
             // has to be masked off, or 0xF9 would not be taken for effect 9.
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 9, 0xF9, 0x10);
             return d;
         }, 7},
        {"effect 8 is not a multichannel sign", [&] {
             Bytes d = pt(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 9, 0x08, 0x10);
             return d;
         }, 5},
        {"NoiseTracker 1 layout (W = 1, L >= R)",
         [&] {
             Bytes d = pt(1);
             set_sample(d, 30, {});
             return d;
         },
         6},
        {"the same with L < R", [&] {
             // Differs from the row above only in byte 950, the song length, which drops to 0 and
             // so below the restart of 1; the answer changes from 6 to 5.
             Bytes d = pt(1);
             set_sample(d, 30, {});
             d[950] = 0;
             return d;
         }, 5},
        {"samples with a repeat offset are not counted",
         [&] {
             // The repeat offset of 10 is all that separates these samples from those in the next
             // row, where leaving it out turns 5 into 7.
             Bytes d = pt(0);
             set_sample(d, 1, {.length = 100, .repeat = 10});
             set_sample(d, 2, {.length = 100, .repeat = 10});
             return d;
         },
         5},
        {"the same samples without repeat offset make T < V",
         [&] {
             Bytes d = pt(0);
             set_sample(d, 1, {.length = 100});
             set_sample(d, 2, {.length = 100});
             return d;
         },
         7},
        {"speed command above 31 after U < W", [&] {
             // Parameter 0x20 is 32, the first value above 31. The next row has 0x1F and gives 6,
             // the same as this base without any note.
             Bytes d = bare(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 1, 0x0F, 0x20);
             return d;
         }, 7},
        {"speed command up to 31 after U < W", [&] {
             Bytes d = bare(0);
             d[952] = 1;
             set_note(d, kMod31Patterns, 0, 1, 0x0F, 0x1F);
             return d;
         }, 6},
        {"U < W and T >= V", [&] { return bare(0); }, 6},
        {"T < V and U >= W",
         [&] {
             Bytes d = pt(0);
             set_sample(d, 0, {.length = 100});
             return d;
         },
         7},
    };
    for (const Case& c : cases) {
        Bytes d = c.make();
        EXPECT_EQ(mod31_classify(d.data(), uint32_t(d.size())), c.want) << c.what;
    }
}

TEST(Classify, mod31_scans_only_patterns_inside_the_file) {
    // Order table reaches pattern 2, so patterns 0 and 1 are scanned when they fit.
    for (uint32_t len : {1084u + 2 * 1024 - 1, 1084u + 2 * 1024}) {
        // Pattern 1 takes up bytes 2108 to 3131. With 3132 bytes it is whole and its E1x gives 7;
        // with 3131 only its last byte is missing, yet the pattern is skipped and the answer is 5,
        // although the note itself lies inside the file.
        Bytes d = mk_protracker(len);
        d[951] = 0;
        d[952] = 2;
        set_note(d, kMod31Patterns, 1, 0, 0x0E, 0x12);
        EXPECT_EQ(mod31_classify(d.data(), len), len == 1084 + 2 * 1024 ? 7 : 5) << len;
    }
    Bytes d = mk_protracker();
    // 1083 bytes end before the last character of the tag, so the length alone decides; a null
    // pointer with length 0 takes the same way out.
    EXPECT_EQ(mod31_classify(d.data(), 1083), 0);
    EXPECT_EQ(mod31_classify(nullptr, 0), 0);
}

// The answer is one of two names or null. A file has to match its computed size exactly, as the
// rows one byte too long and one too short show, so rows that change the orders or the sample
// length build a fitting file with mod15 instead of patching the base.
TEST(Classify, st15_tells_the_soundtracker_families_apart) {
    auto base = [] { return mod15(0, {1000}); };
    // Puts the same command into consecutive notes from note 10 on. The count matters for the
    // arpeggio rows, where three refuse the file and two do not; the pattern argument shows that a
    // note in pattern 1 of this base is not scanned.
    auto with_note = [&](uint8_t byte2, uint8_t param, int pattern = 0, int times = 1) {
        Bytes d = base();
        for (int i = 0; i < times; i++) set_note(d, kMod15Patterns, pattern, 10 + i, byte2, param);
        return d;
    };
    // In the loop rows length and repeat length are in words but the repeat offset is in bytes. A
    // length of 1000 is 2000 bytes: offset 1000 plus 501 words ends at 2002 and is refused, 500
    // words end at 2000 and pass. The 64 KiB limit works the same way, since 32768 words are 65536
    // bytes while 1 + 2 * 32767 is 65535.
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* want;
    } cases[] = {
        {"plain 15-instrument module", base, "UltimateSoundtracker"},
        {"one byte too long", [&] { Bytes d = base(); d.push_back(0); return d; }, nullptr},
        {"one byte too short", [&] { Bytes d = base(); d.pop_back(); return d; }, nullptr},
        {"orders up to 63 with their patterns", [] { return mod15(63, {1000}); }, "UltimateSoundtracker"},
        {"orders up to 64", [] { return mod15(64, {1000}); }, nullptr},
        {"song length 0", [&] { Bytes d = base(); d[470] = 0; return d; }, nullptr},
        {"song length 128", [&] { Bytes d = base(); d[470] = 128; return d; }, "UltimateSoundtracker"},
        {"song length 129", [&] { Bytes d = base(); d[470] = 129; return d; }, nullptr},
        {"byte 499 is 1", [&] { Bytes d = base(); d[499] = 1; return d; }, nullptr},
        {"31-instrument tag at 1080", [&] { Bytes d = base(); put_text(d, 1080, "M.K."); return d; }, nullptr},
        {"finetune and volume 65",
         [&] { Bytes d = base(); set_sample(d, 3, {.finetune = 1, .volume = 65}); return d; }, nullptr},
        {"finetune alone", [&] { Bytes d = base(); set_sample(d, 3, {.finetune = 1, .volume = 64}); return d; },
         "UltimateSoundtracker"},
        {"volume 65 alone", [&] { Bytes d = base(); set_sample(d, 3, {.volume = 65}); return d; },
         "UltimateSoundtracker"},
        {"loop overruns the sample (repeat offset in bytes)",
         [&] { Bytes d = base(); set_sample(d, 0, {.length = 1000, .repeat = 1000, .replen = 501}); return d; },
         nullptr},
        {"loop ends at the sample end",
         [&] { Bytes d = base(); set_sample(d, 0, {.length = 1000, .repeat = 1000, .replen = 500}); return d; },
         "UltimateSoundtracker"},
        {"big loop on an empty sample",
         [&] { Bytes d = base(); set_sample(d, 1, {.replen = 32768}); return d; }, nullptr},
        {"loop just below 64 KiB", [&] { Bytes d = base(); set_sample(d, 1, {.repeat = 1, .replen = 32767}); return d; },
         "UltimateSoundtracker"},
        {"big loop on a sample above 9999 words",
         [] {
             // The file is built for 40000 words first, so its size still fits after the header is
             // rewritten with the loop. The same repeat length on an empty sample is refused in
             // the row above.
             Bytes d = mod15(0, {40000});
             set_sample(d, 0, {.length = 40000, .replen = 32768});
             return d;
         },
         "UltimateSoundtracker"},
        {"disk name with restart 120",
         [&] { Bytes d = base(); set_sample(d, 0, {.length = 1000, .replen = 1, .name = "st-01:drum"}); d[471] = 120; return d; },
         nullptr},
        {"disk name in capitals with restart 120",
         [&] { Bytes d = base(); set_sample(d, 4, {.name = "ST-AB:x"}); d[471] = 120; return d; }, nullptr},
        {"disk name with restart 0",
         [&] { Bytes d = base(); set_sample(d, 4, {.name = "ST-01:x"}); return d; }, "UltimateSoundtracker"},
        {"no disk name with restart 120",
         [&] { Bytes d = base(); set_sample(d, 4, {.name = "SX-01:x"}); d[471] = 120; return d; },
         "UltimateSoundtracker"},
        {"effect 5", [&] { return with_note(0x05, 0x01); }, "Soundtracker-IV"},
        {"effect 6", [&] { return with_note(0x06, 0x01); }, "Soundtracker-IV"},
        {"effect 7", [&] { return with_note(0x07, 0x01); }, "Soundtracker-IV"},
        {"effect 8", [&] { return with_note(0x08, 0x01); }, "Soundtracker-IV"},
        {"effect 9 with sample bits", [&] { return with_note(0x19, 0x01); }, "Soundtracker-IV"},
        {"effect 5 in the last counted pattern is not scanned", [&] { return with_note(0x05, 0x01, 1); },
         "UltimateSoundtracker"},
        {"effect C alone", [&] { return with_note(0x0C, 0x20); }, nullptr},
        {"effect D with a parameter", [&] { return with_note(0x0D, 0x01); }, "Soundtracker-IV"},
        {"effect D with parameter 0", [&] { return with_note(0x0D, 0x00); }, nullptr},
        {"effect F up to 31", [&] { return with_note(0x0F, 0x06); }, nullptr},
        {"effect F above 31", [&] { return with_note(0x0F, 0x40); }, nullptr},
        {"effect E0x", [&] { return with_note(0x0E, 0x01); }, nullptr},
        {"effect E1x is not looked at", [&] { return with_note(0x0E, 0x12); }, "UltimateSoundtracker"},
        {"effect B is not looked at", [&] { return with_note(0x0B, 0x02); }, "UltimateSoundtracker"},
        {"effect 1 with parameter 30", [&] { return with_note(0x01, 30); }, nullptr},
        {"effect 1 with parameter 31", [&] { return with_note(0x01, 31); }, "UltimateSoundtracker"},
        {"effect 2 with parameter 1", [&] { return with_note(0x02, 1); }, nullptr},
        {"effect 2 with parameter 0", [&] { return with_note(0x02, 0); }, "UltimateSoundtracker"},
        {"arpeggio three times", [&] { return with_note(0x00, 0x37, 0, 3); }, nullptr},
        {"arpeggio twice", [&] { return with_note(0x00, 0x37, 0, 2); }, "UltimateSoundtracker"},
        {"empty command 0 notes do not count", [&] { return with_note(0x00, 0x00, 0, 5); },
         "UltimateSoundtracker"},
        {"effect 1 31 before an overrun", [&] {
             // The overrun alone is refused in a row above. Here effect 1 with parameter 31
             // settles the name first, so the loop no longer counts.
             Bytes d = with_note(0x01, 31);
             set_sample(d, 0, {.length = 1000, .repeat = 1000, .replen = 501});
             return d;
         }, "UltimateSoundtracker"},
    };
    for (const Case& c : cases) {
        Bytes d = c.make();
        EXPECT_EQ(str(st15_classify(d.data(), uint32_t(d.size()))), str(c.want)) << c.what;
    }
}

// These files fail as 15-instrument modules, and the tag together with an empty sample that has a
// volume still gets them a name. Both conditions are needed, as the last two rows show, and so are
// at least 1084 bytes.
TEST(Classify, st15_falls_back_to_audiosculpture_for_flt4_with_voiced_empty_sample) {
    struct Case {
        const char* what;
        uint32_t len;
        const char* tag;
        bool voiced_empty;
        const char* want;
    } cases[] = {
        {"below 1084 bytes", 1083, "FLT4", true, nullptr},
        {"1084 bytes", 1084, "FLT4", true, "AudioSculpture"},
        {"2651 bytes", 2651, "EXO4", true, "AudioSculpture"},
        {"long file with the tag", 5000, "FLT4", true, "AudioSculpture"},
        {"FLT4 without voiced empty sample", 5000, "FLT4", false, nullptr},
        {"M.K.", 5000, "M.K.", true, nullptr},
    };
    for (const Case& c : cases) {
        // The buffer never gets shorter than 1084 bytes, which leaves room for the tag at 1080 to
        // 1083. The row's own length is passed to the classifier, so the 1083 row hides the last
        // tag byte instead of lacking it.
        Bytes d = mod31(c.tag, c.len < 1084 ? 1084 : c.len);
        // Every sample gets a length first; otherwise samples left empty by the fixture could
        // decide the rows that expect null.
        for (int i = 0; i < 31; i++) set_sample(d, i, {.length = 10, .volume = 64});
        if (c.voiced_empty) set_sample(d, 7, {.volume = 64});
        EXPECT_EQ(str(st15_classify(d.data(), c.len)), str(c.want)) << c.what;
    }
    EXPECT_EQ(st15_classify(nullptr, 0), nullptr);
}

// The first rows settle which spellings of the header are accepted, the later ones what separates
// TFMX from TFMX-Pro: the text at offset 16, the table offset at 464 and the word at 14 with its
// marker.
TEST(Classify, tfmx_header_forms) {
    // Two spaces at offset 16 make the header count as plain, which leads to "TFMX" unless another
    // field says otherwise. The default of 520 bytes is the shortest length accepted; 519 is
    // refused at the end of this test.
    auto plain = [](const char* head, uint32_t len = 520) {
        Bytes d = tfmx(head, len);
        put_text(d, 16, "  ");
        return d;
    };
    struct Case {
        const char* what;
        std::function<Bytes()> make;
        const char* want;
    } cases[] = {
        {"TFHD type 1", [] { Bytes d = tfmx("TFHD"); d[8] = 1; return d; }, "TFMX-TFHD"},
        {"TFHD type 2", [] { Bytes d = tfmx("TFHD"); d[8] = 2; return d; }, "TFMX-Pro-TFHD"},
        {"TFHD type 3", [] { Bytes d = tfmx("TFHD"); d[8] = 3; return d; }, "TFMX-7V-TFHD"},
        {"TFHD type 0", [] { return tfmx("TFHD"); }, nullptr},
        {"TFHD type 4", [] { Bytes d = tfmx("TFHD"); d[8] = 4; return d; }, nullptr},
        {"tfhd is no TFHD", [] { Bytes d = tfmx("tfhd"); d[8] = 1; return d; }, nullptr},
        {"TFMX-SONG", [&] { return plain("TFMX-SONG"); }, "TFMX"},
        {"tFmX-SONG", [&] { return plain("tFmX-SONG"); }, "TFMX"},
        {"TFMX-song", [&] { return plain("TFMX-song"); }, nullptr},
        {"TFMX_SONG and a space", [&] { return plain("TFMX_SONG "); }, "TFMX"},
        {"TFMX_SONG without the space", [&] { return plain("TFMX_SONGx"); }, nullptr},
        {"TFMXSONG", [&] { return plain("TFMXSONG"); }, "TFMX"},
        {"tfmxsOnG", [&] { return plain("tfmxsOnG"); }, "TFMX"},
        {"TFMXsonX", [&] { return plain("TFMXsonX"); }, nullptr},
        {"TFMX and a space", [] { return tfmx("TFMX "); }, "TFMX"},
        {"TFMX.", [&] { return plain("TFMX."); }, nullptr},
        {"TFMY-SONG", [&] { return plain("TFMY-SONG"); }, nullptr},
        {"not plain", [] { Bytes d = tfmx("TFMX-SONG "); put_text(d, 16, "ab"); return d; }, "TFMX-Pro"},
        {"plain by 'by'", [] { Bytes d = tfmx("TFMX-SONG by"); put_text(d, 16, "ab"); return d; }, "TFMX"},
        {"plain by (Empty)", [] { Bytes d = tfmx("TFMX-SONG "); put_text(d, 16, "(Empty)"); return d; }, "TFMX"},
        {"(Empt) is not plain", [] { Bytes d = tfmx("TFMX-SONG "); put_text(d, 16, "(Empt)"); return d; },
         "TFMX-Pro"},
        {"plain by 0=", [] { Bytes d = tfmx("TFMX-SONG "); put_text(d, 16, "0=x"); return d; }, "TFMX"},
        {"one space at 16 is not plain", [] { Bytes d = tfmx("TFMX-SONG "); put_text(d, 16, " x"); return d; },
         "TFMX-Pro"},
        {"plain with a table offset", [&] {
             // A table offset other than 0 outweighs the plain text and turns the answer into
             // TFMX-Pro.
             Bytes d = plain("TFMX-SONG");
             put32(d, 464, 100);
             return d;
         }, "TFMX-Pro"},
        {"plain with 0E60 at 14", [&] { Bytes d = plain("TFMX-SONG"); put16(d, 14, 0x0E60); return d; }, "TFMX-Pro"},
        {"0860 with its marker", [&] {
             // The marker word takes up bytes 4644 and 4645, so 4646 is the shortest file that
             // holds it.
             Bytes d = plain("TFMX-SONG", 4646);
             put16(d, 14, 0x0860);
             put16(d, 4644, 0x090C);
             return d;
         }, "TFMX-Pro"},
        {"0860 with its marker at the very end", [&] {
             Bytes d = plain("TFMX-SONG", 4646);
             put16(d, 14, 0x0860);
             put16(d, 4644, 0x090C);
             // Cuts the marker word in half. It must then count as absent rather than be read past
             // the end, which leaves TFMX.
             d.pop_back();
             return d;
         }, "TFMX"},
        {"0B20 with its marker", [&] {
             // Same pattern as 0860 with another place: the marker at 5120 needs 5122 bytes. The
             // next row shows that the word at 14 is not enough without it.
             Bytes d = plain("TFMX-SONG", 5122);
             put16(d, 14, 0x0B20);
             put16(d, 5120, 0x8C26);
             return d;
         }, "TFMX-Pro"},
        {"0B20 without its marker", [&] {
             Bytes d = plain("TFMX-SONG", 5122);
             put16(d, 14, 0x0B20);
             return d;
         }, "TFMX"},
        {"0920 with its marker at 3876", [&] {
             // The marker ends at byte 3877, yet the file needs 3978 bytes for it to count; the
             // next row is one byte shorter and gives TFMX.
             Bytes d = plain("TFMX-SONG", 3978);
             put16(d, 14, 0x0920);
             put16(d, 3876, 0x9305);
             return d;
         }, "TFMX-Pro"},
        {"0920 with the marker but 3977 bytes", [&] {
             Bytes d = plain("TFMX-SONG", 3977);
             put16(d, 14, 0x0920);
             put16(d, 3876, 0x9305);
             return d;
         }, "TFMX"},
        {"0920 with the marker at 3976", [&] {
             // The length is enough here, but the marker sits 100 bytes further on, in the file's
             // last word, where it is not looked for.
             Bytes d = plain("TFMX-SONG", 3978);
             put16(d, 14, 0x0920);
             put16(d, 3976, 0x9305);
             return d;
         }, "TFMX"},
    };
    for (const Case& c : cases) {
        Bytes d = c.make();
        EXPECT_EQ(str(tfmx_classify(d.data(), uint32_t(d.size()))), str(c.want)) << c.what;
    }
    Bytes d = plain("TFMX-SONG");
    EXPECT_EQ(tfmx_classify(d.data(), 519), nullptr);
    EXPECT_EQ(tfmx_classify(nullptr, 0), nullptr);
}

// The marker is searched in steps of 16 bytes from table a, or from 2048 when the offsets are 0.
// With a = 600 and b = 800, step 12 at 792 is still searched, while step 13 at 808 lies beyond b.
// Without a hit the answer falls back to TFMX for zero offsets and TFMX-Pro for others.
TEST(Classify, tfmx_finds_the_seven_voice_marker_inside_its_tables) {
    const uint8_t marker[4] = {0xEF, 0xFE, 0x00, 0x03};
    struct Case {
        const char* what;
        uint32_t len;
        // 0x58020000 is 600 with its bytes reversed, and 0x00000100 becomes 65536, far beyond a
        // file of 1200 bytes. The rows using them check that such a b lets the walk run to the
        // file end, and that such an a finds nothing.
        uint32_t a, b, c;  // table offsets as stored (big-endian)
        uint32_t at;       // where the marker goes, 0 for nowhere
        const char* want;
    } cases[] = {
        {"default tables of a long file", 4096, 0, 0, 0, 2048 + 16 * 5, "TFMX-7V"},
        {"default tables, marker off the 16-byte step", 4096, 0, 0, 0, 2048 + 8, "TFMX"},
        {"default tables, marker in the last step", 4096, 0, 0, 0, 4096 - 16, "TFMX-7V"},
        {"2048 bytes with zero offsets skip the scan", 2048, 0, 0, 0, 0, "TFMX"},
        {"walk ends at the pattern table b", 1200, 600, 800, 0, 600 + 16 * 13, "TFMX-Pro"},
        {"marker before b", 1200, 600, 800, 0, 600 + 16 * 12, "TFMX-7V"},
        {"c between a and b ends the walk", 1200, 600, 1000, 700, 600 + 16 * 7, "TFMX-Pro"},
        {"marker ending exactly at c", 1200, 600, 1000, 700, 696, "TFMX-7V"},
        {"swapped b beyond the file: walk to the end", 1200, 0x58020000, 0x00000100, 0, 1192, "TFMX-7V"},
        {"b not above a: walk to the end", 1200, 600, 600, 0, 1192, "TFMX-7V"},
        {"little-endian offsets are swapped", 1200, 0x58020000, 0, 0, 600 + 16 * 2, "TFMX-7V"},
        {"a beyond the file after the swap", 1200, 0x00000100, 0x00100000, 0, 0x100, "TFMX-Pro"},
    };
    for (const Case& c : cases) {
        Bytes d = tfmx("TFMX-SONG", c.len);
        // Keeps the header plain, so that only the offsets and the marker can move the answer away
        // from TFMX.
        put_text(d, 16, "  ");
        put32(d, 464, c.a);
        put32(d, 468, c.b);
        put32(d, 472, c.c);
        // Written after the three offsets; 0 can stand for nowhere because the header text is at
        // that place.
        if (c.at) std::memcpy(d.data() + c.at, marker, 4);
        EXPECT_EQ(str(tfmx_classify(d.data(), c.len)), str(c.want)) << c.what;
    }
    Bytes d = tfmx("TFMX-SONG", 600);
    // The four bytes differ, so a wrong byte order in the reader would show.
    put32(d, 464, 0x01020304);
    EXPECT_EQ(tfmx_be32(d.data(), 464), 0x01020304u);
}

// Every prefix of a few hostile files, each in a buffer of exactly its length, so that the
// sanitizer build catches any read past the given length.
TEST(Classify, checks_read_only_inside_the_given_length) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(12345);
    auto noise = [&](Bytes& d, size_t from) {
        // Bytes before the start index stay as they are, which keeps a header valid enough for the
        // checks to get past it and into the noise.
        for (size_t i = from; i < d.size(); i++) d[i] = uint8_t(rng());
    };
    std::vector<Bytes> files;
    {
        Bytes d = mk_protracker(6000);
        noise(d, 1084);
        // 100 is the highest order that is still analysed. Pattern 99 would start at 1084 + 99 *
        // 1024 = 102460, far behind the 6000 bytes, so the scan has to stop by length and not by
        // the order table.
        d[952] = 100;
        files.push_back(d);
    }
    {
        Bytes d = mod15(63, {});
        // Orders up to 63 call for 64 patterns, or 65536 bytes, and the file is cut to far less
        // than that. The noise starts behind the 600-byte header.
        d.resize(6000);
        noise(d, 600);
        files.push_back(d);
    }
    // Covers zero offsets, a table well inside the file, one starting 10 bytes before its end, and
    // 600 stored with its bytes reversed.
    for (uint32_t a : {0u, 600u, 5990u, 0x58020000u}) {
        Bytes d = tfmx("TFMX-SONG", 6000);
        noise(d, 476);
        put32(d, 464, a);
        // Puts b only 8 bytes behind a, and the next line puts c at half of a. For 5990 that makes
        // b = 5998, so a marker compared there would cross the end of the file.
        put32(d, 468, a + 8);
        put32(d, 472, a / 2);
        files.push_back(d);
    }
    {
        // Everything but the tag is noise, so sample headers, orders and lengths hold arbitrary
        // values while the FLT4 branch is still taken.
        Bytes d(6000);
        noise(d, 0);
        put_text(d, 1080, "FLT4");
        files.push_back(d);
    }
    for (const Bytes& f : files)
        for (uint32_t len = 0; len <= f.size(); len++) {
            // Length 0 still gives a pointer that is not null, which the tests with nullptr do not
            // cover.
            std::unique_ptr<uint8_t[]> buf(new uint8_t[len]);
            std::memcpy(buf.get(), f.data(), len);
            (void)mod_tag_is_31(buf.get(), len);
            int code = mod31_classify(buf.get(), len);
            // Noise has no known right answer, so only the range of the code is checked. The other
            // results are dropped because those calls are made for their reads alone.
            EXPECT_TRUE(code >= 0 && code <= 7);
            (void)st15_classify(buf.get(), len);
            (void)tfmx_classify(buf.get(), len);
        }
}
