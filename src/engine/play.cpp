// The listener's commands: play a module live, or render it into a WAV file.
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "vorlo/audio.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/commands.h"
#include "vorlo/engine.h"
#include "vorlo/epconf.h"
#include "vorlo/os.h"
#include "vorlo/unpack.h"
#include "vorlo/wav.h"

namespace {

constexpr uint32_t kBlock = 960;

volatile std::sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int sig) { g_stop_signal = sig; }

// Frames for a duration, as an unsigned 32-bit count.
uint32_t frames_for(double seconds) {
    double f = seconds * 48000.0;
    if (f != f) return 0;
    if (f <= -9.2e18 || f >= 9.2e18) return 0xFFFFFFFFu;
    return uint32_t(int64_t(f));
}

// A frame buffer of n frames, or null when it cannot be had. The size is checked
// against the machine's memory first: an over-committing allocator would otherwise
// hand out the buffer and the process would be killed while rendering into it.
float* alloc_frames(uint32_t n) {
    uint64_t bytes = uint64_t(n) * 2 * sizeof(float);
#ifndef _WIN32
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0 && bytes > uint64_t(pages) * uint64_t(page) / 2) return nullptr;
#endif
    if (bytes > SIZE_MAX) return nullptr;
    return static_cast<float*>(std::calloc(bytes ? size_t(bytes) : 1, 1));
}

}  // namespace

void play_print_string(Machine* m, uint32_t addr) {
    for (uint32_t i = 0; i < 64; i++) {
        uint8_t c = read8(m, addr + i);
        if (c == 0) break;
        if (c >= 0x20 && c <= 0x7E) std::fputc(c, stdout);
    }
}

int play_mode(Machine* m, const char* player, const char* module, double seconds) {
    PlayLoad L{};
    if (play_load(m, "play", player, module, true, &L)) return 1;
    const PlayerEntries& e = m->entries;
    std::printf("player loaded: entry=%08x, %u hunks\n", L.entry, m->hunk_count);
    std::fputs("player: ", stdout);
    if (e.player_name) play_print_string(m, e.player_name);
    std::printf("  v%u.%u\n", unsigned(e.player_version >> 8), unsigned(e.player_version & 0xFF));
    std::fputs("creator: ", stdout);
    if (e.creator) play_print_string(m, e.creator);
    std::fputs("\n", stdout);
    std::printf("entries: init=%08x init_sound=%08x interrupt=%08x end_sound=%08x end=%08x\n", e.init,
                e.init_sound, e.interrupt, e.end_sound, e.end);
    int rc = vorlo_load_module_mem(m, L.module, L.module_len, L.player_path, module);
    std::free(L.module);
    if (rc) return rc;
    std::printf("module loaded: %u bytes at %08x\n", m->module_size, m->module_addr);
    if (vorlo_start_playback(m) != 0) {
        std::fputs("module not recognised and init failed; aborting\n", stderr);
        return 1;
    }
    std::fflush(stdout);
    if (audio_open(m->audio_latency_us) != 0) return 1;

    // Ctrl-C and SIGTERM end an open-ended (or any) play cleanly: the device plays out,
    // the player's stop routines run, then the program ends as that signal ends it.
    g_stop_signal = 0;
    auto old_int = std::signal(SIGINT, on_stop_signal);
    auto old_term = std::signal(SIGTERM, on_stop_signal);
    float buf[2 * kBlock];
    if (seconds < 0) {
        while (!g_stop_signal && !m->player_failed) audio_write(buf, vorlo_render(m, buf, kBlock));
    } else {
        uint32_t remaining = frames_for(seconds);
        while (remaining > 0 && !g_stop_signal && !m->player_failed) {
            uint32_t k = remaining < kBlock ? remaining : kBlock;
            audio_write(buf, vorlo_render(m, buf, k));
            remaining -= k;
        }
    }
    audio_close();
    vorlo_stop_playback(m);
    std::fflush(stdout);
    std::signal(SIGINT, old_int);
    std::signal(SIGTERM, old_term);
    if (g_stop_signal) {
        int sig = g_stop_signal;
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    return m->player_failed ? 1 : 0;
}

int play_wav_mode(Machine* m, const char* player, const char* module, const char* out_path,
                  double seconds) {
    PlayLoad L{};
    if (play_load(m, "play-wav", player, module, false, &L)) return 1;
    int rc = vorlo_load_module_mem(m, L.module, L.module_len, L.player_path, module);
    std::free(L.module);
    if (rc) return rc;
    const PlayerEntries& e = m->entries;
    std::fprintf(stderr,
                 "play_wav_mode: entries init=%08x init_sound=%08x interrupt=%08x start_int=%08x "
                 "check2=%08x init_amplifier=%08x\n",
                 e.init, e.init_sound, e.interrupt, e.start_int, e.check2, e.init_amplifier);
    std::fprintf(stderr, "play_wav_mode: module addr=%08x size=%u\n", m->module_addr, m->module_size);
    if (vorlo_start_playback(m) != 0) {
        std::fputs("play_wav_mode: module not recognised and init failed; aborting\n", stderr);
        return 1;
    }
    uint32_t n = frames_for(seconds);
    float* frames = alloc_frames(n);
    if (!frames) {
        std::fprintf(stderr, "play_wav_mode: oom for %u frames\n", n);
        return 1;
    }
    // A player that failed stops the render: the frames made so far are written.
    n = vorlo_render(m, frames, n);
    float peak = 0;
    for (uint64_t i = 0; i < uint64_t(n) * 2; i++) {
        float v = frames[i] < 0 ? -frames[i] : frames[i];
        if (v > peak) peak = v;
    }
    std::fprintf(stderr, "play_wav_mode: %u frames mixed, peak |sample|=%.4f\n", n, double(peak));
    std::fputs("  paula state per channel (lc/len/per/vol):\n", stderr);
    for (int x = 0; x < 4; x++)
        std::fprintf(stderr, "    ch%d: lc=%08x len=%u per=%u vol=%u  paula.active=%u\n", x,
                     m->aud_lc[x], m->aud_len[x], m->aud_per[x], m->aud_vol[x],
                     m->paula.ch[x].active);
    std::fprintf(stderr, "  DMACON=%04x INTREQ=%04x INTENA=%04x\n", m->dmacon, m->intreq, m->intena);
    std::fputs("deli_neg histogram (calls per FPTR):\n", stderr);
    for (int k = 0; k < 512; k++)
        if (deli_neg_calls[k])
            std::fprintf(stderr, "  -%4d %-20s %u calls\n", 6 * k, deli_neg_name(-6 * k),
                         deli_neg_calls[k]);
    vorlo_stop_playback(m);
    rc = wav_write_s16_le(out_path, frames, n);
    std::free(frames);
    return rc != 0 || m->player_failed ? 1 : 0;
}
