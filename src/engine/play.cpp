// The listener's commands: play a module live, or render it into a WAV file.
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/audio.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/play.h"
#include "vorlo/engine.h"
#include "vorlo/load.h"
#include "vorlo/signals.h"
#include "vorlo/epconf.h"
#include "vorlo/host.h"
#include "vorlo/output.h"
#include "vorlo/unpack.h"
#include "vorlo/wav.h"

namespace {

// Both commands follow one sequence: turn the duration into frames, load player and module, start
// playback, then render blocks of at most kBlock frames until the count is reached, a stop signal
// arrives, the player fails or a write fails. One sends its blocks to the audio device, the other
// to a WAV stream. The signal handler only sets a flag that the loops poll between blocks, so
// cleanup runs in normal code. play_signals_begin and play_signals_end must bracket a run, since
// the second restores the old handlers and raises the caught signal again.
constexpr uint32_t kBlock = 960;

// Zero means no signal yet, otherwise the signal's number. A handler may portably write only such
// a type, and volatile makes the loops read it afresh.
volatile std::sig_atomic_t g_stop_signal = 0;

void on_stop_signal(int sig) { g_stop_signal = sig; }

}  // namespace

int play_frames_for(const char* op, double seconds, uint32_t* frames) {
    // NaN would slip through both range tests below, as its comparisons are false, and converting
    // it to uint32_t is undefined.
    if (std::isnan(seconds) || std::isinf(seconds)) {
        std::fprintf(stderr, "%s: duration %g is not a finite number of seconds\n", op, seconds);
        return 1;
    }
    // Truncation comes before the sign test, so a tiny negative passes as zero frames: -0.00001 s
    // at 48000 Hz is -0.48, which becomes -0.
    double f = std::trunc(seconds * kOutputRate);
    if (f < 0) {
        std::fprintf(stderr, "%s: duration %g s is negative\n", op, seconds);
        return 1;
    }
    if (f > double(UINT32_MAX)) {
        // the longest duration in whole milliseconds, rounded down so that it fits itself
        uint64_t longest_ms = uint64_t(UINT32_MAX) / kOutputFramesPerMs;
        std::fprintf(stderr, "%s: duration %g s is too long; the longest is %llu.%03llu s\n", op,
                     seconds, static_cast<unsigned long long>(longest_ms / 1000),
                     static_cast<unsigned long long>(longest_ms % 1000));
        return 1;
    }
    *frames = uint32_t(f);
    return 0;
}

// Returns 0 when writing may go ahead. File identities are compared, not path text, so another
// spelling of the same path is still caught; a null module or player skips its test.
int play_check_output(const char* op, const char* out_path, const char* module, const char* player) {
    OutFileId out, other;
    if (!out_file_id(out_path, &out)) return 0;  // a new file (or one that opening will report)
    if (module && out_file_id(module, &other) && out_same_file(out, other)) {
        std::fprintf(stderr, "%s: %s is the module %s; nothing written\n", op, out_path, module);
        return 1;
    }
    if (player && out_file_id(player, &other) && out_same_file(out, other)) {
        std::fprintf(stderr, "%s: %s is the player %s; nothing written\n", op, out_path, player);
        return 1;
    }
    return 0;
}

void play_signals_begin(PlaySignals* s) {
    // Cleared before the handlers go in, so a signal that arrives right after them is not wiped
    // out.
    g_stop_signal = 0;
    s->old_int = std::signal(SIGINT, on_stop_signal);
    s->old_term = std::signal(SIGTERM, on_stop_signal);
#ifndef _WIN32
    // With these two ignored, a closed pipe or an exceeded file size limit makes the write fail
    // with an error the caller can report, instead of killing the process.
    s->old_pipe = std::signal(SIGPIPE, SIG_IGN);
    s->old_xfsz = std::signal(SIGXFSZ, SIG_IGN);
#endif
}

bool play_stop_requested() { return g_stop_signal != 0; }

int play_stop_signal() { return g_stop_signal; }

