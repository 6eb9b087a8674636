// LHA archives: cross-checks against Debian's jlha (packer) and lhasa (extractor) for every
// header level and both methods, and hand-made blocks and headers for the edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "modules/unpack_support.h"
#include "modules/xpk_encoders.h"

using namespace unpack_test;

namespace {

// The CRC-16 an LHA header keeps of its member (reflected polynomial 0xA001).
uint16_t crc16(const Bytes& data) {
    // Starts at 0 and has no final inversion, so empty data gives 0. That is why the default crc
    // of lha_archive fits a member without bytes.
    uint32_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int k = 0; k < 8; k++) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return uint16_t(crc);
}

// A level-0 header for one member named "x" whose unpacked bytes have this CRC, followed
// by the packed bytes.
Bytes lha_archive(const char* method, const Bytes& packed, uint32_t unpacked, uint8_t level = 0,
                  uint16_t crc = 0) {
    // 22 fixed bytes, the one-character name and the CRC make a 25-byte header, so packed data
    // starts at offset 25 and byte 0 holds 25 - 2 = 23. Byte 1, the header checksum, stays 0, so
    // the cases that expect success need a loader that does not insist on it.
    Bytes a(22, 0);
    a[0] = 23;  // header bytes after the first two: up to the CRC of a 1-character name
    std::memcpy(a.data() + 2, method, 5);
    uint32_t c = uint32_t(packed.size());
    // Both sizes are little-endian. The packed one comes from the real data, while the unpacked
    // one is whatever the caller claims, which lets a case make the two disagree.
    for (int i = 0; i < 4; i++) a[7 + size_t(i)] = uint8_t(c >> (8 * i));
    for (int i = 0; i < 4; i++) a[11 + size_t(i)] = uint8_t(unpacked >> (8 * i));
    a[19] = 0x20;
    a[20] = level;
    a[21] = 1;
    a.push_back('x');
    a.push_back(uint8_t(crc)), a.push_back(uint8_t(crc >> 8));
    a.insert(a.end(), packed.begin(), packed.end());
    return a;
}

struct MsbWriter {
    Bytes out;
    // 8 means the last byte has no room left, so the first put opens a byte. New bytes start as 0
    // and only one bits are set, which leaves the unused tail of the last byte as zero bits.
    int used = 8;
    void put(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (used == 8) out.push_back(0), used = 0;
            if ((v >> i) & 1) out.back() |= uint8_t(0x80 >> used);
            used++;
        }
    }
};

// A block whose three codes are each a single value (count fields 0): every symbol is sym
// and every distance slot is slot, without reading bits for them.
void single_value_block(MsbWriter& w, uint32_t blocksize, uint32_t sym, uint32_t slot) {
    // The fields must come in this order, as the decoder reads them one after the other. They add
    // up to 16 + 10 + 18 + 8 = 52 bits, so a lone block takes 7 bytes.
    w.put(blocksize, 16);
    w.put(0, 5), w.put(0, 5);    // code-length code: none
    w.put(0, 9), w.put(sym, 9);  // literal/length code: always sym
    w.put(0, 4), w.put(slot, 4); // distance code: always slot
}

}  // namespace

