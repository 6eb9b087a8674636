// The module of the test players: 256 bytes of a square wave, 8 cycles of 16 bytes up and
// 16 down (436 Hz at period 254).
#pragma once

#include <fstream>
#include <string>

inline std::string write_tone_module(const std::string& path) {
    std::ofstream f(path, std::ios::binary);
    for (int i = 0; i < 256; i++) f.put(char((i / 16) % 2 ? -100 : 100));
    return path;
}
