// Whole-file reads with transparent unpacking of LHA archives, XPK streams and PowerPacker
// files.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __linux__
#include <sys/vfs.h>
#endif

#include "vorlo/unpack.h"

namespace {

uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// An LHA member header: where the packed data lies, its sizes and the member's name.
struct LhaMember {
    uint32_t data_off;
    uint32_t packed;
    uint32_t unpacked;
    char name[sizeof LoadInfo{}.member];
};

// Keeps the part of a member's path after its last separator ('/', '\\', or 0xFF, which
// level-2 headers put between directories).
void lha_set_name(LhaMember* m, const uint8_t* p, uint32_t n) {
    uint32_t from = 0;
    for (uint32_t i = 0; i < n; i++)
        if (p[i] == '/' || p[i] == '\\' || p[i] == 0xFF) from = i + 1;
    uint32_t k = 0;
    for (uint32_t i = from; i < n && p[i] && k + 1 < sizeof m->name; i++) m->name[k++] = char(p[i]);
    m->name[k] = '\0';
}

// Walks the extended headers of a level-1 or level-2 header from p, the first one next
// bytes long, within buf[0..limit): each is a type byte, its data, and the size of the
// next one (0 ends the chain). Takes the file name from a type-1 header. The position
// after the chain, or 0 when a header does not fit.
uint32_t lha_ext_headers(const uint8_t* buf, uint32_t limit, uint32_t p, uint32_t next, LhaMember* m) {
    while (next != 0) {
        if (next < 3 || p > limit || limit - p < next) return 0;
        if (buf[p] == 1) lha_set_name(m, buf + p + 1, next - 3);
        uint32_t here = p;
        p += next;
        next = le16(buf + here + next - 2);
    }
    return p;
}

// Reads the member header at the start of an archive of size bytes (at least 22); false
// after a message when it cannot be used.
bool fail(const char* message) {
    std::fputs(message, stderr);
    return false;
}

bool lha_header(const uint8_t* buf, uint32_t size, LhaMember* m) {
    unsigned level = buf[20];
    m->packed = le32(buf + 7);
    m->unpacked = le32(buf + 11);
    m->name[0] = '\0';
    if (level == 0 || level == 1) {
        // Size byte, checksum, method, sizes, time, attribute, level, name length, name,
        // CRC; level 1 adds the system id and the size of the first extended header.
        uint32_t base = uint32_t(buf[0]) + 2;
        uint32_t namelen = buf[21];
        uint32_t tail = level == 0 ? 2 : 5;
        if (base < 22 + namelen + tail || base > size) return fail("lha: bad header\n");
        lha_set_name(m, buf + 22, namelen);
        m->data_off = base;
        if (level == 1) {
            // The packed size counts the extended headers too.
            m->data_off = lha_ext_headers(buf, size, base, le16(buf + base - 2), m);
            if (m->data_off == 0 || m->data_off - base > m->packed)
                return fail("lha: bad extended header\n");
            m->packed -= m->data_off - base;
        }
        return true;
    }
    if (level == 2) {
        // Header size, method, sizes, time, reserved, level, CRC, system id, the size of
        // the first extended header; the name lives in an extended header.
        uint32_t total = le16(buf);
        if (size < 26 || total < 26 || total > size) return fail("lha: bad header\n");
        uint32_t end = lha_ext_headers(buf, total, 26, le16(buf + 24), m);
        if (end == 0) return fail("lha: bad extended header\n");
        m->data_off = total;  // may leave one byte of padding after the chain
        return true;
    }
    std::fprintf(stderr, "lha: unsupported header level %u\n", level);
    return false;
}

// The first member of an LHA archive, unpacked; null (after any message) to keep the raw file.
uint8_t* lha_unpack_file(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* name) {
    LhaMember mem;
    if (!lha_header(buf, size, &mem)) return nullptr;
    uint32_t data_off = mem.data_off, packed = mem.packed, unpacked = mem.unpacked;
    bool stored = buf[5] == '0';
    if (size < data_off || size - data_off < packed) {
        std::fprintf(stderr, "lha: truncated archive (data_off=%u packed=%u len=%u)\n", data_off,
                     packed, size);
        return nullptr;
    }
    if (unpacked > unpack_max_size) {
        std::fprintf(stderr, "lha: unpacked size %u too large\n", unpacked);
        return nullptr;
    }
    if (stored && packed != unpacked) {
        std::fprintf(stderr, "lha: stored member of %u bytes claims %u\n", packed, unpacked);
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked ? unpacked : 1));
    if (!out) return nullptr;
    if (stored) {
        if (unpacked) std::memcpy(out, buf + data_off, unpacked);
    } else {
        LhaState* st = static_cast<LhaState*>(std::calloc(1, sizeof(LhaState)));
        if (!st) {
            std::free(out);
            return nullptr;
        }
        st->data = buf + data_off;
        st->size = packed;
        int rc = lha_decode(st, out, unpacked);
        std::free(st);
        if (rc != 0) {
            std::fprintf(stderr, "lha: decode error\n");
            std::free(out);
            return nullptr;
        }
    }
    std::memcpy(name, mem.name, sizeof mem.name);
    *out_len = unpacked;
    return out;
}

