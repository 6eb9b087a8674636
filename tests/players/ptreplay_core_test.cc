// Tests of the ProTracker replay core, compiled for the host: the hardware calls are recorded
// and the effects are checked tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include "ptreplay.h"
}

namespace {

struct HwEvent {
    std::string what;  // "dma", "lc", "len", "per", "vol", "filter", "tempo", "timer", "end"
    int ch;
    uint32_t value;
    const int8_t* ptr;
};

std::vector<HwEvent> g_events;

}  // namespace

extern "C" {
void pt_hw_dmacon(uint16_t v) { g_events.push_back({"dma", -1, v, nullptr}); }
void pt_hw_location(int ch, const int8_t* d) { g_events.push_back({"lc", ch, 0, d}); }
void pt_hw_length(int ch, uint16_t w) { g_events.push_back({"len", ch, w, nullptr}); }
void pt_hw_period(int ch, uint16_t p) { g_events.push_back({"per", ch, p, nullptr}); }
void pt_hw_volume(int ch, uint16_t v) { g_events.push_back({"vol", ch, v, nullptr}); }
void pt_hw_filter(int on) { g_events.push_back({"filter", -1, uint32_t(on), nullptr}); }
void pt_hw_tempo(uint16_t bpm) { g_events.push_back({"tempo", -1, bpm, nullptr}); }
void pt_hw_timer(uint16_t latch) { g_events.push_back({"timer", -1, latch, nullptr}); }
void pt_hw_song_end(void) { g_events.push_back({"end", -1, 0, nullptr}); }
}

namespace {

// Builds small modules in memory.
struct ModBuilder {
    bool fifteen = false;
    std::string tag = "M.K.";
    int patterns = 1;
    std::vector<uint8_t> orders{0};
    int byte471 = -1;  // restart or tempo byte; default 127 (31 instruments) or 120 (15)
    std::string names[31];  // sample names; default "sample N"
    struct Smp { uint16_t len = 0; uint8_t ft = 0, vol = 0; uint16_t rs = 0, rl = 1; };
    Smp smp[31];
    std::vector<uint8_t> pat = std::vector<uint8_t>(1024 * 8, 0);

    void note(int p, int row, int ch, uint16_t period, int sample, int cmd, int param) {
        uint8_t* n = &pat[size_t(p) * 1024 + size_t(row) * 16 + size_t(ch) * 4];
        n[0] = uint8_t((sample & 0xF0) | (period >> 8));
        n[1] = uint8_t(period & 0xFF);
        n[2] = uint8_t(((sample & 15) << 4) | cmd);
        n[3] = uint8_t(param);
    }
    // The SoundFX layout of the same song: 15 ("SONG") or 31 ("SO31") sample sizes in bytes,
    // the CIA timer value, the sample headers (repeat offsets in bytes), orders (and 4 spare
    // bytes for 31) and patterns.
    std::vector<uint8_t> build_sfx(int ns, uint16_t delay) const {
        std::vector<uint8_t> m;
        auto be = [&m](uint32_t v, int bytes) {
            for (int k = bytes - 1; k >= 0; k--) m.push_back(uint8_t(v >> (8 * k)));
        };
        for (int i = 0; i < ns; i++) be(smp[i].len * 2u, 4);
        m.insert(m.end(), {'S', 'O', ns == 15 ? uint8_t('N') : uint8_t('3'), ns == 15 ? uint8_t('G') : uint8_t('1')});
        be(delay, 2);
        m.resize(m.size() + 14, 0);
        for (int i = 0; i < ns; i++) {
            std::string n = "sfx " + std::to_string(i + 1);
            n.resize(22, '\0');
            m.insert(m.end(), n.begin(), n.end());
            be(smp[i].len, 2);
            m.push_back(0);
            m.push_back(smp[i].vol);
            be(smp[i].rs, 2);
            be(smp[i].rl, 2);
        }
        m.push_back(uint8_t(orders.size()));
        m.push_back(0);
        std::vector<uint8_t> ord(128, 0);
        std::copy(orders.begin(), orders.end(), ord.begin());
        m.insert(m.end(), ord.begin(), ord.end());
        if (ns == 31) m.resize(m.size() + 4, 0);
        m.insert(m.end(), pat.begin(), pat.begin() + 1024 * patterns);
        for (int i = 0; i < ns; i++)
            for (int k = 0; k < smp[i].len * 2; k++) m.push_back(uint8_t(k == 0 ? i + 1 : 0x40));
        return m;
    }
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> m(20, 0);
        int ns = fifteen ? 15 : 31;
        for (int i = 0; i < ns; i++) {
            uint8_t h[30] = {0};
            if (names[i].empty()) std::snprintf(reinterpret_cast<char*>(h), 22, "sample %d", i + 1);
            else std::memcpy(h, names[i].data(), std::min<size_t>(names[i].size(), 22));
            h[22] = uint8_t(smp[i].len >> 8); h[23] = uint8_t(smp[i].len);
            h[24] = smp[i].ft; h[25] = smp[i].vol;
            h[26] = uint8_t(smp[i].rs >> 8); h[27] = uint8_t(smp[i].rs);
            h[28] = uint8_t(smp[i].rl >> 8); h[29] = uint8_t(smp[i].rl);
            m.insert(m.end(), h, h + 30);
        }
        m.push_back(uint8_t(orders.size()));
        m.push_back(uint8_t(byte471 >= 0 ? byte471 : fifteen ? 120 : 127));
        std::vector<uint8_t> ord(128, 0);
        std::copy(orders.begin(), orders.end(), ord.begin());
        m.insert(m.end(), ord.begin(), ord.end());
        if (!fifteen) m.insert(m.end(), tag.begin(), tag.end());
        m.insert(m.end(), pat.begin(), pat.begin() + 1024 * patterns);
        for (int i = 0; i < ns; i++)
            for (int k = 0; k < smp[i].len * 2; k++) m.push_back(uint8_t(k == 0 ? i + 1 : 0x40));
        return m;
    }
};