TEST(Lha, archives_made_by_jlha_unpack_like_lhasa_extracts_them) {
    // Each input is packed by jlha, then unpacked by both lhasa and the loader, and both results
    // are compared with the source bytes. A mismatch in lhasa points at the archive, one in the
    // loader alone at our decoder.
    ASSERT_TRUE(have_tool("jlha"));
    ASSERT_TRUE(have_tool("lhasa"));
    struct Input {
        std::string name;
        Bytes data;
    };
    std::vector<Input> inputs = {
        {"empty.bin", {}},
        {"one.bin", {'x'}},
        {"a36.txt", Bytes(36, 'a')},
        {"short.txt", xpkenc::text_bytes(31, 300)},
        {"text.txt", xpkenc::text_bytes(32, 70000)},
        {"big.txt", xpkenc::text_bytes(33, 600000)},
        {"zeros.bin", Bytes(300000, 0)},
        {"random.bin", xpkenc::random_bytes(34, 20000)},
        {"samples.raw", xpkenc::sample_bytes(35, 200000)},
    };
    // Random low halves give few repeats to match but only 16 different byte values, so the gain
    // has to come mainly from the literal codes.
    Bytes nibbles = xpkenc::random_bytes(36, 50000);
    for (auto& b : nibbles) b &= 0x0F;
    inputs.push_back({"nibbles.bin", nibbles});
    ProcResult mods = run_command("ls /usr/share/games/tecnoballz/musics/*.mod");
    for (size_t p = 0; p < mods.out.size();) {
        size_t e = mods.out.find('\n', p);
        std::string path = mods.out.substr(p, e - p);
        // Without a newline at the end, find returns npos and npos + 1 would wrap to 0 and start
        // the list again, so that case jumps to the end.
        p = e == std::string::npos ? mods.out.size() : e + 1;
        if (!path.empty()) inputs.push_back({path.substr(path.rfind('/') + 1), read_bytes(path)});
    }
    // Ten inputs are made above, so this asks for at least ten modules from the installed package.
    ASSERT_GE(inputs.size(), 20u) << "tecnoballz-data modules missing";

    // Pack every input into its own archive, four jlha runs at a time.
    std::string dir = scratch("jlha");
    run_command("mkdir -p '" + dir + "'");
    std::string names;
    for (const Input& in : inputs) {
        write_bytes(dir + "/" + in.name, in.data);
        // The command a adds to an archive that exists, so one left by an earlier run has to go
        // first.
        std::remove((dir + "/" + in.name + ".lzh").c_str());
        names += in.name + "\n";
    }
    write_bytes(dir + "/names", Bytes(names.begin(), names.end()));
    // Running inside the directory keeps directories out of the stored names. xargs exits with a
    // nonzero status if one of its jlha runs fails, so the single check below covers them all.
    ProcResult r = run_command("cd '" + dir + "' && xargs -a names -P4 -I{} jlha a0q {}.lzh {}");
    ASSERT_EQ(r.status, 0) << r.err;

    // Counts the archives that were really compressed. Stored members would pass without touching
    // the decoder, so the test ends by demanding at least 20 of the packed kind.
    int lh5 = 0;
    for (const Input& in : inputs) {
        std::string arc = dir + "/" + in.name + ".lzh";
        Bytes a = read_bytes(arc);
        // Has to stop the test here, since the level at offset 20 and the method at 2 to 6 are
        // read without a further check.
        ASSERT_GE(a.size(), 22u) << in.name;
        EXPECT_EQ(a[20], 0) << in.name << ": level-0 header expected";
        ProcResult x = run_command("lhasa pq '" + arc + "'");
        EXPECT_EQ(x.status, 0) << in.name;
        EXPECT_TRUE(Bytes(x.out.begin(), x.out.end()) == in.data) << in.name << ": lhasa differs";
        Loaded l = load_path(arc);
        ASSERT_FALSE(l.null) << in.name;
        EXPECT_EQ(l.err, "") << in.name;
        // jlha stores what does not shrink (-lh0-).
        if (std::memcmp(a.data() + 2, "-lh5-", 5) == 0) lh5++;
        EXPECT_TRUE(l.data == in.data) << in.name << ": unpacked " << l.data.size() << " bytes";
    }
    RecordProperty("lh5_archives", lh5);
    RecordProperty("archives", int(inputs.size()));
    EXPECT_GE(lh5, 20);
}

