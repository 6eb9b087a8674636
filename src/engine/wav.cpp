// WAV file output: a 44-byte RIFF header and 16-bit little-endian stereo samples.
// Every write and the close are checked: a file that did not reach the disk whole
// is reported, never passed off as written.
#include "vorlo/wav.h"

#include <cstddef>
#include <cstdio>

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

// +1.0 and above: 32767; otherwise clamp at -1.0 and truncate; NaN gives 0.
int16_t to_s16(float v) {
    if (v > 1.0f) return 32767;
    if (v != v) return 0;
    float c = v < -1.0f ? -1.0f : v;
    return int16_t(int32_t(c * 32767.0f));
}

}  // namespace

int wav_write_s16_le(const char* path, const float* frames, uint32_t n) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "wav_write_s16_le: cannot open %s\n", path);
        return 1;
    }

    unsigned char buf[16384];
    unsigned char* p = buf;
    put_tag(p, "RIFF");
    put32(p, n * 4u + 36u);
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
    put32(p, n * 4u);

    bool ok = true;
    const size_t total = size_t(n) * 2;
    for (size_t i = 0; ok && i <= total; i++) {
        if (i == total || p == buf + sizeof buf) {
            size_t len = size_t(p - buf);
            if (len && std::fwrite(buf, 1, len, f) != len) ok = false;
            p = buf;
            if (i == total) break;
        }
        put16(p, uint16_t(to_s16(frames[i])));
    }
    if (ok && std::fflush(f) != 0) ok = false;
    if (std::fclose(f) != 0) ok = false;
    if (!ok) {
        std::fprintf(stderr, "wav_write_s16_le: write failed for %s\n", path);
        return 1;
    }
    return 0;
}