// A module with one looped and one plain sample.
ModBuilder basic() {
    ModBuilder b;
    b.smp[0] = {1000, 0, 64, 200, 300};
    b.smp[1] = {500, 0, 40, 0, 1};
    return b;
}

struct Replay {
    std::vector<uint8_t> mod;
    explicit Replay(const ModBuilder& b, const char* type = nullptr) : Replay(b.build(), type) {}
    explicit Replay(std::vector<uint8_t> bytes, const char* type = nullptr) : mod(std::move(bytes)) {
        int v = pt_identify(mod.data(), uint32_t(mod.size()), type);
        EXPECT_GE(v, 0);
        EXPECT_EQ(pt_init(mod.data(), uint32_t(mod.size()), v), 0);
        pt_start(0);
        g_events.clear();
    }
    // Runs one tick and returns its events.
    std::vector<HwEvent> tick() {
        g_events.clear();
        pt_tick();
        return g_events;
    }
    // The last value written of a kind for a channel during one tick, or -1.
    static long last(const std::vector<HwEvent>& ev, const std::string& what, int ch) {
        long v = -1;
        for (const HwEvent& e : ev)
            if (e.what == what && e.ch == ch) v = long(e.value);
        return v;
    }
};

// Period (or volume) written on channel 0 at each of the first n ticks.
std::vector<long> trace(Replay& r, const std::string& what, int n) {
    std::vector<long> out;
    for (int i = 0; i < n; i++) out.push_back(Replay::last(r.tick(), what, 0));
    return out;
}

TEST(PtIdentify, AcceptsFourChannelTagsAndRefusesOthers) {
    struct Case { std::string tag; int want; };
    const Case cases[] = {
        {"M.K.", PT_VARIANT_PT}, {"M!K!", PT_VARIANT_PT}, {"4CHN", PT_VARIANT_PT},
        {"FLT4", PT_VARIANT_FLT4}, {"N.T.", PT_VARIANT_NT},
        {"6CHN", -1}, {"8CHN", -1}, {"FLT8", -1}, {"OCTA", -1}, {"CD81", -1},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.tag = c.tag;
        std::vector<uint8_t> m = b.build();
        EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), nullptr), c.want) << c.tag;
    }
}

TEST(PtIdentify, HonoursOptionStringsAndFifteenInstrumentFiles) {
    ModBuilder b = basic();
    b.names[1] = "bass guitaSONG";   // where SoundFX keeps its tag: the M.K. tag comes first
    std::vector<uint8_t> m = b.build();
    ASSERT_EQ(std::string(m.begin() + 60, m.begin() + 64), "SONG");
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:pt30"), PT_VARIANT_PT);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:st24"), PT_VARIANT_ST24);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:nt20"), PT_VARIANT_NT);
}

// Which 15-instrument Soundtracker a file is comes from its contents; "type:ust" insists.
TEST(PtIdentify, FifteenInstrumentFilesAreToldApartByTheirContents) {
    struct Case {
        const char* what;
        std::function<void(ModBuilder&)> edit;
        const char* type;
        int want;
    };
    const Case cases[] = {
        {"no effects, plain names", [](ModBuilder&) {}, "type:st20", PT_VARIANT_UST},
        {"no effects, no option", [](ModBuilder&) {}, nullptr, PT_VARIANT_UST},
        {"arpeggio 1xy with a large parameter", [](ModBuilder& b) { b.note(0, 0, 0, 428, 1, 0x1, 0x37); }, nullptr,
         PT_VARIANT_UST},
        {"1xx with a small step is a slide", [](ModBuilder& b) { b.note(0, 0, 0, 428, 1, 0x1, 0x03); }, nullptr,
         PT_VARIANT_ST15},
        {"a volume command", [](ModBuilder& b) { b.note(0, 0, 0, 428, 1, 0xC, 0x20); }, nullptr, PT_VARIANT_ST15},
        {"arpeggio 0xy", [](ModBuilder& b) { b.note(0, 0, 0, 428, 1, 0x0, 0x47); }, nullptr, PT_VARIANT_ST15},
        {"a sample longer than 9999 bytes", [](ModBuilder& b) { b.smp[2] = {5000, 0, 64, 0, 1}; }, nullptr,
         PT_VARIANT_ST15},
        {"disk names", [](ModBuilder& b) { b.names[0] = "st-01:pingbells"; }, nullptr, PT_VARIANT_ST15},
        {"option insists", [](ModBuilder& b) { b.note(0, 0, 0, 428, 1, 0xC, 0x20); }, "type:ust", PT_VARIANT_UST},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.fifteen = true;
        c.edit(b);
        std::vector<uint8_t> m = b.build();
        EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), c.type), c.want) << c.what;
    }
}

