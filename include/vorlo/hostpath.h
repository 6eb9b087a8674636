// Locating the data directory next to the executable, and case-insensitive names.
#pragma once

#include <cstddef>

// Directory of the running executable (without the trailing separator's successor);
// dst holds 4096 characters. Returns the length, 0 (and "") when unknown.
size_t exe_dir(char* dst);
// When not empty, exe_dir answers this directory instead of the executable's own (lets
// tests and embedders point the program at another data directory).
extern char exe_dir_override[4096];
// "<exe_dir>/vorlo_data/<rel>", or "vorlo_data/<rel>" when exe_dir is empty, or "" when
// the capacity is too small.
void data_path(char* dst, size_t cap, const char* rel);
// The data directory, "<exe_dir>/vorlo_data" (or "vorlo_data" when exe_dir is empty), into
// dst (4096 characters); true when it exists as a directory.
bool data_dir_present(char* dst);
// Byte compare with A-Z folded to a-z; the difference of the first differing folded bytes.
int host_casecmp(const char* a, const char* b);
// The position in text just after prefix when text begins with it (A-Z folded), else null.
const char* host_match_prefix(const char* text, const char* prefix);
