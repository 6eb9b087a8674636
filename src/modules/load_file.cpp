// Whole-file reads with transparent unpacking of LHA -lh5- archives and XPK streams.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/unpack.h"

namespace {

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The first member of an LHA archive, unpacked; null (after any message) to keep the raw file.
uint8_t* lha_unpack_file(const uint8_t* buf, uint32_t size, uint32_t* out_len) {
    if (buf[20] != 0) {
        std::fprintf(stderr, "lha: unsupported header level %u\n", unsigned(buf[20]));
        return nullptr;
    }
    uint32_t data_off = uint32_t(buf[0]) + 2;
    uint32_t packed = le32(buf + 7);
    uint32_t unpacked = le32(buf + 11);
    if (size < data_off || size - data_off < packed) {
        std::fprintf(stderr, "lha: truncated archive (data_off=%u packed=%u len=%u)\n", data_off,
                     packed, size);
        return nullptr;
    }
    if (unpacked > unpack_max_size) {
        std::fprintf(stderr, "lha: unpacked size %u too large\n", unpacked);
        return nullptr;
    }
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked ? unpacked : 1));
    LhaState* st = static_cast<LhaState*>(std::calloc(1, sizeof(LhaState)));
    if (!out || !st) {
        std::free(out);
        std::free(st);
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

}  // namespace

uint8_t* load_file(const char* path, uint32_t* out_length) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        std::fprintf(stderr, "load_file: cannot open %s\n", path);
        return nullptr;
    }
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size <= 0 || size > 0x7FFFFFFFL || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return nullptr;
    }
    uint32_t n = uint32_t(size);
    uint8_t* buf = static_cast<uint8_t*>(std::malloc(n));
    if (!buf) {
        std::fclose(f);
        return nullptr;
    }
    if (std::fread(buf, 1, n, f) != n) {
        std::free(buf);
        std::fclose(f);
        return nullptr;
    }
    std::fclose(f);
    *out_length = n;

    uint8_t* out = nullptr;
    uint32_t out_len = 0;
    if (n >= 22 && std::memcmp(buf + 2, "-lh5-", 5) == 0) out = lha_unpack_file(buf, n, &out_len);
    if (!out && n >= 44 && std::memcmp(buf, "XPKF", 4) == 0) out = xpk_unpack_file(buf, n, &out_len);
    if (!out) return buf;
    std::free(buf);
    *out_length = out_len;
    return out;
}