TEST(PtIdentify, RefusesFilesThatAreNotModules) {
    std::vector<uint8_t> text(4000, 'x');
    EXPECT_EQ(pt_identify(text.data(), uint32_t(text.size()), nullptr), -1);
    std::vector<uint8_t> zeros(500, 0);
    EXPECT_EQ(pt_identify(zeros.data(), uint32_t(zeros.size()), nullptr), -1);
    // a tag but the patterns are missing
    std::vector<uint8_t> m = basic().build();
    m.resize(1500);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), nullptr), -1);
    EXPECT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 1);
    // the sample data may be cut short: the samples are clipped to the file
    m = basic().build();
    m.resize(1084 + 1024 + 100);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), nullptr), PT_VARIANT_PT);
    EXPECT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
}

// 15-instrument files as they are found: names of any bytes, sizes a little off, stale order
// numbers behind the song; and what still makes a file something else.
TEST(PtIdentify, FifteenInstrumentFilesAsTheyExist) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> edit;
        bool taken;
    };
    auto put = [](std::vector<uint8_t>& m, size_t at, const std::string& s) { std::copy(s.begin(), s.end(), m.begin() + long(at)); };
    const Case cases[] = {
        {"names of control bytes and 0xFF", [](std::vector<uint8_t>& m) { m[20] = 0x16; m[50] = 0xFF; m[51] = 0x05; }, true},
        {"cut 100 bytes short", [](std::vector<uint8_t>& m) { m.resize(m.size() - 100); }, true},
        {"padded by 1000 bytes", [](std::vector<uint8_t>& m) { m.resize(m.size() + 1000); }, true},
        {"a stale order behind the song", [](std::vector<uint8_t>& m) { m[472 + 5] = 40; }, true},
        {"stale order numbers above 63", [](std::vector<uint8_t>& m) { m[472 + 5] = 200; }, true},
        {"cut into the sample data by half", [](std::vector<uint8_t>& m) { m.resize(600 + 1024 + 1500); }, false},
        {"padded by 70000 bytes", [](std::vector<uint8_t>& m) { m.resize(m.size() + 70000); }, false},
        {"the song names a missing pattern", [](std::vector<uint8_t>& m) { m[470] = 2; m[473] = 40; }, false},
        {"the song names pattern 64", [](std::vector<uint8_t>& m) { m[472] = 64; }, false},
        {"a volume above 64", [](std::vector<uint8_t>& m) { m[20 + 25] = 65; }, false},
        {"song length 0", [](std::vector<uint8_t>& m) { m[470] = 0; }, false},
        {"an XM header", [&](std::vector<uint8_t>& m) { put(m, 0, "Extended Module: "); }, false},
        {"an S3M header", [&](std::vector<uint8_t>& m) { put(m, 44, "SCRM"); }, false},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.fifteen = true;
        std::vector<uint8_t> m = b.build();
        c.edit(m);
        int v = pt_identify(m.data(), uint32_t(m.size()), "type:st20");
        EXPECT_EQ(v >= 0, c.taken) << c.what;
        if (v >= 0) {
            EXPECT_EQ(pt_init(m.data(), uint32_t(m.size()), v), 0) << c.what;
        }
    }
    // random bytes are never taken
    uint32_t seed = 12345;
    for (int n = 0; n < 200; n++) {
        std::vector<uint8_t> r(4000 + 37 * n);
        for (uint8_t& x : r) x = uint8_t((seed = seed * 1103515245u + 12345u) >> 23);
        EXPECT_EQ(pt_identify(r.data(), uint32_t(r.size()), "type:st20"), -1) << n;
    }
}

TEST(PtRow, NoteStartsTheChannelThenQueuesTheLoopPart) {
    ModBuilder b = basic();
    b.note(0, 0, 0, 428, 1, 0, 0);
    b.note(0, 0, 1, 214, 2, 0, 0);
    Replay r(b);
    std::vector<HwEvent> ev = r.tick();
    const int8_t* s1 = reinterpret_cast<const int8_t*>(r.mod.data() + 1084 + 1024);
    const int8_t* s2 = s1 + 2000;
    // DMA off for the channel before its registers change, one DMA on for both after
    ASSERT_GE(ev.size(), 10u);
    size_t dma_off = 0, dma_on = 0;
    for (size_t i = 0; i < ev.size(); i++) {
        if (ev[i].what == "dma" && ev[i].value == 0x0001 && !dma_off) dma_off = i + 1;
        if (ev[i].what == "dma" && ev[i].value == 0x8003) dma_on = i + 1;
    }
    ASSERT_NE(dma_off, 0u);
    ASSERT_NE(dma_on, 0u);
    EXPECT_LT(dma_off, dma_on);
    std::vector<HwEvent> before(ev.begin(), ev.begin() + long(dma_on)), after(ev.begin() + long(dma_on), ev.end());
    EXPECT_EQ(Replay::last(before, "len", 0), 500);   // loop end: repeat offset + repeat length
    EXPECT_EQ(Replay::last(before, "per", 0), 428);
    EXPECT_EQ(Replay::last(before, "vol", 0), 64);
    EXPECT_EQ(Replay::last(before, "len", 1), 500);
    EXPECT_EQ(Replay::last(before, "vol", 1), 40);
    EXPECT_EQ(Replay::last(after, "len", 0), 300);     // loop queued while DMA runs
    EXPECT_EQ(Replay::last(after, "len", 1), 1);       // no loop: a silent word
    for (const HwEvent& e : before) {
        if (e.what == "lc" && e.ch == 0) {
            EXPECT_EQ(e.ptr, s1);
        }
        if (e.what == "lc" && e.ch == 1) {
            EXPECT_EQ(e.ptr, s2);
        }
    }
    for (const HwEvent& e : after) {
        if (e.what == "lc" && e.ch == 0) {
            EXPECT_EQ(e.ptr, s1 + 400);
        }
    }
}

