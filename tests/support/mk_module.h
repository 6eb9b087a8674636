// A small ProTracker module for the command-line tests.
#pragma once

#include <algorithm>
#include <string>

// A one-pattern M.K. module with a looped square-wave sample: channel 0 plays it from row 0
// at the given speed, channel 1 breaks the pattern at row `rows - 1`, so one pass lasts
// rows x speed ticks of 20 ms.
inline std::string make_mod(const std::string& title, int speed, int rows) {
    std::string m(1084 + 1024 + 64, '\0');
    std::copy(title.begin(), title.end(), m.begin());
    size_t s1 = 20;         // sample 1: 32 words, volume 64, looped whole
    m[s1 + 23] = 32;
    m[s1 + 25] = 64;
    m[s1 + 29] = 32;
    m[950] = 1;             // one position: pattern 0
    m[951] = 0;
    m.replace(1080, 4, "M.K.");
    auto cell = [&](int row, int ch, int sample, int period, int effect, int param) {
        size_t at = 1084 + size_t(row) * 16 + size_t(ch) * 4;
        m[at] = char((sample & 0xF0) | (period >> 8));
        m[at + 1] = char(period & 0xFF);
        m[at + 2] = char(((sample & 0x0F) << 4) | effect);
        m[at + 3] = char(param);
    };
    cell(0, 0, 1, 214, 0xF, speed);
    cell(rows - 1, 1, 0, 0, 0xD, 0);
    for (int i = 0; i < 64; i++) m[1084 + 1024 + size_t(i)] = char((i / 8) % 2 ? -90 : 90);
    return m;
}
