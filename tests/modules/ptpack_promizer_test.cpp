// Promizer 0.1, 1.0c, 1.8a, 2.0 and 4.0 files converted to ProTracker: our test packer's
// output back to the module it packed, the refusal of what each form cannot hold, of
// truncations and of damage, the converted file played by the program, and the tagless
// forms (with Pha Packer's) not taking the files of the other packers.
#include <functional>

#include "modules/ptpack_ac1d_encoder.h"
#include "modules/ptpack_channelplayer_encoder.h"
#include "modules/ptpack_checks.h"
#include "modules/ptpack_gmc_encoder.h"
#include "modules/ptpack_ksm_encoder.h"
#include "modules/ptpack_pha_encoder.h"
#include "modules/ptpack_promizer_encoder.h"
#include "modules/ptpack_trackerpacker_encoder.h"

using ptenc::Bytes;
using ptenc::Promizer;

namespace {

// Runs the shared conversion checks over a table of five versions, each packed afresh from one
// canonical module by packed(). The refusal tests change single bytes at offsets worked out from
// the encoder's layouts, so a layout change there must be followed here. The damage test changes
// several random bytes and accepts either a refusal or a module that still parses. The last test
// calls the tagless converters directly on many files and expects each to accept only its own.
struct Version {
    Promizer v;
    const char* name;
    const char* tag;
    bool (*convert)(const uint8_t*, uint32_t, PtModule*);
};

const Version kVersions[] = {
    {Promizer::v01, "Promizer 0.1", "pm01", ptpack_promizer01},
    {Promizer::v10c, "Promizer 1.0c", "pm10c", ptpack_promizer10c},
    {Promizer::v18a, "Promizer 1.8a", "pm18a", ptpack_promizer18a},
    {Promizer::v20, "Promizer 2.0", "pm20", ptpack_promizer20},
    {Promizer::v40, "Promizer 4.0", "pm40", ptpack_promizer40},
};

// Parsed on the first call and then shared, so the tests pack the same module.
const ptenc::Mod& module() {
    static const ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    return m;
}

Bytes packed(Promizer v) { return ptenc::promizer(module(), v); }

uint32_t be32(const Bytes& d, size_t o) { return uint32_t(ptenc::be16(d, o)) << 16 | ptenc::be16(d, o + 2); }

// Random damage inside in[from, to) gives a valid module or nothing.
void expect_damage_safe_in(const Bytes& in, size_t from, size_t to, unsigned seed) {
    // A fixed seed makes a failing round repeatable.
    std::mt19937 rng(seed);
    for (int round = 0; round < 400; round++) {
        Bytes d = in;
        // The count is drawn once, so one to four bytes are written; a position may be hit twice
        // or receive the value it already had.
        for (int k = 1 + int(rng() % 4); k > 0; k--) d[from + rng() % (to - from)] = uint8_t(rng());
        ptcheck::Converted c = ptcheck::convert(d);
        if (!c.name) continue;
        // The size is asserted first because the parse below needs the whole 1084-byte ProTracker
        // header.
        ASSERT_GE(c.module.size(), 1084u);
        EXPECT_GE(ptenc::parse(c.module).song_length, 1);
    }
}

}  // namespace

TEST(PtPackPromizer, EachVersionRoundTripsToTheModuleItPacked) {
    for (const Version& k : kVersions) {
        SCOPED_TRACE(k.name);
        // Compares with the canonical bytes themselves, so the tuned periods, references and cut
        // patterns must all be undone exactly.
        ptcheck::expect_converts_to(packed(k.v), k.name, ptenc::canonical_module());
    }
    // the reference versions store each distinct cell once and end a pattern at its break
    EXPECT_LT(packed(Promizer::v40).size() + 1000, ptenc::canonical_module().size());
}

