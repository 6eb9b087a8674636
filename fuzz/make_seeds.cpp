// Writes the seed corpora of the fuzz targets, one directory per target under the given
// root: the tecnoballz modules (cut to their headers, patterns and a little sample data),
// the synthetic modules of the classifier tests, XPK streams of every sub-format and
// PowerPacker files made with the test packers, LHA archives of every header level made with
// jlha, the 68000 programs and the ProTracker plug-in of the normal build, and The Player's
// packed modules made with the test packers.
//
//   fuzz_seeds <root>
#include <algorithm>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/ice_encoder.h"
#include "modules/mod_fixtures.h"
#include "modules/ptpack_pha_encoder.h"
#include "modules/ptpack_promizer_encoder.h"
#include "modules/ptpack_trackerpacker_encoder.h"
#include "modules/pp20_encoder.h"
#include "modules/ptpack_theplayer_encoder.h"
#include "modules/xpk_encoders.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char* const kTecnoballz = "/usr/share/games/tecnoballz/musics";
const char* const kTecnoballzMods[] = {
    "area1-game.mod", "area1-game2.mod", "area2-game.mod", "area3-game.mod", "area4-game.mod",
    "area5-game.mod", "fridge-in-space_from_reg-zbb.mod", "gardien-go.mod", "high-score.mod",
    "in-game-music-1_reg.mod", "mon-lapin_reg-zbb.mod", "over-theme.mod", "tecno-winn.mod",
    "tecnoballz.mod", "termigator_reg-zbb.mod"};

std::string g_root;
int g_count = 0;

