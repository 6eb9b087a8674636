// Comparing the mixer's output with the plain per-tick chain's: the largest float
// difference, and the 16-bit samples as WAV output writes them.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/proc.h"
#include "vorlo/wav.h"

struct OracleDiff {
    double max_float = 0;     // largest |mixer - oracle| of any float sample
    uint64_t samples = 0;     // samples compared
    uint64_t s16_differ = 0;  // 16-bit samples that differ
    int max_lsb = 0;          // largest 16-bit difference
};

// The 16-bit samples that WAV output makes of interleaved float frames.
inline std::vector<int16_t> wav_samples_of(const std::vector<float>& frames) {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("vorlo_oracle_" + std::to_string(::getpid()) + ".wav"))
                           .string();
    std::vector<int16_t> s;
    if (wav_write_s16_le(path.c_str(), frames.data(), uint32_t(frames.size() / 2)) != 0) return s;
    std::string bytes = slurp_file(path);
    std::remove(path.c_str());
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    for (size_t i = 44; i + 1 < bytes.size(); i += 2) s.push_back(int16_t(b[i] | (b[i + 1] << 8)));
    return s;
}

inline OracleDiff oracle_diff(const std::vector<float>& mixer, const std::vector<float>& oracle) {
    OracleDiff d;
    d.samples = mixer.size();
    for (size_t i = 0; i < mixer.size() && i < oracle.size(); i++)
        d.max_float = std::fmax(d.max_float, std::fabs(double(mixer[i]) - double(oracle[i])));
    std::vector<int16_t> a = wav_samples_of(mixer), b = wav_samples_of(oracle);
    if (a.size() != mixer.size() || b.size() != oracle.size()) {
        d.max_lsb = 1 << 16;  // no WAV to compare
        return d;
    }
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        int lsb = std::abs(int(a[i]) - int(b[i]));
        if (lsb) d.s16_differ++;
        if (lsb > d.max_lsb) d.max_lsb = lsb;
    }
    return d;
}
