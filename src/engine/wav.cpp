// WAV file output: a 44-byte RIFF header and 16-bit little-endian stereo samples.
// Every write and the close are checked: a file that did not reach the disk whole
// is reported, never passed off as written.
#include "vorlo/wav.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "vorlo/machine.h"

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

void put_header(unsigned char* p, uint64_t n, uint32_t rate) {
    put_tag(p, "RIFF");
    put32(p, uint32_t(n * 4u + 36u));
    put_tag(p, "WAVE");
    put_tag(p, "fmt ");
    put32(p, 16);
    put16(p, 1);
    put16(p, 2);
    put32(p, rate);
    put32(p, rate * 4);
    put16(p, 4);
    put16(p, 16);
    put_tag(p, "data");
    put32(p, uint32_t(n * 4u));
}

// Writes len bytes straight to the file (the stream is unbuffered), counting what arrived.
void put_bytes(WavStream* w, const unsigned char* p, size_t len, uint64_t* arrived) {
    errno = 0;
    size_t got = std::fwrite(p, 1, len, w->f);
    if (arrived) *arrived += got;
    if (got != len && w->ok) {
        w->ok = false;
        w->err = errno ? errno : EIO;
    }
}

// Cuts the file to `bytes`; a device or pipe that cannot be cut is left as it is.
void cut_file(std::FILE* f, uint64_t bytes) {
#ifdef _WIN32
    (void)_chsize_s(_fileno(f), static_cast<__int64>(bytes));
#else
    (void)ftruncate(fileno(f), static_cast<off_t>(bytes));
#endif
}

}  // namespace

int16_t wav_sample_s16(float v) {
    if (v > 1.0f) return 32767;
    if (v != v) return 0;
    float c = v < -1.0f ? -1.0f : v;
    return int16_t(int32_t(c * 32767.0f));
}

int wav_check_length(const char* op, uint64_t frames, uint32_t rate) {
    // the file's frames at its rate, rounded up
    if ((frames * rate + kOutputRate - 1) / kOutputRate <= kWavMaxFrames) return 0;
    // the longest length in whole milliseconds, rounded down so that it fits itself
    uint64_t longest_ms = kWavMaxFrames * 1000 / rate;
    std::fprintf(stderr,
                 "%s: %.3f s does not fit a WAV file; the longest that fits is %llu.%03llu s\n", op,
                 double(frames) / kOutputRate, static_cast<unsigned long long>(longest_ms / 1000),
                 static_cast<unsigned long long>(longest_ms % 1000));
    return 1;
}

int wav_stream_begin(WavStream* w, const char* op, const char* path, std::FILE* f, bool seekable,
                     uint32_t rate) {
    *w = WavStream{f, 0, 0, 0.0f, true, 0, op, path, seekable, rate};
    // Our own blocks are the buffer: every byte counted as arrived is in the file.
    std::setvbuf(w->f, nullptr, _IONBF, 0);
    // A header that cannot be patched later claims the most a WAV file holds, as other
    // tools that write WAV to pipes do: a reader then takes everything up to the end.
    unsigned char hdr[44];
    put_header(hdr, seekable ? 0 : kWavMaxFrames, rate);
    put_bytes(w, hdr, sizeof hdr, nullptr);
    return w->ok ? 0 : 1;
}

int wav_stream_open(WavStream* w, const char* op, const char* path, bool with_reason) {
    *w = WavStream{nullptr, 0, 0, 0.0f, true, 0, op, path, true, uint32_t(kOutputRate)};
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        if (with_reason)
            std::fprintf(stderr, "%s: cannot open %s: %s\n", op, path, std::strerror(errno));
        else
            std::fprintf(stderr, "%s: cannot open %s\n", op, path);
        return 1;
    }
    // a pipe, FIFO or device is written straight through: no header patched at the end
    struct stat st;
    const bool seekable = fstat(fileno(f), &st) != 0 || S_ISREG(st.st_mode);
    wav_stream_begin(w, op, path, f, seekable);
    return 0;
}

int wav_stream_write(WavStream* w, const float* frames, uint32_t n) {
    if (!w->f || !w->ok) return 1;
    if (w->frames + n > kWavMaxFrames) {
        w->ok = false;
        w->err = EFBIG;
        return 1;
    }
    unsigned char buf[16384];
    const size_t total = size_t(n) * 2;
    float peak = w->peak;
    // a buffer full at a time, four samples at once without branches: the same samples
    // as wav_sample_s16 (above 1 clamps to 1, which makes 32767; NaN makes 0)
    typedef float F4 __attribute__((vector_size(16)));
    typedef int32_t I4 __attribute__((vector_size(16)));
    for (size_t at = 0; at < total;) {
        const size_t count = total - at < sizeof buf / 2 ? total - at : sizeof buf / 2;
        const float* in = frames + at;
        F4 top = F4{} + peak;
        size_t i = 0;
        for (; i + 4 <= count; i += 4) {
            F4 x;
            std::memcpy(&x, in + i, sizeof x);
            const F4 v = x < 0 ? -x : x;
            top = v > top ? v : top;
            F4 c = x > 1.0f ? F4{} + 1.0f : x;
            c = c < -1.0f ? F4{} - 1.0f : c;
            c = x != x ? F4{} : c;
            const I4 s = __builtin_convertvector(c * 32767.0f, I4);
            for (int j = 0; j < 4; j++) {
                buf[2 * (i + j)] = uint8_t(s[j]);
                buf[2 * (i + j) + 1] = uint8_t(uint32_t(s[j]) >> 8);
            }
        }
        for (int j = 0; j < 4; j++) peak = top[j] > peak ? top[j] : peak;
        for (; i < count; i++) {
            const float v = in[i] < 0 ? -in[i] : in[i];
            if (v > peak) peak = v;
            const uint16_t s = uint16_t(wav_sample_s16(in[i]));
            buf[2 * i] = uint8_t(s);
            buf[2 * i + 1] = uint8_t(s >> 8);
        }
        put_bytes(w, buf, 2 * count, &w->data_bytes);
        at += count;
    }
    w->peak = peak;
    w->frames += n;
    return w->ok ? 0 : 1;
}

int wav_stream_close(WavStream* w) {
    if (!w->f) return 1;
    const bool wrote_all = w->ok;
    const int first_err = w->err;
    w->ok = true;
    w->err = 0;
    if (w->seekable) {
        // after a failure the file keeps the whole frames that reached it, with a header to
        // match
        uint64_t keep = wrote_all ? w->frames : w->data_bytes / 4;
        if (!wrote_all) cut_file(w->f, 44 + 4 * keep);
        unsigned char hdr[44];
        put_header(hdr, keep, w->rate);
        if (std::fseek(w->f, 0, SEEK_SET) != 0) {
            w->ok = false;
            w->err = errno;
        } else {
            put_bytes(w, hdr, sizeof hdr, nullptr);
        }
    }
    errno = 0;
    if (std::fclose(w->f) != 0 && w->ok) {
        w->ok = false;
        w->err = errno ? errno : EIO;
    }
    w->f = nullptr;
    if (!wrote_all || !w->ok) {
        int err = !wrote_all ? first_err : w->err;
        w->ok = false;
        w->err = err ? err : EIO;
        std::fprintf(stderr, "%s: write failed for %s: %s\n", w->op, w->path, std::strerror(w->err));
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