TEST(Lha, hand_made_blocks) {
    MsbWriter rep;  // one 'A', then matches of 256 at distance 1 until the end
    single_value_block(rep, 1, 'A', 0);
    // Symbols from 256 up are match lengths starting at 3, so 509 means 509 - 256 + 3 = 256 bytes.
    // A block size of 0 does not mean an empty block: for 300 bytes, this one must supply two
    // matches after the literal, 256 bytes and then 43 of the next 256.
    single_value_block(rep, 0, 509, 0);
    MsbWriter bad;  // a match before any byte exists
    // Symbol 256 is a match of 3 and slot 0 is distance 1, which already reaches before the start
    // of an empty output.
    single_value_block(bad, 1, 256, 0);
    MsbWriter far;  // 'B', then a match of 3 from distance 2 (slot 1)
    single_value_block(far, 1, 'B', 0);
    // The same fields as single_value_block writes, with size 0, symbol 256 and slot 1. Slot 1
    // stands for distance 2 and takes no extra bits, while only the 'B' has been output.
    far.put(0, 16), far.put(0, 5), far.put(0, 5), far.put(0, 9), far.put(256, 9);
    far.put(0, 4), far.put(1, 4);
    struct Case {
        const char* name;
        Bytes packed;
        uint32_t unpacked;
        Bytes expect;  // empty with err set: raw archive
        std::string err;
    };
    // In the last case each field reads as 0, so the literal code is the single value 0 and three
    // zero bytes come out.
    const std::vector<Case> cases = {
        {"single-value blocks repeat at distance 1", rep.out, 10, Bytes(10, 'A'), ""},
        {"a match runs past the end and is cut", rep.out, 300, Bytes(300, 'A'), ""},
        {"a distance beyond the output", bad.out, 5, {}, "lha: decode error\n"},
        {"a distance of 2 before two bytes exist", far.out, 4, {}, "lha: decode error\n"},
        {"packed data runs out: zero bits", Bytes{}, 3, Bytes(3, 0), ""},
    };
    for (const Case& c : cases) {
        Bytes a = lha_archive("-lh5-", c.packed, c.unpacked, 0, crc16(c.expect));
        Loaded l = load_bytes(a, "hand.lzh");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, c.err) << c.name;
        if (c.err.empty()) {
            EXPECT_TRUE(l.data == c.expect) << c.name << ": " << l.data.size() << " bytes";
        } else {
            // On an error the loader hands back the archive itself, unchanged, along with the
            // reason.
            EXPECT_TRUE(l.data == a) << c.name;
        }
    }
}

TEST(Lha, header_checks) {
    MsbWriter w;
    single_value_block(w, 1, 'A', 0);
    struct Case {
        const char* name;
        Bytes file;
        Bytes expect;  // empty: raw file expected
        std::string err;
    };
    // 25 header bytes and 7 packed ones make 32; dropping one gives the len=31 of the expected
    // message.
    Bytes truncated = lha_archive("-lh5-", w.out, 1);
    truncated.pop_back();
    // Long enough to be looked at as an archive, but its size byte is 0, which leaves no room for
    // the fixed fields.
    Bytes short_header(100, 0);
    std::memcpy(short_header.data() + 2, "-lh0-", 5);
    // One byte less than the fixed part: the level at offset 20 is there, the name length at 21 is
    // not.
    Bytes tiny(21, 0);
    std::memcpy(tiny.data() + 2, "-lh5-", 5);
    // An empty err with the raw file back means the input was not taken as an archive to unpack; a
    // message means it was recognised and refused. The limit's message spells out 16 MiB + 1, so
    // it changes with unpack_max_size.
    const std::vector<Case> cases = {
        {"unpacked size 0 gives an empty buffer", lha_archive("-lh5-", {}, 0), {}, ""},
        {"level 3 header", lha_archive("-lh5-", w.out, 1, 3), {}, "lha: unsupported header level 3\n"},
        {"header size too small for its name", short_header, {}, "lha: bad header\n"},
        {"stored member whose sizes differ", lha_archive("-lh0-", {'A', 'B'}, 1), {},
         "lha: stored member of 2 bytes claims 1\n"},
        {"packed data beyond the file", truncated, {},
         "lha: truncated archive (data_off=25 packed=7 len=31)\n"},
        {"unpacked size above 16 MiB", lha_archive("-lh5-", w.out, unpack_max_size + 1), {},
         "lha: unpacked size 16777217 too large\n"},
        {"other methods stay packed", lha_archive("-lh4-", w.out, 1), {}, ""},
        {"21 bytes are too short for a header", tiny, {}, ""},
    };
    for (const Case& c : cases) {
        Loaded l = load_bytes(c.file, "hdr.lzh");
        ASSERT_FALSE(l.null) << c.name;
        EXPECT_EQ(l.err, c.err) << c.name;
        // An empty expect stands for the raw file in the other cases, so the one that truly gives
        // no bytes is picked by its name; renaming it changes which check runs.
        if (std::string(c.name).find("size 0") != std::string::npos) {
            EXPECT_EQ(l.data.size(), 0u) << c.name;
        } else {
            EXPECT_TRUE(l.data == c.file) << c.name;
        }
    }
}