Bytes read_file(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

void put(const std::string& target, const std::string& name, const Bytes& b) {
    std::string dir = g_root + "/" + target;
    ::mkdir(g_root.c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    std::string path = dir + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || (!b.empty() && std::fwrite(b.data(), 1, b.size(), f) != b.size()) || std::fclose(f) != 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", path.c_str());
        std::exit(1);
    }
    g_count++;
}

// A 31-instrument module cut after its patterns and keep bytes of sample data.
Bytes cut_module(const Bytes& mod, size_t keep) {
    if (mod.size() < 1084) return mod;
    uint32_t top = 0;
    for (int i = 0; i < 128; i++) top = std::max<uint32_t>(top, mod[952 + size_t(i)]);
    size_t n = std::min(mod.size(), size_t(1084) + 1024 * size_t(top + 1) + keep);
    return Bytes(mod.begin(), mod.begin() + long(n));
}

std::vector<std::pair<std::string, Bytes>> modules() {
    std::vector<std::pair<std::string, Bytes>> v;
    for (const char* name : kTecnoballzMods) {
        Bytes b = read_file(std::string(kTecnoballz) + "/" + name);
        if (!b.empty()) v.push_back({name, b});
    }
    return v;
}

// The synthetic modules of the classifier tests: every tag family, 15-instrument files and
// TFMX headers.
std::vector<std::pair<std::string, Bytes>> synthetic() {
    using namespace fixtures;
    std::vector<std::pair<std::string, Bytes>> v;
    for (const char* tag : {"M.K.", "M!K!", "M&K!", "N.T.", "FLT4", "FLT8", "EXO4", "6CHN", "10CH", "OCTA"})
        v.push_back({"tag-" + std::to_string(v.size()), mod31(tag, 1084 + 1024)});
    Bytes pt = mk_protracker(1084 + 2048 + 200);
    set_note(pt, kMod31Patterns, 0, 0, 0x1C, 0x20);
    set_note(pt, kMod31Patterns, 0, 1, 0x0E, 0x12);
    set_note(pt, kMod31Patterns, 0, 2, 0x0F, 0x40);
    v.push_back({"protracker", pt});
    Bytes flt = mod31("FLT4", 1084 + 1024);
    set_sample(flt, 3, {.length = 0, .volume = 40});
    v.push_back({"flt4-empty-sample", flt});
    Bytes st = mod15(1, {100, 200, 0, 50});
    set_note(st, kMod15Patterns, 0, 0, 0x01, 0x10);
    v.push_back({"st15-usts", st});
    Bytes st4 = mod15(2, {300});
    set_note(st4, kMod15Patterns, 1, 5, 0x0D, 0x00);
    set_sample(st4, 0, {.length = 300, .volume = 64, .replen = 1, .name = "st-01:kick"});
    v.push_back({"st15-iv", st4});
    for (const char* head : {"TFMX-SONG ", "TFMX_SONG ", "tfmxsong", "TFMX ", "TFHD"}) {
        Bytes t = tfmx(head, 4700);
        if (head[3] == 'D') t[8] = 2;
        put32(t, 464, 0x800);
        put32(t, 468, 0x400);
        put32(t, 472, 0x600);
        t[0x800] = 0xEF, t[0x801] = 0xFE, t[0x802] = 0, t[0x803] = 3;
        v.push_back({std::string("tfmx-") + std::to_string(v.size()), t});
    }
    return v;
}

void xpk_seeds() {
    using namespace xpkenc;
    Bytes mod = read_file(std::string(kTecnoballz) + "/high-score.mod");
    Bytes raw = mod.empty() ? text_bytes(3, 6000) : Bytes(mod.begin(), mod.begin() + 6000);
    struct Format {
        const char* id;
        Encoder enc;
    };
    const Format formats[] = {
        {"NUKE", [](const uint8_t* d, uint32_t n) { return nuke_encode(d, n); }},
        {"DUKE", [](const uint8_t* d, uint32_t n) { return duke_encode(d, n); }},
        {"SQSH", [](const uint8_t* d, uint32_t n) { return sqsh_encode(d, n); }},
        {"FAST", [](const uint8_t* d, uint32_t n) { return fast_encode(d, n); }},
        {"RLEN", [](const uint8_t* d, uint32_t n) { return rlen_encode(d, n); }},
        {"NONE", [](const uint8_t* d, uint32_t n) { return Bytes(d, d + n); }},
    };
    for (const Format& f : formats) {
        std::string id = f.id;
        put("load_file", id + "-module.xpk", xpk_pack(f.id, raw, 0x8000, f.enc));
        put("load_file", id + "-chunks.xpk", xpk_pack(f.id, text_bytes(5, 1500), 512, f.enc));
        StreamOptions opt;
        opt.long_headers = true;
        opt.extra_header = {1, 2, 3, 4};
        opt.stored = {1};
        put("load_file", id + "-options.xpk", xpk_pack(f.id, sample_bytes(7, 1200), 400, f.enc, opt));
    }
    Bytes short_raw = text_bytes(11, 64);
    put("load_file", "sqsh-small.xpk", xpk_pack("SQSH", short_raw, 0x8000, formats[2].enc));
    put("load_file", "xpk-password.xpk", [&] {
        Bytes b = xpk_pack("NUKE", short_raw, 0x8000, formats[0].enc);
        b[32] |= 2;
        return b;
    }());
    put("load_file", "xpk-unknown.xpk", xpk_pack("ABCD", short_raw, 0x8000, formats[5].enc));
}

void pp20_seeds() {
    const auto& tables = pp20enc::pp20_tables();
    put("load_file", "pp20-text.pp", pp20enc::pp20_pack(xpkenc::text_bytes(12, 2000), tables[0]));
    put("load_file", "pp20-samples.pp", pp20enc::pp20_pack(xpkenc::sample_bytes(13, 3000), tables.back()));
    put("load_file", "ice-text", icenc::pack(xpkenc::text_bytes(14, 2000), {}));
    put("load_file", "ice-long-words", icenc::pack(xpkenc::sample_bytes(15, 2000), {"Ice!", 32, false, false}));
}

// LHA archives made by jlha (its default method is -lh5-), when jlha is installed.
void lha_seeds() {
    std::string dir = g_root + "/lha-work";
    std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) return;
    struct Input {
        const char* name;
        Bytes data;
    };
    Bytes mod = read_file(std::string(kTecnoballz) + "/gardien-go.mod");
    std::vector<Input> inputs = {{"text", xpkenc::text_bytes(1, 3000)},
                                 {"samples", xpkenc::sample_bytes(2, 5000)},
                                 {"random", xpkenc::random_bytes(3, 700)},
                                 {"tiny", {'A', 'B', 'A', 'B', 'A', 'B', 'A', 'B', 'A'}}};
    if (!mod.empty()) inputs.push_back({"module", cut_module(mod, 2000)});
    bool have_jlha = true;
    for (const Input& in : inputs) {
        if (!have_jlha) break;
        std::string path = dir + "/" + in.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fwrite(in.data.data(), 1, in.data.size(), f);
        std::fclose(f);
        // Header levels 0, 1 and 2, packed and stored.
        for (const char* mode : {"0", "1", "2", "1z"}) {
            std::string arc = std::string(in.name) + "-" + mode + ".lzh";
            cmd = "cd '" + dir + "' && jlha a" + mode + "q '" + arc + "' '" + in.name + "' >/dev/null 2>&1";
            if (std::system(cmd.c_str()) != 0) {
                std::fputs("fuzz_seeds: jlha not available, no LHA seeds\n", stderr);
                have_jlha = false;
                break;
            }
            put("load_file", arc, read_file(dir + "/" + arc));
        }
    }
    cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str()) != 0) std::fputs("fuzz_seeds: cannot remove the LHA work directory\n", stderr);
}

