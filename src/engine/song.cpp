// Whole-song runs: rendering stops at the player's end-of-song signal (after as many passes
// as asked) or at a cap, which fades the last second out.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "byteorder.h"
#include "vorlo/bus.h"
#include "vorlo/engine.h"
#include "vorlo/load.h"
#include "vorlo/signals.h"
#include "vorlo/song.h"
#include "vorlo/epconf.h"
#include "vorlo/host_area.h"

namespace {

constexpr uint32_t kPiece = 960;

// Fades the frames [at, at + n) of the run (frame indices from its start) toward the cap.
void fade_to_cap(const SongRun* r, float* out, uint32_t n, uint64_t at) {
    uint64_t fade_from = r->cap_frames > kSongFadeFrames ? r->cap_frames - kSongFadeFrames : 0;
    uint64_t span = r->cap_frames - fade_from;
    for (uint32_t i = 0; i < n; i++) {
        uint64_t f = at + i;
        if (f < fade_from) continue;
        float g = float(double(r->cap_frames - f) / double(span));
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
    }
}

}  // namespace

void song_begin(Machine* m, SongRun* r, uint32_t loops, uint64_t cap_frames) {
    *r = SongRun{};
    r->loops = loops;
    r->cap_frames = cap_frames;
    r->origin = m->frames_played;
    r->ends_origin = m->song_end_count;
    r->fade = true;
}

uint32_t song_next(Machine* m, SongRun* r, float* out, uint32_t n) {
    if (r->ended || r->capped || r->failed) return 0;
    if (r->cap_frames && r->out >= r->cap_frames) {
        r->capped = true;
        return 0;
    }
    uint32_t k = n;
    if (r->cap_frames && r->cap_frames - r->out < k) k = uint32_t(r->cap_frames - r->out);
    uint64_t before = m->frames_played;
    if (vorlo_render(m, out, k) < k) {
        // The player failed: the run ends with what it had made.
        k = uint32_t(m->frames_played - before);
        r->failed = true;
    }
    if (r->loops && m->song_end_count - r->ends_origin >= r->loops) {
        // The pass ended at the latest signal: the frames after it belong to the next pass.
        uint64_t at = m->song_end_frame;
        k = at <= before ? 0 : (at - before < k ? uint32_t(at - before) : k);
        r->ended = true;
    }
    if (r->cap_frames && out && r->fade) fade_to_cap(r, out, k, r->out);
    r->out += k;
    if (r->cap_frames && r->out >= r->cap_frames && !r->ended) r->capped = true;
    return k;
}

bool song_length(Machine* m, uint64_t limit, uint64_t* frames, uint32_t passes) {
    uint64_t origin = m->frames_played;
    uint32_t ends = m->song_end_count;
    if (passes == 0) return false;
    while (m->frames_played - origin < limit) {
        uint64_t left = limit - (m->frames_played - origin);
        vorlo_fast_forward(m, left < kPiece ? left : kPiece);
        // a stop request (Ctrl-C, SIGTERM) ends a long look ahead too
        if (m->player_failed || play_stop_requested()) return false;
        if (m->song_end_count - ends >= passes) {
            *frames = m->song_end_frame - origin;
            return true;
        }
    }
    return false;
}

namespace {

// Printable ASCII of at most max bytes from text (ending at a NUL), trailing blanks cut.
void copy_title(const uint8_t* text, uint32_t max, char* title, size_t cap) {
    size_t n = 0;
    for (uint32_t i = 0; i < max && text[i] && n + 1 < cap; i++)
        if (text[i] >= 0x20 && text[i] < 0x7F) title[n++] = char(text[i]);
    while (n > 0 && title[n - 1] == ' ') n--;
    title[n] = '\0';
}

// Printable ASCII of the player's text at addr, at most max bytes; its length.
size_t read_player_text(Machine* m, uint32_t addr, uint32_t max, char* out, size_t cap) {
    size_t n = 0;
    if (addr)
        for (uint32_t i = 0; i < max && n + 1 < cap; i++) {
            uint8_t c = read8(m, addr + i);
            if (c == 0) break;
            if (c >= 0x20 && c < 0x7F) out[n++] = char(c);
        }
    out[n] = '\0';
    return n;
}

}  // namespace

void song_format_line(Machine* m, const char* packer, const char* player_path, char* out, size_t cap) {
    if (packer) {
        std::snprintf(out, cap, "%s (converted to ProTracker)", packer);
        return;
    }
    if (read_player_text(m, m->entries.format_name, VORLO_TEXT_MAX, out, cap)) return;
    const char* name = epopt_format_name(m->epopt);
    if (name[0]) {
        std::snprintf(out, cap, "%s", name);
        return;
    }
    if (read_player_text(m, m->entries.player_name, 64, out, cap)) return;
    const char* base = std::strrchr(player_path, '/');
    base = base ? base + 1 : player_path;
    std::snprintf(out, cap, "%s", base);
}

