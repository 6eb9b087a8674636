// Test audio configurations for ALSA: a default device that captures the stream
// into a file, or one that does not exist. Written into the build directory from
// the templates next to this file.
#pragma once

#include <unistd.h>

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
