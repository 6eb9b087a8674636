// vorlo.conf next to the executable: stereo separation, filter model, LED filter
// policy and the audio buffer duration.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorlo/chipset.h"
#include "vorlo/engine.h"
#include "vorlo/hostpath.h"

namespace {

// A numeric value is the whole of the value: a number followed by anything else, or none
// at all, is refused with one line naming the file, the line and the key.
bool whole_number(const char* value, const char* end, const char* path, uint32_t line_no, const char* key) {
    if (end != value && *end == '\0') return true;
    std::fprintf(stderr, "config_load: %s line %u: %s: '%s' is not a number; the line is ignored\n", path,
                 unsigned(line_no), key, value);
    return false;
}

}  // namespace

void config_apply_line(Machine* m, const char* line, const char* path, uint32_t line_no) {
    char key[64], value[160];
    if (std::sscanf(line, " %63[a-zA-Z0-9_] = %159[^\r\n]", key, value) != 2) return;
    size_t n = std::strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) value[--n] = '\0';
    if (std::strcmp(key, "separation") == 0) {
        char* end = nullptr;
        double v = std::strtod(value, &end);
        if (!std::isfinite(v)) end = value;  // nan and inf are no separation
        if (!whole_number(value, end, path, line_no, key)) return;
        m->separation = v < 0 ? 0.0f : v > 1 ? 1.0f : float(v);
    } else if (std::strcmp(key, "model") == 0) {
        m->model = host_casecmp(value, "a1200") == 0 ? 1 : 0;
    } else if (std::strcmp(key, "led_filter") == 0) {
        m->led_filter_mode = host_casecmp(value, "on") == 0 ? 2 : host_casecmp(value, "off") == 0 ? 1 : 0;
    } else if (std::strcmp(key, "audio_latency_ms") == 0) {
        char* end = nullptr;
        long ms = std::strtol(value, &end, 10);
        if (!whole_number(value, end, path, line_no, key)) return;
        if (ms < 1) ms = 1;
        if (ms > 1000) ms = 1000;
        m->audio_latency_us = int32_t(ms * 1000);
    }
}

void config_load(Machine* m) {
    char dir[4096];
    char path[4200];
    if (exe_dir(dir) > 0)
        std::snprintf(path, sizeof path, "%s/vorlo.conf", dir);
    else
        std::snprintf(path, sizeof path, "vorlo.conf");
    FILE* f = std::fopen(path, "rb");
    if (!f) return;
    // Lines of any length: a long comment stays a comment to its end. What a line holds
    // beyond its first 4 KiB (far more than a key and its value) is skipped, never read
    // as a line of its own.
    std::string line;
    uint32_t line_no = 0;
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) {
        if (c != '\n') {
            if (line.size() < 4096) line.push_back(char(c));
            continue;
        }
        config_apply_line(m, line.c_str(), path, ++line_no);
        line.clear();
    }
    if (!line.empty()) config_apply_line(m, line.c_str(), path, ++line_no);
    std::fclose(f);
    paula_set_a1200(&m->paula, m->model == 1);
    paula_recalc(&m->paula);
    if (m->led_filter_mode == 1) paula_set_led(&m->paula, false);
    if (m->led_filter_mode == 2) paula_set_led(&m->paula, true);
}
