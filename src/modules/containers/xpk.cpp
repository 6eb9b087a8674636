// XPK streams: the chunk chain, the shared cursors and bit readers, NUKE/DUKE and NONE.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byteorder.h"
#include "vorlo/container.h"
#include "modules/containers/decoders.h"
#include "vorlo/unpack.h"

// Walks the chunk chain of an XPK stream, hands each chunk to the decoder its type and sub-format
// id select, and collects the output in one buffer. Decoders read through cursors, which hold a
// position in the data, and bit readers, which hold one partly used word each. Several readers may
// share a cursor; each fetches a word only when it needs one, so the order of the reads decides
// who gets which bytes. Reading past the end gives zeros and sets exhausted, which the decoders
// have to test themselves.
XpkCursor xpk_forward(const uint8_t* data, uint32_t len) { return XpkCursor{data, 0, len, false}; }
XpkCursor xpk_backward(const uint8_t* data, uint32_t len) { return XpkCursor{data, len, 0, false}; }

XpkBits xpk_bits(XpkCursor* cur, bool backward, bool lsb_first, int word_size) {
    return XpkBits{cur, backward, lsb_first, word_size, 0, 0};
}

// Takes whole bytes from the cursor, past any bits still held in b->word. Both directions return
// the bytes as a big-endian value in memory order: 12 34 (hex) gives 0x1234 read from the front or
// from the back.
uint32_t xpk_src_word(XpkBits* b, int size) {
    XpkCursor* c = b->cur;
    uint32_t v = 0;
    if (!b->backward) {
        for (int i = 0; i < size; i++) {
            uint8_t byte = 0;
            if (c->pos < c->limit)
                byte = c->data[c->pos++];
            else
                c->exhausted = true;
            v = v << 8 | byte;
        }
    } else {
        for (int i = 0; i < size; i++) {
            uint8_t byte = 0;
            if (c->pos > c->limit)
                byte = c->data[--c->pos];
            else
                c->exhausted = true;
            v |= uint32_t(byte) << (8 * i);
        }
    }
    return v;
}

// Refills only when a bit is needed and none is left, so n = 0 leaves the cursor alone. Fields may
// span words. With lsb_first the bits read earlier end up lowest in the result, otherwise highest.
uint32_t xpk_get_bits(XpkBits* b, int n) {
    uint32_t v = 0;
    int shift = 0;
    while (n > 0) {
        if (b->left == 0) {
            b->word = xpk_src_word(b, b->word_size);
            b->left = b->word_size * 8;
        }
        int k = n < b->left ? n : b->left;
        // A shift by 32 is undefined in C++, so a whole 4-byte word taken at once is handled
        // separately here and below.
        uint32_t mask = k == 32 ? 0xFFFFFFFFu : (1u << k) - 1;
        if (b->lsb_first) {
            v |= (b->word & mask) << shift;
            b->word = k == 32 ? 0 : b->word >> k;
            shift += k;
        } else {
            uint32_t part = (b->word >> (b->left - k)) & mask;
            v = k == 32 ? part : (v << k) | part;
        }
        b->left -= k;
        n -= k;
    }
    return v;
}

namespace {

// Within each length class (codes 0-3, 4-9, 10-15) an offset starts where the previous range ends:
// 16 + 2^6 = 80, 80 + 2^8 = 336.
const uint8_t nuke_nbits[16] = {4, 6, 8, 9, 4, 7, 9, 11, 13, 14, 5, 7, 9, 11, 13, 14};
const uint16_t nuke_off[16] = {0,   16,  80,  336,  0,    16, 144, 656,
                               2704, 10896, 0, 32, 160, 672, 2720, 10912};

}  // namespace

