// Test-only packer: a module into a SoundTracker 2.6 ("MTN\0") or IceTracker 1.0 ("IT10")
// file: ProTracker's header up to the song length, the count of tracks, four track numbers
// per position, the tag, the tracks (each channel of each pattern, stored once), the samples.
#pragma once

#include <cstring>

#include "modules/ptpack_encoders.h"

namespace ptenc {

inline Bytes soundtracker26(const Mod& m, const char* tag = "MTN") {
    const Bytes plain = write(m);
    std::vector<Bytes> tracks;
    std::vector<uint8_t> of_pattern;  // 4 per pattern
    for (int p = 0; p < m.patterns; p++)
        for (int ch = 0; ch < 4; ch++) {
            Bytes t;
            for (int row = 0; row < 64; row++) {
                size_t at = 1084 + size_t(p) * 1024 + size_t(row) * 16 + size_t(ch) * 4;
                t.insert(t.end(), plain.begin() + long(at), plain.begin() + long(at) + 4);
            }
            size_t k = 0;
            while (k < tracks.size() && tracks[k] != t) k++;
            if (k == tracks.size()) tracks.push_back(t);
            of_pattern.push_back(uint8_t(k));
        }
    Bytes out(plain.begin(), plain.begin() + 950);
    out.push_back(m.song_length);
    out.push_back(uint8_t(tracks.size()));
    for (int i = 0; i < 128; i++)
        for (int ch = 0; ch < 4; ch++) out.push_back(i < m.song_length ? of_pattern[size_t(m.orders[i] * 4 + ch)] : 0);
    out.insert(out.end(), tag, tag + 4);  // "MTN" with its terminating zero
    for (const Bytes& t : tracks) out.insert(out.end(), t.begin(), t.end());
    size_t samples = 1084 + size_t(m.patterns) * 1024;
    out.insert(out.end(), plain.begin() + long(samples), plain.end());
    return out;
}

}  // namespace ptenc