TEST(Lha, make_table_refuses_incomplete_and_over_full_codes) {
    uint16_t table[256], left[256], right[256];
    // Each 1-bit code takes 0x8000 of the 16-bit code space, so four of them sum to 0x20000. A
    // check that looks only at the low 16 bits must not take that 0 for a complete code.
    const uint8_t over_full[4] = {1, 1, 1, 1};  // sums to two: wraps to 0 in 16 bits
    // 1/2 + 1/4 leaves a quarter of the code space without a symbol; a length of 0 means the
    // symbol is unused.
    const uint8_t incomplete[3] = {1, 2, 0};
    const uint8_t too_long[3] = {1, 2, 17};
    for (const uint8_t* lens : {over_full, incomplete, too_long}) {
        // The filler shows that a refused code leaves the whole table alone, not just that some
        // entries are missing.
        std::fill(std::begin(table), std::end(table), 0x7777);
        lha_make_table(lens == over_full ? 4 : 3, lens, 8, table, left, right);
        for (uint16_t t : table) ASSERT_EQ(t, 0x7777);
    }
    // 1/2 + 1/4 + 1/4 fills the space exactly, with codes 0, 10 and 11. In a table indexed by 8
    // bits, symbol 0 covers 0x00 to 0x7F, symbol 1 0x80 to 0xBF and symbol 2 0xC0 to 0xFF.
    const uint8_t ok[3] = {1, 2, 2};
    lha_make_table(3, ok, 8, table, left, right);
    EXPECT_EQ(table[0x00], 0);
    EXPECT_EQ(table[0x7F], 0);
    EXPECT_EQ(table[0x80], 1);
    EXPECT_EQ(table[0xC0], 2);
    EXPECT_EQ(table[0xFF], 2);
}

TEST(Lha, every_header_level_and_method_of_jlha_unpacks_like_lhasa_extracts_it) {
    ASSERT_TRUE(have_tool("jlha"));
    ASSERT_TRUE(have_tool("lhasa"));
    struct Input {
        std::string path;  // as stored in the archive
        std::string member;
        Bytes data;
    };
    // The third input has directories and mixed case: the loader must report only the last part of
    // the path, with its case kept.
    const std::vector<Input> inputs = {
        {"one.bin", "one.bin", {'x'}},
        {"song.mod", "song.mod", xpkenc::sample_bytes(40, 40000)},
        {"sub/dir/Text.TXT", "Text.TXT", xpkenc::text_bytes(41, 5000)},
        {"noise", "noise", xpkenc::random_bytes(42, 3000)},
    };
    std::string dir = scratch("levels");
    // The archive names are the same on each run, so old ones are removed before jlha could add to
    // them.
    run_command("rm -rf '" + dir + "' && mkdir -p '" + dir + "/sub/dir'");
    for (const Input& in : inputs) write_bytes(dir + "/" + in.path, in.data);
    // Options of jlha: the header level, and z to store without packing.
    const char* const kModes[] = {"0", "1", "2", "0z", "1z", "2z"};
    // Six modes by four inputs give 24 commands, such as jlha a1zq a1z_2.lzh 'sub/dir/Text.TXT'.
    std::string cmds;
    for (const char* mode : kModes)
        for (size_t i = 0; i < inputs.size(); i++)
            cmds += std::string("jlha a") + mode + "q a" + mode + "_" + std::to_string(i) + ".lzh '" +
                    inputs[i].path + "'\n";
    write_bytes(dir + "/cmds", Bytes(cmds.begin(), cmds.end()));
    // xargs strips the quotes before sh sees the line, so the input paths must hold no blanks or
    // shell characters.
    ProcResult r = run_command("cd '" + dir + "' && xargs -a cmds -P4 -I{} sh -c {}");
    ASSERT_EQ(r.status, 0) << r.err;

    for (const char* mode : kModes) {
        for (size_t i = 0; i < inputs.size(); i++) {
            const Input& in = inputs[i];
            std::string what = std::string("level ") + mode + " " + in.path;
            std::string arc = dir + "/a" + mode + "_" + std::to_string(i) + ".lzh";
            Bytes a = read_bytes(arc);
            ASSERT_GE(a.size(), 22u) << what;
            EXPECT_EQ(a[20], mode[0] - '0') << what;
            // For a mode of one digit, index 1 is the string's terminator, so the test is valid
            // there and gives false.
            const bool stored = mode[1] == 'z';
            // jlha stores what does not shrink even when asked to pack.
            if (stored) {
                EXPECT_EQ(std::memcmp(a.data() + 2, "-lh0-", 5), 0) << what;
            }
            ProcResult x = run_command("lhasa pq '" + arc + "'");
            EXPECT_EQ(x.status, 0) << what;
            EXPECT_TRUE(Bytes(x.out.begin(), x.out.end()) == in.data) << what << ": lhasa differs";

            Loaded l = load_path(arc);
            EXPECT_EQ(l.err, "") << what;
            ASSERT_FALSE(l.null) << what;
            EXPECT_TRUE(l.data == in.data) << what << ": unpacked " << l.data.size() << " bytes";
            EXPECT_EQ(l.container, "lha") << what;
            EXPECT_EQ(l.member, in.member) << what;
        }
    }
}

