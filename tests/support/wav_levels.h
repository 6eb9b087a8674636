// RMS level per side of the 16-bit stereo WAV files vorlo writes, for the tests that play
// modules end to end.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/proc.h"

// Measures the loudness of each side of a recording: wav_levels reads the file through slurp_file,
// walks its RIFF chunks to the first data chunk and fills a WavLevels, whose ok stays false when
// the marks or that chunk are missing.
struct WavLevels {
    bool ok = false;
    size_t frames = 0;
    double rms[2] = {0, 0};
};

inline WavLevels wav_levels(const std::string& path) {
    WavLevels lv;
    std::string b = slurp_file(path);
    if (b.size() < 44 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) return lv;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        auto u32 = [&](size_t p) {
            return uint32_t(uint8_t(b[p])) | uint32_t(uint8_t(b[p + 1])) << 8 |
                   uint32_t(uint8_t(b[p + 2])) << 16 | uint32_t(uint8_t(b[p + 3])) << 24;
        };
        uint32_t size = u32(pos + 4);
        if (b.compare(pos, 4, "data") == 0) {
            // A size field larger than what is left of the file is cut to the bytes present, and
            // the division by 4 drops a partial last frame.
            size_t n = std::min<size_t>(size, b.size() - pos - 8) / 4;
            double sum[2] = {0, 0};
            for (size_t i = 0; i < n; i++) {
                for (int s = 0; s < 2; s++) {
                    size_t p = pos + 8 + i * 4 + size_t(s) * 2;
                    int16_t v = int16_t(uint16_t(uint8_t(b[p]) | uint8_t(b[p + 1]) << 8));
                    sum[s] += double(v) * v;
                }
            }
            lv.ok = true;
            lv.frames = n;
            for (int s = 0; s < 2; s++) lv.rms[s] = n ? std::sqrt(sum[s] / double(n)) / 32768.0 : 0;
            return lv;
        }
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + size + (size & 1);
    }
    return lv;
}
