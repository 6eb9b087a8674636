// The executable's own directory, data paths, and case-folded comparisons.
#include "vorlo/hostpath.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
// Locates the running executable's directory, builds paths to the data beneath it, and compares
// strings without regard to ASCII case. Both data functions start from exe_dir, which prefers a
// non-empty exe_dir_override to the path the system reports, and they use a path relative to the
// current directory when it returns 0. The two comparisons share this folding, which changes A to
// Z and leaves other bytes alone, whatever the locale.
unsigned char fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Full path of the running executable into dst (4096 chars); its length, or 0.
size_t exe_path(char* dst) {
#ifdef _WIN32
    DWORD n = GetModuleFileNameA(nullptr, dst, 4096);
    // A result equal to the buffer size means the path was truncated.
    if (n == 0 || n >= 4096) return 0;
    return n;
#else
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t n = readlink("/proc/self/exe", dst, 4095);
    if (n <= 0) return 0;
    dst[n] = '\0';
    return size_t(n);
#endif
}
}  // namespace

char exe_dir_override[4096];

size_t exe_dir(char* dst) {
    if (exe_dir_override[0]) {
        std::snprintf(dst, 4096, "%s", exe_dir_override);
        // Measured on dst, since snprintf may have shortened the override.
        return std::strlen(dst);
    }
    size_t n = exe_path(dst);
    size_t cut = 0;
    bool found = false;
    for (size_t i = 0; i < n; i++)
        if (dst[i] == '/' || dst[i] == '\\') {
            cut = i;
            found = true;
        }
    if (!found) {
        dst[0] = '\0';
        return 0;
    }
    dst[cut] = '\0';
    return cut;
}

// An installed program finds its data in <prefix>/lib/vorlo when none is next to it.
static bool installed_data(const char* d, char* out, size_t cap) {
    struct stat st;
    std::snprintf(out, cap, "%s/vorlo_data", d);
    // Anything of that name beside the executable, even a plain file, rules out the installed
    // copy.
    if (stat(out, &st) == 0) return false;
    int n = std::snprintf(out, cap, "%s/../lib/vorlo/vorlo_data", d);
    return n > 0 && size_t(n) < cap && stat(out, &st) == 0 && S_ISDIR(st.st_mode);
}

void data_path(char* dst, size_t cap, const char* rel) {
    char d[4096];
    size_t dl = exe_dir(d);
    size_t n = std::strlen(rel);
    // Needs 13 bytes beyond d and rel: 12 for "/vorlo_data/" and one for the terminator.
    char inst[4200];
    if (dl > 0 && installed_data(d, inst, sizeof inst) && cap > std::strlen(inst) + n + 1)
        std::snprintf(dst, cap, "%s/%s", inst, rel);
    else if (dl > 0 && cap >= dl + n + 13)
        std::snprintf(dst, cap, "%s/vorlo_data/%s", d, rel);
    else if (cap >= n + 13)
        std::snprintf(dst, cap, "vorlo_data/%s", rel);
    else if (cap > 0)
        dst[0] = '\0';
}

bool data_dir_present(char* dst) {
    char d[4096];
    size_t dl = exe_dir(d);
    if (dl > 0)
        std::snprintf(dst, 4096, "%.*s/vorlo_data", int(4096 - 12), d);
    else
        std::snprintf(dst, 4096, "%s", "vorlo_data");
    struct stat st;
    return ::stat(dst, &st) == 0 && S_ISDIR(st.st_mode);
}

int host_casecmp(const char* a, const char* b) {
    for (;; a++, b++) {
        unsigned char x = fold(static_cast<unsigned char>(*a));
        unsigned char y = fold(static_cast<unsigned char>(*b));
        if (x != y) return int(x) - int(y);
        // Both bytes are equal here, so zero means both strings ended together.
        if (x == 0) return 0;
    }
}

const char* host_match_prefix(const char* text, const char* prefix) {
    // A text shorter than the prefix stops at its own terminator, which differs from the prefix
    // byte.
    for (; *prefix; text++, prefix++)
        if (fold(static_cast<unsigned char>(*text)) != fold(static_cast<unsigned char>(*prefix)))
            return nullptr;
    return text;
}