TEST(PtPackPromizer, ZeroOneRefusesWhatItCannotHold) {
    const Bytes p = packed(Promizer::v01);
    // row 1 of channel 1: D-1 of sample 2 (finetune 3), its period tuned to 791, inverted
    constexpr size_t kCell = 766 + 4 * 4;
    // Confirms that the offset still points at the expected cell before it is damaged: 791 is
    // 0x317, so the stored low byte is the inverse of 0x17, 0xE8.
    ASSERT_EQ(p[kCell + 1], uint8_t(~(791 & 0xFF)));
    // Each entry is a label, a byte offset and the value put there. The 31 sample headers take 248
    // bytes, so 249 is the low byte of the song length times four and 250 starts the positions. In
    // the last entry 808 (0x328) and 791 (0x317) share the high byte 3, so changing the low byte
    // alone gives the untuned period.
    ptcheck::expect_refused(p, {
        {"a song length not a multiple of four", 249, 0x13},
        {"volume above 64", 3, 65},
        {"a position beyond the patterns", 250, 0x7F},
        {"pattern data beyond the file", 762, 0x7F},
        {"a period that is no note", 766 + 1, uint8_t(~0x59)},
        {"the period of finetune 0 for a tuned sample", kCell + 1, uint8_t(~(808 & 0xFF))},
    });
}

TEST(PtPackPromizer, ReferenceVersionsRefuseWhatTheyCannotHold) {
    // The two layouts are the same after their replay routines, so every offset is counted from
    // at.
    for (Promizer v : {Promizer::v10c, Promizer::v18a}) {
        const Bytes p = packed(v);
        // From at to the patterns lie 8 bytes of sizes, 248 of sample headers, 2 of song length
        // and 512 of positions, 770 in all.
        const size_t at = v == Promizer::v10c ? 4452 : 4456, patterns = at + 770;
        // The stored distance counts from at + 4; the byte just before the result is the last of
        // the four zeros.
        const size_t samples = at + 4 + be32(p, at);
        SCOPED_TRACE(at);
        ptcheck::expect_refused(p, {
            {"samples beyond the file", at, 0x7F},
            {"pattern data beyond the file", at + 4, 0x7F},
            {"an odd song length", at + 257, 0x13},
            {"a finetune above 15", at + 8 + 2, 16},
            {"a position beyond the pattern data", at + 258, 0x7F},
            {"a reference beyond the table", patterns, 0x7F},
            {"the four zero bytes", samples - 1, 1},
        });
    }
    {
        const Bytes p = packed(Promizer::v20);
        // The table offset counts from 0x144E (5198), the encoder's kBase.
        const size_t table = 0x144E + be32(p, 5710);
        // The cell entries use table + 4 because the empty cell fills the first four bytes.
        // Samples are stored times four, at most 124, so 0x80 is a bit no sample sets, and 74
        // would be note 37, one past the last. Finetunes are stored doubled, which makes 7
        // impossible.
        ptcheck::expect_refused(p, {
            {"a period of the table", 5094 + 1, 0x59},
            {"no patterns", 5199, 0},
            {"an odd song length", 5201, 0x0B},
            {"an odd finetune", 5458 + 8 + 2, 7},
            {"samples beyond the file", 5706, 0x7F},
            {"the table inside the headers", 5712, 0},
            {"a stray bit in a cell", table + 4, 0x80},
            {"a note beyond B-3", table + 4 + 1, 74},
        });
    }
    {
        const Bytes p = packed(Promizer::v40);
        // The field holds the table's place less 8. No empty cell is stored in this version, so
        // the table opens with the first real cell.
        const size_t table = be32(p, 516) + 8;
        ASSERT_EQ(p[table + 1], 1);  // C-1 of sample 1
        // The patterns start at 520, so 0x7F there turns the first reference into at least 0x7F00,
        // far past the table.
        ptcheck::expect_refused(p, {
            {"another tag", 3, '1'},
            {"a byte of the three zeros", 5, 1},
            {"song length 0", 7, 0},
            {"samples beyond the file", 512, 0x7F},
            {"a reference beyond the table", 520, 0x7F},
            {"a note beyond B-3", table + 1, 37},
            {"a sample above 31", table, 32},
        });
    }
}

TEST(PtPackPromizer, DamageGivesAValidModuleOrNothing) {
    for (const Version& k : kVersions) {
        SCOPED_TRACE(k.name);
        Bytes p = packed(k.v);
        // the replay routines of 1.0c, 1.8a and 2.0 are not read
        size_t from = k.v == Promizer::v10c ? 4452 : k.v == Promizer::v18a ? 4456 : k.v == Promizer::v20 ? 5094 : 0;
        // The upper end is held to the file's size, since the helper indexes up to it without a
        // check.
        expect_damage_safe_in(p, from, std::min(p.size(), from + 2500), 18);
    }
}

