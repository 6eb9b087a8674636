// Pack-Ice, the Atari ST cruncher that some Amiga modules come in: a tag ("Ice!", "ICE!" or
// "-CJ-"), the packed length (the whole file) and the unpacked length as long words, then
// LZ77 data unpacked from the end of both towards their start. Bits are taken from the top
// of a buffer filled backwards from the file's end, a long word at a time in the first
// version ("Ice!", "-CJ-") and a byte at a time in the later ones (some "Ice!" files and
// every "ICE!" one); the lowest set bit of a freshly loaded buffer marks where its bits end.
//
// The unpacker loops over a literal step and a match. The literal step: a 0 bit for none;
// 1 then 0 for one byte; 1, 1 and then counts of 2, 2, 3, 8 and 15 bits, each read only
// while the one before is all ones, for 2-4, 5-7, 8-14, 15-269 and 270 or more bytes, each
// taken from the packed data as it is. The match: up to four 1 bits choose its length (2,
// 3, 4-5, 6-9 or 10-1033 bytes, the last three with 1, 2 and 10 bits more); a match of 2
// has an offset of 6 or 9 bits, the longer ones of 8, 5 or 12 bits chosen by up to two 1
// bits. The offset counts from the end of the match in the output to the end of its
// source; in the later versions each offset is one less than in the first and the 5-bit
// one may reach -1, which copies the last byte written again for the match's length (a
// run). The unpacking ends after a literal step that fills the output's first byte; the
// bit after that says whether the last 32000 bytes were also stored as an Atari ST screen
// and get their four bit planes back, 8 bytes at a time.
//
// Measured on the collection's files, which xmp unpacks to the same modules: the three
// "Ice!" files of long words and the "-CJ-" one use the first version's offsets and the
// one "Ice!" file of bytes the later ones; every file's data ends exactly at its header.
#include <cstdlib>
#include <cstring>

#include "modules/containers/decoders.h"
#include "vorlo/container.h"

