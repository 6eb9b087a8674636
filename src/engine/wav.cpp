// WAV file output: a 44-byte RIFF header and 16-bit little-endian stereo samples.
// Every write and the close are checked: a file that did not reach the disk whole
// is reported, never passed off as written.
#include "vorlo/wav.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

void put16(unsigned char*& p, uint32_t v) {
    *p++ = uint8_t(v);
    *p++ = uint8_t(v >> 8);
}

void put32(unsigned char*& p, uint32_t v) {
    put16(p, v & 0xFFFF);
    put16(p, v >> 16);
}

void put_tag(unsigned char*& p, const char* tag) {
    for (int i = 0; i < 4; i++) *p++ = uint8_t(tag[i]);
}

void put_header(unsigned char* p, uint64_t n) {
    put_tag(p, "RIFF");
    put32(p, uint32_t(n * 4u + 36u));
    put_tag(p, "WAVE");
    put_tag(p, "fmt ");
    put32(p, 16);
    put16(p, 1);
    put16(p, 2);
    put32(p, 48000);
    put32(p, 192000);
    put16(p, 4);
    put16(p, 16);
    put_tag(p, "data");
    put32(p, uint32_t(n * 4u));
}

}  // namespace

int16_t wav_sample_s16(float v) {
    if (v > 1.0f) return 32767;
    if (v != v) return 0;
    float c = v < -1.0f ? -1.0f : v;
    return int16_t(int32_t(c * 32767.0f));
}

int wav_stream_open(WavStream* w, const char* op, const char* path, bool with_reason) {
    *w = WavStream{nullptr, 0, 0.0f, true, op, path};
    w->f = std::fopen(path, "wb");
    if (!w->f) {
        if (with_reason)
            std::fprintf(stderr, "%s: cannot open %s: %s\n", op, path, std::strerror(errno));
        else
            std::fprintf(stderr, "%s: cannot open %s\n", op, path);
        return 1;
    }
    unsigned char hdr[44];
    put_header(hdr, 0);
    if (std::fwrite(hdr, 1, sizeof hdr, w->f) != sizeof hdr) w->ok = false;
    return 0;
}

int wav_stream_write(WavStream* w, const float* frames, uint32_t n) {
    if (!w->f || !w->ok) return 1;
    unsigned char buf[16384];
    unsigned char* p = buf;
    const size_t total = size_t(n) * 2;
    float peak = w->peak;
    for (size_t i = 0; i < total; i++) {
        if (p == buf + sizeof buf) {
            if (std::fwrite(buf, 1, sizeof buf, w->f) != sizeof buf) w->ok = false;
            p = buf;
        }
        float v = frames[i] < 0 ? -frames[i] : frames[i];
        if (v > peak) peak = v;
        put16(p, uint16_t(wav_sample_s16(frames[i])));
    }
    size_t len = size_t(p - buf);
    if (len && std::fwrite(buf, 1, len, w->f) != len) w->ok = false;
    w->peak = peak;
    w->frames += n;
    return w->ok ? 0 : 1;
}

int wav_stream_close(WavStream* w) {
    if (!w->f) return 1;
    bool ok = w->ok;
    unsigned char hdr[44];
    put_header(hdr, w->frames);
    if (ok && std::fflush(w->f) != 0) ok = false;
    if (ok && std::fseek(w->f, 0, SEEK_SET) != 0) ok = false;
    if (ok && std::fwrite(hdr, 1, sizeof hdr, w->f) != sizeof hdr) ok = false;
    if (ok && std::fflush(w->f) != 0) ok = false;
    if (std::fclose(w->f) != 0) ok = false;
    w->f = nullptr;
    if (!ok) {
        std::fprintf(stderr, "%s: write failed for %s\n", w->op, w->path);
        return 1;
    }
    return 0;
}

int wav_write_s16_le(const char* path, const float* frames, uint32_t n) {
    WavStream w;
    if (wav_stream_open(&w, "wav_write_s16_le", path, false)) return 1;
    wav_stream_write(&w, frames, n);
    return wav_stream_close(&w);
}
