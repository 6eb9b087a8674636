// The containers as a whole: LHA methods -lh1-, -lh6- and -lh7- against archives made by
// the jlha library and extracted by lhasa, CRC checks, containers within containers, the
// archives of the collection, and the reason of a container that cannot be unpacked on the
// user's line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "modules/pp20_encoder.h"
#include "modules/unpack_support.h"
#include "modules/xpk_encoders.h"

using namespace unpack_test;
using pp20enc::pp20_pack;
using pp20enc::pp20_tables;

namespace {

// Packs each input with jlha's library: one Java run for all of them.
struct PackJob {
    // Both paths go into the command within single quotes, so neither may contain one; method is a
    // name such as -lh6- and goes in unquoted.
    std::string archive, method, input;
    int level;
};
// Starting Java is slow next to packing, so the jobs share one command line. The returned status
// therefore covers the whole batch and does not tell which job failed.
ProcResult jlha_pack(const std::vector<PackJob>& jobs) {
    std::string cmd = "java -cp /usr/share/java/jlha.jar '" + std::string(VORLO_SOURCE_DIR) +
                      "/tests/modules/jlha_pack.java'";
    // Four arguments for each job, in the order archive, method, input, level; the packer has to
    // read them in the same groups of four.
    for (const PackJob& j : jobs)
        cmd += " '" + j.archive + "' " + j.method + " '" + j.input + "' " + std::to_string(j.level);
    return run_command(cmd);
}

// A jlha archive of data under the name name, of this method and level.
Bytes packed_archive(const std::string& name, const Bytes& data, const char* method, int level = 0) {
    // The input is written under the bare name because the tests expect that name back as the
    // archive's member name; the archive beside it gets .lha appended.
    std::string in = scratch(name), arc = scratch(name + ".lha");
    write_bytes(in, data);
    ProcResult r = jlha_pack({{arc, method, in, level}});
    // EXPECT and not ASSERT: a fatal gtest assertion can't be used in a function that returns a
    // value. After a failure the read below still runs, so callers that index into the result
    // check its size first.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_bytes(arc);
}

}  // namespace

TEST(Containers, lha_methods_1_6_and_7_unpack_like_lhasa_extracts_them) {
    if (!have_tool("java") || !have_tool("lhasa")) GTEST_SKIP() << "java or lhasa missing";
    Bytes nibbles = xpkenc::random_bytes(56, 30000);
    // Leaves 16 byte values, so the data has few long repeats and yet shrinks, through its codes
    // more than through its matches.
    for (auto& b : nibbles) b &= 0x0F;
    const std::vector<RoundTripInput> inputs = {
        {"text", xpkenc::text_bytes(51, 70000)},    {"random", xpkenc::random_bytes(52, 20000)},
        {"zeros", Bytes(150000, 0)},                {"samples", xpkenc::sample_bytes(53, 120000)},
        {"module", tecnoballz_module(xpkenc::text_bytes(54, 60000))},
        {"one_byte", Bytes{0x5A}},                  {"nibbles", nibbles},
        {"spaces", Bytes(9000, ' ')},  // -lh1- matches may reach into the dictionary's first spaces
    };
    const char* const kMethods[] = {"-lh1-", "-lh6-", "-lh7-"};
    std::vector<PackJob> jobs;
    for (size_t i = 0; i < inputs.size(); i++) {
        write_bytes(scratch(inputs[i].name), inputs[i].raw);
        // Three jobs in a row for each input, one per method; the checks below find input and
        // method again from the job's index alone. The header level is shifted by one from input
        // to input: input 0 gets levels 0, 1, 2 and input 1 gets 1, 2, 0.
        for (int m = 0; m < 3; m++) {
            // Each header level once for each method across the inputs.
            int level = int(i + size_t(m)) % 3;
            jobs.push_back({scratch(inputs[i].name + std::to_string(m) + ".lzh"), kMethods[m],
                            scratch(inputs[i].name), level});
        }
    }
    ProcResult r = jlha_pack(jobs);
    ASSERT_EQ(r.status, 0) << r.err;
    int packed[3] = {0, 0, 0};
    for (size_t i = 0; i < jobs.size(); i++) {
        // Undoes the order in which the jobs were pushed: job 7 is input 7 / 3 = 2, "zeros", with
        // method 7 % 3 = 1, -lh6-.
        const RoundTripInput& in = inputs[i / 3];
        const std::string what = in.name + std::string(" ") + kMethods[i % 3];
        Bytes a = read_bytes(jobs[i].archive);
        // Fatal, since the method name is compared at bytes 2 to 6 further down and must lie
        // inside the file.
        ASSERT_GE(a.size(), 22u) << what;
        // lhasa prints the unpacked member to standard output, which gives a second decoder's
        // opinion on the archive before our own is asked.
        ProcResult x = run_command("lhasa pq '" + jobs[i].archive + "'");
        EXPECT_EQ(x.status, 0) << what;
        EXPECT_TRUE(Bytes(x.out.begin(), x.out.end()) == in.raw) << what << ": lhasa differs";
        Loaded l = load_path(jobs[i].archive);
        ASSERT_FALSE(l.null) << what;
        EXPECT_EQ(l.err, "") << what;
        EXPECT_TRUE(l.data == in.raw) << what << ": unpacked " << l.data.size() << " bytes";
        EXPECT_EQ(l.container, "lha") << what;
        EXPECT_EQ(l.member, in.name) << what;
        // The library stores what does not shrink.
        if (std::memcmp(a.data() + 2, kMethods[i % 3], 5) == 0) packed[i % 3]++;
    }
    // Two of the eight inputs may end up stored, as random bytes or a single byte do not shrink.
    // Without this count the test would also pass if the library had stored them all and no
    // decoder had run.
    for (int m = 0; m < 3; m++) EXPECT_GE(packed[m], 6) << kMethods[m];
}

