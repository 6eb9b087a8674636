// The listening settings: stereo separation, filter model, LED filter policy, gain, the
// sound device and its buffer duration. They come from vorlo.conf beside the data, then the
// user's own vorlo.conf ($XDG_CONFIG_HOME/vorlo/vorlo.conf, by default
// ~/.config/vorlo/vorlo.conf), then the command line; a later setting of a key wins.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vorlo/chipset.h"
#include "vorlo/engine.h"
#include "vorlo/hostpath.h"

namespace {

// A number that is the whole of the value: a number followed by anything else is refused.
bool read_number(const char* value, double* out) {
    char* end = nullptr;
    double v = std::strtod(value, &end);
    if (end == value || *end != '\0' || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

bool read_whole(const char* value, long* out) {
    char* end = nullptr;
    long v = std::strtol(value, &end, 10);
    if (end == value || *end != '\0') return false;
    *out = v;
    return true;
}

// The choice index of value among names (case-folded), or -1.
int choice(const char* value, const char* const* names, int n) {
    for (int i = 0; i < n; i++)
        if (host_casecmp(value, names[i]) == 0) return i;
    return -1;
}

const char* const kModels[] = {"a500", "a1200"};
const char* const kLedModes[] = {"auto", "off", "on"};  // the order of led_filter_mode

// One key of the file: check says why a value is refused (false then), apply sets it.
struct Key {
    const char* name;
    bool (*check)(const char* value, char* why, size_t cap);
    void (*apply)(Machine* m, const char* value);
};

bool not_a_number(const char* value, char* why, size_t cap) {
    std::snprintf(why, cap, "'%s' is not a number", value);
    return false;
}

// Separation and latency values outside their ranges are taken at the nearest end.
bool check_separation(const char* value, char* why, size_t cap) {
    double v;
    return read_number(value, &v) || not_a_number(value, why, cap);
}
void apply_separation(Machine* m, const char* value) {
    double v = 1;
    read_number(value, &v);
    m->separation = v < 0 ? 0.0f : v > 1 ? 1.0f : float(v);
}

bool check_model(const char* value, char* why, size_t cap) {
    if (choice(value, kModels, 2) >= 0) return true;
    std::snprintf(why, cap, "'%s' is not a500 or a1200", value);
    return false;
}
void apply_model(Machine* m, const char* value) { m->model = choice(value, kModels, 2); }

bool check_led(const char* value, char* why, size_t cap) {
    if (choice(value, kLedModes, 3) >= 0) return true;
    std::snprintf(why, cap, "'%s' is not on, off or auto", value);
    return false;
}
void apply_led(Machine* m, const char* value) { m->led_filter_mode = choice(value, kLedModes, 3); }

bool check_latency(const char* value, char* why, size_t cap) {
    long v;
    return read_whole(value, &v) || not_a_number(value, why, cap);
}
void apply_latency(Machine* m, const char* value) {
    long ms = 50;
    read_whole(value, &ms);
    if (ms < 1) ms = 1;
    if (ms > 1000) ms = 1000;
    m->audio_latency_us = int32_t(ms * 1000);
}

bool check_gain(const char* value, char* why, size_t cap) {
    double v;
    if (!read_number(value, &v)) return not_a_number(value, why, cap);
    if (v >= kGainMinDb && v <= kGainMaxDb) return true;
    std::snprintf(why, cap, "'%s' is outside %d..%d dB", value, int(kGainMinDb), int(kGainMaxDb));
    return false;
}
void apply_gain(Machine* m, const char* value) {
    double v = 0;
    read_number(value, &v);
    m->gain_db = float(v);
}

bool check_device(const char* value, char* why, size_t cap) {
    if (value[0] && std::strlen(value) < sizeof Machine{}.audio_device) return true;
    std::snprintf(why, cap, "'%s' is no device name", value);
    return false;
}
void apply_device(Machine* m, const char* value) {
    std::snprintf(m->audio_device, sizeof m->audio_device, "%s", value);
}

const Key kKeys[] = {
    {"separation", check_separation, apply_separation},
    {"model", check_model, apply_model},
    {"led_filter", check_led, apply_led},
    {"audio_latency_ms", check_latency, apply_latency},
    {"gain", check_gain, apply_gain},
    {"device", check_device, apply_device},
};

const Key* find_key(const char* name) {
    for (const Key& k : kKeys)
        if (std::strcmp(k.name, name) == 0) return &k;
    return nullptr;
}

// The settings of the command line, applied after the files.
std::vector<std::pair<std::string, std::string>> g_overrides;
// Set once the files' warnings were printed for the command: later loads stay silent.
bool g_reported = false;
const char* g_op = "config_load";

void warn(const char* path, uint32_t line_no, const char* text) {
    if (g_reported) return;
    std::fprintf(stderr, "%s: %s line %u: %s; the line is ignored\n", g_op, path, unsigned(line_no), text);
}

// The file's lines, each applied (m not null) or only checked.
void read_file(Machine* m, const char* path) {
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
}

}  // namespace

void config_apply_line(Machine* m, const char* line, const char* path, uint32_t line_no) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == '\0' || *p == '#' || *p == '\r') return;
    char key[64], value[160];
    int used = 0;
    if (std::sscanf(p, "%63[a-zA-Z0-9_]%n", key, &used) != 1) {
        warn(path, line_no, "not a 'key = value' line");
        return;
    }
    p += used;
    while (*p == ' ' || *p == '\t') p++;
    if (*p != '=') {
        warn(path, line_no, "not a 'key = value' line");
        return;
    }
    p++;
    while (*p == ' ' || *p == '\t') p++;
    std::snprintf(value, sizeof value, "%s", p);
    size_t n = std::strlen(value);
    while (n > 0 && (value[n - 1] == ' ' || value[n - 1] == '\t' || value[n - 1] == '\r')) value[--n] = '\0';
    char why[512];
    const Key* k = find_key(key);
    if (!k) {
        std::snprintf(why, sizeof why, "unknown key '%s'", key);
        warn(path, line_no, why);
        return;
    }
    char reason[200];
    if (!k->check(value, reason, sizeof reason)) {
        std::snprintf(why, sizeof why, "%s: %s", key, reason);
        warn(path, line_no, why);
        return;
    }
    if (m) k->apply(m, value);
}

