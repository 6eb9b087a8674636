// The audio-path self-tests: a 436 Hz tone on Paula channel 0 (left), programmed
// directly or by a tiny 68000 program, played live or rendered into a WAV file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "custom_regs.h"
#include "vorlo/audio.h"
#include "vorlo/chipset.h"
#include "vorlo/commands.h"
#include "vorlo/cpu.h"
#include "vorlo/signals.h"
#include "vorlo/wav.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kToneAddr = 0x2000;
constexpr uint32_t kProgramAddr = 0x400;
constexpr uint32_t kProgramStack = 0x10000;
constexpr uint32_t kBlockFrames = 1024;
constexpr int kTestLatencyUs = 10000;
constexpr uint32_t kDMACON = CUSTOM_BASE + REG_DMACON, kAUD0LCL = CUSTOM_BASE + REG_AUD0 + REG_AUDLC + 2,
                   kAUD0LEN = CUSTOM_BASE + REG_AUD0 + REG_AUDLEN, kAUD0PER = CUSTOM_BASE + REG_AUD0 + REG_AUDPER,
                   kAUD0VOL = CUSTOM_BASE + REG_AUD0 + REG_AUDVOL;

// 256 signed bytes holding 8 whole sine cycles of amplitude 100.
void fill_tone(Machine* m) {
    std::memset(m->mem, 0, MEM_SIZE);
    for (int i = 0; i < 256; i++) {
        double v = std::sin(double(i) * 0.00390625 * 2.0 * kPi * 8.0) * 100.0;
        m->mem[kToneAddr + i] = uint8_t(int8_t(int(v)));
    }
}

// Channel 0: the table at 0x2000, 128 words, period 254, volume 64, DMA on.
void program_tone(Machine* m) {
    custom_paula_init(m);
    m->aud_lc[0] &= 0x0000FFFFu;
    custom_write_word(m, kAUD0LCL, uint16_t(kToneAddr));
    custom_write_word(m, kAUD0LEN, 0x0080);
    custom_write_word(m, kAUD0PER, 254);
    custom_write_word(m, kAUD0VOL, 64);
    custom_write_word(m, kDMACON, 0x8201);
}

// The 68000 program that programs the same tone and then loops on itself.
const uint16_t kProgram[] = {
    0x33FC, 0x0000, 0x00DF, 0xF0A0,  // MOVE.W #$0000,$DFF0A0  AUD0LCH
    0x33FC, 0x2000, 0x00DF, 0xF0A2,  // MOVE.W #$2000,$DFF0A2  AUD0LCL
    0x33FC, 0x0080, 0x00DF, 0xF0A4,  // MOVE.W #$0080,$DFF0A4  AUD0LEN
    0x33FC, 0x00FE, 0x00DF, 0xF0A6,  // MOVE.W #$00FE,$DFF0A6  AUD0PER
    0x33FC, 0x0040, 0x00DF, 0xF0A8,  // MOVE.W #$0040,$DFF0A8  AUD0VOL
    0x33FC, 0x8201, 0x00DF, 0xF096,  // MOVE.W #$8201,$DFF096  DMACON
    0x60FE,                          // BRA.S *
};

}  // namespace

int paula_audio_test(Machine* m, double seconds) {
    uint32_t n;
    if (play_frames_for("paula_audio_test", seconds, &n)) return 1;
    fill_tone(m);
    program_tone(m);
    m->audio_latency_us = kTestLatencyUs;
    if (audio_open(kTestLatencyUs) != 0) return 1;
    static float block[2 * kBlockFrames];
    for (uint64_t done = 0; done < n; done += kBlockFrames) {
        std::memset(block, 0, sizeof block);
        paula_mix_frames(&m->paula, block, int32_t(kBlockFrames));
        if (audio_write(block, kBlockFrames) != 0) {
            audio_abort();
            return 1;
        }
        custom_check_wraps(m);
    }
    audio_close();
    return 0;
}

int cpu_paula_test(Machine* m, double seconds) {
    uint32_t n;
    if (play_frames_for("cpu_paula_test", seconds, &n)) return 1;
    fill_tone(m);
    uint32_t a = kProgramAddr;
    for (uint16_t w : kProgram) {
        write16(m, a, w);
        a += 2;
    }
    custom_paula_init(m);
    cpu_reset(m);
    m->sr = 0x2700;
    m->pc = kProgramAddr;
    m->a[7] = kProgramStack;

    m->audio_latency_us = kTestLatencyUs;
    if (audio_open(kTestLatencyUs) != 0) return 1;
    static float block[2 * kBlockFrames];
    for (uint64_t done = 0; done < n; done += kBlockFrames) {
        for (int i = 0; i < 4096; i++) {
            uint16_t op = fetch16(m);
            op_table[op](m, op);
        }
        std::memset(block, 0, sizeof block);
        paula_mix_frames(&m->paula, block, int32_t(kBlockFrames));
        if (audio_write(block, kBlockFrames) != 0) {
            audio_abort();
            return 1;
        }
        custom_check_wraps(m);
    }
    audio_close();
    std::printf("cpu_paula_test done: PC=%08x (program counter rests in the self-loop)\n", m->pc);
    return 0;
}

int paula_wav_test(Machine* m, const char* out_path, double seconds) {
    uint32_t n;
    if (play_frames_for("paula_wav_test", seconds, &n)) return 1;
    if (wav_check_length("paula_wav_test", n)) return 1;
    fill_tone(m);
    program_tone(m);
    // mixed and written block by block; an unwritable path is reported before mixing, and
    // Ctrl-C or a closed pipe on standard error still leave a valid file
    WavStream w;
    if (wav_stream_open(&w, "wav_write_s16_le", out_path, false)) return 1;
    PlaySignals sigs;
    play_signals_begin(&sigs);
    static float block[2 * kBlockFrames];
    uint32_t mixed = 0;
    while (mixed < n && !play_stop_requested()) {
        uint32_t k = n - mixed < kBlockFrames ? n - mixed : kBlockFrames;
        std::memset(block, 0, sizeof block);
        paula_mix_frames(&m->paula, block, int32_t(k));
        custom_check_wraps(m);
        mixed += k;
        if (wav_stream_write(&w, block, k) != 0) break;
    }
    std::fprintf(stderr, "paula_wav_test: %u frames mixed, peak |sample|=%.4f\n", mixed, double(w.peak));
    int rc = wav_stream_close(&w);
    if (rc == 0)
        std::fprintf(stderr, "paula_wav_test: wrote %s (%u stereo frames at %d Hz)\n", out_path, mixed,
                     kOutputRate);
    play_signals_end(&sigs);
    return rc;
}