TEST(PtRow, SampleCutShortByTheFileIsClippedOrPadded) {
    ModBuilder b = basic();
    b.note(0, 0, 0, 428, 1, 0, 0);
    std::vector<uint8_t> m = b.build();
    m.resize(1084 + 1024 + 100);   // 50 words of the first sample are left
    ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
    pt_start(0);
    g_events.clear();
    pt_tick();
    std::vector<long> lens;
    for (const HwEvent& e : g_events)
        if (e.what == "len" && e.ch == 0) lens.push_back(long(e.value));
    // the start part, then the loop part: the loop lay past the end, so a silent word
    EXPECT_EQ(lens, (std::vector<long>{50, 1}));

    // given a buffer of the sample's full length, the sample keeps the loop of its header and
    // the part the file lacks is silent (when it is the only sample the file lacks)
    ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
    EXPECT_EQ(pt_cut_sample_size(), 0u);
    b.smp[1] = {0, 0, 0, 0, 1};
    m = b.build();
    m.resize(1084 + 1024 + 100);
    ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
    ASSERT_EQ(pt_cut_sample_size(), 2000u);
    std::vector<int8_t> copy(2000, 0);
    pt_pad_cut_sample(copy.data());
    EXPECT_EQ(copy[0], 1);
    EXPECT_EQ(copy[99], 0x40);
    EXPECT_EQ(copy[100], 0);
    pt_start(0);
    g_events.clear();
    pt_tick();
    lens.clear();
    for (const HwEvent& e : g_events)
        if (e.what == "len" && e.ch == 0) lens.push_back(long(e.value));
    EXPECT_EQ(lens, (std::vector<long>{500, 300}));
    // a whole file needs no copy
    std::vector<uint8_t> whole = basic().build();
    ASSERT_EQ(pt_init(whole.data(), uint32_t(whole.size()), PT_VARIANT_PT), 0);
    EXPECT_EQ(pt_cut_sample_size(), 0u);
    whole.resize(1084 + 1024 + 2100);
    ASSERT_EQ(pt_init(whole.data(), uint32_t(whole.size()), PT_VARIANT_PT), 0);
    EXPECT_EQ(pt_cut_sample_size(), 1000u);   // only the second sample is cut
}

