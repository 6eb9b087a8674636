/*
 * Runs deli_scan_tags over player headers in the emulated machine's memory and checks its status,
 * its stderr text and the entries it leaves in m->entries. A test either loads a built program or
 * lays out a header with put_player, then calls scan before it looks at the entries. Where both
 * are checked, status 0 goes with no output and status 1 with one line giving the reason. The name
 * lookup is tested without a machine.
 */
#include <gtest/gtest.h>

#include "support/machine_fixture.h"
#include "vorlo/amigaos.h"
#include "vorlo/host.h"

namespace {

class TagsTest : public MachineTest {
protected:
    // Writes a header at `entry` whose tag list (id, data pairs) follows it.
    void put_player(uint32_t entry, std::initializer_list<uint32_t> pairs) {
        write32(m, entry, 0x70FF4E75);
        // Without pairs the list pointer is null instead of pointing just behind the header.
        write32(m, entry + 12, pairs.size() ? entry + 16 : 0);
        uint32_t a = entry + 16;
        // No terminator is added, so callers end their pairs with 0, 0. A second call at the same
        // entry overwrites only as many longs as it is given.
        for (uint32_t v : pairs) {
            write32(m, a, v);
            a += 4;
        }
    }
    std::string scan(uint32_t entry, int* status) {
        // The capture has to start before the scan and be collected after it, so the status leaves
        // through the pointer and the text is the return value.
        testing::internal::CaptureStderr();
        *status = deli_scan_tags(m, entry);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(TagsTest, every_tag_of_a_built_player_fills_its_field) {
    uint32_t entry = load_program("tag_player");
    uint32_t code = m->hunk_base[0], data = m->hunk_base[1];
    int status = -1;
    EXPECT_EQ(scan(entry, &status), "");
    EXPECT_EQ(status, 0);
    const PlayerEntries& e = m->entries;
    // Routines of tag_player.S: one RTS each from code + 16, in source order.
    auto routine = [&](int k) { return code + 16 + 2 * uint32_t(k); };
    EXPECT_EQ(e.init, routine(0));
    EXPECT_EQ(e.end, routine(1));
    EXPECT_EQ(e.init_sound, routine(2));
    EXPECT_EQ(e.end_sound, routine(3));
    EXPECT_EQ(e.interrupt, routine(5));  // the second Interrupt pair wins
    EXPECT_EQ(e.check1, routine(6));
    EXPECT_EQ(e.check2, routine(7));
    EXPECT_EQ(e.config, routine(8));
    EXPECT_EQ(e.ext_load, routine(9));
    EXPECT_EQ(e.start_int, routine(10));
    EXPECT_EQ(e.stop_int, routine(11));
    EXPECT_EQ(e.set_volume, routine(12));
    EXPECT_EQ(e.set_balance, routine(13));
    EXPECT_EQ(e.init_amplifier, routine(14));
    EXPECT_EQ(e.voices, routine(15));
    EXPECT_EQ(e.subsong_range, routine(16));
    EXPECT_EQ(e.ep_flags, 0x1234u);
    EXPECT_EQ(e.player_version, 2);
    EXPECT_EQ(e.requested_version, 0x17);
    EXPECT_EQ(get_string(e.player_name), "tag test");
    EXPECT_EQ(get_string(e.creator), "vorlo tests");
    // Tag 31 and EP_EagleBase wrote the host area into the player's two longs.
    uint32_t after_list = data + 29 * 8;
    // The 29 pairs of 8 bytes fill the first 232 bytes of the data hunk, so adding a tag to the
    // built player moves both longs.
    EXPECT_EQ(read32(m, after_list), MAP_HOST_AREA);
    EXPECT_EQ(read32(m, after_list + 4), MAP_HOST_AREA);
    EXPECT_EQ(read32(m, entry + 4), 0x54414754u);  // "TAGT"
}

TEST_F(TagsTest, an_empty_list_and_a_list_without_routines_are_refused) {
    int status = 0;
    put_player(0x200000, {});
    EXPECT_EQ(scan(0x200000, &status), "deli_scan_tags: empty tag list at entry 00200000\n");
    EXPECT_EQ(status, 1);

    // The name is stored although the scan then refuses the player: a status of 1 does not mean
    // that the entries are untouched.
    put_player(0x200000, {0x80004459, 0x200100, 0, 0});
    EXPECT_EQ(scan(0x200000, &status), "deli_scan_tags: no Interrupt or InitPlayer tag, can't drive\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(m->entries.player_name, 0x200100u);

    put_player(0x200000, {0x80004459, 0x200100, 0x8000445E, 0x200200, 0, 0});
    EXPECT_EQ(scan(0x200000, &status), "");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(m->entries.interrupt, 0x200200u);
}

TEST_F(TagsTest, the_list_ends_after_256_pairs_and_more_or_skip_ids_are_plain_pairs) {
    // 256 pairs of an ignored id; an InitPlayer pair as the 257th is never read.
    write32(m, 0x200000 + 12, 0x201000);
    // The pairs fill 0x201000 to 0x2017FF, which puts the 257th at 0x201800.
    for (uint32_t k = 0; k < 256; k++) {
        write32(m, 0x201000 + 8 * k, 0x80004455);
        write32(m, 0x201000 + 8 * k + 4, k);
    }
    write32(m, 0x201000 + 8 * 256, 0x80004463);
    write32(m, 0x201000 + 8 * 256 + 4, 0x200010);
    int status = 0;
    EXPECT_EQ(scan(0x200000, &status), "deli_scan_tags: no Interrupt or InitPlayer tag, can't drive\n");
    EXPECT_EQ(status, 1);
    // The 256th pair is still read.
    write32(m, 0x201000 + 8 * 255, 0x80004463);
    // Only the id of the last pair was replaced; its data is still k = 255 from the loop, and that
    // becomes the init entry.
    EXPECT_EQ(scan(0x200000, &status), "");
    EXPECT_EQ(m->entries.init, 255u);

    // The member m itself is replaced, because put_player and scan work on it.
    machine_free(m);
    m = machine_alloc();
    libs_init(m);
    // Id 2 is TAG_MORE in AmigaOS tag lists. Followed as a link, it would leave for 0x300000 and
    // miss the InitPlayer pair behind it.
    put_player(0x200000, {2, 0x300000, 0x80004463, 0x200020, 0, 0});
    EXPECT_EQ(scan(0x200000, &status), "");
    EXPECT_EQ(m->entries.init, 0x200020u);
}

TEST_F(TagsTest, host_area_tags_with_zero_data_write_nothing) {
    // The same id comes first with data 0 and later with 0x200100, so the zero pair has to be
    // passed over without ending the scan.
    put_player(0x200000, {0x8000457A, 0, 0x80004473, 0, 0x8000457A, 0x200100, 0x80004463, 4, 0, 0});
    int status = 0;
    scan(0x200000, &status);
    EXPECT_EQ(read32(m, 0), 0u);
    EXPECT_EQ(read32(m, 0x200100), MAP_HOST_AREA);
}

// Ids just outside or between the named ones, such as 0x80004471, must give an empty string;
// EXPECT_STREQ would not accept a null pointer for it.
TEST(TagNames, table_of_names) {
    struct Case {
        uint32_t id;
        const char* name;
    } cases[] = {
        {0x80004454, ""},           {0x80004455, ""},
        {0x80004456, "RequestDTVersion"}, {0x8000445F, "Stop"},
        {0x80004470, "PrevSong"},   {0x80004471, ""},
        {0x80004473, ""},           {0x8000454F, ""},
        {0x80004550, "EP_Get_ModuleInfo"}, {0x80004552, "EP_Voices"},
        {0x8000455E, "EP_Flags"},   {0x8000457A, "EP_EagleBase"},
        {0x8000457F, "EP_SetPosition"}, {0x80004580, ""},
        {0, ""},                    {0xFFFFFFFF, ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(deli_tag_name(c.id), c.name) << std::hex << c.id;
}

}  // namespace

TEST_F(TagsTest, the_eagleplayer_check_entries_fill_their_slots) {
    // EP_Check3, EP_Check4 .. EP_Check6, EP_Check7, EP_Check8 and an InitPlayer to drive.
    put_player(0x200000, {0x80004564, 0x200010, 0x8000456B, 0x200020, 0x8000456C, 0x200030,
                          0x8000456D, 0x200040, 0x8000457B, 0x200050, 0x8000457C, 0x200060,
                          0x80004463, 0x200100, 0, 0});
    int status = 1;
    EXPECT_EQ(scan(0x200000, &status), "");
    EXPECT_EQ(status, 0);
    // The ids have gaps but the slots do not: pair i carries 0x200010 + 0x10 * i and must land in
    // slot i.
    for (uint32_t i = 0; i < 6; i++) EXPECT_EQ(m->entries.ep_check[i], 0x200010 + 0x10 * i) << i;
    EXPECT_EQ(m->entries.check2, 0u);
}