// Alternates optional literals with a match until u bytes are out. Four readers share the front
// cursor, so their words lie interleaved in order of need, and moving any read changes what the
// others get.
int xpk_nuke(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u, int delta) {
    XpkCursor fwd = xpk_forward(src, c);
    XpkCursor bwd = xpk_backward(src, c);
    XpkBits a = xpk_bits(&fwd, false, false, 2);   // control bits
    XpkBits b = xpk_bits(&fwd, false, false, 2);   // 2-bit fields
    XpkBits cc = xpk_bits(&fwd, false, true, 4);   // 4-bit fields
    XpkBits d = xpk_bits(&fwd, false, false, 2);   // distance bits
    XpkBits lit = xpk_bits(&bwd, true, false, 1);  // literal bytes
    uint32_t p = 0;
    for (;;) {
        // Control bits: 1 means no literals, 01 one literal, 00 a counted run.
        if (xpk_get_bits(&a, 1) == 0) {
            uint32_t n;
            if (xpk_get_bits(&a, 1) == 1) {
                n = 1;
            } else {
                uint32_t k = 0, v;
                // An exhausted cursor delivers zeros, so this loop would never end without the
                // test inside it.
                while ((v = xpk_get_bits(&b, 2)) == 0) {
                    k += 3;
                    if (fwd.exhausted) return 1;  // would fail after the match anyway
                }
                // Fields 3, 2, 1 give 2, 3, 4 literals, and each zero before them adds 3: 0 then 3
                // gives 3 + 5 - 3 = 5.
                n = k + 5 - v;
            }
            for (uint32_t i = 0; i < n; i++) {
                if (p >= u) return 1;
                out[p++] = uint8_t(xpk_src_word(&lit, 1));
            }
        }
        // The output may end on literals, in which case no match follows.
        if (p >= u) break;
        uint32_t code = xpk_get_bits(&cc, 4);
        uint32_t dist = nuke_off[code] + xpk_get_bits(&d, nuke_nbits[code]);
        uint32_t len;
        if (code < 4) {
            len = 2;
        } else if (code < 10) {
            len = 3;
        } else {
            uint32_t t = xpk_get_bits(&b, 2);
            if (t != 0) {
                // Here 3, 2, 1 mean lengths 4, 5, 6. Zero moves on to 4-bit fields, where 15 gives
                // 7, 1 gives 21, and 0 then 15 gives 22.
                len = 7 - t;
            } else {
                uint32_t acc = 6, w;
                while ((w = xpk_get_bits(&cc, 4)) == 0) {
                    acc += 15;
                    if (fwd.exhausted) return 1;  // would fail after the match anyway
                }
                len = acc + 16 - w;
            }
        }
        if (dist == 0 || dist > p) return 1;
        // A match may overrun the chunk and is cut, whereas a literal run that overruns is an
        // error.
        if (len > u - p) len = u - p;
        // Copied byte by byte because source and target may overlap: dist 1 repeats the last byte.
        for (uint32_t i = 0; i < len; i++, p++) out[p] = out[p - dist];
        if (fwd.exhausted || bwd.exhausted) return 1;
    }
    if (fwd.exhausted || bwd.exhausted) return 1;
    // Running sum modulo 256, so 5, 1, 255 becomes 5, 6, 5. It has to wait until the chunk is
    // complete, since matches copy the unsummed bytes.
    if (delta) {
        uint8_t sum = 0;
        for (uint32_t i = 0; i < u; i++) out[i] = sum = uint8_t(sum + out[i]);
    }
    return 0;
}

