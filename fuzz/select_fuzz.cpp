// Player choice and option strings with a fixed eagleplayer.conf, and the content checks
// on arbitrary module bytes. The first input byte picks the module's file name (from a
// table, or taken from the input itself); the rest is the module.
#include <cstdlib>

#include "fuzz_support.h"
#include "vorlo/epconf.h"

namespace {

// Setup creates a file for each of these, and each input resolves options for each; "Missing" and
// "BadLine" in kConf have no file here.
const char* const kPlayers[] = {"ProTracker", "Soundtracker-IV", "UltimateSoundtracker", "AudioSculpture",
                                "TFMX", "TFMX-Pro", "TFMX-7V", "TFMX-TFHD", "TFMX-Pro-TFHD", "TFMX-7V-TFHD",
                                "NoiseTracker"};

// Mixes ordinary entries with awkward ones: a prefix shared by several players, an empty epopt, a
// line that starts with a tab instead of a name, and empty items in a prefix list.
const char* const kConf =
    "# fixed player list of the fuzz target\n"
    "ProTracker prefixes=mod,nst,stk,ust,m15 epopt=type:pt30\n"
    "NoiseTracker prefixes=nt,mod epopt=type:nt20\n"
    "Soundtracker-IV prefixes=st,sng\n"
    "UltimateSoundtracker prefixes=ust epopt=type:st20\n"
    "AudioSculpture prefixes=as,adsc epopt=type:pt30\n"
    "TFMX prefixes=mdat,tfx,tfmx epopt=type:tfmx\n"
    "TFMX-Pro prefixes=tfmxpro\n"
    "TFMX-7V prefixes=tfmx7v epopt=\n"
    "Missing prefixes=mod,xm,it epopt=type:none\n"
    "\tprefixes=mod\n"
    "BadLine epopt=x prefixes=,,mod,MOD,\n";

const char* const kNames[] = {"mod.title", "MOD.Title", "title.mod", "dir/sub/song.MOD", "mod.",
                              ".mod", "mdat.song", "song.tfx", "TFMX.x", "noext", "a/b/c.nt",
                              "st.x", "x.ust", "as.y", "mod.a.b.mod", ""};

// Built once, as a static in the entry point, so all inputs of a process share the same files.
struct Setup {
    std::string conf;
    Setup() {
        fuzz::Scratch& s = fuzz::scratch();
        for (const char* p : kPlayers)
            if (!fuzz::write_text(s.data(std::string("players/") + p), "player\n")) std::abort();
        if (!fuzz::write_text(s.data("eagleplayer.conf"), kConf)) std::abort();
    }
};

void check_name(const char* s, size_t cap) {
    if (strnlen(s, cap) >= cap) std::abort();  // every string the checks hand out ends in the buffer
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    // The first byte is read below, so an empty input must leave here; the upper bound keeps the
    // cast to uint32_t lossless.
    if (size == 0 || size > 0xFFFFFFFFu) return 0;
    std::string name;
    uint8_t pick = data[0];
    data++, size--;
    // The low seven bits give the name's length, cut to what is left: 0x85 takes five bytes. Zero
    // bytes are consumed but not stored, since c_str() would end at them.
    if (pick & 0x80) {
        size_t n = std::min<size_t>(pick & 0x7F, size);
        for (size_t i = 0; i < n; i++)
            if (data[i]) name.push_back(char(data[i]));
        data += n, size -= n;
    } else {
        // With 16 names, 0x12 (18) picks index 2, "title.mod".
        name = kNames[pick % (sizeof kNames / sizeof *kNames)];
    }
    // Only the path is composed; no file is written there, and the module bytes are passed
    // separately.
    std::string module_path = fuzz::scratch().dir + "/" + name;
    uint32_t len = uint32_t(size);

    // The content checks handle every length themselves.
    int code = mod31_classify(data, len);
    if (code < 0 || code > 7) std::abort();
    // The tag occupies bytes 1080 to 1083, so a shorter module cannot hold one.
    if (len < 1084 && (code != 0 || mod_tag_is_31(data, len))) std::abort();
    st15_classify(data, len);
    const char* t = tfmx_classify(data, len);
    if (len < 520 && t) std::abort();

    char player[1024];
    // Filled without a NUL, so that a missing terminator is noticed by check_name.
    std::memset(player, 'x', sizeof player);
    if (epconf_identify(module_path.c_str(), data, len, player)) check_name(player, sizeof player);

    Machine* m = fuzz::machine();
    for (const char* p : kPlayers) {
        std::string pp = fuzz::scratch().data(std::string("players/") + p);
        // Refilled for each player, or a terminator left by the previous one could hide a missing
        // one.
        std::memset(m->epopt, 'x', sizeof m->epopt);
        epconf_resolve_epopt(pp.c_str(), module_path.c_str(), data, len, m->epopt, sizeof m->epopt);
        check_name(m->epopt, sizeof m->epopt);
        check_name(epopt_format_name(m->epopt), 64);
    }
    return 0;
}