TEST(PtEffects, PeriodsTickByTick) {
    struct Case {
        const char* name;
        uint16_t period; int cmd, param;
        std::vector<long> want;  // periods written at ticks 0..5
    };
    const Case cases[] = {
        {"arpeggio 047", 428, 0x0, 0x47, {428, 339, 285, 428, 339, 285}},
        {"portamento up", 428, 0x1, 0x10, {428, 412, 396, 380, 364, 348}},
        {"portamento up stops at 113", 120, 0x1, 0x04, {120, 116, 113, 113, 113, 113}},
        {"portamento down stops at 856", 808, 0x2, 0x20, {808, 840, 856, 856, 856, 856}},
        {"vibrato 4 speed 8 depth 15", 428, 0x4, 0x8F, {428, 428, 449, 457, 449, 428}},
        {"fine portamento up E14", 428, 0xE, 0x14, {424, -1, -1, -1, -1, -1}},
        {"fine portamento down E23", 428, 0xE, 0x23, {431, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.note(0, 0, 0, c.period, 1, c.cmd, c.param);
        Replay r(b);
        EXPECT_EQ(trace(r, "per", 6), c.want) << c.name;
    }
}

TEST(PtEffects, TonePortamentoSlidesToTheNoteAndKeepsItsSpeed) {
    ModBuilder b = basic();
    b.note(0, 0, 0, 428, 1, 0, 0);
    b.note(0, 1, 0, 404, 0, 0x3, 0x0A);   // slide up to C#2 at 10 per tick
    b.note(0, 2, 0, 428, 0, 0x3, 0x00);   // back down, speed from memory
    Replay r(b);
    std::vector<long> got = trace(r, "per", 18);
    std::vector<long> want = {428, 428, 428, 428, 428, 428,
                              428, 418, 408, 404, -1, -1,
                              404, 414, 424, 428, -1, -1};
    EXPECT_EQ(got, want);
}

TEST(PtEffects, VolumesTickByTick) {
    struct Case {
        const char* name;
        int cmd, param;
        std::vector<long> want;  // volumes written at ticks 0..5 (-1: none written)
    };
    const Case cases[] = {
        {"set volume C20", 0xC, 0x20, {32, -1, -1, -1, -1, -1}},
        {"set volume clamps at 64", 0xC, 0x50, {64, -1, -1, -1, -1, -1}},
        {"slide down A04", 0xA, 0x04, {64, 60, 56, 52, 48, 44}},
        {"slide up beats down A32", 0xA, 0x32, {64, 64, 64, 64, 64, 64}},
        {"fine slide down EB5", 0xE, 0xB5, {59, -1, -1, -1, -1, -1}},
        {"note cut EC2", 0xE, 0xC2, {64, -1, 0, -1, -1, -1}},
        {"tremolo 7 speed 8 depth 8", 0x7, 0x88, {64, 64, 64, 64, 64, 64}},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.note(0, 0, 0, 428, 1, c.cmd, c.param);
        Replay r(b);
        EXPECT_EQ(trace(r, "vol", 6), c.want) << c.name;
    }
    // tremolo below full volume moves both ways
    ModBuilder b = basic();
    b.smp[0].vol = 32;
    b.note(0, 0, 0, 428, 1, 0x7, 0x84);
    Replay r(b);
    EXPECT_EQ(trace(r, "vol", 6), (std::vector<long>{32, 32, 43, 47, 43, 32}));
}

TEST(PtEffects, NoteDelayAndRetriggerRestartTheSample) {
    struct Case { const char* name; int param; std::vector<int> starts; };
    const Case cases[] = {
        {"note delay ED3", 0xD3, {3}},
        {"retrigger E92", 0x92, {0, 2, 4}},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.note(0, 0, 0, 428, 1, 0xE, c.param);
        Replay r(b);
        std::vector<int> starts;
        for (int t = 0; t < 6; t++) {
            for (const HwEvent& e : r.tick())
                if (e.what == "dma" && e.value == 0x8001) starts.push_back(t);
        }
        EXPECT_EQ(starts, c.starts) << c.name;
    }
}

TEST(PtEffects, SampleOffsetMovesTheStartAndIsRemembered) {
    ModBuilder b = basic();
    b.smp[0] = {2000, 0, 64, 0, 1};
    b.note(0, 0, 0, 428, 1, 0x9, 0x02);
    b.note(0, 1, 0, 428, 1, 0x9, 0x00);   // 900 uses the last offset
    b.note(0, 2, 0, 428, 1, 0x9, 0x10);   // past the end: a one-word sample
    Replay r(b);
    const int8_t* s1 = reinterpret_cast<const int8_t*>(r.mod.data() + 1084 + 1024);
    struct Want { const int8_t* lc; long len; };
    const Want want[] = {{s1 + 512, 2000 - 256}, {s1 + 512, 2000 - 256}, {nullptr, 1}};
    for (const Want& w : want) {
        std::vector<HwEvent> ev = r.tick();
        for (int t = 0; t < 5; t++) r.tick();
        const int8_t* lc = nullptr;
        long len = -1;
        for (const HwEvent& e : ev) {
            if (e.what == "dma" && (e.value & 0x8000)) break;
            if (e.what == "lc" && e.ch == 0) lc = e.ptr;
            if (e.what == "len" && e.ch == 0) len = long(e.value);
        }
        if (w.lc) {
            EXPECT_EQ(lc, w.lc);
        }
        EXPECT_EQ(len, w.len);
    }
}

// Song position after each row, as "order:row".
std::vector<std::string> positions(Replay& r, int rows, int speed) {
    std::vector<std::string> out;
    for (int i = 0; i < rows; i++) {
        for (int t = 0; t < speed; t++) r.tick();
        pt_status s;
        pt_get_status(&s);
        out.push_back(std::to_string(s.song_pos) + ":" + std::to_string(s.row));
    }
    return out;
}

TEST(PtFlow, BreaksJumpsLoopsAndDelays) {
    struct Case {
        const char* name;
        int row, ch, cmd, param;
        std::vector<std::string> want;  // position reached after each of the first rows
    };
    const Case cases[] = {
        {"pattern break D12 is decimal", 0, 0, 0xD, 0x12, {"1:12", "1:13"}},
        {"pattern break past 63 starts the next pattern", 1, 0, 0xD, 0x64, {"0:1", "1:0", "1:1"}},
        {"position jump B02", 0, 0, 0xB, 0x02, {"2:0", "2:1"}},
        {"pattern delay EE2 repeats the row twice", 0, 0, 0xE, 0xE2, {"0:0", "0:0", "0:1", "0:2"}},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.patterns = 3;
        b.orders = {0, 1, 2};
        b.note(0, c.row, c.ch, 0, 0, c.cmd, c.param);
        Replay r(b);
        EXPECT_EQ(positions(r, int(c.want.size()), 6), c.want) << c.name;
    }
    // pattern loop: E60 on row 1, E62 on row 2 plays rows 1-2 three times
    ModBuilder b = basic();
    b.note(0, 1, 0, 0, 0, 0xE, 0x60);
    b.note(0, 2, 0, 0, 0, 0xE, 0x62);
    Replay r(b);
    EXPECT_EQ(positions(r, 7, 6),
              (std::vector<std::string>{"0:1", "0:2", "0:1", "0:2", "0:1", "0:2", "0:3"}));
}

TEST(PtFlow, SpeedTempoAndFilterCommands) {
    ModBuilder b = basic();
    b.note(0, 0, 0, 0, 0, 0xF, 0x03);   // speed 3
    b.note(0, 0, 1, 0, 0, 0xF, 0x50);   // 80 BPM
    b.note(0, 0, 2, 0, 0, 0xE, 0x01);   // LED filter off
    b.note(0, 1, 2, 0, 0, 0xE, 0x00);   // and on again
    Replay r(b);
    std::vector<HwEvent> ev = r.tick();
    EXPECT_EQ(Replay::last(ev, "tempo", -1), 80);
    EXPECT_EQ(Replay::last(ev, "filter", -1), 0);
    EXPECT_EQ(positions(r, 1, 3), std::vector<std::string>{"0:2"});
    pt_status s;
    pt_get_status(&s);
    EXPECT_EQ(s.speed, 3);
    EXPECT_EQ(s.bpm, 80);
    // in a 15-instrument Soundtracker module Fxx is only a speed
    ModBuilder st = basic();
    st.fifteen = true;
    st.note(0, 0, 1, 0, 0, 0xF, 0x50);
    Replay r15(st, "type:st20");
    EXPECT_EQ(Replay::last(r15.tick(), "tempo", -1), -1);
}

TEST(PtFlow, SongEndIsSignalledWhenTheSongRestarts) {
    ModBuilder b = basic();
    b.patterns = 2;
    b.orders = {0, 1};
    b.note(1, 0, 0, 0, 0, 0xD, 0x00);   // the second pattern is one row long
    Replay r(b);
    int ends = 0;
    for (int t = 0; t < 6 * 66; t++)
        for (const HwEvent& e : r.tick()) ends += e.what == "end";
    EXPECT_EQ(ends, 1);
    pt_status s;
    pt_get_status(&s);
    EXPECT_EQ(s.song_pos, 0);
}

// The tick (counted from 0 after the start) at which the song's end is signalled, or -1.
int ticks_to_end(int limit) {
    for (int t = 0; t < limit; t++) {
        g_events.clear();
        pt_tick();
        for (const HwEvent& e : g_events)
            if (e.what == "end") return t;
    }
    return -1;
}

struct Cmd { int pat, row, ch, cmd, param; };

TEST(PtFlow, SongEndsWhereARowWouldBePlayedAgainInTheSameState) {
    struct Case {
        const char* name;
        std::vector<uint8_t> orders;
        std::vector<Cmd> cmds;
        int rows;   // row times played before the end (speed 6 unless a command changes it)
    };
    const Case cases[] = {
        {"two patterns, then the song starts over", {0, 1}, {}, 128},
        {"B00 with D63 on one row jumps to row 63 of the first position", {0, 1},
         {{0, 1, 0, 0xB, 0x00}, {0, 1, 1, 0xD, 0x63}}, 2 + 1 + 64},
        {"a break forward over rows", {0, 1}, {{0, 0, 0, 0xD, 0x10}}, 1 + 54},
        {"a taken pattern loop plays on", {0}, {{0, 1, 0, 0xE, 0x60}, {0, 2, 0, 0xE, 0x62}}, 64 + 4},
        {"a pattern loop left by a break and entered again", {0, 1},
         {{0, 0, 0, 0xE, 0x60}, {0, 3, 1, 0xD, 0x00}, {0, 5, 0, 0xE, 0x61}, {0, 10, 0, 0xB, 0x00},
          {1, 0, 0, 0xB, 0x00}, {1, 0, 1, 0xD, 0x04}},
         4 + 1 + 2 + 4 + 1 + 2 + 5},
        {"a pattern delay lengthens its row", {0}, {{0, 0, 0, 0xE, 0xE2}}, 64 + 2},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.patterns = 2;
        b.orders = c.orders;
        for (const Cmd& k : c.cmds) b.note(k.pat, k.row, k.ch, 0, 0, k.cmd, k.param);
        Replay r(b);
        EXPECT_EQ(ticks_to_end(6 * 200), 6 * c.rows) << c.name;
    }
    // the row met again at another speed ends the song too: 63 rows of 6 ticks, one of 3
    ModBuilder b = basic();
    b.note(0, 63, 0, 0, 0, 0xF, 0x03);
    Replay r(b);
    EXPECT_EQ(ticks_to_end(6 * 200), 63 * 6 + 3);
    // after the end the replay plays on and signals the next pass where it ends again
    EXPECT_EQ(ticks_to_end(6 * 200), 64 * 3 - 1);
}

TEST(PtFlow, PositionsTheMainSongNeverPlaysAreSubsongs) {
    ModBuilder b = basic();
    b.patterns = 4;
    b.orders = {0, 1, 2, 3};
    b.note(0, 63, 0, 0, 0, 0xB, 0x00);   // the main song: position 0 over and over
    b.note(2, 63, 0, 0, 0, 0xB, 0x01);   // song 1: positions 1 and 2
    b.note(3, 0, 0, 0, 0, 0xB, 0x01);    // song 2: position 3, then into song 1's
    std::vector<uint8_t> m = b.build();
    ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
    ASSERT_EQ(pt_subsongs(), 3);
    const int want[] = {64 * 6, 128 * 6, 1 * 6};
    const int first[] = {0, 1, 3};
    for (int song = 0; song < 3; song++) {
        pt_start(song);
        pt_status s;
        pt_get_status(&s);
        EXPECT_EQ(s.song_pos, first[song]) << song;
        EXPECT_EQ(ticks_to_end(6 * 300), want[song]) << song;
    }
    // one song when every position is reached
    ModBuilder one = basic();
    one.patterns = 2;
    one.orders = {0, 1};
    m = one.build();
    ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
    EXPECT_EQ(pt_subsongs(), 1);
}

// A module whose tempo commands would make it play for more than ten minutes plays them as
// speeds when that is shorter: here 256 rows of speed 31 at 32 BPM (10:20), or of speed 32 at
// 50 Hz (2:44).
TEST(PtFlow, TempoCommandsOfAnOverlongSongAreSpeeds) {
    for (int slow : {0, 1}) {
        ModBuilder b = basic();
        b.patterns = 1;
        b.orders = {0, 0, 0, 0};
        b.note(0, 0, 0, 0, 0, 0xF, 0x1F);
        b.note(0, 0, 1, 0, 0, 0xF, slow ? 0x20 : 0x7D);   // 32 BPM, or 125 BPM (2:39 in all)
        Replay r(b);
        std::vector<HwEvent> ev = r.tick();
        pt_status s;
        pt_get_status(&s);
        if (slow) {
            EXPECT_EQ(Replay::last(ev, "tempo", -1), -1);
            EXPECT_EQ(s.speed, 0x20);
        } else {
            EXPECT_EQ(Replay::last(ev, "tempo", -1), 125);
            EXPECT_EQ(s.speed, 31);
        }
    }
}

// Ultimate Soundtracker and the later 15-instrument Soundtrackers play a looped sample's loop
// part only, from its repeat offset (in bytes); ProTracker plays from the start to the loop end.
TEST(PtOldFormats, FifteenInstrumentLoopsPlayTheLoopPartOnly) {
    const char* kinds[] = {"ultimate", "later"};
    for (const char* kind : kinds) {
        ModBuilder b = basic();
        b.fifteen = true;
        b.smp[0] = {1000, 0, 64, 200, 300};   // repeat offset 200 bytes
        b.note(0, 0, 0, 428, 1, 0, 0);
        if (std::string(kind) == "later") b.note(0, 1, 0, 0, 0, 0xC, 0x20);
        Replay r(b);
        std::vector<HwEvent> ev = r.tick();
        const int8_t* s1 = reinterpret_cast<const int8_t*>(r.mod.data() + 600 + 1024);
        std::vector<long> lens;
        std::vector<const int8_t*> starts;
        for (const HwEvent& e : ev) {
            if (e.what == "len" && e.ch == 0) lens.push_back(long(e.value));
            if (e.what == "lc" && e.ch == 0) starts.push_back(e.ptr);
        }
        EXPECT_EQ(lens, (std::vector<long>{300, 300})) << kind;
        EXPECT_EQ(starts, (std::vector<const int8_t*>{s1 + 200, s1 + 200})) << kind;
    }
}

// Ultimate Soundtracker: 1xy is the arpeggio, 2xy bends by x down and y up each tick, and
// there is no other effect.
TEST(PtOldFormats, UltimateSoundtrackerEffects) {
    struct Case {
        const char* what;
        int cmd, param;
        std::vector<long> periods;  // channel 0, ticks 0..5
    };
    const Case cases[] = {
        {"arpeggio 137", 0x1, 0x37, {428, 360, 285, 428, 360, 285}},
        {"bend up by 3", 0x2, 0x03, {428, 425, 422, 419, 416, 413}},
        {"bend down by 5", 0x2, 0x50, {428, 433, 438, 443, 448, 453}},
        {"C is no volume command", 0xC, 0x10, {428, 428, 428, 428, 428, 428}},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.fifteen = true;
        b.note(0, 0, 0, 428, 1, c.cmd, c.param);
        Replay r(b, "type:ust");
        EXPECT_EQ(trace(r, "per", 6), c.periods) << c.what;
        pt_status st;
        pt_get_status(&st);
        EXPECT_EQ(st.volume[0], 64) << c.what;
    }
}

// The byte after the song length of a 15-instrument file is its tempo: the CIA timer counts
// (240 - tempo) * 122; 120, the default, and 0 keep the 50 Hz of the vertical blank, and values
// above 220 are no tempo.
TEST(PtOldFormats, SoundtrackerTempoByte) {
    struct Case {
        int byte471;
        const char* type;
        const char* what;  // "tempo" or "timer"
        long value;
    };
    const Case cases[] = {
        {120, "type:ust", "tempo", 125}, {0, "type:ust", "tempo", 125},
        {100, "type:ust", "timer", 140 * 122}, {200, "type:ust", "timer", 40 * 122},
        {100, "type:st20", "timer", 140 * 122},   // a later Soundtracker's file (it has a Cxx)
        {230, "type:ust", "tempo", 125},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.fifteen = true;
        b.byte471 = c.byte471;
        b.note(0, 0, 0, 428, 1, 0xC, 0x20);
        std::vector<uint8_t> m = b.build();
        int v = pt_identify(m.data(), uint32_t(m.size()), c.type);
        ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), v), 0);
        g_events.clear();
        pt_start(0);
        EXPECT_EQ(Replay::last(g_events, c.what, -1), c.value) << c.byte471 << " " << c.type;
    }
}