TEST(PtPackPromizer, EachVersionPlaysAsTheModuleItPacked) {
    // The tag gives each version its own short name in the check.
    for (const Version& k : kVersions) ptcheck::expect_plays_as(packed(k.v), k.name, ptenc::canonical_module(), k.tag);
}

// Promizer 0.1, 1.0c, 1.8a and 2.0 and Pha Packer carry no tag: none takes the file of
// another packer, nor plain modules.
TEST(PtPackPromizer, TaglessFormsTakeNoOtherPackersFiles) {
    const ptenc::Mod& m = module();
    const Bytes mk = ptenc::canonical_module();
    // The names matter: a file counts as a converter's own when its name here equals the
    // converter's name below. Modules for Game Music Creator, AC1D Packer, Kefrens Sound Machine
    // and Pha Packer are first cut down to what those forms can hold.
    std::vector<std::pair<const char*, Bytes>> files = {
        {"ProTracker", mk},
        {"NoisePacker 2", ptenc::noisepacker(m, 2)},
        {"NoisePacker 3", ptenc::noisepacker(m, 3)},
        {"The Player 6.1A", ptenc::theplayer61(m, {})},
        {"ProPacker 1.0", ptenc::propacker(m, 10)},
        {"ProPacker 2.1", ptenc::propacker(m, 21)},
        {"ProPacker 3.0", ptenc::propacker(m, 30)},
        {"Module Protector", ptenc::module_protector(m, false, false)},
        {"Startrekker Pack", ptenc::startrekker(m)},
        {"UNIC Tracker", ptenc::unic(mk, "")},
        {"Zen Packer", ptenc::zen(m)},
        {"Heatseeker", ptenc::heatseeker(m)},
        {"NoiseRunner", ptenc::noiserunner(mk)},
        {"ProRunner 2", ptenc::prorunner2(m)},
        {"Eureka Packer", ptenc::eureka(mk)},
        {"Fuzzac Packer", ptenc::fuzzac(mk)},
        {"Game Music Creator", ptenc::gmc(ptenc::gmc_subset(m))},
        {"AC1D Packer", ptenc::ac1d(ptenc::ac1d_subset(m))},
        {"Channel Player 1", ptenc::channelplayer(m, 1)},
        {"Kefrens Sound Machine", ptenc::ksm(ptenc::ksm_subset(m))},
        {"Tracker Packer 2", ptenc::trackerpacker(m, 2)},
        {"Promizer 4.0", packed(Promizer::v40)},
        {"Pha Packer", ptenc::pha(ptenc::pha_subset(m))},
    };
    // The tagless Promizer versions join the list too, so each is also tried on the files of its
    // sister versions; 4.0 is already in it.
    for (const Version& k : kVersions)
        if (k.v != Promizer::v40) files.emplace_back(k.name, packed(k.v));
    ProcResult mods = run_command("ls /usr/share/games/tecnoballz/musics/*.mod");
    // Takes one path per line; when the listing prints nothing, no file is added.
    for (size_t at = 0, nl; (nl = mods.out.find('\n', at)) != std::string::npos; at = nl + 1)
        files.emplace_back("a tecnoballz module", unpack_test::read_bytes(mods.out.substr(at, nl - at)));
    struct Tagless {
        const char* name;
        bool (*convert)(const uint8_t*, uint32_t, PtModule*);
    };
    const Tagless tagless[] = {{"Promizer 0.1", ptpack_promizer01},
                               {"Promizer 1.0c", ptpack_promizer10c},
                               {"Promizer 1.8a", ptpack_promizer18a},
                               {"Promizer 2.0", ptpack_promizer20},
                               {"Pha Packer", ptpack_pha}};
    // Every converter meets every file. Calling the converters directly means no other converter
    // can claim a file first and hide a wrong match.
    for (const Tagless& t : tagless)
        for (const auto& [name, file] : files) {
            PtModule out;
            ptpack_init(&out);
            bool own = std::string(name) == t.name;
            // One comparison covers both directions: the own file must be accepted and all the
            // others refused.
            EXPECT_EQ(t.convert(file.data(), uint32_t(file.size()), &out), own) << t.name << " on " << name;
        }
}