int config_files(std::string* data_side, std::string* user) {
    char d[4200];
    data_path(d, sizeof d, "");
    std::string dir = d;
    // "<dir>/vorlo_data/": the file lies beside the data directory
    while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
    size_t cut = dir.find_last_of("/\\");
    dir = cut == std::string::npos ? std::string() : dir.substr(0, cut + 1);
    *data_side = dir + "vorlo.conf";
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
#ifdef _WIN32
    if (!home) home = std::getenv("USERPROFILE");
#endif
    if (xdg && xdg[0] == '/')
        *user = std::string(xdg) + "/vorlo/vorlo.conf";
    else if (home && home[0])
        *user = std::string(home) + "/.config/vorlo/vorlo.conf";
    else
        user->clear();
    return user->empty() ? 1 : 2;
}

int config_override(const char* key, const char* value, char* why, size_t cap) {
    const Key* k = find_key(key);
    if (!k) {
        std::snprintf(why, cap, "unknown setting '%s'", key);
        return 1;
    }
    if (!k->check(value, why, cap)) return 1;
    g_overrides.emplace_back(key, value);
    return 0;
}

void config_report(const char* op) {
    g_op = op;
    std::string data_side, user;
    int n = config_files(&data_side, &user);
    read_file(nullptr, data_side.c_str());
    if (n > 1) read_file(nullptr, user.c_str());
    g_reported = true;
}

void config_load(Machine* m) {
    std::string data_side, user;
    int n = config_files(&data_side, &user);
    read_file(m, data_side.c_str());
    if (n > 1) read_file(m, user.c_str());
    for (const auto& kv : g_overrides) find_key(kv.first.c_str())->apply(m, kv.second.c_str());
    // the filters are built again only when the model changes them
    const uint8_t a1200 = m->model == 1 ? 1 : 0;
    if (m->paula.a1200 != a1200) {
        m->paula.a1200 = a1200;
        paula_recalc(&m->paula);
    }
    if (m->led_filter_mode == 1) m->paula.led_on = 0;
    if (m->led_filter_mode == 2) m->paula.led_on = 1;
}
