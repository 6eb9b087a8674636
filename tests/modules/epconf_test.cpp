/*
 * Checks how the lines of eagleplayer.conf, together with a module's name and contents, lead to a
 * player file and to that player's option. The fixture points the global exe_dir_override at a
 * temporary directory, and the tests fill the vorlo_data directory in it with a conf text and
 * dummy player files. epconf_identify takes the best-scoring line whose player exists and may then
 * change the choice by content; epconf_resolve_epopt looks up the option by player name and file
 * extension and refines type:pt30 by content. The last test sends real modules through both in
 * that order. As the override is shared by the whole process, it is saved before a test and put
 * back after it.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "modules/mod_fixtures.h"
#include "vorlo/epconf.h"
#include "vorlo/hostpath.h"
#include "vorlo/machine.h"

using namespace fixtures;
namespace fs = std::filesystem;

namespace {

// A data directory of its own (eagleplayer.conf and players/) for each test.
class Epconf : public ::testing::Test {
protected:
    // Called by gtest before each test, not to be confused with setup below, which the tests call
    // themselves. It leaves a players directory but no conf file. The random suffix keeps test
    // programs running at the same time out of each other's directories.
    void SetUp() override {
        // Has to come before the override is written below, or TearDown would put the temporary
        // path back.
        std::snprintf(saved_, sizeof saved_, "%s", exe_dir_override);
        root_ = fs::temp_directory_path() / ("vorlo_epconf_" + std::to_string(std::random_device{}()));
        fs::create_directories(root_ / "vorlo_data" / "players");
        std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", root_.string().c_str());
    }
    // The override is restored first, so it no longer names the directory when that is deleted.
    // With the error_code, a failed deletion is dropped and does not throw.
    void TearDown() override {
        std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", saved_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Replaces the data directory's eagleplayer.conf and players/ with the given ones.
    void setup(const std::string& conf, const std::vector<std::string>& players) {
        // Wiping the directory lets a test call this once per case: no conf line or player file of
        // an earlier case can decide a later one.
        fs::remove_all(root_ / "vorlo_data");
        fs::create_directories(root_ / "vorlo_data" / "players");
        // Binary mode keeps the bytes as given, which the CRLF case needs. The stream is a
        // temporary, closed at the end of the statement, so the text is on disk before the code
        // under test opens it.
        std::ofstream(root_ / "vorlo_data" / "eagleplayer.conf", std::ios::binary) << conf;
        // The contents are a dummy, since the tests depend on which player files exist and not on
        // what is in them.
        for (const std::string& p : players)
            std::ofstream(root_ / "vorlo_data" / "players" / p, std::ios::binary) << "player";
    }
    // With an empty name this gives the players directory with its closing slash, which identify
    // uses to strip the path.
    std::string player_path(const std::string& name) const {
        return (root_ / "vorlo_data" / "players").string() + "/" + name;
    }
    // The chosen player's file name, or "" when none is chosen.
    std::string identify(const std::string& module, const Bytes& data = {}) {
        // The buffer starts with a text that is no player path, so a call that reports success
        // without writing anything fails the directory check below.
        char out[1024];
        std::snprintf(out, sizeof out, "%s", "untouched");
        // Empty data is passed as a null pointer with size 0, which leaves the choice to the name
        // alone.
        int r = epconf_identify(module.c_str(), data.empty() ? nullptr : data.data(), uint32_t(data.size()), out);
        if (!r) return "";
        std::string path = out;
        std::string dir = player_path("");
        EXPECT_EQ(path.compare(0, dir.size(), dir), 0) << path;
        return path.substr(dir.size());
    }
    // The option buffer starts as "stale", so the cases that want "" show that the function clears
    // it itself and does not just return. Its 256 bytes are also what limits an option to 255
    // characters.
    std::string resolve(const std::string& player, const std::string& module, const Bytes& data = {}) {
        char epopt[256] = "stale";
        epconf_resolve_epopt(player.c_str(), module.c_str(), data.empty() ? nullptr : data.data(),
                             uint32_t(data.size()), epopt, sizeof epopt);
        return epopt;
    }

    fs::path root_;
    char saved_[4096];
};

// A file that can't be opened gives empty Bytes and no error, so callers have to check the size.
Bytes read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// A name that points at ProTracker gives way to the eight-channel player where the content
// says FLT8 or Mod's Grave's eight channels under M.K. (one pattern and 200 bytes of sample:
// 2308 bytes as four channels, 3332 as eight).
TEST_F(Epconf, eight_channel_content_before_the_mod_name) {
    // EightChannel does not list mod, so with a .mod name it can be chosen through the content
    // alone.
    setup("ProTracker prefixes=mod epopt=type:pt30\nEightChannel prefixes=digi,wow\n", {"ProTracker", "EightChannel"});
    Bytes flt8 = mk_protracker(3332);
    // The tag sits at 1080, after the 20-byte title, 31 sample headers of 30 bytes, the two bytes
    // for length and restart, and the 128-byte order list.
    std::memcpy(flt8.data() + 1080, "FLT8", 4);
    struct Case { const char* what; const char* name; Bytes data; const char* want; };
    // The lengths bracket the rule. 3332 is 1084 + 2048 + 200, and up to 1024 bytes more still
    // count as eight channels; one byte beyond that, or a file shorter than 3332, keeps the name's
    // choice.
    const Case cases[] = {
        {"a real four-channel M.K.", "song.mod", mk_protracker(2308), "ProTracker"},
        {"Mod's Grave named .mod", "song.mod", mk_protracker(3332), "EightChannel"},
        {"Mod's Grave a few bytes over", "mod.song", mk_protracker(3332 + 1024), "EightChannel"},
        {"too long for either", "song.mod", mk_protracker(3332 + 1025), "ProTracker"},
        {"cut inside eight channels' patterns", "song.mod", mk_protracker(3000), "ProTracker"},
        {"FLT8 named .mod", "song.mod", flt8, "EightChannel"},
        {"Mod's Grave named .wow", "song.wow", mk_protracker(3332), "EightChannel"},
    };
    for (const Case& c : cases) EXPECT_EQ(identify(c.name, c.data), c.want) << c.what;
    // without the eight-channel player the name's stands
    setup("ProTracker prefixes=mod epopt=type:pt30\n", {"ProTracker"});
    // A choice by content holds only if its player file exists; otherwise the player found by name
    // stays.
    EXPECT_EQ(identify("song.mod", flt8), "ProTracker");
}

// The multichannel tags of ProTracker's layout go to the eight-channel player by content;
// ProTracker's own four-channel tags and the unknown ones keep the name's choice.
TEST_F(Epconf, multichannel_tags_choose_the_eight_channel_player) {
    setup("ProTracker prefixes=mod epopt=type:pt30\nEightChannel prefixes=digi,wow\n", {"ProTracker", "EightChannel"});
    struct Case { const char* tag; const char* want; };
    // The number in the tag matters as well as its form: 10CH to 32CH are taken where 00CH and
    // 33CH are not, and 4CHN and TDZ4 stay with ProTracker because they mean four channels.
    const Case cases[] = {
        {"2CHN", "EightChannel"}, {"3CHN", "EightChannel"}, {"5CHN", "EightChannel"},
        {"6CHN", "EightChannel"}, {"7CHN", "EightChannel"}, {"8CHN", "EightChannel"},
        {"9CHN", "EightChannel"}, {"CD81", "EightChannel"}, {"OKTA", "EightChannel"},
        {"OCTA", "EightChannel"}, {"10CH", "EightChannel"}, {"16CH", "EightChannel"},
        {"32CH", "EightChannel"}, {"TDZ1", "EightChannel"}, {"TDZ6", "EightChannel"},
        {"4CHN", "ProTracker"},   {"TDZ4", "ProTracker"},   {"M!K!", "ProTracker"},
        {"33CH", "ProTracker"},   {"00CH", "ProTracker"},   {"0CHN", "ProTracker"},
        {"xCHN", "ProTracker"},   {"CD61", "ProTracker"},
    };
    for (const Case& c : cases) {
        // The length stays that of a four-channel module, so the tag alone makes the difference
        // here and not the length rule of the test above.
        Bytes m = mk_protracker(2308);
        // Copies four characters without the closing zero, which would overwrite the first byte of
        // the pattern data.
        std::memcpy(m.data() + 1080, c.tag, 4);
        EXPECT_EQ(identify("song.mod", m), c.want) << c.tag;
    }
}

// No data is passed in these cases, so the name alone decides. An item matches as "item." at the
// start of the file name or ".item" at its end, with at least one character left over: "mod.x"
// matches mod, "mod." does not.
TEST_F(Epconf, identify_scores_prefixes_and_suffixes) {
    // One character on each side of the item length limit: 62 still matches, 63 makes the item be
    // skipped.
    const std::string a62(62, 'a'), a63(63, 'a');
    // A prefix match beats a suffix match of whatever length shown here: for "mod.title" the line
    // with mod wins over the earlier one with title. Within one kind the longer item wins, and on
    // a tie the earlier line. A line whose player file is missing drops out, so a weaker match can
    // win.
    struct Case {
        const char* what;
        std::string conf;
        std::vector<std::string> players;
        std::string module;
        std::string want;  // "" when no player is chosen
    } cases[] = {
        {"name prefix", "PT prefixes=mod\n", {"PT"}, "MOD.Title", "PT"},
        {"name suffix", "PT prefixes=mod\n", {"PT"}, "title.mod", "PT"},
        {"shortest prefix match", "PT prefixes=mod\n", {"PT"}, "mod.x", "PT"},
        {"shortest suffix match", "PT prefixes=mod\n", {"PT"}, "x.mod", "PT"},
        {"item plus dot as long as the name", "PT prefixes=mod\n", {"PT"}, "mod.", ""},
        {"suffix without a name before it", "PT prefixes=mod\n", {"PT"}, ".mod", ""},
        {"no match", "PT prefixes=mod\n", {"PT"}, "song.xm", ""},
        {"prefix outranks a longer suffix on an earlier line", "Suf prefixes=title\nPre prefixes=mod\n",
         {"Suf", "Pre"}, "mod.title", "Pre"},
        {"longer prefix wins", "A prefixes=mod\nB prefixes=mod.st\n", {"A", "B"}, "mod.st.song", "B"},
        {"longer suffix wins", "A prefixes=mod\nB prefixes=pt.mod\n", {"A", "B"}, "song.pt.mod", "B"},
        {"equal scores: the first line wins", "A prefixes=mod\nB prefixes=mod\n", {"A", "B"}, "mod.x", "A"},
        {"a missing player loses to a lower score", "Gone prefixes=mod\nHere prefixes=song\n", {"Here"},
         "mod.song", "Here"},
        {"only missing players", "Gone prefixes=mod\n", {}, "mod.x", ""},
        {"only the first prefixes= token counts", "A prefixes=xyz prefixes=mod\n", {"A"}, "mod.x", ""},
        {"tokens before prefixes= are ignored", "A epopt=type:pt30 junk prefixes=mod\n", {"A"}, "mod.x", "A"},
        {"line without prefixes=", "A epopt=type:pt30\n", {"A"}, "mod.x", ""},
        {"empty list", "A prefixes=\n", {"A"}, "mod.x", ""},
        {"items are lowered", "A prefixes=MOD\n", {"A"}, "Mod.X", "A"},
        {"empty items between commas", "A prefixes=,,xyz,,mod,\n", {"A"}, "x.mod", "A"},
        {"comment line", "#A prefixes=mod\n", {"#A"}, "mod.x", ""},
        {"line starting with white space", " A prefixes=mod\n", {"A"}, "mod.x", ""},
        {"tabs and CRLF", "A\tprefixes=mod\r\n", {"A"}, "x.mod", "A"},
        {"a vertical tab ends the player field", "A\v prefixes=mod\n", {"A"}, "x.mod", "A"},
        {"but does not separate tokens", "A \vprefixes=mod\n", {"A"}, "x.mod", ""},
        {"last line without a newline", "A prefixes=mod", {"A"}, "x.mod", "A"},
        {"only the file name counts", "A prefixes=mod\n", {"A"}, "mod.dir/song", ""},
        {"directories before the name", "A prefixes=mod\n", {"A"}, "/x/y.z/mod.song", "A"},
        {"item of 62 characters", "A prefixes=" + a62 + "\n", {"A"}, a62 + ".x", "A"},
        {"item of 63 characters is skipped", "A prefixes=" + a63 + "\n", {"A"}, a63 + ".x", ""},
        {"name cut to 511 characters", "A prefixes=mod\n", {"A"}, std::string(600, 'x') + ".mod", ""},
        {"a line above 4095 characters is read as two", "A" + std::string(4094, ' ') + "B prefixes=mod\n",
         {"A", "B"}, "mod.x", "B"},
    };
    // The last cases are about fixed buffers. A name of 600 characters loses its ".mod" in the cut
    // to 511 and matches nothing; a conf line is split after 4095 characters, so the B behind "A"
    // and 4094 spaces starts a line of its own.
    for (const Case& c : cases) {
        setup(c.conf, c.players);
        EXPECT_EQ(identify(c.module), c.want) << c.what;
    }
}

TEST_F(Epconf, identify_writes_the_full_player_path) {
    // The other tests compare just the file name; this one pins down the whole path and the return
    // value 1.
    setup("PT prefixes=mod\n", {"PT"});
    char out[1024];
    ASSERT_EQ(epconf_identify("x.mod", nullptr, 0, out), 1);
    EXPECT_EQ(std::string(out), (root_ / "vorlo_data" / "players").string() + "/PT");
}

// The return value 0 means no player, the same answer as for a name that matches nothing; a
// missing conf is no separate error.
TEST_F(Epconf, identify_without_conf_chooses_nothing) {
    fs::remove(root_ / "vorlo_data" / "eagleplayer.conf");
    char out[1024];
    EXPECT_EQ(epconf_identify("mod.x", nullptr, 0, out), 0);
}

TEST_F(Epconf, identify_refines_by_content) {
    // The base for the 15-instrument cases. The copy below differs from it in a single note, and
    // that is enough to have Soundtracker-IV proposed.
    Bytes ust = mod15(0, {1000});
    Bytes st4 = ust;
    set_note(st4, kMod15Patterns, 0, 0, 0x05, 0x01);
    Bytes flt4 = mod31("FLT4", 3000);
    // All 31 samples get a length first, so that sample 0, rewritten below with a volume but no
    // length, is the one empty sample that can be heard.
    for (int i = 0; i < 31; i++) set_sample(flt4, i, {.length = 10, .volume = 64});
    set_sample(flt4, 0, {.volume = 64});
    Bytes pro = tfmx("TFMX-SONG ");  // 520 bytes, no plain-header sign
    // One byte below the size at which the TFMX check begins, so the name's choice stands although
    // the header is the same.
    Bytes pro519(pro.begin(), pro.end() - 1);
    Bytes plain = tfmx("TFMX ");
    const std::string conf = "ProTracker prefixes=mod\nTFMX prefixes=mdat\n";
    // The content is looked at only for certain names. The 15-instrument check applies to
    // "song.mod" but not to "mod.song", whereas the eight-channel check tested above takes both.
    // The TFMX check hangs on the player found by name, spelled in capitals.
    struct Case {
        const char* what;
        std::string conf;
        std::vector<std::string> players;
        std::string module;
        const Bytes* data;
        std::string want;
    } cases[] = {
        {"15-instrument module named .mod", conf, {"ProTracker", "UltimateSoundtracker"}, "song.mod", &ust,
         "UltimateSoundtracker"},
        {"proposal without its player file", conf, {"ProTracker"}, "song.mod", &ust, "ProTracker"},
        {"mod. prefix is not checked", conf, {"ProTracker", "UltimateSoundtracker"}, "mod.song", &ust,
         "ProTracker"},
        {"Soundtracker-IV effects, name in capitals", conf, {"ProTracker", "Soundtracker-IV"}, "SONG.MOD", &st4,
         "Soundtracker-IV"},
        {"FLT4 with an empty voiced sample", conf, {"ProTracker", "AudioSculpture"}, "x.mod", &flt4,
         "AudioSculpture"},
        {"TFMX-Pro header", conf, {"TFMX", "TFMX-Pro"}, "mdat.song", &pro, "TFMX-Pro"},
        {"519 bytes skip the TFMX check", conf, {"TFMX", "TFMX-Pro"}, "mdat.song", &pro519, "TFMX"},
        {"TFMX proposal without its player file", conf, {"TFMX"}, "mdat.song", &pro, "TFMX"},
        {"plain TFMX header", conf, {"TFMX", "TFMX-Pro"}, "mdat.song", &plain, "TFMX"},
        {"TFMX-7V line is checked too", "TFMX-7V prefixes=mdat\n", {"TFMX-7V", "TFMX-Pro"}, "mdat.song", &pro,
         "TFMX-Pro"},
        {"player in lower case is not checked", "tfmx prefixes=mdat\n", {"tfmx", "TFMX-Pro"}, "mdat.song", &pro,
         "tfmx"},
    };
    for (const Case& c : cases) {
        setup(c.conf, c.players);
        // The wanted player is either the proposal or, where its file was left out of players, the
        // one the name had chosen.
        EXPECT_EQ(identify(c.module, *c.data), c.want) << c.what;
    }
}

// The lookup differs from epconf_identify in ways that are easy to mix up: the last prefixes=
// token on a line counts and not the first, list items are compared without lowering them, and the
// extension alone is matched, so "mod.song" finds nothing.
TEST_F(Epconf, resolve_looks_up_the_option_by_player_and_extension) {
    const std::string base = "PT prefixes=mod,nst epopt=type:xyz\n";
    // An item of 63 characters, which identify skips, is usable here. The extension is cut to the
    // same 63, so "s." with this item and "bbb" behind it still matches.
    const std::string a63(63, 'a');
    struct Case {
        const char* what;
        std::string conf;
        std::string player;
        std::string module;
        std::string want;
    } cases[] = {
        {"extension in the list", base, "/data/players/PT", "song.mod", "type:xyz"},
        {"second item", base, "/data/players/PT", "/m/song.nst", "type:xyz"},
        {"player without directory", base, "PT", "song.mod", "type:xyz"},
        {"player name is case-sensitive", base, "/data/players/pt", "song.mod", ""},
        {"player name must have the same length", base, "/data/players/PTX", "song.mod", ""},
        {"extension is lowered", base, "PT", "song.MOD", "type:xyz"},
        {"items are not lowered", "PT prefixes=MOD epopt=type:xyz\n", "PT", "song.mod", ""},
        {"extension after the last dot", base, "PT", "song.old.mod", "type:xyz"},
        {"a name prefix is no extension", base, "PT", "mod.song", ""},
        {"no extension", base, "PT", "song", ""},
        {"nothing after the dot", base, "PT", "song.", ""},
        {"dot only in a directory", base, "PT", "dir.mod/song", ""},
        {"last prefixes= and last epopt= count", "PT prefixes=xyz epopt=a prefixes=mod epopt=b\n", "PT", "s.mod",
         "b"},
        {"an earlier prefixes= token does not count", "PT prefixes=xyz epopt=a prefixes=mod epopt=b\n", "PT",
         "s.xyz", ""},
        {"line without epopt= is skipped", "PT prefixes=mod\nPT prefixes=mod epopt=second\n", "PT", "s.mod",
         "second"},
        {"line without prefixes= is skipped", "PT epopt=first\nPT prefixes=mod epopt=second\n", "PT", "s.mod",
         "second"},
        {"line without matching item is skipped", "PT prefixes=xyz epopt=first\nPT prefixes=mod epopt=second\n",
         "PT", "s.mod", "second"},
        {"first matching line wins", "PT prefixes=mod epopt=first\nPT prefixes=mod epopt=second\n", "PT", "s.mod",
         "first"},
        {"other players' lines do not count", "PTX prefixes=mod epopt=x\nPT prefixes=mod epopt=pt\n", "PT",
         "s.mod", "pt"},
        {"comment line", "#PT prefixes=mod epopt=x\n", "#PT", "s.mod", ""},
        {"empty option", "PT prefixes=mod epopt=\n", "PT", "s.mod", ""},
        {"option cut to 255 characters", "PT prefixes=mod epopt=" + std::string(300, 'o') + "\n", "PT", "s.mod",
         std::string(255, 'o')},
        {"extension cut to 63 characters", "PT prefixes=" + a63 + " epopt=long\n", "PT", "s." + a63 + "bbb",
         "long"},
    };
    for (const Case& c : cases) {
        // No player files are made: the option is found by comparing the player's name with the
        // conf lines, whether or not that player exists.
        setup(c.conf, {});
        EXPECT_EQ(resolve(c.player, c.module), c.want) << c.what;
    }
}

TEST_F(Epconf, resolve_without_conf_empties_the_option) {
    fs::remove(root_ / "vorlo_data" / "eagleplayer.conf");
    // The helper's buffer holds "stale" before the call, so "" shows that it is emptied even when
    // there is no conf to read.
    EXPECT_EQ(resolve("PT", "s.mod"), "");
}

TEST_F(Epconf, resolve_refines_pt30_from_the_contents) {
    // Gives all 31 samples a length and a volume, so that FLT4 is recognised as type:flt4; one
    // sample with a volume and no length would turn it back to type:pt30.
    auto with_samples = [](const char* tag) {
        Bytes d = mod31(tag);
        for (int i = 0; i < 31; i++) set_sample(d, i, {.length = 10, .volume = 64});
        return d;
    };
    Bytes mk_short = mk_protracker();
    // One byte short of the 1084-byte header. The tag is still complete in meaning but the file
    // counts as having none, which gives type:st20.
    mk_short.pop_back();
    Bytes flt4_voiced_empty = with_samples("FLT4");
    // The lowest volume above zero already makes the empty sample count as voiced.
    set_sample(flt4_voiced_empty, 3, {.volume = 1});
    Bytes mk_overrun = mk_protracker();
    // The loop ends at 1 + 100 = 101, one past the sample's length of 100, which is enough for
    // type:st24.
    set_sample(mk_overrun, 0, {.length = 100, .repeat = 1, .replen = 100});
    Bytes mk_nt2 = mk_protracker();
    // Byte 951 is the restart byte, behind the song length at 950. Setting it to 0 is the one
    // change that turns type:pt30 into type:nt20.
    mk_nt2[951] = 0;
    Bytes mk_nt1 = mod31("M.K.");
    Bytes mk_comp = mk_nt2;
    // Built on the module with restart 0, where a finetune other than zero changes the answer from
    // type:nt20 to type:comp.
    set_sample(mk_comp, 0, {.length = 100, .finetune = 3, .replen = 1});
    struct Case {
        const char* what;
        std::string option;
        Bytes data;
        std::string want;
    } cases[] = {
        {"1083 bytes", "type:pt30", mk_short, "type:st20"},
        {"no data", "type:pt30", {}, "type:st20"},
        {"no 31-instrument tag", "type:pt30", mod31("ABCD"), "type:st20"},
        {"M&K!", "type:pt30", mod31("M&K!"), "type:m&k."},
        {"N.T.", "type:pt30", mod31("N.T."), "type:nt20"},
        {"FLT4", "type:pt30", with_samples("FLT4"), "type:flt4"},
        {"FLT4 with an empty voiced sample", "type:pt30", flt4_voiced_empty, "type:pt30"},
        {"EXO8", "type:pt30", mod31("EXO8"), "type:pt30"},
        {"M!K!", "type:pt30", mod31("M!K!"), "type:pt30"},
        {"6CHN", "type:pt30", mod31("6CHN"), "type:comp"},
        {"M.K. saved by ProTracker", "type:pt30", mk_protracker(), "type:pt30"},
        {"M.K. with a loop overrun", "type:pt30", mk_overrun, "type:st24"},
        {"M.K. NoiseTracker 2 layout", "type:pt30", mk_nt2, "type:nt20"},
        {"M.K. NoiseTracker 1 layout", "type:pt30", mk_nt1, "type:nt10"},
        {"M.K. with finetunes and restart 0", "type:pt30", mk_comp, "type:comp"},
        {"other options are kept", "type:st24", mod31("M&K!"), "type:st24"},
        {"type:pt30 as a prefix only", "type:pt30x", mod31("M&K!"), "type:pt30x"},
    };
    for (const Case& c : cases) {
        // The conf names the option of the case, since the refinement starts from type:pt30
        // exactly; type:st24 and type:pt30x must come through unchanged even with a tag that would
        // otherwise decide.
        setup("PT prefixes=mod epopt=" + c.option + "\n", {});
        std::string got = resolve("PT", "song.mod", c.data);
        EXPECT_EQ(got, c.want) << c.what;
        // every option the refinement produces has a display name
        if (got != c.option) {
            // Asked only when the option was changed, as an option taken unchanged from the conf,
            // such as type:pt30x, need not have a name.
            EXPECT_STRNE(epopt_format_name(got.c_str()), "") << c.what;
        }
    }
}

TEST(Epopt, format_names) {
    std::set<std::string> names;
    // Goes through the table itself, so an entry added later is checked too: it needs a name that
    // is not empty and not used by another entry, and the lookup has to find it.
    for (const EpoptName& e : epopt_names) {
        EXPECT_STRNE(e.name, "") << e.option;
        EXPECT_TRUE(names.insert(e.name).second) << e.option << " shares its name";
        EXPECT_STREQ(epopt_format_name(e.option), e.name) << e.option;
    }
    // Only the exact strings have names.
    for (const char* other : {"type:PT30", "type:pt3", "type:pt300", "", "speed:6"})
        EXPECT_STREQ(epopt_format_name(other), "") << other;
    // A null option is allowed and gives an empty string, not a null pointer.
    EXPECT_STREQ(epopt_format_name(nullptr), "");
}

// The modules of Debian's tecnoballz-data: fourteen ProTracker M.K. modules and one
// FastTracker 2 XM module saved under a .mod name.
TEST_F(Epconf, tecnoballz_modules_get_their_options) {
    const fs::path dir = "/usr/share/games/tecnoballz/musics";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "tecnoballz-data is not installed (" << dir << " is missing)";
    // The second option shows what the restart byte decides: with 0 in it the ProTracker modules
    // turn into type:nt20 or type:comp, while the XM file stays at type:st20.
    struct Case {
        const char* file;
        const char* option;             // as the module is
        const char* option_restart_0;   // with its restart byte set to 0
    } cases[] = {
        {"area1-game.mod", "type:pt30", "type:nt20"},
        {"area1-game2.mod", "type:st20", "type:st20"},
        {"area2-game.mod", "type:pt30", "type:nt20"},
        {"area3-game.mod", "type:pt30", "type:nt20"},
        {"area4-game.mod", "type:pt30", "type:nt20"},
        {"area5-game.mod", "type:pt30", "type:nt20"},
        {"fridge-in-space_from_reg-zbb.mod", "type:pt30", "type:comp"},
        {"gardien-go.mod", "type:pt30", "type:nt20"},
        {"high-score.mod", "type:pt30", "type:nt20"},
        {"in-game-music-1_reg.mod", "type:pt30", "type:comp"},
        {"mon-lapin_reg-zbb.mod", "type:pt30", "type:comp"},
        {"over-theme.mod", "type:pt30", "type:nt20"},
        {"tecno-winn.mod", "type:pt30", "type:nt20"},
        {"tecnoballz.mod", "type:pt30", "type:nt20"},
        {"termigator_reg-zbb.mod", "type:pt30", "type:comp"},
    };
    // The players that content could propose for a .mod name are present, so ProTracker below
    // means that none was proposed and not that a proposal lacked its file.
    setup("ProTracker prefixes=mod epopt=type:pt30\n",
          {"ProTracker", "UltimateSoundtracker", "Soundtracker-IV", "AudioSculpture"});
    for (const Case& c : cases) {
        Bytes d = read_file(dir / c.file);
        // Fatal, because the header text, the restart byte at 951 and the tag at 1080 are read
        // below without further checks.
        ASSERT_GT(d.size(), 1084u) << c.file;
        const std::string module = (dir / c.file).string();
        bool xm = std::string(d.begin(), d.begin() + 17) == "Extended Module: ";
        EXPECT_EQ(xm, std::string(c.file) == "area1-game2.mod") << c.file;
        // The XM file has no 31-instrument tag in ProTracker's place, which is why it ends up with
        // type:st20 under its .mod name.
        EXPECT_EQ(mod_tag_is_31(d.data(), uint32_t(d.size())), !xm) << c.file;
        // A null pointer means no 15-instrument player is proposed, so the choice by name has to
        // stand in the next check.
        EXPECT_EQ(st15_classify(d.data(), uint32_t(d.size())), nullptr) << c.file;
        EXPECT_EQ(identify(module, d), "ProTracker") << c.file;
        // The player is passed with its full path, as epconf_identify returns it, so this also
        // covers the step from one call to the other.
        std::string option = resolve(player_path("ProTracker"), module, d);
        EXPECT_EQ(option, c.option) << c.file;
        // Changed in a copy, since the original bytes are still needed for the printed line.
        Bytes r0 = d;
        r0[951] = 0;
        std::string option_r0 = resolve(player_path("ProTracker"), module, r0);
        EXPECT_EQ(option_r0, c.option_restart_0) << c.file;
        // A table for the reader of the log; it checks nothing. The XM file shows -1, as
        // mod31_classify is not called for it.
        std::printf("%-34s %7zu bytes  tag %-4s  code %d  %-9s (restart 0: %s)\n", c.file, d.size(),
                    xm ? "XM" : std::string(d.begin() + 1080, d.begin() + 1084).c_str(),
                    xm ? -1 : mod31_classify(d.data(), uint32_t(d.size())), option.c_str(), option_r0.c_str());
    }
}
