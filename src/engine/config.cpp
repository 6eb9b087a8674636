// The listening settings: stereo separation, filter model, LED filter policy, gain, the
// sound device and its buffer duration, the output rate. They come from vorlo.conf beside the data, then the
// user's own vorlo.conf ($XDG_CONFIG_HOME/vorlo/vorlo.conf, by default
// ~/.config/vorlo/vorlo.conf), then the command line; a later setting of a key wins.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vorlo/chipset.h"
#include "vorlo/config.h"
#include "vorlo/hostpath.h"
#include "vorlo/resample.h"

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

// One key of the file: set checks the value and applies it to m (when m is not null);
// false with the reason in why when the key does not take the value.
struct Key {
    const char* name;
    bool (*set)(Machine* m, const char* value, char* why, size_t cap);
};

bool refuse(char* why, size_t cap, const char* value, const char* what) {
    std::snprintf(why, cap, "'%s' %s", value, what);
    return false;
}

// Separation and latency values outside their ranges are taken at the nearest end.
bool set_separation(Machine* m, const char* value, char* why, size_t cap) {
    double v;
    if (!read_number(value, &v)) return refuse(why, cap, value, "is not a number");
    if (m) m->separation = v < 0 ? 0.0f : v > 1 ? 1.0f : float(v);
    return true;
}

bool set_latency(Machine* m, const char* value, char* why, size_t cap) {
    long ms;
    if (!read_whole(value, &ms)) return refuse(why, cap, value, "is not a number");
    if (m) m->audio_latency_us = int32_t(std::min(1000L, std::max(1L, ms)) * 1000);
    return true;
}

bool set_gain(Machine* m, const char* value, char* why, size_t cap) {
    double v;
    if (!read_number(value, &v)) return refuse(why, cap, value, "is not a number");
    if (!(v >= kGainMinDb && v <= kGainMaxDb)) return refuse(why, cap, value, "is outside -60..24 dB");
    if (m) m->gain_db = float(v);
    return true;
}

bool set_model(Machine* m, const char* value, char* why, size_t cap) {
    int k = choice(value, kModels, 2);
    if (k < 0) return refuse(why, cap, value, "is not a500 or a1200");
    if (m) m->model = k;
    return true;
}

bool set_led(Machine* m, const char* value, char* why, size_t cap) {
    int k = choice(value, kLedModes, 3);
    if (k < 0) return refuse(why, cap, value, "is not on, off or auto");
    if (m) m->led_filter_mode = k;
    return true;
}

bool set_device(Machine* m, const char* value, char* why, size_t cap) {
    if (!value[0] || std::strlen(value) >= sizeof m->audio_device) return refuse(why, cap, value, "is no device name");
    if (m) std::snprintf(m->audio_device, sizeof m->audio_device, "%s", value);
    return true;
}

// A whole number of Hz within the rates an output may have; other than 48000 only where the
// build converts rates.
bool set_rate(Machine* m, const char* value, char* why, size_t cap) {
    long hz;
    if (!read_whole(value, &hz)) return refuse(why, cap, value, "is not a whole number of Hz");
    if (hz < kRateMin || hz > kRateMax) return refuse(why, cap, value, "is outside 8000..192000 Hz");
    if (hz != kOutputRate && !rate_available())
        return refuse(why, cap, value, "cannot be played: this build plays at 48000 Hz only");
    if (m) m->output_rate = int32_t(hz);
    return true;
}

const Key kKeys[] = {
    {"separation", set_separation}, {"model", set_model}, {"led_filter", set_led},
    {"audio_latency_ms", set_latency}, {"gain", set_gain}, {"device", set_device},
    {"rate", set_rate},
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
    if (!k->set(m, value, reason, sizeof reason)) {
        std::snprintf(why, sizeof why, "%s: %s", key, reason);
        warn(path, line_no, why);
    }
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
    if (!k->set(nullptr, value, why, cap)) return 1;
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
    for (const auto& kv : g_overrides) {
        char why[200];
        find_key(kv.first.c_str())->set(m, kv.second.c_str(), why, sizeof why);
    }
    // the filters are built again only when the model changes them
    if (m->paula.a1200 != (m->model == 1 ? 1 : 0)) {
        paula_set_a1200(&m->paula, m->model == 1);
        paula_recalc(&m->paula);
    }
    if (m->led_filter_mode == 1) paula_set_led(&m->paula, false);
    if (m->led_filter_mode == 2) paula_set_led(&m->paula, true);
}