TEST(Lha, extended_header_chains) {
    // A level-2 header: fixed part, then extended headers (type, data, size of the next).
    auto level2 = [](const std::vector<Bytes>& exts, const Bytes& data, int size_fix = 0) {
        // 24 fixed bytes and the 2-byte size of the first extended header, which stays 0 if there
        // is none.
        Bytes a(26, 0);
        std::memcpy(a.data() + 2, "-lh0-", 5);
        for (int i = 0; i < 4; i++) a[7 + size_t(i)] = a[11 + size_t(i)] = uint8_t(data.size() >> (8 * i));
        a[20] = 2;
        uint16_t crc = crc16(data);
        a[21] = uint8_t(crc), a[22] = uint8_t(crc >> 8);
        // Each header's size is stored in front of it, at the end of the part before, so next_at
        // remembers the slot to fill in. A size counts the type, the data and the 2-byte slot that
        // follows: the 10-byte name below gives 12. The last slot stays 0 and ends the chain.
        size_t next_at = 24;
        for (const Bytes& e : exts) {
            uint32_t sz = uint32_t(e.size()) + 2;
            a[next_at] = uint8_t(sz), a[next_at + 1] = uint8_t(sz >> 8);
            a.insert(a.end(), e.begin(), e.end());
            next_at = a.size();
            a.push_back(0), a.push_back(0);
        }
        // Taken before the data is appended, because a level-2 size covers the whole header and
        // nothing else: 26 + 12 = 38 with just the name. size_fix makes it claim more or less than
        // that.
        uint32_t total = uint32_t(int(a.size()) + size_fix);
        a[0] = uint8_t(total), a[1] = uint8_t(total >> 8);
        a.insert(a.end(), data.begin(), data.end());
        return a;
    };
    const Bytes data = {'D', 'A', 'T', 'A'};
    // Type 1 is the file name, and 0xFF separates directories in it, so "x.mod" is what should
    // remain.
    const Bytes name = {1, 'd', 'i', 'r', 0xFF, 'x', '.', 'm', 'o', 'd'};
    // Type 0 carries a header CRC. The value here is not computed from the header, as the case is
    // about stepping over this entry to reach the name.
    const Bytes crc = {0, 0x12, 0x34};
    Bytes bad_size = level2({name}, data);
    // The least possible size is 3, one type byte and the two of the next size. Only the low byte
    // needs changing, since the real size of 12 leaves the high one 0.
    bad_size[24] = 2;  // an extended header shorter than its own type and size fields
    Bytes past_end = level2({name}, data);
    // 200 bytes from here lie far beyond the 38-byte header.
    past_end[24] = 200;
    struct Case {
        const char* name;
        Bytes file;
        std::string member;  // "" with err set: raw file expected
        std::string err;
    };
    // The last case has no data and claims 38 + 10 = 48 header bytes in a file of 38.
    const std::vector<Case> cases = {
        {"name after a CRC header, directory cut", level2({crc, name}, data), "x.mod", ""},
        {"no extended headers, no name", level2({}, data), "", ""},
        {"an extended header of 2 bytes", bad_size, "", "lha: bad extended header\n"},
        {"an extended header past the header", past_end, "", "lha: bad extended header\n"},
        {"header size past the file", level2({name}, {}, 10), "", "lha: bad header\n"},
    };
    for (const Case& c : cases) {
        Loaded l = load_bytes(c.file, "ext.lzh");
        EXPECT_EQ(l.err, c.err) << c.name;
        ASSERT_FALSE(l.null) << c.name;
        if (c.err.empty()) {
            EXPECT_TRUE(l.data == data) << c.name;
            EXPECT_EQ(l.member, c.member) << c.name;
        } else {
            EXPECT_TRUE(l.data == c.file) << c.name;
        }
    }
}