namespace {

constexpr uint32_t kHeader = 12;
constexpr uint32_t kScreen = 32000;

struct IceBits {
    const uint8_t* src;
    uint32_t pos;  // bytes not yet taken: src[kHeader..pos)
    uint32_t buf;
    int width;     // 8 or 32
    bool ok;
};

bool ice_load(IceBits* b, uint32_t* v) {
    uint32_t n = uint32_t(b->width / 8);
    if (b->pos < kHeader + n) return b->ok = false;
    b->pos -= n;
    *v = 0;
    for (uint32_t i = 0; i < n; i++) *v = *v << 8 | b->src[b->pos + i];
    return true;
}

uint32_t ice_mask(const IceBits* b) { return b->width == 32 ? 0xFFFFFFFFu : 0xFFu; }

int ice_bit(IceBits* b) {
    uint32_t top = b->buf >> (b->width - 1) & 1;
    b->buf = b->buf << 1 & ice_mask(b);
    if (b->buf == 0) {
        uint32_t n = 0;
        if (!ice_load(b, &n)) return 0;
        b->buf = (n << 1 | top) & ice_mask(b);  // the bit shifted out is the end marker
        top = n >> (b->width - 1) & 1;
    }
    return int(top);
}

uint32_t ice_bits(IceBits* b, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v = v << 1 | uint32_t(ice_bit(b));
    return v;
}

// Unpacks src[0..size) into out (unpacked bytes) with width-bit loads; later: the later
// versions' offsets. True when the output is filled exactly and the data ends at the header.
bool ice_decode(const uint8_t* src, uint32_t size, int width, bool later, uint8_t* out, uint32_t unpacked) {
    IceBits b{src, size, 0, width, true};
    if (!ice_load(&b, &b.buf)) return false;
    uint32_t dst = unpacked;
    static const struct {
        int bits;
        uint32_t all_ones, base;
    } kLiterals[] = {{2, 3, 2}, {2, 3, 5}, {3, 7, 8}, {8, 255, 15}, {15, 0x7FFF, 270}};
    for (;;) {
        if (ice_bit(&b)) {
            uint32_t n = 1;
            if (ice_bit(&b)) {
                for (const auto& k : kLiterals) {
                    uint32_t v = ice_bits(&b, k.bits);
                    n = v + k.base;
                    if (v != k.all_ones) break;
                }
            }
            if (!b.ok || n > dst || b.pos < kHeader + n) return false;
            for (; n > 0; n--) out[--dst] = src[--b.pos];
        }
        if (!b.ok) return false;
        if (dst == 0) break;
        int ones = 0;
        while (ones < 4 && ice_bit(&b)) ones++;
        static const int kLengthBits[5] = {0, 0, 1, 2, 10};
        static const uint32_t kLengthBase[5] = {2, 3, 4, 6, 10};
        uint32_t length = kLengthBase[ones] + ice_bits(&b, kLengthBits[ones]);
        int64_t offset;
        if (length == 2) {
            offset = ice_bit(&b) ? int64_t(ice_bits(&b, 9)) + 64 : int64_t(ice_bits(&b, 6));
        } else {
            int which = 0;
            while (which < 2 && ice_bit(&b)) which++;
            static const int kOffsetBits[3] = {8, 5, 12};
            static const int64_t kOffsetBase[3] = {32, 0, 288};
            offset = int64_t(ice_bits(&b, kOffsetBits[which])) + kOffsetBase[which];
        }
        if (later) {
            offset -= 1;
            if (offset < 0) offset = -int64_t(length) + 1;  // a run of the last byte written
        }
        // the source's end: offset bytes above the match's end
        int64_t from = int64_t(dst) + offset + int64_t(length);
        if (!b.ok || length > dst || from > int64_t(unpacked) || from - 1 < int64_t(dst)) return false;
        for (uint32_t i = 0; i < length; i++) out[--dst] = out[--from];
    }
    int picture = ice_bit(&b);  // none when no bits are left
    if (b.pos != kHeader) return false;
    if (picture && b.ok && unpacked >= kScreen) {
        // each group of four words: the bits of its words four by four into four planes
        for (uint32_t g = unpacked - kScreen; g < unpacked; g += 8) {
            uint16_t plane[4] = {0, 0, 0, 0};
            for (int w = 3; w >= 0; w--) {
                uint16_t word = uint16_t(out[g + 2 * w] << 8 | out[g + 2 * w + 1]);
                for (int k = 0; k < 16; k++, word = uint16_t(word << 1))
                    plane[k % 4] = uint16_t(plane[k % 4] << 1 | word >> 15);
            }
            for (int p = 0; p < 4; p++) {
                out[g + 2 * p] = uint8_t(plane[p] >> 8);
                out[g + 2 * p + 1] = uint8_t(plane[p]);
            }
        }
    }
    return true;
}

bool ice_detect(const uint8_t* buf, uint32_t size) {
    return size >= kHeader && (std::memcmp(buf, "Ice!", 4) == 0 || std::memcmp(buf, "ICE!", 4) == 0 ||
                               std::memcmp(buf, "-CJ-", 4) == 0);
}

uint8_t* ice_unpack(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* member, char* why) {
    member[0] = '\0';
    uint32_t packed = uint32_t(buf[4]) << 24 | uint32_t(buf[5]) << 16 | uint32_t(buf[6]) << 8 | buf[7];
    uint32_t unpacked = uint32_t(buf[8]) << 24 | uint32_t(buf[9]) << 16 | uint32_t(buf[10]) << 8 | buf[11];
    // the packed length is the file's (a module titled "ICE!..." has text there)
    if (packed < kHeader || packed > size || size - packed > 0x400 || unpacked == 0) return nullptr;
    if (unpacked > unpack_max_size) return container_fail(why, "ice: unpacked size %u too large", unpacked);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(unpacked));
    if (!out) return container_fail(why, "ice: out of memory");
    bool done;
    if (std::memcmp(buf, "ICE!", 4) == 0) done = ice_decode(buf, packed, 8, true, out, unpacked);
    else if (std::memcmp(buf, "-CJ-", 4) == 0) done = ice_decode(buf, packed, 32, false, out, unpacked);
    else done = ice_decode(buf, packed, 32, false, out, unpacked) || ice_decode(buf, packed, 8, true, out, unpacked);
    if (!done) {
        std::free(out);
        return container_fail(why, "ice: decode error");
    }
    *out_len = unpacked;
    return out;
}

}  // namespace

extern const Container container_ice = {"ice", {nullptr}, false, ice_detect, ice_unpack};