// Tracker modules keep the title in their first 20 bytes; a MED module (MMD0-MMD3) in the
// song name its expansion block points to, every pointer there an offset into the file.
void song_read_title(const char* epopt, const uint8_t* data, uint32_t len, char* title, size_t cap) {
    title[0] = '\0';
    if (cap == 0) return;
    if (std::strncmp(epopt, "type:", 5) == 0 && len >= 20) {
        copy_title(data, 20, title, cap);
        return;
    }
    if (len < 36 || std::memcmp(data, "MMD", 3) != 0 || data[3] < '0' || data[3] > '3') return;
    uint32_t exp = bytes_be32(data + 32);
    if (exp == 0 || exp > len || len - exp < 52) return;
    uint32_t name = bytes_be32(data + exp + 44), name_len = bytes_be32(data + exp + 48);
    if (name == 0 || name >= len) return;
    copy_title(data + name, std::min(name_len, len - name), title, cap);
}

// Tracker modules: 31 instrument names of 22 bytes from byte 20 when a tag stands at 1080,
// else 15; a MED module: the names of its instrument info blocks (40 bytes each) that the
// expansion block points to.
std::vector<std::string> song_read_names(const char* epopt, const uint8_t* data, uint32_t len) {
    std::vector<std::string> names;
    char name[64];
    if (std::strncmp(epopt, "type:", 5) == 0 && std::strcmp(epopt, "type:sfx") != 0) {
        bool tagged = len >= 1084 && std::isprint(data[1080]) && std::isprint(data[1081]) &&
                      std::isprint(data[1082]) && std::isprint(data[1083]);
        uint32_t count = tagged ? 31 : 15;
        for (uint32_t i = 0; i < count && 20 + 30 * i + 22 <= len; i++) {
            copy_title(data + 20 + 30 * i, 22, name, sizeof name);
            names.push_back(name);
        }
        return names;
    }
    if (len < 36 || std::memcmp(data, "MMD", 3) != 0 || data[3] < '0' || data[3] > '3') return names;
    uint32_t exp = bytes_be32(data + 32);
    if (exp == 0 || exp > len || len - exp < 28) return names;
    uint32_t info = bytes_be32(data + exp + 20);
    uint32_t count = uint32_t(data[exp + 24]) << 8 | data[exp + 25];
    uint32_t size = uint32_t(data[exp + 26]) << 8 | data[exp + 27];
    if (info == 0 || size == 0 || info >= len) return names;
    for (uint32_t i = 0; i < count && i < 255 && size <= (len - info) / (i + 1); i++) {
        copy_title(data + info + size * i, std::min<uint32_t>(size, 40), name, sizeof name);
        names.push_back(name);
    }
    return names;
}

int song_open(Machine* m, const char* cmd, const char* file, int subsong, SongInfo* info) {
    PlayLoad L{};
    if (play_load(m, cmd, nullptr, file, &L)) return 1;
    std::snprintf(info->player_path, sizeof info->player_path, "%s", L.player_path);
    song_read_title(m->epopt, L.module, L.module_len, info->title, sizeof info->title);
    int rc = vorlo_load_module_mem(m, L.module, L.module_len, L.player_path, L.name);
    std::free(L.module);
    if (rc) {
        std::fprintf(stderr, "%s: %s: the module does not fit into the emulated memory\n", cmd, file);
        return 1;
    }
    rc = vorlo_start_subsong(m, subsong);
    song_format_line(m, L.packer, L.player_path, info->format, sizeof info->format);
    char title[VORLO_TEXT_MAX];
    if (read_player_text(m, m->entries.song_title, VORLO_TEXT_MAX, title, sizeof title))
        std::snprintf(info->title, sizeof info->title, "%s", title);
    info->subsong_min = m->subsong_min;
    info->subsong_max = m->subsong_max;
    if (rc == 2) {
        std::fprintf(stderr, "%s: %s: no subsong %d (the player has %u-%u)\n", cmd, file, subsong,
                     unsigned(m->subsong_min), unsigned(m->subsong_max));
        return 2;
    }
    if (rc && m->companion_missing[0]) {
        std::fprintf(stderr, "%s: %s: the companion file '%s' is missing\n", cmd, file, m->companion_missing);
        return 1;
    }
    if (rc) {
        std::fprintf(stderr, "%s: %s: the player does not recognise the module\n", cmd, file);
        return 1;
    }
    return 0;
}

void song_format_time(uint64_t frames, char* buf, size_t cap) {
    uint64_t ms = frames / kOutputFramesPerMs;
    std::snprintf(buf, cap, "%llu:%02u.%03u", static_cast<unsigned long long>(ms / 60000),
                  unsigned(ms / 1000 % 60), unsigned(ms % 1000));
}
