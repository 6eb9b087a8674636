// The player's tag list: found through the long at entry + 12, scanned into the
// entries record; and the names of the tag ids for the inspection commands.
#include <cstdio>

#include "vorlo/bus.h"
#include "vorlo/host.h"
#include "vorlo/host_area.h"
#include "vorlo/memmap.h"

namespace {

// Tag ids are this base plus a small number n, so DTP_Interrupt with n = 10 is 0x8000445E. The
// enum and both name tables use the same n.
constexpr uint32_t TAG_BASE = 0x80004454;
constexpr uint32_t TAG_LIST_OFFSET = 12;  // header: 4 bytes of code, 8 of id text
// Bounds the scan when a list has no zero id to end it: at most 256 pairs of 8 bytes, 2048 bytes,
// are read.
constexpr uint32_t TAG_MAX_PAIRS = 256;

enum : uint32_t {
    DTP_RequestDTVersion = TAG_BASE + 2,
    DTP_PlayerVersion = TAG_BASE + 4,
    DTP_PlayerName = TAG_BASE + 5,
    DTP_Creator = TAG_BASE + 6,
    DTP_Check1 = TAG_BASE + 7,
    DTP_Check2 = TAG_BASE + 8,
    DTP_ExtLoad = TAG_BASE + 9,
    DTP_Interrupt = TAG_BASE + 10,
    DTP_Config = TAG_BASE + 12,
    DTP_SubSongRange = TAG_BASE + 14,
    DTP_InitPlayer = TAG_BASE + 15,
    DTP_EndPlayer = TAG_BASE + 16,
    DTP_InitSound = TAG_BASE + 17,
    DTP_EndSound = TAG_BASE + 18,
    DTP_StartInt = TAG_BASE + 19,
    DTP_StopInt = TAG_BASE + 20,
    DTP_Volume = TAG_BASE + 21,
    DTP_Balance = TAG_BASE + 22,
    DTP_HostBase = TAG_BASE + 31,  // unnamed: asks for the host area like EP_EagleBase
    EP_Voices = TAG_BASE + 254,
    EP_Flags = TAG_BASE + 266,
    EP_Check3 = TAG_BASE + 272,
    EP_Check4 = TAG_BASE + 279,
    EP_Check5 = TAG_BASE + 280,
    EP_Check6 = TAG_BASE + 281,
    EP_InitAmplifier = TAG_BASE + 287,
    EP_EagleBase = TAG_BASE + 294,
    EP_Check7 = TAG_BASE + 295,
    EP_Check8 = TAG_BASE + 296,
};

// The position in the table is the tag number minus kNamesLowFirst, so a name left out or moved
// shifts the text of each later id. Tags the scan ignores, such as Stop at n = 11, still need
// their place.
const char* const kNamesLow[] = {  // n = 2 ... 28
    "RequestDTVersion", "RequestV37", "PlayerVersion", "PlayerName", "Creator", "Check1",
    "Check2", "ExtLoad", "Interrupt", "Stop", "Config", "UserConfig", "SubSongRange",
    "InitPlayer", "EndPlayer", "InitSound", "EndSound", "StartInt", "StopInt", "Volume",
    "Balance", "Faster", "Slower", "NextPatt", "PrevPatt", "NextSong", "PrevSong"};
constexpr uint32_t kNamesLowFirst = 2;

// Same rule with 252 as the first number: EP_Check3 is n = 272 and so must stay at index 20.
const char* const kNamesHigh[] = {  // n = 252 ... 299
    "EP_Get_ModuleInfo", "EP_Free_ModuleInfo", "EP_Voices", "EP_SampleInit", "EP_SampleEnd",
    "EP_Save", "EP_ModuleChange", "EP_ModuleRestore", "EP_StructInit", "EP_StructEnd",
    "EP_LoadPlConfig", "EP_SavePlConfig", "EP_GetPositionNr", "EP_SetSpeed", "EP_Flags",
    "EP_KickVersion", "EP_PlayerVersion", "EP_CheckModule", "EP_EjectPlayer", "EP_Date",
    "EP_Check3", "EP_SaveAsPT", "EP_NewModuleInfo", "EP_FreeExtLoad", "EP_PlaySample",
    "EP_PatternInit", "EP_PatternEnd", "EP_Check4", "EP_Check5", "EP_Check6", "EP_CreatorLNr",
    "EP_PlayerNameLNr", "EP_PlayerInfo", "EP_PlaySampleInit", "EP_PlaySampleEnd",
    "EP_InitAmplifier", "EP_CheckSegment", "EP_Show", "EP_Hide", "EP_LocaleTable",
    "EP_Helpnodename", "EP_AttnFlags", "EP_EagleBase", "EP_Check7", "EP_Check8",
    "EP_SetPlayFrequency", "EP_SamplePlayer", "EP_SetPosition"};
constexpr uint32_t kNamesHighFirst = 252;

}  // namespace