// An XPK stream, unpacked; null (after any message) to keep the raw file.
uint8_t* xpk_unpack_file(const uint8_t* buf, uint32_t size, uint32_t* out_len) {
    uint32_t stream_len = be32(buf + 4);
    uint32_t unpacked = be32(buf + 12);
    if (stream_len == 0 || unpacked == 0) return nullptr;
    uint8_t flags = buf[32];
    if (flags & 2) {
        std::fprintf(stderr, "xpk: password-protected stream, cannot unpack\n");
        return nullptr;
    }
    uint32_t first = 36;
    if (flags & 4) first = 38 + (uint32_t(buf[36]) << 8 | buf[37]);
    uint64_t stream_end = uint64_t(stream_len) + 8;
    if (size < stream_end) {
        std::fprintf(stderr, "xpk: truncated stream (packed=%u len=%u)\n", stream_len, size);
        return nullptr;
    }
    if (unpacked > unpack_max_size) {
        std::fprintf(stderr, "xpk: unpacked size %u too large\n", unpacked);
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked));
    if (!out) return nullptr;
    if (xpk_unpack_chunks(buf, size, flags, first, stream_end, buf + 8, out, unpacked) != 0)
        return nullptr;  // the chunk walk has released out
    *out_len = unpacked;
    return out;
}

// A PowerPacker PP20 file: "PP20", the efficiency table (four offset widths), the packed
// data, then the unpacked length (24 bits, big-endian) and the bits to skip. Unpacked; null
// (after any message) to keep the raw file.
uint8_t* pp20_unpack_file(const uint8_t* buf, uint32_t size, uint32_t* out_len) {
    const uint8_t* widths = buf + 4;
    for (int i = 0; i < 4; i++)
        if (widths[i] > 16) {
            std::fprintf(stderr, "pp20: bad efficiency table\n");
            return nullptr;
        }
    const uint8_t* tail = buf + size - 4;
    uint32_t unpacked = uint32_t(tail[0]) << 16 | uint32_t(tail[1]) << 8 | tail[2];
    if (unpacked == 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked));
    if (!out) return nullptr;
    if (pp20_decode(buf + 8, size - 12, widths, tail[3], out, unpacked) != 0) {
        std::fprintf(stderr, "pp20: decode error\n");
        std::free(out);
        return nullptr;
    }
    *out_len = unpacked;
    return out;
}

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
    if (info) *info = LoadInfo{"", ""};
    uint32_t n = 0;
    uint8_t* buf = read_whole(path, &n);
    if (!buf) return nullptr;
    *out_length = n;

    uint8_t* out = nullptr;
    uint32_t out_len = 0;
    const char* container = "";
    char member[sizeof LoadInfo{}.member] = "";
    if (n >= 22 && std::memcmp(buf + 2, "-lh", 3) == 0 && (buf[5] == '5' || buf[5] == '0') &&
        buf[6] == '-') {
        out = lha_unpack_file(buf, n, &out_len, member);
        container = "lha";
    }
    if (!out && n >= 44 && std::memcmp(buf, "XPKF", 4) == 0) {
        out = xpk_unpack_file(buf, n, &out_len);
        container = "xpk";
    }
    if (!out && n >= 12 && std::memcmp(buf, "PP20", 4) == 0) {
        out = pp20_unpack_file(buf, n, &out_len);
        container = "pp20";
    }
    if (!out) return buf;
    std::free(buf);
    *out_length = out_len;
    if (info) {
        info->container = container;
        std::memcpy(info->member, member, sizeof member);
    }
    return out;
}