void play_signals_end(const PlaySignals* s) {
    std::signal(SIGINT, s->old_int);
    std::signal(SIGTERM, s->old_term);
#ifndef _WIN32
    std::signal(SIGPIPE, s->old_pipe);
    std::signal(SIGXFSZ, s->old_xfsz);
#endif
    if (g_stop_signal) {
        int sig = g_stop_signal;
        // The default action ends the process here, so a parent sees death by signal, not an exit
        // code. Whatever must be closed has to be closed before this call.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
}

// Unprintable bytes are skipped but count toward the 64, which bounds the read when no NUL comes:
// 41 0A 42 00 prints "AB".
void play_print_string(Machine* m, uint32_t addr) {
    for (uint32_t i = 0; i < 64; i++) {
        uint8_t c = read8(m, addr + i);
        if (c == 0) break;
        if (c >= 0x20 && c <= 0x7E) std::fputc(c, stdout);
    }
}

namespace {

int play_live(Machine* m, const char* player, const char* module, double seconds) {
    // a negative duration plays until interrupted
    const bool open_ended = seconds < 0 && !std::isinf(seconds);
    uint32_t remaining = 0;
    // NaN and negative infinity also come here, as neither counts as open-ended, and are refused
    // before anything is loaded.
    if (!open_ended && play_frames_for("play", seconds, &remaining)) return 1;
    PlayLoad L{};
    if (play_load(m, "play", player, module, &L)) return 1;
    const PlayerEntries& e = m->entries;
    std::printf("player loaded: entry=%08x, %u hunks\n", L.entry, m->hunk_count);
    std::fputs("player: ", stdout);
    if (e.player_name) play_print_string(m, e.player_name);
    // The high byte is the major version: 0x0203 prints as v2.3.
    std::printf("  v%u.%u\n", unsigned(e.player_version >> 8), unsigned(e.player_version & 0xFF));
    std::fputs("creator: ", stdout);
    if (e.creator) play_print_string(m, e.creator);
    std::fputs("\n", stdout);
    std::printf("entries: init=%08x init_sound=%08x interrupt=%08x end_sound=%08x end=%08x\n", e.init,
                e.init_sound, e.interrupt, e.end_sound, e.end);
    int rc = vorlo_load_module_mem(m, L.module, L.module_len, L.player_path, L.name);
    // Freed before rc is tested, so the error return does not leak; L.module must not be read from
    // here on.
    std::free(L.module);
    if (rc) return rc;
    std::printf("module loaded: %u bytes at %08x\n", m->module_size, m->module_addr);
    if (vorlo_start_playback(m) != 0) {
        std::fputs("module not recognised and init failed; aborting\n", stderr);
        return 1;
    }
    play_print_format(m, L, stdout);
    std::fflush(stdout);
    if (audio_open(m->audio_latency_us) != 0) return 1;

    // Ctrl-C and SIGTERM end an open-ended (or any) play cleanly: what is queued is dropped,
    // the player's stop routines run, then the program ends as that signal ends it. A device
    // that fails ends the play with status 1.
    float buf[2 * kBlock];
    int status = 0;
    while (!play_stop_requested() && !m->player_failed && (open_ended || remaining > 0)) {
        // A play of 2000 frames asks for 960, 960 and then 80.
        uint32_t k = open_ended || remaining > kBlock ? kBlock : remaining;
        uint32_t got = vorlo_render(m, buf, k);
        if (got && audio_write(buf, got) != 0) {
            status = 1;
            break;
        }
        // Counts the frames asked for, not those received, so a short block cannot keep a timed
        // play going.
        if (!open_ended) remaining -= k;
    }
    if (play_stop_requested() || status)
        audio_abort();
    else
        audio_close();
    vorlo_stop_playback(m);
    std::fflush(stdout);
    if (uint32_t underruns = audio_underruns())
        std::fprintf(stderr, "play: %u underruns\n", underruns);
    return status || m->player_failed ? 1 : 0;
}

int play_render(Machine* m, const char* player, const char* module, const char* out_path,
                double seconds) {
    uint32_t n = 0;
    if (play_frames_for("play_wav_mode", seconds, &n)) return 1;
    // A frame count that fits 32 bits can still be too long here: at 4 bytes a frame, the header's
    // 32-bit sizes run out at about a quarter of that range.
    if (wav_check_length("play_wav_mode", n)) return 1;
    PlayLoad L{};
    if (play_load(m, "play-wav", player, module, &L)) return 1;
    // Must come before wav_stream_open, whose "wb" mode would empty the module or player file. It
    // waits for play_load because that fills in L.player_path.
    if (play_check_output("play_wav_mode", out_path, module, L.player_path)) {
        std::free(L.module);
        return 1;
    }
    int rc = vorlo_load_module_mem(m, L.module, L.module_len, L.player_path, L.name);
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
    play_print_format(m, L, stderr);
    // The file is created before rendering, so that an unwritable path is reported first, and
    // written block by block: memory stays the same for any duration, and a render stopped by
    // a signal or a failed write leaves a valid WAV file of what was rendered.
    WavStream w;
    if (wav_stream_open(&w, "wav_write_s16_le", out_path, false)) return 1;
    float buf[2 * kBlock];
    uint32_t mixed = 0;
    // A player that fails stops the render: the frames made so far are written.
    while (mixed < n && !play_stop_requested() && !m->player_failed) {
        uint32_t k = n - mixed < kBlock ? n - mixed : kBlock;
        uint32_t got = vorlo_render(m, buf, k);
        mixed += got;
        // The failure stays recorded in w, so wav_stream_close below reports it and returns
        // nonzero.
        if (wav_stream_write(&w, buf, got) != 0) break;
    }
    // The peak is taken before clamping and may exceed 1: a sample of 1.25 shows as 1.2500 but is
    // stored as 32767.
    std::fprintf(stderr, "play_wav_mode: %u frames mixed, peak |sample|=%.4f\n", mixed, double(w.peak));
    // Printed before vorlo_stop_playback, whose stop routines could change these registers.
    std::fputs("  paula state per channel (lc/len/per/vol):\n", stderr);
    for (int x = 0; x < 4; x++)
        std::fprintf(stderr, "    ch%d: lc=%08x len=%u per=%u vol=%u  paula.active=%u\n", x,
                     m->aud_lc[x], m->aud_len[x], m->aud_per[x], m->aud_vol[x],
                     m->paula.ch[x].active);
    std::fprintf(stderr, "  DMACON=%04x INTREQ=%04x INTENA=%04x\n", m->dmacon, m->intreq, m->intena);
    std::fputs("deli_neg histogram (calls per FPTR):\n", stderr);
    // Slot k counts calls at offset -6 * k, so slot 5 is listed as -30.
    for (int k = 0; k < 512; k++)
        if (deli_neg_calls[k])
            std::fprintf(stderr, "  -%4d %-20s %u calls\n", 6 * k, deli_neg_name(-6 * k),
                         deli_neg_calls[k]);
    vorlo_stop_playback(m);
    rc = wav_stream_close(&w);
    // A failed player gives status 1 even when the shortened file was written whole.
    return rc != 0 || m->player_failed ? 1 : 0;
}

}  // namespace

int play_mode(Machine* m, const char* player, const char* module, double seconds) {
    PlaySignals sigs;
    // Installed before loading, so a Ctrl-C during the load is kept and stops the loop before its
    // first block.
    play_signals_begin(&sigs);
    int rc = play_live(m, player, module, seconds);
    play_signals_end(&sigs);
    return rc;
}

int play_wav_mode(Machine* m, const char* player, const char* module, const char* out_path,
                  double seconds) {
    PlaySignals sigs;
    play_signals_begin(&sigs);
    int rc = play_render(m, player, module, out_path, seconds);
    // By now play_render has closed any file it opened, so raising the signal here cannot cut off
    // the final header.
    play_signals_end(&sigs);
    return rc;
}