// The contents of the first CODE hunk of a hunk executable (empty when there is none).
Bytes first_code_hunk(const Bytes& exe) {
    auto at = [&](size_t p) -> uint32_t {
        return p + 4 <= exe.size() ? uint32_t(exe[p]) << 24 | uint32_t(exe[p + 1]) << 16 |
                                         uint32_t(exe[p + 2]) << 8 | exe[p + 3]
                                   : 0;
    };
    for (size_t p = 0; p + 8 <= exe.size(); p += 4) {
        if ((at(p) & 0x1FFFFFFF) != 0x3E9) continue;
        size_t n = 4 * size_t(at(p + 4));
        if (p + 8 + n > exe.size()) break;
        return Bytes(exe.begin() + long(p + 8), exe.begin() + long(p + 8 + n));
    }
    return {};
}

void executable_seeds() {
    std::vector<std::pair<std::string, Bytes>> exes;
    Bytes pt = read_file(std::string(VORLO_FUZZ_DATA) + "/players/ProTracker");
    if (!pt.empty()) exes.push_back({"ProTracker", pt});
    for (const char* name : {"c_player", "exec_calls", "oshost_calls", "oshost_segment", "run_loop", "tag_player"}) {
        Bytes b = read_file(std::string(VORLO_FUZZ_M68K) + "/" + name + ".hunk");
        if (!b.empty()) exes.push_back({name, b});
    }
    if (exes.empty()) std::fputs("fuzz_seeds: no 68000 executables found; build the normal tree first\n", stderr);
    for (auto& [name, b] : exes) {
        put("hunk", name, b);
        put("play_player", name, b);
        put("load_file", name + ".hunk", b);
        Bytes code = first_code_hunk(b);
        if (code.size() > 0x10000) code.resize(0x10000);
        if (!code.empty()) put("cpu", name + ".code", code);
        // The disasm target: the address (at the load base, and just below the top of the
        // address space so that the words wrap), a listing flag, then up to 4 KiB of code.
        Bytes words(code.begin(), code.begin() + long(std::min<size_t>(code.size(), 4096)));
        for (Bytes head : {Bytes{0x20, 0x00, 0x00, 0x01}, Bytes{0xFF, 0xFF, 0xF0, 0x00}}) {
            head.insert(head.end(), words.begin(), words.end());
            if (words.size()) put("disasm", name + (head[0] == 0x20 ? ".code" : ".top"), head);
        }
    }
    // Small hand-written routines: return, a counted loop, stack and trap use, a memory walk.
    const Bytes snippets[] = {
        {0x4E, 0x75},                                                      // rts
        {0x70, 0x05, 0x4E, 0x75},                                          // moveq #5,d0; rts
        {0x72, 0x10, 0x51, 0xC9, 0xFF, 0xFE, 0x4E, 0x75},                  // moveq #16,d1; dbra d1,*; rts
        {0x48, 0xE7, 0xFF, 0xFE, 0x4C, 0xDF, 0x7F, 0xFF, 0x4E, 0x75},      // movem.l push/pop; rts
        {0x41, 0xF9, 0x00, 0xDF, 0xF0, 0xA0, 0x30, 0xBC, 0x01, 0x00, 0x4E, 0x75},  // lea $dff0a0,a0; move.w #$100,(a0); rts
        {0x4E, 0xAE, 0xFF, 0x3A, 0x4E, 0x75},                              // jsr -198(a6) (AllocMem); rts
        {0x4E, 0x40, 0x4E, 0x75},                                          // trap #0; rts
        {0x20, 0x7C, 0x00, 0xFF, 0xFF, 0xFF, 0x20, 0x10, 0x4E, 0x75},      // movea.l #$ffffff,a0; move.l (a0),d0; rts
        {0x4E, 0xF9, 0x00, 0x10, 0x00, 0x00},                              // jmp $100000
        {0x81, 0xFC, 0x00, 0x00, 0x4E, 0x75},                              // divs #0,d0; rts
    };
    int k = 0;
    for (const Bytes& s : snippets) put("cpu", "snippet-" + std::to_string(k++), s);

    // Library calls with the registers the cpu target presets (D1 and A0-A4 point at the
    // module path, "ENV:vorlo_fuzz", "dos.library", a loadable executable, "ciab.resource").
    const Bytes calls[] = {
        // dos Open, Read, Seek, Close of the module
        {0x2C, 0x7C, 0x00, 0xF8, 0x10, 0x00, 0x4E, 0xAE, 0xFF, 0xE2, 0x22, 0x00, 0x24, 0x3C, 0x00, 0x1F,
         0x80, 0x00, 0x76, 0x40, 0x4E, 0xAE, 0xFF, 0xD6, 0x74, 0x00, 0x76, 0xFF, 0x4E, 0xAE, 0xFF, 0xBE,
         0x4E, 0xAE, 0xFF, 0xDC, 0x4E, 0x75},
        // dos Open and Read of an environment variable
        {0x22, 0x09, 0x2C, 0x7C, 0x00, 0xF8, 0x10, 0x00, 0x4E, 0xAE, 0xFF, 0xE2, 0x22, 0x00, 0x24, 0x3C,
         0x00, 0x1F, 0x80, 0x00, 0x76, 0x40, 0x4E, 0xAE, 0xFF, 0xD6, 0x4E, 0x75},
        // dos LoadSeg and Lock
        {0x22, 0x0B, 0x2C, 0x7C, 0x00, 0xF8, 0x10, 0x00, 0x4E, 0xAE, 0xFF, 0x6A, 0x22, 0x08, 0x4E, 0xAE,
         0xFF, 0xAC, 0x4E, 0x75},
        // exec OpenLibrary, AllocMem
        {0x22, 0x4A, 0x70, 0x00, 0x4E, 0xAE, 0xFD, 0xD8, 0x20, 0x3C, 0x00, 0x00, 0x10, 0x00, 0x72, 0x02,
         0x4E, 0xAE, 0xFF, 0x3A, 0x4E, 0x75},
        // exec OpenResource, then the resource's AddICRVector
        {0x22, 0x4C, 0x4E, 0xAE, 0xFE, 0x0E, 0x2C, 0x40, 0x4E, 0xAE, 0xFF, 0xFA, 0x4E, 0x75},
    };
    for (const Bytes& s : calls) put("cpu", "call-" + std::to_string(k++), s);
    // Every positive host function through its pointer, every negative slot below A5.
    for (int i = 0; i < 33; i++) {
        int off = 56 + 4 * i;
        put("cpu", "host-pos-" + std::to_string(i),
            {0x20, 0x6D, uint8_t(off >> 8), uint8_t(off), 0x4E, 0x90, 0x4E, 0x75});
    }
    for (int i = 1; i <= 60; i++) {
        uint16_t off = uint16_t(-6 * i);
        put("cpu", "host-neg-" + std::to_string(i), {0x4E, 0xAD, uint8_t(off >> 8), uint8_t(off), 0x4E, 0x75});
    }
}