// Returns a static string and never null; an id outside both tables, such as DTP_HostBase at n =
// 31, gives "".
const char* deli_tag_name(uint32_t id) {
    uint32_t n = id - TAG_BASE;
    // One unsigned compare tests both ends of the range: n = 1 wraps to 0xFFFFFFFF and fails, n =
    // 10 gives index 8, "Interrupt". Ids below TAG_BASE wrap to large values in the same way.
    if (n - kNamesLowFirst < sizeof kNamesLow / sizeof kNamesLow[0]) return kNamesLow[n - kNamesLowFirst];
    if (n - kNamesHighFirst < sizeof kNamesHigh / sizeof kNamesHigh[0])
        return kNamesHigh[n - kNamesHighFirst];
    return "";
}

// Returns 0 when the list gives the host something to drive, 1 otherwise. Fields stored before a
// failure at the end stay stored.
int deli_scan_tags(Machine* m, uint32_t entry) {
    uint32_t list = read32(m, entry + TAG_LIST_OFFSET);
    if (list == 0) {
        std::fprintf(stderr, "deli_scan_tags: empty tag list at entry %08x\n", entry);
        return 1;
    }
    // Nothing is cleared here: a field whose tag is missing keeps its earlier value, and a
    // repeated tag overwrites the one before.
    PlayerEntries& e = m->entries;
    for (uint32_t k = 0; k < TAG_MAX_PAIRS; k++) {
        uint32_t id = read32(m, list + 8 * k);
        uint32_t data = read32(m, list + 8 * k + 4);
        if (id == 0) break;
        switch (id) {
            // The two versions take opposite halves of the long: data 0x00250001 would give 1
            // here, but 0x25 for player_version.
            case DTP_RequestDTVersion: e.requested_version = uint16_t(data & 0xFFFF); break;
            case DTP_PlayerVersion: e.player_version = uint16_t(data >> 16); break;
            case DTP_PlayerName: e.player_name = data; break;
            case DTP_Creator: e.creator = data; break;
            case VORLO_FormatName: e.format_name = data; break;
            case VORLO_SongTitle: e.song_title = data; break;
            case DTP_Check1: e.check1 = data; break;
            case DTP_Check2: e.check2 = data; break;
            case DTP_ExtLoad: e.ext_load = data; break;
            case DTP_Interrupt: e.interrupt = data; break;
            case DTP_Config: e.config = data; break;
            case DTP_SubSongRange: e.subsong_range = data; break;
            case DTP_InitPlayer: e.init = data; break;
            case DTP_EndPlayer: e.end = data; break;
            case DTP_InitSound: e.init_sound = data; break;
            case DTP_EndSound: e.end_sound = data; break;
            case DTP_StartInt: e.start_int = data; break;
            case DTP_StopInt: e.stop_int = data; break;
            case DTP_Volume: e.set_volume = data; break;
            case DTP_Balance: e.set_balance = data; break;
            case EP_Voices: e.voices = data; break;
            case EP_Flags: e.ep_flags = data; break;
            // The check ids are not contiguous (272, 279 to 281, 295, 296), so each slot is mapped
            // by hand: EP_Check3 to EP_Check8 fill 0 to 5.
            case EP_Check3: e.ep_check[0] = data; break;
            case EP_Check4: e.ep_check[1] = data; break;
            case EP_Check5: e.ep_check[2] = data; break;
            case EP_Check6: e.ep_check[3] = data; break;
            case EP_Check7: e.ep_check[4] = data; break;
            case EP_Check8: e.ep_check[5] = data; break;
            case EP_InitAmplifier: e.init_amplifier = data; break;
            case DTP_HostBase:
            case EP_EagleBase:
                // Here the data is an address to fill in, not a value to keep: the host area's
                // address is written there during the scan. Zero means there is nowhere to write.
                if (data != 0) write32(m, data, MAP_HOST_AREA);
                break;
            default: break;
        }
    }
    // Either routine is enough.
    if (e.interrupt == 0 && e.init == 0) {
        std::fputs("deli_scan_tags: no Interrupt or InitPlayer tag, can't drive\n", stderr);
        return 1;
    }
    return 0;
}
