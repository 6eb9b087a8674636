// PowerPacker PP20: LZ77 packed from the end of the data towards its start. The packer
// writes its bits forwards, so the unpacker reads the packed bytes backwards from the last
// one, taking the bits of each byte from the lowest up, and fills the output backwards too.
// A match copies bytes from further up in the output, which is already unpacked.
#include <cstdlib>
#include <cstring>

#include "vorlo/container.h"
#include "modules/containers/decoders.h"

namespace {

struct PpBits {
    const uint8_t* src;
    uint32_t pos;  // bytes not yet taken: src[0..pos)
    uint32_t buf;  // bits taken from bytes and not yet used, the next one lowest
    int left;
};

// n bits (0 to 16), the first one read becoming the highest; false when the data ran out.
bool pp_bits(PpBits* b, int n, uint32_t* v) {
    while (b->left < n) {
        if (b->pos == 0) return false;
        b->buf |= uint32_t(b->src[--b->pos]) << b->left;
        b->left += 8;
    }
    uint32_t r = 0;
    for (int i = 0; i < n; i++) {
        r = (r << 1) | (b->buf & 1);
        b->buf >>= 1;
    }
    b->left -= n;
    *v = r;
    return true;
}

}  // namespace

int pp20_decode(const uint8_t* src, uint32_t src_len, const uint8_t* widths, uint32_t skip,
                uint8_t* out, uint32_t out_len) {
    PpBits b{src, src_len, 0, 0};
    uint32_t x = 0;
    for (; skip > 16; skip -= 16)
        if (!pp_bits(&b, 16, &x)) return 1;
    if (!pp_bits(&b, int(skip), &x)) return 1;
    uint32_t q = out_len;  // out[q..out_len) is unpacked
    while (q > 0) {
        if (!pp_bits(&b, 1, &x)) return 1;
        if (x == 0) {
            // A run of literals: 1 plus 2-bit counts, continued while a count is 3.
            uint32_t todo = 1;
            do {
                if (!pp_bits(&b, 2, &x)) return 1;
                todo += x;
            } while (x == 3);
            if (todo > q) return 1;
            for (; todo > 0; todo--) {
                if (!pp_bits(&b, 8, &x)) return 1;
                out[--q] = uint8_t(x);
            }
            if (q == 0) break;
        }
        // A match: the 2-bit code gives its length (2 to 4, or 5 and more) and the width
        // of its offset from the efficiency table.
        uint32_t code = 0;
        if (!pp_bits(&b, 2, &code)) return 1;
        int offbits = widths[code];
        uint32_t todo = code + 2;
        uint32_t offset = 0;
        if (code == 3) {
            if (!pp_bits(&b, 1, &x)) return 1;
            if (x == 0) offbits = 7;
            if (!pp_bits(&b, offbits, &offset)) return 1;
            do {
                if (!pp_bits(&b, 3, &x)) return 1;
                todo += x;
            } while (x == 7);
        } else if (!pp_bits(&b, offbits, &offset)) {
            return 1;
        }
        if (todo > q || uint64_t(q) + offset >= out_len) return 1;
        for (; todo > 0; todo--, q--) out[q - 1] = out[q + offset];
    }
    return 0;
}

namespace {

bool pp20_detect(const uint8_t* buf, uint32_t size) { return size >= 12 && std::memcmp(buf, "PP20", 4) == 0; }

// A PowerPacker PP20 file: "PP20", the efficiency table (four offset widths), the packed
// data, then the unpacked length (24 bits, big-endian) and the bits to skip.
uint8_t* pp20_unpack(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* member, char* why) {
    member[0] = '\0';
    const uint8_t* widths = buf + 4;
    for (int i = 0; i < 4; i++)
        if (widths[i] > 16) return container_fail(why, "pp20: bad efficiency table");
    const uint8_t* tail = buf + size - 4;
    uint32_t unpacked = uint32_t(tail[0]) << 16 | uint32_t(tail[1]) << 8 | tail[2];
    if (unpacked == 0) return nullptr;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked));
    if (!out) return container_fail(why, "pp20: out of memory");
    if (pp20_decode(buf + 8, size - 12, widths, tail[3], out, unpacked) != 0) {
        std::free(out);
        return container_fail(why, "pp20: decode error");
    }
    *out_len = unpacked;
    return out;
}

}  // namespace

extern const Container container_pp20 = {"pp20", {".pp", nullptr}, false, pp20_detect, pp20_unpack};