void module_seeds() {
    const char* const kNamePicks = "\x00\x02\x03\x06\x07\x09";  // table entries of the select target
    int k = 0;
    for (auto& [name, b] : modules()) {
        Bytes cut = cut_module(b, 4096);
        put("play_module", name, cut);
        Bytes head = cut_module(b, 0);
        for (int i = 0; i < 2; i++) {
            Bytes s;
            s.push_back(uint8_t(kNamePicks[(k + i) % 6]));
            s.insert(s.end(), head.begin(), head.end());
            put("select", name + "-" + std::to_string(i), s);
        }
        if (k < 3) {
            put("load_file", name, cut);
            // the trace target: trace-pc with a window and a break, and 20 ms of trace
            Bytes pc{0x00};
            for (char ch : std::string("from=0x200000 to=0x201000 max=300 break=0x200100\n"))
                pc.push_back(uint8_t(ch));
            pc.insert(pc.end(), cut.begin(), cut.end());
            put("trace", name + "-pc", pc);
            Bytes tr{0x29};
            tr.insert(tr.end(), cut.begin(), cut.end());
            put("trace", name + "-trace", tr);
        }
        k++;
    }
    Bytes demo = read_file(std::string(VORLO_FUZZ_DATA) + "/demo.mod");
    if (!demo.empty()) {
        put("play_module", "demo.mod", demo);
        Bytes s{0x02};
        s.insert(s.end(), demo.begin(), demo.end());
        put("select", "demo.mod", s);
    }
    // the files of the early trackers that the normal build writes next to its data directory
    for (const char* f : {"ust.mod", "st_as_found.mod", "song.sfx", "song2.sfx"}) {
        Bytes b = read_file(std::string(VORLO_FUZZ_DATA) + "/../old_fixtures/" + f);
        if (!b.empty()) put("play_module", f, b);
    }
    for (auto& [name, b] : synthetic()) {
        for (uint8_t pick : {uint8_t(0x02), uint8_t(0x06), uint8_t(0x08)}) {
            Bytes s{pick};
            s.insert(s.end(), b.begin(), b.end());
            put("select", name + "-" + std::to_string(pick), s);
        }
        if (name.rfind("tfmx", 0) != 0) put("play_module", name, b);
    }
    // A file name taken from the input itself: 10 bytes "MOD.x.tfmx" then the module.
    Bytes named{0x8A, 'M', 'O', 'D', '.', 'x', '.', 't', 'f', 'm', 'x'};
    named.resize(named.size() + 1084, 0);
    put("select", "named", named);
}

}  // namespace

