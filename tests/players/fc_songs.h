// The Future Composer development songs of the shared test data and the lengths openmpt123
// gives them (--info), for the tests that play them when they are present.
#pragma once

#include <string>

struct FcDevSong {
    const char* file;
    double seconds;
};

inline const FcDevSong kFcDevSongs[] = {
    {"astaroth_3.fc13", 122.879},
    {"Chambers of Shaolin - test of balance - repaired.fc", 225.280},
    {"Chambers of Shaolin - test of fire - repaired.fc", 107.520},
    {"Chambers of Shaolin - test of the stick - repaired.fc", 138.240},
    {"Chambers of Shaolin - trapped in china - repaired.fc", 408.960},
};

inline std::string fc_dev_song_path(const FcDevSong& song) {
    return std::string(VORLO_SOURCE_DIR) + "/../shared/modules/survey/futurecomposer/" + song.file;
}
