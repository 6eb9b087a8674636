// Whole-song runs: rendering stops at the player's end-of-song signal (after as many passes
// as asked) or at a cap, which fades the last second out.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/bus.h"
#include "vorlo/engine.h"
#include "vorlo/epconf.h"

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

uint64_t song_frames_of(double seconds) {
    if (!(seconds > 0)) return 0;
    double f = seconds * 48000.0;
    if (f >= 9.0e18) return uint64_t(9.0e18);
    return uint64_t(f);
}

void song_begin(Machine* m, SongRun* r, uint32_t loops, double max_seconds) {
    *r = SongRun{};
    r->loops = loops;
    r->cap_frames = song_frames_of(max_seconds);
    r->origin = m->frames_played;
    r->ends_origin = m->song_end_count;
}

uint32_t song_next(Machine* m, SongRun* r, float* out, uint32_t n) {
    if (r->ended || r->capped) return 0;
    if (r->cap_frames && r->out >= r->cap_frames) {
        r->capped = true;
        return 0;
    }
    uint32_t k = n;
    if (r->cap_frames && r->cap_frames - r->out < k) k = uint32_t(r->cap_frames - r->out);
    uint64_t before = m->frames_played;
    vorlo_render(m, out, k);
    if (r->loops && m->song_end_count - r->ends_origin >= r->loops) {
        // The pass ended at the latest signal: the frames after it belong to the next pass.
        uint64_t at = m->song_end_frame;
        k = at <= before ? 0 : (at - before < k ? uint32_t(at - before) : k);
        r->ended = true;
    }
    if (r->cap_frames) fade_to_cap(r, out, k, r->out);
    r->out += k;
    if (r->cap_frames && r->out >= r->cap_frames && !r->ended) r->capped = true;
    return k;
}

bool song_length(Machine* m, uint64_t limit, uint64_t* frames) {
    uint64_t origin = m->frames_played;
    uint32_t ends = m->song_end_count;
    while (m->frames_played - origin < limit) {
        uint64_t left = limit - (m->frames_played - origin);
        vorlo_fast_forward(m, left < kPiece ? left : kPiece);
        if (m->song_end_count != ends) {
            *frames = m->song_end_frame - origin;
            return true;
        }
    }
    return false;
}

namespace {

// The title where the host knows the format: the tracker modules keep it in their first
// 20 bytes. Only printable ASCII is kept, trailing blanks cut.
void read_title(const Machine* m, const uint8_t* data, uint32_t len, char* title, size_t cap) {
    title[0] = '\0';
    if (std::strncmp(m->epopt, "type:", 5) != 0 || len < 20 || cap < 21) return;
    size_t n = 0;
    for (uint32_t i = 0; i < 20 && data[i]; i++)
        if (data[i] >= 0x20 && data[i] < 0x7F) title[n++] = char(data[i]);
    while (n > 0 && title[n - 1] == ' ') n--;
    title[n] = '\0';
}

void read_format(Machine* m, const char* player_path, char* out, size_t cap) {
    const char* name = epopt_format_name(m->epopt);
    if (name[0]) {
        std::snprintf(out, cap, "%s", name);
        return;
    }
    size_t n = 0;
    if (m->entries.player_name)
        for (uint32_t i = 0; i < 64 && n + 1 < cap; i++) {
            uint8_t c = read8(m, m->entries.player_name + i);
            if (c == 0) break;
            if (c >= 0x20 && c < 0x7F) out[n++] = char(c);
        }
    out[n] = '\0';
    if (n == 0) {
        const char* base = std::strrchr(player_path, '/');
        base = base ? base + 1 : player_path;
        size_t k = std::strlen(base) < cap - 1 ? std::strlen(base) : cap - 1;
        std::memcpy(out, base, k);
        out[k] = '\0';
    }
}

}  // namespace

int song_open(Machine* m, const char* cmd, const char* file, int subsong, SongInfo* info) {
    PlayLoad L{};
    if (play_load(m, cmd, nullptr, file, false, &L)) return 1;
    std::snprintf(info->player_path, sizeof info->player_path, "%s", L.player_path);
    read_title(m, L.module, L.module_len, info->title, sizeof info->title);
    int rc = vorlo_load_module_mem(m, L.module, L.module_len, L.player_path, L.name);
    std::free(L.module);
    if (rc) {
        std::fprintf(stderr, "%s: %s: the module does not fit into the emulated memory\n", cmd, file);
        return 1;
    }
    read_format(m, L.player_path, info->format, sizeof info->format);
    rc = vorlo_start_subsong(m, subsong);
    info->subsong_min = m->subsong_min;
    info->subsong_max = m->subsong_max;
    if (rc == 2) {
        std::fprintf(stderr, "%s: %s: no subsong %d (the player has %u-%u)\n", cmd, file, subsong,
                     unsigned(m->subsong_min), unsigned(m->subsong_max));
        return 2;
    }
    if (rc) {
        std::fprintf(stderr, "%s: %s: the player does not recognise the module\n", cmd, file);
        return 1;
    }
    return 0;
}

void song_format_time(uint64_t frames, char* buf, size_t cap) {
    uint64_t ms = frames / 48;
    std::snprintf(buf, cap, "%llu:%02u.%03u", static_cast<unsigned long long>(ms / 60000),
                  unsigned(ms / 1000 % 60), unsigned(ms % 1000));
}
