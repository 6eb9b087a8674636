// vorlo.conf next to the executable: stereo separation, filter model, LED filter
// policy and the audio buffer duration.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/chipset.h"
#include "vorlo/engine.h"
#include "vorlo/hostpath.h"

void config_apply_line(Machine* m, const char* line) {
    char key[64], value[160];
    if (std::sscanf(line, " %63[a-zA-Z0-9_] = %159[^\r\n]", key, value) != 2) return;
    size_t n = std::strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t')) value[--n] = '\0';
    if (std::strcmp(key, "separation") == 0) {
        double v = std::strtod(value, nullptr);
        m->separation = v < 0 ? 0.0f : v > 1 ? 1.0f : float(v);
    } else if (std::strcmp(key, "model") == 0) {
        m->model = host_casecmp(value, "a1200") == 0 ? 1 : 0;
    } else if (std::strcmp(key, "led_filter") == 0) {
        m->led_filter_mode = host_casecmp(value, "on") == 0 ? 2 : host_casecmp(value, "off") == 0 ? 1 : 0;
    } else if (std::strcmp(key, "audio_latency_ms") == 0) {
        long ms = std::strtol(value, nullptr, 10);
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
    char line[256];
    while (std::fgets(line, sizeof line, f)) config_apply_line(m, line);
    std::fclose(f);
    m->paula.a1200 = m->model == 1 ? 1 : 0;
    paula_recalc(&m->paula);
    if (m->led_filter_mode == 1) m->paula.led_on = 0;
    if (m->led_filter_mode == 2) m->paula.led_on = 1;
}
