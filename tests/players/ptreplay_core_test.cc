// Tests of the ProTracker replay core, compiled for the host: the hardware calls are recorded
// and the effects are checked tick by tick.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
#include "ptreplay.h"
}

namespace {

struct HwEvent {
    std::string what;  // "dma", "lc", "len", "per", "vol", "filter", "tempo", "end"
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
void pt_hw_song_end(void) { g_events.push_back({"end", -1, 0, nullptr}); }
}

namespace {

// Builds small modules in memory.
struct ModBuilder {
    bool fifteen = false;
    std::string tag = "M.K.";
    int patterns = 1;
    std::vector<uint8_t> orders{0};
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
    std::vector<uint8_t> build() const {
        std::vector<uint8_t> m(20, 0);
        int ns = fifteen ? 15 : 31;
        for (int i = 0; i < ns; i++) {
            uint8_t h[30] = {0};
            std::snprintf(reinterpret_cast<char*>(h), 22, "sample %d", i + 1);
            h[22] = uint8_t(smp[i].len >> 8); h[23] = uint8_t(smp[i].len);
            h[24] = smp[i].ft; h[25] = smp[i].vol;
            h[26] = uint8_t(smp[i].rs >> 8); h[27] = uint8_t(smp[i].rs);
            h[28] = uint8_t(smp[i].rl >> 8); h[29] = uint8_t(smp[i].rl);
            m.insert(m.end(), h, h + 30);
        }
        m.push_back(uint8_t(orders.size()));
        m.push_back(127);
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
    explicit Replay(const ModBuilder& b, const char* type = nullptr) : mod(b.build()) {
        int v = pt_identify(mod.data(), uint32_t(mod.size()), type);
        EXPECT_GE(v, 0);
        EXPECT_EQ(pt_init(mod.data(), uint32_t(mod.size()), v), 0);
        pt_start();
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
    std::vector<uint8_t> m = b.build();
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:pt30"), PT_VARIANT_PT);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:st24"), PT_VARIANT_ST24);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:nt20"), PT_VARIANT_NT);
    b.fifteen = true;
    m = b.build();
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), "type:st20"), PT_VARIANT_ST15);
    EXPECT_EQ(pt_identify(m.data(), uint32_t(m.size()), nullptr), PT_VARIANT_ST15);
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

TEST(PtRow, SampleCutShortByTheFileIsClippedToIt) {
    ModBuilder b = basic();
    b.note(0, 0, 0, 428, 1, 0, 0);
    std::vector<uint8_t> m = b.build();
    m.resize(1084 + 1024 + 100);   // 50 words of the first sample are left
    ASSERT_EQ(pt_init(m.data(), uint32_t(m.size()), PT_VARIANT_PT), 0);
    pt_start();
    g_events.clear();
    pt_tick();
    std::vector<long> lens;
    for (const HwEvent& e : g_events)
        if (e.what == "len" && e.ch == 0) lens.push_back(long(e.value));
    // the start part, then the loop part: the loop lay past the end, so a silent word
    EXPECT_EQ(lens, (std::vector<long>{50, 1}));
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

}  // namespace