TEST(PtOldFormats, SoundFxLayoutsAndTimer) {
    for (int ns : {15, 31}) {
        ModBuilder b = basic();
        b.smp[ns - 1] = {100, 0, 30, 0, 1};
        b.note(0, 0, 0, 428, 1, 0, 0);
        b.note(0, 0, 1, 428, ns, 0, 0);
        std::vector<uint8_t> m = b.build_sfx(ns, 20000);
        ASSERT_EQ(pt_identify(m.data(), uint32_t(m.size()), nullptr), PT_VARIANT_SFX) << ns;
        ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_SFX), 0);
        g_events.clear();
        pt_start(0);
        EXPECT_EQ(Replay::last(g_events, "timer", -1), 20000) << ns;
        std::vector<HwEvent> ev = (g_events.clear(), pt_tick(), g_events);
        size_t pats = size_t(4 * ns + 20 + 30 * ns + 130 + (ns == 31 ? 4 : 0));
        const int8_t* s1 = reinterpret_cast<const int8_t*>(m.data() + pats + 1024);
        const int8_t* last = s1 + 2000 + 1000;
        for (int i = 2; i < ns - 1; i++) last += 2 * b.smp[i].len;
        std::vector<const int8_t*> starts[2];
        for (const HwEvent& e : ev)
            if (e.what == "lc" && e.ch < 2) starts[e.ch].push_back(e.ptr);
        ASSERT_FALSE(starts[0].empty());
        ASSERT_FALSE(starts[1].empty());
        EXPECT_EQ(starts[0][0], s1) << ns;
        EXPECT_EQ(starts[1][0], last) << ns;
        EXPECT_EQ(Replay::last(ev, "vol", 1), 30) << ns;
        // a damaged header is refused
        std::vector<uint8_t> bad = m;
        bad[4 * size_t(ns)] = 'X';
        EXPECT_EQ(pt_identify(bad.data(), uint32_t(bad.size()), nullptr), -1) << ns;
        bad = m;
        bad.resize(pats + 500);
        EXPECT_EQ(pt_identify(bad.data(), uint32_t(bad.size()), nullptr), -1) << ns;
    }
}