TEST(Containers, damaged_lha_members_are_refused_naming_the_member) {
    if (!have_tool("java")) GTEST_SKIP() << "java missing";
    const Bytes raw = xpkenc::text_bytes(60, 20000);
    struct Case {
        const char* name;
        const char* method;
        int level;
        bool flip_crc;  // the stored CRC damaged, else a byte of the packed data
    };
    // Covers the three header levels, a stored member, and both kinds of damage: a wrong checksum
    // over good data and wrong data under a good checksum.
    const std::vector<Case> cases = {
        {"stored data", "-lh0-", 0, false}, {"-lh5- CRC field", "-lh5-", 0, true},
        {"-lh5- data", "-lh5-", 1, false},  {"-lh1- data", "-lh1-", 2, false},
        {"-lh7- CRC field", "-lh7-", 2, true},
    };
    for (const Case& c : cases) {
        Bytes a = packed_archive("song.mod", raw, c.method, c.level);
        ASSERT_GT(a.size(), 100u) << c.name;
        // Level 2 headers hold the CRC at the fixed offset 21. In levels 0 and 1 byte 21 is the
        // length of the name and the CRC follows the name: "song.mod" has 8 characters, so the CRC
        // starts at 22 + 8 = 30.
        const size_t crc_at = c.level == 2 ? 21 : 22 + a[21];
        // One flipped bit is enough in either place. The data byte is counted from the end, which
        // keeps it clear of the header whatever its level and length; the size check above keeps
        // the index in range.
        if (c.flip_crc)
            a[crc_at] ^= 0x01;
        else
            a[a.size() - 40] ^= 0x10;
        Loaded l = load_bytes(a, "bad.lha");
        ASSERT_FALSE(l.null) << c.name;
        // A refused archive is still loaded, as raw bytes with an empty container name, and the
        // reason is passed on in err.
        EXPECT_TRUE(l.data == a) << c.name << ": the archive should come back as it is";
        EXPECT_EQ(l.container, "") << c.name;
        // A data byte of a packed member may also break its codes.
        if (c.flip_crc || c.method == std::string("-lh0-"))
            EXPECT_EQ(l.err.rfind("lha: member 'song.mod' fails its CRC check (stored ", 0), 0u)
                << c.name << ": " << l.err;
        else
            EXPECT_EQ(l.err.rfind("lha: ", 0), 0u) << c.name << ": " << l.err;
    }
}

TEST(Containers, containers_within_containers_unpack_up_to_the_limit) {
    const Bytes raw = xpkenc::text_bytes(61, 12000);
    const std::vector<uint8_t>& widths = pp20_tables()[2];
    // The number tells how many layers lie around raw: pp1 has one, pp4 has four.
    Bytes pp1 = pp20_pack(raw, widths), pp2 = pp20_pack(pp1, widths), pp3 = pp20_pack(pp2, widths);
    Bytes pp4 = pp20_pack(pp3, widths);
    auto rlen = [](const uint8_t* d, uint32_t n) { return xpkenc::rlen_encode(d, n); };
    struct Case {
        const char* name;
        Bytes file;
        Bytes expect;
        const char* container;
        const char* member;
    };
    // Three layers are taken off at most. From pp4 that leaves pp1, still packed, and the loop
    // below expects an empty err for it too: reaching the limit is no error.
    std::vector<Case> cases = {
        {"PP in PP", pp2, raw, "pp20", ""},
        {"three within each other", pp3, raw, "pp20", ""},
        {"four: the innermost stays packed", pp4, pp1, "pp20", ""},
    };
    if (have_tool("java")) {
        Bytes lha = packed_archive("inner.mod", raw, "-lh5-");
        // The two layers report different things: container names the outer one, "xpk", while
        // member comes from the LHA archive inside.
        cases.push_back({"LHA in XPK", xpkenc::xpk_pack("RLEN", lha, 4000, rlen), raw, "xpk", "inner.mod"});
    }
    for (const Case& c : cases) {
        Loaded l = load_bytes(c.file, "nested.bin");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, "") << c.name;
        EXPECT_TRUE(l.data == c.expect) << c.name << ": " << l.data.size() << " bytes";
        EXPECT_EQ(l.container, c.container) << c.name;
        EXPECT_EQ(l.member, c.member) << c.name;
    }
    // A damaged inner container: the outer one unpacked, the reason of the inner one kept.
    Bytes bad_inner = pp1;
    bad_inner[4] = 17;  // an offset width beyond 16
    // The outer layer is sound, so the result is the damaged inner file and not the file as
    // loaded. Both container and err are set here, unlike in the cases above.
    Loaded l = load_bytes(pp20_pack(bad_inner, widths), "nested_bad.bin");
    EXPECT_TRUE(l.data == bad_inner);
    EXPECT_EQ(l.err, "pp20: bad efficiency table\n");
    EXPECT_EQ(l.container, "pp20");
}

