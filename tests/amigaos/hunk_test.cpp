/*
 * Builds AmigaDOS load files in memory, longword by longword, and checks how the two loaders
 * place, relocate or refuse them. hunk_load puts the hunks one after another from a given base,
 * while hunk_load_seglist gives each its own linked block in the AllocMem slab. Both answer 0 for
 * a refused file and explain it on standard error, which the tests capture. The loaders record
 * their results in the machine's hunk fields, and seglist loading also moves alloc_next, so
 * repeated loads need the slab rewound.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"

namespace {

constexpr uint32_t H_HEADER = 0x3F3, H_CODE = 0x3E9, H_DATA = 0x3EA, H_BSS = 0x3EB, H_RELOC32 = 0x3EC,
                   H_END = 0x3F2, H_NAME = 0x3E8, H_SYMBOL = 0x3F0, H_DEBUG = 0x3F1;

class HunkTest : public MachineTest {
protected:
    // Loads and returns what went to standard error.
    std::string load(const Longs& f, uint32_t* result, uint32_t base = MAP_LOAD_PLAY) {
        // GoogleTest allows one capture of standard error at a time, so each capture is ended
        // before the next load starts.
        testing::internal::CaptureStderr();
        *result = hunk_load(m, f.data(), f.size(), base);
        return testing::internal::GetCapturedStderr();
    }
};

// A header for the given size longwords.
Longs header(std::initializer_list<uint32_t> sizes) {
    // The longwords are the tag, an empty list of library names, the number of hunks, the first
    // and last hunk index, then the sizes in longwords. header({2, 4}) gives 0x3F3, 0, 2, 0, 1, 2,
    // 4. The list must not be empty, or the last index wraps to 0xFFFFFFFF.
    Longs f;
    f << H_HEADER << 0 << uint32_t(sizes.size()) << 0 << uint32_t(sizes.size() - 1);
    for (uint32_t s : sizes) f << s;
    return f;
}

TEST_F(HunkTest, refused_files_print_their_message) {
    struct Case {
        const char* what;
        Longs file;
        const char* message;
    };
    Longs no_header;
    no_header << H_CODE << 1 << 0x4E754E75 << H_END;
    Longs short_file;
    short_file << H_HEADER;
    Longs names_past_end;
    names_past_end << H_HEADER << 3 << 0x41424344;
    Longs sizes_past_end;
    sizes_past_end << H_HEADER << 0 << 2 << 0 << 1 << 1;
    // Both top bits set in a size announce an extra attribute longword after it. The file ends
    // before that longword.
    Longs attribute_past_end;
    attribute_past_end << H_HEADER << 0 << 1 << 0 << 0 << 0xC0000001;
    Longs count0;
    count0 << H_HEADER << 0 << 0 << 0 << 0;
    // No sizes follow, yet the message names the count: the range 1 to 64 is checked before the
    // size table is read.
    Longs count65;
    count65 << H_HEADER << 0 << 65 << 0 << 64;
    Longs truncated = header({1, 1});
    truncated << H_CODE << 1 << 0x4E754E75 << H_END;
    Longs short_hunk = header({2});
    short_hunk << H_CODE << 2 << 0x4E754E75;
    // The tag carries flag bits at the top. They are removed before the comparison, so the message
    // prints 000003f1.
    Longs unexpected = header({1});
    unexpected << 0xC00003F1 << 1 << 0;
    Longs reloc_target = header({2, 1});
    reloc_target << H_CODE << 2 << 0 << 0 << H_RELOC32 << 1 << 2 << 0 << 0 << H_END;
    Longs reloc_short_count = header({1});
    reloc_short_count << H_CODE << 1 << 0 << H_RELOC32;
    // Three offsets are announced and two follow, 0 and 4.
    Longs reloc_short_offsets = header({2});
    reloc_short_offsets << H_CODE << 2 << 0 << 0 << H_RELOC32 << 3 << 0 << 0 << 4;
    Longs reloc16 = header({1});
    reloc16 << H_CODE << 1 << 0 << 0x3ED << 0;
    Longs overlay = header({1});
    overlay << H_CODE << 1 << 0 << 0x3F5 << 0;
    // 0x3FFFFFFF longwords are 0xFFFFFFFC bytes. Added to a 32-bit file position this wraps to 4
    // bytes earlier, so a plain check of position plus length against the file size would accept
    // the name.
    Longs huge_symbol = header({1});
    huge_symbol << H_CODE << 1 << 0 << H_SYMBOL << 0x3FFFFFFF << 0x41424344 << 0 << H_END;
    Longs symbol_value_missing = header({1});
    symbol_value_missing << H_CODE << 1 << 0 << H_SYMBOL << 1 << 0x41424344;
    Longs symbol_list_unended = header({1});
    symbol_list_unended << H_CODE << 1 << 0 << H_SYMBOL << 1 << 0x41424344 << 0x10;
    Longs name_without_length = header({1});
    name_without_length << H_CODE << 1 << 0 << H_NAME;

    Case cases[] = {
        {"no header", no_header, "hunk: missing HUNK_HEADER\n"},
        {"4 bytes", short_file, "hunk: missing HUNK_HEADER\n"},
        {"library names past the end", names_past_end, "hunk: missing HUNK_HEADER\n"},
        {"size table past the end", sizes_past_end, "hunk: missing HUNK_HEADER\n"},
        {"attribute past the end", attribute_past_end, "hunk: missing HUNK_HEADER\n"},
        {"0 hunks", count0, "hunk: bad hunk count (0)\n"},
        {"65 hunks", count65, "hunk: bad hunk count (65)\n"},
        {"second hunk missing", truncated, "hunk: truncated at hunk 1\n"},
        {"contents past the end", short_hunk, "hunk: short hunk 0\n"},
        {"DEBUG instead of contents", unexpected, "hunk: unexpected tag 000003f1 at hunk 0\n"},
        {"reloc target = hunk count", reloc_target, "hunk: reloc target 2 out of range\n"},
        {"reloc block without count", reloc_short_count, "hunk: short reloc32\n"},
        {"reloc offsets past the end", reloc_short_offsets, "hunk: short reloc32\n"},
        {"RELOC16", reloc16, "hunk: unhandled sub-tag 000003ed\n"},
        {"OVERLAY", overlay, "hunk: unhandled sub-tag 000003f5\n"},
        {"symbol name of 4 GiB", huge_symbol, "hunk: HUNK_SYMBOL block runs past the end of the file at hunk 0\n"},
        {"symbol value missing", symbol_value_missing,
         "hunk: HUNK_SYMBOL block runs past the end of the file at hunk 0\n"},
        {"symbol list without its 0", symbol_list_unended,
         "hunk: HUNK_SYMBOL block runs past the end of the file at hunk 0\n"},
        {"name block without its length", name_without_length, "hunk: short HUNK_NAME block at hunk 0\n"},
    };
    for (const Case& c : cases) {
        uint32_t r = 1;
        EXPECT_EQ(load(c.file, &r), c.message) << c.what;
        EXPECT_EQ(r, 0u) << c.what;
    }
}

TEST_F(HunkTest, contents_go_through_the_register_windows_and_wrap_at_the_top) {
    // A data hunk whose last 8 bytes fall on the CIA window, then a BSS hunk of 4 longs
    // that runs over the top of the address space.
    Longs f = header({3, 4});
    f << H_DATA << 3 << 0x11223344 << 0x55667788 << 0x99AABBCC << H_END << H_BSS << 4 << H_END;
    // The pattern shows where bytes did not go. The first longword lands at 0xBFCFFC in memory and
    // the next two at 0xBFD000 to 0xBFD007, where the memory array has to keep its 0xEE.
    std::memset(m->mem + 0xBFD000, 0xEE, 8);
    std::memset(m->mem, 0xEE, 8);
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r, 0xBFCFFC), "");
    EXPECT_EQ(r, 0xBFCFFCu);
    EXPECT_EQ(read32(m, 0xBFCFFC), 0x11223344u);
    // the bytes on the window went to the CIAs, not to memory
    for (uint32_t a = 0xBFD000; a < 0xBFD008; a++) EXPECT_EQ(m->mem[a], 0xEE) << std::hex << a;

    Longs g = header({1, 4});
    g << H_CODE << 1 << 0x4E754E75 << H_END << H_BSS << 4 << H_END;
    std::memset(m->mem + 0xFFFFF0, 0xEE, 16);
    // The code takes 0xFFFFF4 to 0xFFFFF7. The 16 BSS bytes clear the last 8 bytes of the address
    // space and go on at addresses 0 to 7, while 0xFFFFF0 below the base keeps its pattern.
    EXPECT_EQ(load(g, &r, 0xFFFFF4), "");
    for (uint32_t a = 0xFFFFF8; a < 0x1000000; a++) EXPECT_EQ(m->mem[a], 0) << std::hex << a;
    for (uint32_t a = 0; a < 8; a++) EXPECT_EQ(m->mem[a], 0) << a;
    EXPECT_EQ(m->mem[0xFFFFF0], 0xEE);
}

TEST_F(HunkTest, every_cut_of_a_valid_file_is_refused_or_loaded_without_reading_past_it) {
    Longs f = header({3, 2});
    f << H_CODE << 3 << 0x11111111 << 0x22222222 << 0x00000004 << H_NAME << 1 << 0x41424344 << H_RELOC32 << 1
      << 1 << 8 << 0 << H_SYMBOL << 1 << 0x41424344 << 0x10 << 0 << H_DEBUG << 1 << 0 << H_END << H_DATA << 2
      << 5 << 6 << H_END;
    for (uint32_t cut = 0; cut < f.size(); cut++) {
        // A copy of exactly `cut` bytes, so that the address sanitizer sees any read past it.
        std::vector<uint8_t> part(f.bytes.begin(), f.bytes.begin() + cut);
        // The cuts go byte by byte, so they also fall inside longwords. The result is not checked,
        // since what matters here is that no read leaves the buffer.
        testing::internal::CaptureStderr();
        hunk_load(m, part.data(), cut, MAP_LOAD_PLAY);
        testing::internal::GetCapturedStderr();
    }
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r), "");
    EXPECT_EQ(r, MAP_LOAD_PLAY);
    EXPECT_EQ(read32(m, MAP_LOAD_PLAY + 8), MAP_LOAD_PLAY + 12 + 4);  // relocated to hunk 1
}

TEST_F(HunkTest, damaged_longwords_never_make_the_loader_read_past_the_file) {
    Longs f = header({3, 2, 1});
    f << H_CODE << 3 << 0x11111111 << 0x22222222 << 0x00000004 << H_RELOC32 << 1 << 1 << 8 << 0 << H_SYMBOL << 1
      << 0x41424344 << 0x10 << 0 << H_END << H_DATA << 2 << 5 << 6 << H_DEBUG << 1 << 7 << H_END << H_BSS << 1
      << H_END;
    // Small counts, both sides of the 64-hunk limit, hunk tags, flag bits and lengths that
    // overflow when turned into bytes. Each value replaces one longword of a new copy, big-endian,
    // so damage does not add up.
    const uint32_t values[] = {0, 1, 2, 3, 64, 65, 0x3E9, 0x3EB, 0x3EC, 0x3F2, 0x3F3, 0x40000000, 0xC0000003,
                               0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t p = 0; p < f.size(); p += 4) {
        for (uint32_t v : values) {
            std::vector<uint8_t> damaged(f.bytes);
            damaged[p] = uint8_t(v >> 24);
            damaged[p + 1] = uint8_t(v >> 16);
            damaged[p + 2] = uint8_t(v >> 8);
            damaged[p + 3] = uint8_t(v);
            testing::internal::CaptureStderr();
            hunk_load(m, damaged.data(), uint32_t(damaged.size()), MAP_LOAD_PLAY);
            hunk_load_seglist(m, damaged.data(), uint32_t(damaged.size()));
            testing::internal::GetCapturedStderr();
            // Rewinds the slab after each seglist load. Otherwise the blocks would pile up and
            // later files would fail for lack of memory before their damaged part is read.
            libs_init(m);
            ASSERT_LE(m->hunk_count, 64u);
        }
    }
}

TEST_F(HunkTest, size_flags_are_dropped_and_an_attribute_longword_is_skipped) {
    Longs f;
    // The top two bits of a size are memory flags, so 0x40000010 is 16 longwords or 64 bytes.
    // 0xC0000010 has both bits set and 0x12345678 is its attribute; taken for a size, it would
    // shift the rest of the table. The third hunk therefore starts at 64 + 64 = 128.
    f << H_HEADER << 0 << 3 << 0 << 2 << 0x40000010 << 0xC0000010 << 0x12345678 << 0x80000001;
    f << H_BSS << 16 << H_END << H_BSS << 16 << H_END << H_BSS << 1 << H_END;
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r), "");
    EXPECT_EQ(m->hunk_count, 3u);
    EXPECT_EQ(m->hunk_size[0], 64u);
    EXPECT_EQ(m->hunk_size[1], 64u);
    EXPECT_EQ(m->hunk_size[2], 4u);
    EXPECT_EQ(m->hunk_base[2], MAP_LOAD_PLAY + 128);
}

// The highest accepted count. Each hunk is one longword, so load_next ends 64 * 4 = 256 bytes
// above the base.
TEST_F(HunkTest, sixty_four_hunks_are_accepted) {
    Longs f;
    f << H_HEADER << 0 << 64 << 0 << 63;
    for (int i = 0; i < 64; i++) f << 1;
    for (int i = 0; i < 64; i++) f << H_BSS << 1 << H_END;
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r), "");
    EXPECT_EQ(r, MAP_LOAD_PLAY);
    EXPECT_EQ(m->load_next, MAP_LOAD_PLAY + 256);
}

TEST_F(HunkTest, hunks_follow_one_another_from_the_load_base) {
    Longs f = header({2, 4});
    f << H_CODE << 2 << 0x4E714E71 << 0x4E754E75 << H_END << H_BSS << 4 << H_END;
    // Fills the place of the BSS hunk first, so that the zeros found there later come from the
    // loader.
    for (uint32_t a = MAP_LOAD_INSPECT + 8; a < MAP_LOAD_INSPECT + 24; a++) write8(m, a, 0xEE);
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r, MAP_LOAD_INSPECT), "");
    EXPECT_EQ(r, MAP_LOAD_INSPECT);
    EXPECT_EQ(m->hunk_base[0], MAP_LOAD_INSPECT);
    EXPECT_EQ(m->hunk_base[1], MAP_LOAD_INSPECT + 8);
    EXPECT_EQ(m->load_next, MAP_LOAD_INSPECT + 24);
    EXPECT_EQ(read32(m, MAP_LOAD_INSPECT), 0x4E714E71u);
    EXPECT_EQ(read32(m, MAP_LOAD_INSPECT + 4), 0x4E754E75u);
    for (uint32_t a = MAP_LOAD_INSPECT + 8; a < MAP_LOAD_INSPECT + 24; a++) EXPECT_EQ(read8(m, a), 0) << a;
}

TEST_F(HunkTest, reloc32_adds_the_target_base_at_unaligned_offsets_and_wraps) {
    Longs f = header({2, 1});
    // A relocation block reads: number of offsets, target hunk, the offsets, then 0 as the end.
    // Here one offset, 2, refers to hunk 1, and the longword there becomes 0x00100000 + 0x200008 =
    // 0x300008.
    f << H_CODE << 2 << 0x00000010 << 0x0000FFFF << H_RELOC32 << 1 << 1 << 2 << 0 << H_END;
    f << H_DATA << 1 << 0xFFFFFFFF << H_RELOC32 << 1 << 0 << 0 << 0 << H_END;
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r), "");
    // Hunk 0 + 2 held 0x0010_0000 (the bytes 00 10 00 00); hunk 1 is at 0x200008.
    EXPECT_EQ(read32(m, MAP_LOAD_PLAY + 2), 0x00100000u + 0x200008u);
    EXPECT_EQ(read32(m, MAP_LOAD_PLAY + 8), 0xFFFFFFFFu + MAP_LOAD_PLAY);  // wrapped at 32 bits
}

TEST_F(HunkTest, a_file_ending_right_after_the_contents_loads) {
    Longs f = header({1});
    f << H_CODE << 1 << 0x70054E75;
    uint32_t r = 0;
    EXPECT_EQ(load(f, &r), "");
    EXPECT_EQ(r, MAP_LOAD_PLAY);
    EXPECT_EQ(read32(m, MAP_LOAD_PLAY), 0x70054E75u);
}

TEST_F(HunkTest, seglist_places_each_hunk_in_its_own_slab_block) {
    Longs f = header({2, 1});
    f << H_CODE << 2 << 0x11111111 << 0 << H_RELOC32 << 1 << 1 << 4 << 0 << H_END << H_DATA << 1 << 0xABCD
      << H_END;
    testing::internal::CaptureStderr();
    uint32_t seg = hunk_load_seglist(m, f.data(), f.size());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // A block is its length, which counts itself, the link, and the contents: 8 + 8 = 16 bytes for
    // hunk 0 and 8 + 4 = 12 for hunk 1. A link is the address of the next block's link field
    // divided by 4, and 0 ends the list. Relocation uses the address of the contents, b1 + 8.
    uint32_t b0 = MAP_SLAB, b1 = MAP_SLAB + 8 + 8;
    EXPECT_EQ(seg, (b0 + 4) / 4);
    EXPECT_EQ(seg, 0x100001u);
    EXPECT_EQ(read32(m, b0), 16u);
    EXPECT_EQ(read32(m, b0 + 4), (b1 + 4) / 4);
    EXPECT_EQ(read32(m, b1), 12u);
    EXPECT_EQ(read32(m, b1 + 4), 0u);
    EXPECT_EQ(m->hunk_base[0], b0 + 8);
    EXPECT_EQ(m->hunk_base[1], b1 + 8);
    EXPECT_EQ(read32(m, b0 + 8), 0x11111111u);
    EXPECT_EQ(read32(m, b0 + 12), b1 + 8);
    EXPECT_EQ(read32(m, b1 + 8), 0xABCDu);
    EXPECT_EQ(m->alloc_next, b1 + 12);
}

TEST_F(HunkTest, seglist_fails_when_the_slab_is_exhausted) {
    Longs f = header({4, 4});
    f << H_BSS << 4 << H_END << H_BSS << 4 << H_END;
    m->alloc_next = MAP_SLAB_END - 30;  // the first block (24 bytes) fits, the second does not
    testing::internal::CaptureStderr();
    EXPECT_EQ(hunk_load_seglist(m, f.data(), f.size()), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "hunk_load_seglist: out of AllocMem slab\n");
    // The first block stays allocated after the failure: 30 - 24 leaves 6 bytes, too few for the
    // second block of 24.
    EXPECT_EQ(m->alloc_next, MAP_SLAB_END - 6);
}

}  // namespace