// SoundFX commands: 1xy arpeggio and 2xy bend as in Ultimate Soundtracker, 3 and 4 switch the
// LED filter, 5xx and 6xx raise and lower the volume, 7xx and 8xx step the period by one a tick
// towards the period plus or minus xx, and the note FFFE stops the voice.
TEST(PtOldFormats, SoundFxCommands) {
    struct Case {
        const char* what;
        int cmd, param;
        const char* kind;
        std::vector<long> values;  // channel 0 (or the filter), ticks 0..5
    };
    const Case cases[] = {
        {"arpeggio", 0x1, 0x47, "per", {428, 339, 285, 428, 339, 285}},
        {"bend down", 0x2, 0x20, "per", {428, 430, 432, 434, 436, 438}},
        {"volume up", 0x5, 0x08, "vol", {48, -1, -1, -1, -1, -1}},
        {"volume down", 0x6, 0x50, "vol", {0, -1, -1, -1, -1, -1}},
        {"step up", 0x7, 0x03, "per", {428, 429, 430, 431, 431, 431}},
        {"step down", 0x8, 0x02, "per", {428, 427, 426, 426, 426, 426}},
        {"filter on", 0x3, 0x00, "filter", {1, -1, -1, -1, -1, -1}},
        {"filter off", 0x4, 0x00, "filter", {0, -1, -1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        ModBuilder b = basic();
        b.smp[0].vol = 40;
        b.note(0, 0, 0, 428, 1, c.cmd, c.param);
        Replay r(b.build_sfx(15, 14565));
        std::vector<long> got;
        for (int t = 0; t < 6; t++) {
            std::vector<HwEvent> ev = r.tick();
            got.push_back(Replay::last(ev, c.kind, std::string(c.kind) == "filter" ? -1 : 0));
        }
        EXPECT_EQ(got, c.values) << c.what;
    }
    ModBuilder b = basic();
    b.note(0, 0, 0, 428, 1, 0, 0);
    b.note(0, 1, 0, 0xFFE, 0xF0, 0, 0);   // the bytes FF FE
    Replay r(b.build_sfx(15, 14565));
    for (int t = 0; t < 6; t++) r.tick();
    std::vector<HwEvent> ev = r.tick();
    EXPECT_EQ(Replay::last(ev, "vol", 0), 0);
    bool stopped = false;
    for (const HwEvent& e : ev) stopped = stopped || (e.what == "dma" && e.value == 0x0001);
    EXPECT_TRUE(stopped);
}

}  // namespace