// The packed-ProTracker converters' target: the tagged forms' test packer output as it is
// (the tagless ones begin with small bytes, which the target takes as a pick of its
// built-in modules), and a pick of each built-in module with one patch and a cut.
void ptpack_seeds() {
    ptenc::Mod m = ptenc::parse(ptenc::canonical_module());
    const std::pair<const char*, Bytes> files[] = {
        {"promizer01", ptenc::promizer(m, ptenc::Promizer::v01)},
        {"promizer10c", ptenc::promizer(m, ptenc::Promizer::v10c)},
        {"promizer18a", ptenc::promizer(m, ptenc::Promizer::v18a)},
        {"promizer20", ptenc::promizer(m, ptenc::Promizer::v20)},
        {"promizer40", ptenc::promizer(m, ptenc::Promizer::v40)},
        {"trackerpacker2", ptenc::trackerpacker(m, 2)},
        {"trackerpacker3", ptenc::trackerpacker(m, 3)},
        {"pha", ptenc::pha(ptenc::pha_subset(m))},
        {"theplayer50a", ptenc::theplayer56(m, {.version = 50, .tag = true, .all_delta = true})},
        {"theplayer60a", ptenc::theplayer56(m, {.version = 60, .tag = true, .odd_delta = true})},
        {"theplayer60a-packed", ptenc::theplayer56(m, {.version = 60, .tag = true, .packed = true})},
        {"theplayer40a", ptenc::theplayer4(m, {})},
        {"theplayer40b", ptenc::theplayer4(m, {.tag = "P40B", .references = false})},
        {"theplayer41a", ptenc::theplayer4(m, {.tag = "P41A", .share = false})},
    };
    for (const auto& [name, b] : files)
        if (b[0] >= 0x40) put("ptpack", name, b);
    for (int pick = 0; pick < 0x40; pick++)
        put("ptpack", "pick-" + std::to_string(pick), {uint8_t(pick), 0x02, 0x10, 0x55, 0x07});
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: fuzz_seeds <root>\n", stderr);
        return 1;
    }
    g_root = argv[1];
    module_seeds();
    xpk_seeds();
    pp20_seeds();
    lha_seeds();
    executable_seeds();
    ptpack_seeds();
    std::printf("fuzz_seeds: %d seeds in %s\n", g_count, g_root.c_str());
    return 0;
}