// Returns 0 with out completely filled, or 1 after freeing out, so the caller must not touch out
// after a failure.
int xpk_unpack_chunks(const uint8_t* file, uint32_t file_len, uint8_t flags, uint32_t first,
                      uint64_t stream_end, const uint8_t* id, uint8_t* out, uint32_t out_len, char* why) {
    const uint32_t h = (flags & 1) ? 12 : 8;
    uint64_t o = first;
    uint64_t q = 0;
    bool ended = false;
    bool ok = true;
    while (ok && o < stream_end && !ended) {
        // A partial header at the end just stops the walk; the length test after the loop decides
        // whether enough was unpacked.
        if (o + h > stream_end) break;
        const uint8_t* ch = file + o;
        uint8_t type = ch[0];
        uint32_t c, u;
        if (h == 12) {
            c = uint32_t(ch[4]) << 24 | uint32_t(ch[5]) << 16 | uint32_t(ch[6]) << 8 | ch[7];
            u = uint32_t(ch[8]) << 24 | uint32_t(ch[9]) << 16 | uint32_t(ch[10]) << 8 | ch[11];
        } else {
            c = uint32_t(ch[4]) << 8 | ch[5];
            u = uint32_t(ch[6]) << 8 | ch[7];
        }
        // The decoders rely on this: c bytes are readable at src and u bytes writable at dst. The
        // sums are 64-bit and cannot wrap.
        if (o + h + c > file_len || q + u > out_len) {
            ok = false;
            break;
        }
        const uint8_t* src = ch + h;
        uint8_t* dst = out + q;
        switch (type) {
        case 1:
            if (std::memcmp(id, "NUKE", 4) == 0) {
                ok = xpk_nuke(src, c, dst, u, 0) == 0;
            } else if (std::memcmp(id, "DUKE", 4) == 0) {
                ok = xpk_nuke(src, c, dst, u, 1) == 0;
            } else if (std::memcmp(id, "NONE", 4) == 0) {
                ok = c == u;
                if (ok) std::memcpy(dst, src, u);
            } else if (std::memcmp(id, "SQSH", 4) == 0) {
                ok = xpk_sqsh(src, c, dst, u) == 0;
            } else if (std::memcmp(id, "FAST", 4) == 0) {
                ok = xpk_fast(src, c, dst, u) == 0;
            } else if (std::memcmp(id, "RLEN", 4) == 0) {
                ok = xpk_rlen(src, c, dst, u) == 0;
            } else {
                container_fail(why, "xpk: unsupported sub-format '%c%c%c%c'", id[0], id[1], id[2], id[3]);
                ok = false;
            }
            break;
        case 15:
            ended = true;
            std::memset(dst, 0, u);  // an end chunk's length is skipped, not written
            break;
        case 0:
            ok = c == u;
            if (ok) std::memcpy(dst, src, u);
            break;
        default:
            ok = false;
            break;
        }
        q += u;
        // Chunk data is padded to a multiple of 4, so c = 5 advances by 8 after the header.
        o += h + ((uint64_t(c) + 3) & ~uint64_t(3));
    }
    if (ok && q != out_len) {
        container_fail(why, "xpk: short output (%u of %u bytes)", unsigned(q), out_len);
        ok = false;
    }
    if (!ok) {
        if (why && !why[0]) container_fail(why, "xpk: damaged chunk");
        std::free(out);
        return 1;
    }
    return 0;
}

namespace {

// 44 bytes cover the 36-byte header and one short chunk header, so xpk_unpack can read up to
// buf[37] without a size check.
bool xpk_detect(const uint8_t* buf, uint32_t size) { return size >= 44 && std::memcmp(buf, "XPKF", 4) == 0; }

// An XPK stream: "XPKF", the stream length, the sub-format, the unpacked length, the
// first 16 bytes of the data, flags, a header checksum and then the chunks.
uint8_t* xpk_unpack(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* member, char* why) {
    member[0] = '\0';
    uint32_t stream_len = bytes_be32(buf + 4);
    uint32_t unpacked = bytes_be32(buf + 12);
    // Null with why left empty makes load_file keep the packed bytes without reporting a reason.
    if (stream_len == 0 || unpacked == 0) return nullptr;
    uint8_t flags = buf[32];
    if (flags & 2) return container_fail(why, "xpk: password-protected stream, cannot unpack");
    uint32_t first = 36;
    // An extra header starts with its own 16-bit length, so a length of 10 puts the first chunk at
    // 48.
    if (flags & 4) first = 38 + (uint32_t(buf[36]) << 8 | buf[37]);
    // The stored length leaves out the first 8 bytes; 64 bits keep the addition from wrapping.
    uint64_t stream_end = uint64_t(stream_len) + 8;
    if (size < stream_end)
        return container_fail(why, "xpk: truncated stream (packed=%u len=%u)", stream_len, size);
    if (unpacked > unpack_max_size) return container_fail(why, "xpk: unpacked size %u too large", unpacked);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked));
    if (!out) return container_fail(why, "xpk: out of memory");
    if (xpk_unpack_chunks(buf, size, flags, first, stream_end, buf + 8, out, unpacked, why) != 0)
        return nullptr;  // the chunk walk has released out
    *out_len = unpacked;
    return out;
}

}  // namespace

extern const Container container_xpk = {"xpk", {".xpk", nullptr}, false, xpk_detect, xpk_unpack};
