// Test audio configurations for ALSA: a default device that captures the stream
// into a file, one that does not exist, or a card that plays at real time. Written into the build directory from
// the templates next to this file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "support/proc.h"

inline bool alsa_system_config_present() { return access("/usr/share/alsa/alsa.conf", R_OK) == 0; }

inline std::string fill_template(const std::string& name,
                                 std::initializer_list<std::pair<std::string, std::string>> subst) {
    std::string text = slurp_file(std::string(VORLO_SOURCE_DIR) + "/tests/engine/" + name);
    for (const auto& [key, value] : subst)
        for (size_t p = text.find(key); p != std::string::npos;
             p = text.find(key, p + value.size()))
            text.replace(p, key.size(), value);
    return text;
}

inline std::string write_config(const std::string& tag, const std::string& text) {
    std::string path = std::string(VORLO_BINARY_DIR) + "/alsa_" + tag + "_" +
                       std::to_string(::getpid()) + ".conf";
    std::ofstream(path) << text;
    return path;
}

// A configuration whose default device writes raw frames of `format` to `capture`.
inline std::string capture_config(const std::string& tag, const std::string& format,
                                  const std::string& capture) {
    return write_config(tag, fill_template("alsa_capture.conf.in",
                                           {{"@FORMAT@", format}, {"@FILE@", capture}}));
}

inline std::string missing_config(const std::string& tag, const std::string& device) {
    return write_config(tag, fill_template("alsa_missing.conf.in", {{"@DEVICE@", device}}));
}

#ifdef VORLO_PACED_PCM
// A configuration whose default device is the real-time test card; it writes
// "underruns=U frames=F" to `stats` at close. options: more fields, e.g. "fail_after 4800".
inline std::string paced_config(const std::string& tag, const std::string& stats,
                                const std::string& options = "") {
    return write_config(tag, fill_template("alsa_paced.conf.in", {{"@PLUGIN@", VORLO_PACED_PCM},
                                                                  {"@STATS@", stats},
                                                                  {"@OPTIONS@", options}}));
}

// The test card's report: underruns and frames played, or -1 each when it wrote none.
struct PacedStats {
    long underruns = -1;
    long frames = -1;
};
inline PacedStats read_paced_stats(const std::string& stats) {
    PacedStats s;
    std::string text = slurp_file(stats);
    std::sscanf(text.c_str(), "underruns=%ld frames=%ld", &s.underruns, &s.frames);
    return s;
}
#endif
