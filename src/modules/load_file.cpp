// Whole-file reads with transparent unpacking of the containers of the container table.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "vorlo/unpack.h"
#include "modules/containers/decoders.h"

namespace {

// Pseudo-files of the system (/proc, /sys) call themselves regular but have no size of
// their own: what they hold is made up as they are read.
bool on_pseudo_fs(int fd) {
#ifdef __linux__
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return false;
    constexpr long kProc = 0x9fa0, kSys = 0x62656572, kDebug = 0x64626720, kTrace = 0x74726163;
    long t = long(fs.f_type);
    return t == kProc || t == kSys || t == kDebug || t == kTrace;
#else
    (void)fd;
    return false;
#endif
}

const char kTooLarge[] = "too large";

// The reason a file with this status cannot be loaded, or null.
const char* unloadable(const struct stat& st) {
    if (S_ISDIR(st.st_mode)) return "is a directory";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (st.st_size == 0) return "empty file";
    if (uint64_t(st.st_size) > load_max_size) return kTooLarge;
    return nullptr;
}

// The raw bytes of a regular file. The buffer grows with what is actually read, so a file
// that claims more than it holds costs no more than it holds.
uint8_t* read_whole(const char* path, uint32_t* out_length) {
    struct stat st;
    // Looked at before opening: opening a named pipe would wait for a writer.
    if (::stat(path, &st) != 0) {
        std::fprintf(stderr, "load_file: cannot open %s: %s\n", path, std::strerror(errno));
        return nullptr;
    }
    const char* why = S_ISREG(st.st_mode) ? nullptr : unloadable(st);
    std::FILE* f = why ? nullptr : std::fopen(path, "rb");
    if (!why && !f) {
        std::fprintf(stderr, "load_file: cannot open %s: %s\n", path, std::strerror(errno));
        return nullptr;
    }
    if (f && on_pseudo_fs(fileno(f)))
        why = "not a regular file";
    else if (f && ::fstat(fileno(f), &st) == 0)
        why = unloadable(st);
    if (why) {
        if (f) std::fclose(f);
        if (why == kTooLarge)
            std::fprintf(stderr, "load_file: %s: too large (%llu bytes, at most %u)\n", path,
                         static_cast<unsigned long long>(st.st_size), load_max_size);
        else
            std::fprintf(stderr, "load_file: %s: %s\n", path, why);
        return nullptr;
    }
    uint32_t size = uint32_t(st.st_size);
    uint32_t cap = size < (1u << 20) ? size : (1u << 20);
    uint8_t* buf = nullptr;
    uint32_t got = 0;
    for (;;) {
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(buf, cap));
        if (!grown) {
            std::fprintf(stderr, "load_file: %s: out of memory\n", path);
            std::free(buf);
            std::fclose(f);
            return nullptr;
        }
        buf = grown;
        got += uint32_t(std::fread(buf + got, 1, cap - got, f));
        if (got < cap || cap == size) break;
        cap = size - cap < cap ? size : 2 * cap;
    }
    bool failed = std::ferror(f) != 0;
    int err = errno;
    std::fclose(f);
    if (got == size) {
        *out_length = size;
        return buf;
    }
    if (failed)
        std::fprintf(stderr, "load_file: %s: read error: %s\n", path, std::strerror(err));
    else
        std::fprintf(stderr, "load_file: %s: shorter than its size (%u of %u bytes)\n", path, got,
                     size);
    std::free(buf);
    return nullptr;
}

}  // namespace

uint8_t* load_file(const char* path, uint32_t* out_length, LoadInfo* info) {
    if (info) *info = LoadInfo{"", "", ""};
    uint32_t n = 0;
    uint8_t* buf = read_whole(path, &n);
    if (!buf) return nullptr;
    *out_length = n;
    // Containers within containers are unpacked from the outside in, up to a few deep.
    for (int depth = 0; depth < load_nest_max; depth++) {
        const Container* c = container_detect(buf, n);
        if (!c) break;
        char member[container_member_cap] = "";
        char why[container_reason_cap] = "";
        uint32_t out_len = 0;
        uint8_t* out = c->unpack(buf, n, &out_len, member, why);
        if (!out) {
            if (why[0] && info)
                std::memcpy(info->reason, why, sizeof why);
            else if (why[0])
                std::fprintf(stderr, "%s\n", why);
            break;
        }
        std::free(buf);
        buf = out;
        n = out_len;
        *out_length = n;
        if (info) {
            if (depth == 0) info->container = c->name;
            if (member[0]) std::memcpy(info->member, member, sizeof member);
        }
    }
    return buf;
}

uint8_t* load_archive_member(const char* path, const char* name, uint32_t* out_length) {
    struct stat st;
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || unloadable(st)) return nullptr;
    uint32_t n = 0;
    uint8_t* buf = read_whole(path, &n);
    if (!buf) return nullptr;
    uint8_t* out = container_detect(buf, n) == container_named("lha") ? lha_unpack_named(buf, n, name, out_length)
                                                                       : nullptr;
    std::free(buf);
    return out;
}
