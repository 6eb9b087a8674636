// Player choice and option strings from eagleplayer.conf in the data directory.
//
// Each line names a player file under players/ and lists the file-name parts it serves
// ("prefixes=mod,nst" matches mod.title as well as title.mod) and, optionally, the option
// string the player gets for them ("epopt=type:pt30").
#include <cstdio>
#include <cstring>

#include "byteorder.h"
#include "vorlo/container.h"
#include "vorlo/epconf.h"
#include "vorlo/hostpath.h"

namespace {

constexpr size_t kLineMax = 4096;     // 4095 characters and the NUL; longer lines split
constexpr size_t kPlayerMax = 255;
constexpr size_t kItemMax = 62;
constexpr size_t kNameMax = 511;
constexpr size_t kExtMax = 63;
constexpr size_t kEpoptMax = 255;
constexpr size_t kPlayerPathCap = 1024;
constexpr size_t kConfPathCap = 4096;

const char kConfName[] = "eagleplayer.conf";
const char kPrefixesKey[] = "prefixes=";
const char kEpoptKey[] = "epopt=";

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }

bool is_field_end(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool is_token_sep(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool starts_with(const char* s, const char* p) { return std::strncmp(s, p, std::strlen(p)) == 0; }

// A text piece inside a line buffer (not NUL-terminated).
struct Span {
    const char* p = nullptr;
    size_t n = 0;
};

// Splits a read line into its player field and the rest. False for comments.
bool split_line(const char* line, Span* player, const char** rest) {
    if (line[0] == '#' || line[0] == '\0') return false;
    size_t n = 0;
    while (line[n] && !is_field_end(line[n])) n++;
    *player = {line, n};
    *rest = line + n;
    return true;
}

// Next token of s at *pos (separated by space, tab, CR, LF); false at the end.
bool next_token(const char* s, size_t* pos, Span* tok) {
    size_t i = *pos;
    while (s[i] && is_token_sep(s[i])) i++;
    if (!s[i]) return false;
    size_t start = i;
    while (s[i] && !is_token_sep(s[i])) i++;
    *tok = {s + start, i - start};
    *pos = i;
    return true;
}

// Next comma-separated item of list at *pos; false when the list is used up.
bool next_item(Span list, size_t* pos, Span* item) {
    if (*pos > list.n) return false;
    size_t start = *pos, i = start;
    while (i < list.n && list.p[i] != ',') i++;
    *item = {list.p + start, i - start};
    *pos = i + 1;
    return true;
}

bool data_file_exists(const char* rel, size_t cap) {
    char path[kConfPathCap];
    data_path(path, cap, rel);
    if (!path[0]) return false;
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

bool player_exists(const char* name) {
    char rel[kPlayerPathCap + 16];
    std::snprintf(rel, sizeof rel, "players/%s", name);
    return data_file_exists(rel, kPlayerPathCap);
}

// Score of a prefixes= list against a lowered module name: 1000 + length for a
// name prefix ("mod.x"), the length for a suffix ("x.mod"), -1 for no match.
int score_list(Span list, const char* name, size_t namelen) {
    int score = -1;
    size_t pos = 0;
    Span item;
    while (next_item(list, &pos, &item)) {
        if (item.n == 0 || item.n > kItemMax) continue;
        char low[kItemMax + 1];
        for (size_t i = 0; i < item.n; i++) low[i] = lower(item.p[i]);
        size_t len = item.n;
        if (len + 1 >= namelen) continue;
        if (std::memcmp(name, low, len) == 0 && name[len] == '.') {
            int s = int(len) + 1000;
            if (s > score) score = s;
        }
        if (name[namelen - 1 - len] == '.' && std::memcmp(name + namelen - len, low, len) == 0) {
            int s = int(len);
            if (s > score) score = s;
        }
    }
    return score;
}


// The text of a span as a NUL-terminated string in out (span.n + 1 bytes).
void span_copy(Span span, char* out) {
    std::memcpy(out, span.p, span.n);
    out[span.n] = '\0';
}

// One line of eagleplayer.conf: its player field and the values of its prefixes= and
// epopt= fields. The choice of a player reads the first prefixes= field of a line,
// the option lookup the last prefixes= and the last epopt= field.
struct ConfLine {
    Span player;
    Span first_prefixes, prefixes, epopt;
    bool has_prefixes = false, has_epopt = false;
};

// The one reader of eagleplayer.conf: calls f(const ConfLine&) for each line that is
// not a comment, in order, until f returns false. Does nothing when the file cannot
// be opened.
template <class F>
void conf_read(F&& f) {
    char path[kConfPathCap];
    data_path(path, sizeof path, kConfName);
    if (!path[0]) return;
    FILE* fp = std::fopen(path, "rb");
    if (!fp) return;
    char line[kLineMax];
    while (std::fgets(line, sizeof line, fp)) {
        ConfLine c;
        const char* rest;
        if (!split_line(line, &c.player, &rest)) continue;
        size_t pos = 0;
        Span tok;
        while (next_token(rest, &pos, &tok)) {
            const size_t pk = std::strlen(kPrefixesKey), ek = std::strlen(kEpoptKey);
            if (starts_with(tok.p, kPrefixesKey)) {
                c.prefixes = {tok.p + pk, tok.n - pk};
                if (!c.has_prefixes) c.first_prefixes = c.prefixes;
                c.has_prefixes = true;
            } else if (starts_with(tok.p, kEpoptKey)) {
                c.epopt = {tok.p + ek, tok.n - ek};
                c.has_epopt = true;
            }
        }
        if (!f(static_cast<const ConfLine&>(c))) break;
    }
    std::fclose(fp);
}

}  // namespace

bool epconf_container_name(const char* module_path, char* inner, size_t cap) {
    const char* base = std::strrchr(module_path, '/');
    base = base ? base + 1 : module_path;
    size_t n = std::strlen(module_path), bn = std::strlen(base);
    size_t count = 0;
    const Container* const* table = container_table(&count);
    for (size_t t = 0; t < count; t++) {
        for (const char* const* suffix = table[t]->suffixes; *suffix; suffix++) {
            size_t k = std::strlen(*suffix);
            // A name that is the suffix alone (".lha") hides nothing.
            if (bn <= k || host_casecmp(base + bn - k, *suffix) != 0) continue;
            if (n - k >= cap) return false;
            std::memcpy(inner, module_path, n - k);
            inner[n - k] = '\0';
            return true;
        }
    }
    return false;
}

int epconf_player(int index, char* player_path) {
    player_path[0] = '\0';
    // Names already counted, each followed by a NUL.
    char seen[kLineMax * 4];
    size_t seen_len = 0;
    int found = 0;
    conf_read([&](const ConfLine& c) {
        if (c.player.n == 0 || c.player.n > kPlayerMax) return true;
        char pname[kPlayerMax + 1];
        span_copy(c.player, pname);
        bool dup = false;
        for (size_t i = 0; i < seen_len && !dup; i += std::strlen(seen + i) + 1)
            dup = std::strcmp(seen + i, pname) == 0;
        if (dup || !player_exists(pname)) return true;
        if (index-- == 0) {
            char rel[kPlayerMax + 16];
            std::snprintf(rel, sizeof rel, "players/%s", pname);
            data_path(player_path, kPlayerPathCap, rel);
            found = 1;
            return false;
        }
        if (seen_len + c.player.n + 1 <= sizeof seen) {
            std::memcpy(seen + seen_len, pname, c.player.n + 1);
            seen_len += c.player.n + 1;
        }
        return true;
    });
    return found;
}

namespace {

// A name that points at ProTracker covers two layouts that are eight-channel modules, which
// ProTracker's replay would play as four: Startrekker's "FLT8" and Mod's Grave's eight
// channels a row under "M.K." (the file as long as patterns of eight channels make it, up to
// 1024 bytes over, and not as long as four would). The content is unambiguous there and
// decides: "EightChannel", or null. So do the tags of the wider PC-era trackers that kept the
// layout: "xCHN" (one digit, not 4), "xxCH" (10 to 32), "TDZx" (not 4), "CD81", "OKTA", "OCTA".
bool wide_mod_tag(const uint8_t* t) {
    auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
    int n = 0;
    if (std::memcmp(t + 1, "CHN", 3) == 0 && digit(t[0])) n = t[0] - '0';
    else if (std::memcmp(t + 2, "CH", 2) == 0 && digit(t[0]) && digit(t[1])) n = (t[0] - '0') * 10 + (t[1] - '0');
    else if (std::memcmp(t, "TDZ", 3) == 0 && digit(t[3])) n = t[3] - '0';
    else if (std::memcmp(t, "CD81", 4) == 0 || std::memcmp(t, "OKTA", 4) == 0 || std::memcmp(t, "OCTA", 4) == 0) n = 8;
    return n >= 1 && n <= 32 && n != 4;
}

const char* eight_channel_content(const uint8_t* d, uint32_t len) {
    if (!d || len < 1084) return nullptr;
    if (std::memcmp(d + 1080, "FLT8", 4) == 0 || wide_mod_tag(d + 1080)) return "EightChannel";
    if (std::memcmp(d + 1080, "M.K.", 4) != 0 || d[950] < 1 || d[950] > 128) return nullptr;
    uint32_t patterns = 0, samples = 0;
    for (int i = 0; i < 128; i++) patterns = d[952 + i] + 1u > patterns ? d[952 + i] + 1u : patterns;
    for (int i = 0; i < 31; i++) samples += 2u * bytes_be16(d + 42 + 30 * i);
    uint32_t size8 = 1084 + patterns * 2048 + samples, size4 = 1084 + patterns * 1024 + samples;
    return len >= size8 && len <= size8 + 1024 && len != size4 ? "EightChannel" : nullptr;
}

}  // namespace

int epconf_identify(const char* module_path, const uint8_t* data, uint32_t len, char* player_path) {
    player_path[0] = '\0';
    const char* base = std::strrchr(module_path, '/');
    base = base ? base + 1 : module_path;
    char name[kNameMax + 1];
    size_t namelen = 0;
    for (; base[namelen] && namelen < kNameMax; namelen++) name[namelen] = lower(base[namelen]);
    name[namelen] = '\0';

    int best = -1;
    char chosen[kPlayerMax + 1] = "";
    conf_read([&](const ConfLine& c) {
        if (c.player.n == 0 || c.player.n > kPlayerMax || !c.has_prefixes || c.first_prefixes.n == 0) return true;
        int score = score_list(c.first_prefixes, name, namelen);
        if (score <= best) return true;
        char pname[kPlayerMax + 1];
        span_copy(c.player, pname);
        if (!player_exists(pname)) return true;
        best = score;
        std::memcpy(chosen, pname, c.player.n + 1);
        return true;
    });
    if (!chosen[0]) return 0;

    if (namelen > 4 && std::strcmp(name + namelen - 4, ".mod") == 0) {
        const char* p = st15_classify(data, len);
        if (p && player_exists(p)) std::snprintf(chosen, sizeof chosen, "%s", p);
    }
    if (std::strcmp(chosen, "ProTracker") == 0) {
        const char* p = eight_channel_content(data, len);
        if (p && player_exists(p)) std::snprintf(chosen, sizeof chosen, "%s", p);
    }
    if (std::strncmp(chosen, "TFMX", 4) == 0 && len >= 520) {
        const char* p = tfmx_classify(data, len);
        if (p && std::strcmp(p, chosen) != 0 && player_exists(p))
            std::snprintf(chosen, sizeof chosen, "%s", p);
    }
    char rel[kPlayerMax + 16];
    std::snprintf(rel, sizeof rel, "players/%s", chosen);
    data_path(player_path, kPlayerPathCap, rel);
    return 1;
}

void epconf_resolve_epopt(const char* player_path, const char* module_path, const uint8_t* data,
                          uint32_t len, char* epopt, size_t cap) {
    if (cap == 0) return;
    epopt[0] = '\0';
    const char* player = std::strrchr(player_path, '/');
    player = player ? player + 1 : player_path;
    size_t player_len = std::strlen(player);

    char inner[kPlayerPathCap];
    if (epconf_container_name(module_path, inner, sizeof inner)) module_path = inner;
    const char* base = std::strrchr(module_path, '/');
    base = base ? base + 1 : module_path;
    const char* dot = std::strrchr(base, '.');
    if (!dot || !dot[1]) return;
    char ext[kExtMax + 1];
    size_t extlen = 0;
    for (const char* s = dot + 1; *s && extlen < kExtMax; s++) ext[extlen++] = lower(*s);
    ext[extlen] = '\0';

    conf_read([&](const ConfLine& c) {
        if (c.player.n != player_len || std::memcmp(c.player.p, player, player_len) != 0) return true;
        if (!c.has_prefixes || !c.has_epopt) return true;
        bool match = false;
        size_t ipos = 0;
        Span item;
        while (!match && next_item(c.prefixes, &ipos, &item))
            match = item.n == extlen && std::memcmp(item.p, ext, extlen) == 0;
        if (!match) return true;
        size_t n = c.epopt.n < kEpoptMax ? c.epopt.n : kEpoptMax;
        if (n > cap - 1) n = cap - 1;
        std::memcpy(epopt, c.epopt.p, n);
        epopt[n] = '\0';
        return false;
    });

    if (std::strcmp(epopt, "type:pt30") != 0) return;
    if (len > 1083 && mod_tag_is_31(data, len)) {
        static const char* const kRefined[8] = {nullptr,     "type:st24", "type:flt4", nullptr,
                                                "type:m&k.", "type:nt20", "type:nt10", "type:comp"};
        int code = mod31_classify(data, len);
        if (code >= 0 && code < 8 && kRefined[code])
            std::snprintf(epopt, cap, "%s", kRefined[code]);
    } else {
        std::snprintf(epopt, cap, "%s", "type:st20");
    }
}

const EpoptName epopt_names[kEpoptNameCount] = {
    {"type:pt30", "ProTracker (31-instrument M.K.)"},
    {"type:st20", "Soundtracker (15-instrument)"},
    {"type:st24", "DOC Soundtracker 2.4 (byte-offset srep)"},
    {"type:flt4", "Startrekker 4ch (FLT4)"},
    {"type:m&k.", "His Master's Noise (M&K!)"},
    {"type:nt10", "NoiseTracker 1.x"},
    {"type:nt20", "NoiseTracker 2.x"},
    {"type:comp", "Fasttracker / multichannel"},
    {"type:ust", "Ultimate Soundtracker"},
    {"type:sfx", "SoundFX"},
};

const char* epopt_format_name(const char* epopt) {
    if (epopt)
        for (const auto& e : epopt_names)
            if (std::strcmp(epopt, e.option) == 0) return e.name;
    return "";
}
