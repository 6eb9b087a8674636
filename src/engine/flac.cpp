// FLAC output through libFLAC's stream encoder; builds without libFLAC refuse it.
#include "vorlo/flac.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vorlo/machine.h"
#include "vorlo/wav.h"

#ifdef VORLO_HAVE_FLAC

#include <FLAC/stream_encoder.h>

// Streams interleaved stereo floats into a 16-bit FLAC file: open builds the encoder, writes
// convert and feed it in blocks, and close finishes the file and frees the stream. A failed write
// clears ok, which makes later writes do nothing and close return 1. The op and path pointers are
// kept, not copied, for close's message, so both strings must outlive the stream. Without libFLAC
// the same functions exist, but open prints a message and returns null.
struct FlacStream {
    FLAC__StreamEncoder* enc;
    const char* op;
    const char* path;
    bool ok;
};

bool flac_available() { return true; }

FlacStream* flac_stream_open(const char* op, const char* path) {
    // libFLAC reports only "cannot open"; the system's reason comes from opening it here.
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "%s: cannot open %s: %s\n", op, path, std::strerror(errno));
        return nullptr;
    }
    FLAC__StreamEncoder* enc = FLAC__stream_encoder_new();
    bool ok = enc && FLAC__stream_encoder_set_channels(enc, 2) &&
              FLAC__stream_encoder_set_bits_per_sample(enc, 16) &&
              FLAC__stream_encoder_set_sample_rate(enc, kOutputRate) &&
              FLAC__stream_encoder_set_compression_level(enc, 5);
    // On success the encoder owns the file and closes it when finished.
    if (ok && FLAC__stream_encoder_init_FILE(enc, f, nullptr, nullptr) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK)
        return new FlacStream{enc, op, path, true};
    std::fclose(f);
    if (enc) FLAC__stream_encoder_delete(enc);
    std::fprintf(stderr, "%s: cannot open %s: the FLAC encoder refused it\n", op, path);
    return nullptr;
}

int flac_stream_write(FlacStream* s, const float* frames, uint32_t n) {
    // Room for 1024 stereo frames, so longer input goes in pieces: 2500 frames are encoded as
    // 1024, 1024 and 452.
    FLAC__int32 buf[2 * 1024];
    uint32_t done = 0;
    while (s->ok && done < n) {
        uint32_t k = n - done < 1024 ? n - done : 1024;
        for (uint32_t i = 0; i < 2 * k; i++) buf[i] = wav_sample_s16(frames[2 * done + i]);
        if (!FLAC__stream_encoder_process_interleaved(s->enc, buf, k)) s->ok = false;
        done += k;
    }
    return s->ok ? 0 : 1;
}

int flac_stream_close(FlacStream* s) {
    // Finish stands first in the condition so that it runs even after a failed write; it flushes
    // the last frames and closes the file.
    bool ok = FLAC__stream_encoder_finish(s->enc) && s->ok;
    FLAC__stream_encoder_delete(s->enc);
    if (!ok) std::fprintf(stderr, "%s: write failed for %s\n", s->op, s->path);
    delete s;
    return ok ? 0 : 1;
}

#else

struct FlacStream {};

bool flac_available() { return false; }

FlacStream* flac_stream_open(const char* op, const char* path) {
    std::fprintf(stderr, "%s: cannot write %s: this build has no FLAC output\n", op, path);
    return nullptr;
}

int flac_stream_write(FlacStream*, const float*, uint32_t) { return 1; }

int flac_stream_close(FlacStream* s) {
    delete s;
    return 1;
}

#endif