TEST(Containers, archives_of_the_collection) {
    const std::string dir = std::string(VORLO_SOURCE_DIR) + "/../shared/modules/survey/containers/";
    struct Case {
        const char* file;
        const char* member;
        uint32_t size;
    };
    const Case cases[] = {
        {"l0_lzhuff5", "OSS.r-type", 46056},
        {"l1_lzhuff6", "mod.ok", 8378},
        {"l2_lzhuff7", "lepeltheme.mod", 76412},
    };
    for (const Case& c : cases) {
        // Ends the whole test and not just this round, so the files after a missing one are not
        // looked at.
        if (read_bytes(dir + c.file).empty()) GTEST_SKIP() << dir << " missing";
        Loaded l = load_path(dir + c.file);
        ASSERT_FALSE(l.null) << c.file;
        EXPECT_EQ(l.err, "") << c.file;
        EXPECT_EQ(l.member, c.member) << c.file;
        EXPECT_EQ(l.data.size(), c.size) << c.file;
        // lhasa is a second opinion here; without it the name and size from the table still get
        // checked.
        if (have_tool("lhasa")) {
            ProcResult x = run_command("lhasa pq '" + dir + c.file + "'");
            EXPECT_TRUE(Bytes(x.out.begin(), x.out.end()) == l.data) << c.file << ": lhasa differs";
        }
    }
}

TEST(Containers, the_reason_of_a_container_left_packed_is_the_users_line) {
    const Bytes raw = xpkenc::text_bytes(62, 3000);
    Bytes pp = pp20_pack(raw, pp20_tables()[0]);
    Bytes bad_pp = pp;
    // Byte 5 is the second of the four offset widths that follow the PP20 id; 20 is above the 16
    // allowed.
    bad_pp[5] = 20;
    Bytes xpk = xpkenc::xpk_pack("RLEN", raw, 1000, [](const uint8_t* d, uint32_t n) { return xpkenc::rlen_encode(d, n); });
    // The header is kept and still claims the full length. The reason then quotes both numbers:
    // the claimed one, which leaves out the first 8 bytes of the file, and the size after the cut.
    Bytes short_xpk(xpk.begin(), xpk.begin() + long(xpk.size() / 2));
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"song.pp", bad_pp, "pp20: bad efficiency table"},
        {"song.xpk", short_xpk,
         "xpk: truncated stream (packed=" + std::to_string(xpk.size() - 8) + " len=" +
             std::to_string(short_xpk.size()) + ")"},
    };
    if (have_tool("java")) {
        Bytes lha = packed_archive("x.mod", raw, "-lh5-");
        // The low byte of the CRC, right after the name: "x.mod" has 5 characters, so this is byte
        // 27. It holds for the level 0 header that packed_archive makes by default.
        lha[22 + lha[21]] ^= 0xFF;
        cases.push_back({"song.lha", lha, "lha: member 'x.mod' fails its CRC check (stored "});
    }
    for (const Case& c : cases) {
        std::string path = scratch(c.name);
        write_bytes(path, c.file);
        for (const char* cmd : {"info", "render -o /dev/null"}) {
            ProcResult r = run_vorlo(std::string(cmd) + " '" + path + "'");
            // The line starts with the bare command, so "render -o /dev/null" is cut at its first
            // space. "info" has none, and substr up to npos keeps it whole.
            std::string want = std::string(cmd).substr(0, std::string(cmd).find(' ')) + ": " + path + ": " + c.reason;
            EXPECT_EQ(r.status, 1) << c.name << " " << cmd;
            // Compared as a prefix, because the reason for the LHA case stops before the CRC
            // values.
            EXPECT_EQ(r.err.rfind(want, 0), 0u) << c.name << " " << cmd << ": " << r.err;
            // The packed bytes must not go on to the player search, whose message would hide the
            // real reason.
            EXPECT_EQ(r.err.find("no player matches"), std::string::npos) << c.name << " " << cmd;
        }
    }
}
