// The listening settings (src/engine/config.cpp): vorlo.conf beside the data directory, the
// user's own file and the command line's settings, applied to the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "vorlo/machine.h"

// The sound device's buffer when vorlo.conf sets none (audio_latency_ms).
inline constexpr int32_t kDefaultAudioLatencyUs = 50000;

// The range of the output gain setting, in dB.
inline constexpr float kGainMinDb = -60.0f, kGainMaxDb = 24.0f;
// Applies the listening settings to the machine: vorlo.conf beside the data directory, then
// the user's own (config_files), then the settings of the command line (config_override);
// a missing file keeps what was set before it.
void config_load(Machine* m);
// Applies one configuration line, "key = value" (a # starts a comment line). A line that is
// not of that form, an unknown key or a value the key does not take is ignored with one
// line "<op>: <path> line <n>: <reason>; the line is ignored" (op: config_load, or the
// command given to config_report). m may be null: the line is only checked.
void config_apply_line(Machine* m, const char* line, const char* path = "vorlo.conf", uint32_t line_no = 1);
// The configuration files in the order they are read: beside the data directory, then the
// user's ($XDG_CONFIG_HOME/vorlo/vorlo.conf, else $HOME/.config/vorlo/vorlo.conf). Returns
// 2, or 1 when no user file can be named (*user empty).
int config_files(std::string* data_side, std::string* user);
// A setting of the command line (key as in the file), applied by every later config_load
// after the files. 0, or 1 with the reason in why when the key or value is refused.
int config_override(const char* key, const char* value, char* why, size_t cap);
// Checks the configuration files now, with one warning line per bad line that starts with
// op; the loads after it print nothing more.
void config_report(const char* op);
