// LHA archives: the member header (levels 0, 1 and 2), its CRC-16, and the methods -lh0-
// (stored), -lh1- (adaptive Huffman LZ77, 4 KiB reach) and -lh5-, -lh6-, -lh7- (static
// Huffman LZ77, 8, 32 and 64 KiB reach). The output buffer is the dictionary.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "byteorder.h"
#include "vorlo/container.h"
#include "modules/containers/decoders.h"
#include "vorlo/unpack.h"

uint16_t lha_fillbuf(LhaState* s, int n) {
    uint16_t old = s->bitbuf;
    uint32_t nn = uint32_t(n);
    while (nn > s->bitcount) {
        nn -= s->bitcount;
        s->bitbuf = uint16_t((uint32_t(s->bitbuf) << s->bitcount) | (s->subbitbuf >> (8 - s->bitcount)));
        s->subbitbuf = s->pos < s->size ? s->data[s->pos++] : 0;
        s->bitcount = 8;
    }
    s->bitcount -= nn;
    s->bitbuf = uint16_t((uint32_t(s->bitbuf) << nn) | (uint32_t(s->subbitbuf) >> (8 - nn)));
    s->subbitbuf = uint8_t(uint32_t(s->subbitbuf) << nn);
    return old;
}

namespace {

uint32_t getbits(LhaState* s, int n) {
    uint32_t v = n == 0 ? 0 : uint32_t(s->bitbuf) >> (16 - n);
    lha_fillbuf(s, n);
    return v;
}

// One symbol through a table built by lha_make_table. Walks at most the 16 bits of
// bitbuf; a corrupt table that would lead further yields symbol 0.
int decode_symbol(LhaState* s, int nchar, int tablebits, const uint16_t* table,
                  const uint16_t* left, const uint16_t* right, const uint8_t* lengths) {
    uint32_t j = table[s->bitbuf >> (16 - tablebits)];
    uint32_t mask = 1u << (15 - tablebits);
    while (j >= uint32_t(nchar)) {
        if (mask == 0 || j >= 2u * uint32_t(nchar)) {
            j = 0;
            break;
        }
        j = (s->bitbuf & mask) ? right[j] : left[j];
        mask >>= 1;
    }
    lha_fillbuf(s, lengths[j]);
    return int(j);
}

void read_c_len(LhaState* s) {
    uint32_t n = getbits(s, 9);
    if (n == 0) {
        uint32_t c = getbits(s, 9);
        std::memset(s->c_len, 0, sizeof s->c_len);
        for (auto& e : s->c_table) e = uint16_t(c);
        return;
    }
    if (n > uint32_t(lha_nc)) n = lha_nc;
    uint32_t i = 0;
    while (i < n) {
        int c = decode_symbol(s, lha_nt, 8, s->pt_table, s->pt_left, s->pt_right, s->pt_len);
        if (c <= 2) {
            uint32_t z = c == 0 ? 1 : c == 1 ? getbits(s, 4) + 3 : getbits(s, 9) + 20;
            while (z-- > 0 && i < uint32_t(lha_nc)) s->c_len[i++] = 0;
        } else {
            s->c_len[i++] = uint8_t(c - 2);
        }
    }
    while (i < uint32_t(lha_nc)) s->c_len[i++] = 0;
    lha_make_table(lha_nc, s->c_len, 12, s->c_table, s->c_left, s->c_right);
}

}  // namespace

void lha_make_table(int nchar, const uint8_t* lengths, int tablebits, uint16_t* table,
                    uint16_t* left, uint16_t* right) {
    uint32_t count[17] = {0};
    for (int i = 0; i < nchar; i++) {
        if (lengths[i] > 16) return;  // no prefix code has such lengths
        count[lengths[i]]++;
    }
    // Kraft sum in units of 2^-16: a complete code sums to exactly 65536. An all-zero set
    // (sum 0) clears the table; anything else is refused.
    uint32_t start[18];
    start[1] = 0;
    for (int i = 1; i <= 16; i++) start[i + 1] = start[i] + (count[i] << (16 - i));
    if (start[17] != 65536 && start[17] != 0) return;
    const int jutbits = 16 - tablebits;
    uint32_t weight[17];
    for (int i = 1; i <= tablebits; i++) {
        start[i] >>= jutbits;
        weight[i] = 1u << (tablebits - i);
    }
    for (int i = tablebits + 1; i <= 16; i++) weight[i] = 1u << (16 - i);
    const uint32_t tsize = 1u << tablebits;
    for (uint32_t i = (start[tablebits + 1] & 0xFFFF) >> jutbits; i < tsize; i++) table[i] = 0;
    uint32_t avail = uint32_t(nchar);
    const uint32_t mask = 1u << (15 - tablebits);
    for (int ch = 0; ch < nchar; ch++) {
        int len = lengths[ch];
        if (len == 0) continue;
        uint32_t next = start[len] + weight[len];
        if (len <= tablebits) {
            for (uint32_t i = start[len]; i < next && i < tsize; i++) table[i] = uint16_t(ch);
        } else {
            uint32_t k = start[len];
            uint16_t* slot = &table[(k >> jutbits) & (tsize - 1)];
            for (int i = len - tablebits; i > 0; i--) {
                if (*slot == 0) {
                    if (avail >= 2u * uint32_t(nchar)) return;
                    left[avail] = right[avail] = 0;
                    *slot = uint16_t(avail++);
                }
                uint32_t node = *slot;
                if (node >= 2u * uint32_t(nchar)) return;
                slot = (k & mask) ? &right[node] : &left[node];
                k = (k << 1) & 0xFFFF;
            }
            *slot = uint16_t(ch);
        }
        start[len] = next;
    }
}

void lha_read_pt_len(LhaState* s, int nn, int nbit, int special) {
    uint32_t n = getbits(s, nbit);
    if (n == 0) {
        uint32_t c = getbits(s, nbit);
        std::memset(s->pt_len, 0, size_t(nn));
        for (auto& e : s->pt_table) e = uint16_t(c);
        return;
    }
    uint32_t i = 0;
    while (i < n && i < sizeof s->pt_len) {
        uint32_t c = s->bitbuf >> 13;
        if (c == 7) {
            for (uint32_t mask = 1u << 12; mask && (s->bitbuf & mask); mask >>= 1) c++;
        }
        lha_fillbuf(s, c < 7 ? 3 : int(c) - 3);
        s->pt_len[i++] = uint8_t(c);
        if (int(i) == special) {
            uint32_t z = getbits(s, 2);
            while (z-- > 0 && i < sizeof s->pt_len) s->pt_len[i++] = 0;
        }
    }
    while (i < uint32_t(nn)) s->pt_len[i++] = 0;
    lha_make_table(nn, s->pt_len, 8, s->pt_table, s->pt_left, s->pt_right);
}

int lha_decode_static(LhaState* s, int np, uint8_t* out, uint32_t unpacked) {
    if (unpacked == 0) return 0;
    // The distance code's count field is 4 bits wide for 14 slots, 5 for 16 and 17.
    const int pbit = np > 14 ? 5 : 4;
    lha_fillbuf(s, 16);
    s->blocksize = 0;
    uint32_t p = 0;
    while (p < unpacked) {
        if (s->blocksize == 0) {
            s->blocksize = getbits(s, 16);
            lha_read_pt_len(s, lha_nt, 5, 3);
            read_c_len(s);
            lha_read_pt_len(s, np, pbit, -1);
        }
        s->blocksize--;
        int j = decode_symbol(s, lha_nc, 12, s->c_table, s->c_left, s->c_right, s->c_len);
        if (j < 256) {
            out[p++] = uint8_t(j);
            continue;
        }
        uint32_t len = uint32_t(j) - 253;
        uint32_t slot = uint32_t(decode_symbol(s, np, 8, s->pt_table, s->pt_left, s->pt_right, s->pt_len));
        if (slot > 0) slot = (1u << (slot - 1)) + getbits(s, int(slot) - 1);
        uint32_t dist = slot + 1;
        if (dist > p) return 1;
        if (len > unpacked - p) len = unpacked - p;
        for (uint32_t k = 0; k < len; k++, p++) out[p] = out[p - dist];
    }
    return 0;
}

int lha_decode(LhaState* s, uint8_t* out, uint32_t unpacked) {
    return lha_decode_static(s, lha_np, out, unpacked);
}

// --- -lh1- ------------------------------------------------------------------------------
//
// Literals and match lengths share one adaptive Huffman code of 314 symbols (bytes 0-255,
// then lengths 3 to 60) that both sides rebuild after every symbol; a match's distance is
// its upper six bits in a fixed prefix code followed by the lower six bits as they are.
// The dictionary starts as 4 KiB of spaces, which matches may reach back into.

namespace {

constexpr int kDynSymbols = 314;
constexpr int kDynNodes = 2 * kDynSymbols - 1;  // leaves and inner nodes; the last is the root
constexpr int kDynRoot = kDynNodes - 1;
constexpr uint16_t kDynMaxFreq = 0x8000;

// The tree as a list of nodes ordered by frequency (each node's frequency at most the next
// one's): son[] is a node's first child (its second is son + 1) or, at kDynNodes and above,
// the symbol of a leaf; parent[] maps nodes and leaves (kDynNodes + symbol) back.
struct DynTree {
    uint16_t freq[kDynNodes + 1];
    uint16_t parent[kDynNodes + kDynSymbols];
    uint16_t son[kDynNodes];
};

void dyn_start(DynTree* t) {
    for (int i = 0; i < kDynSymbols; i++) {
        t->freq[i] = 1;
        t->son[i] = uint16_t(i + kDynNodes);
        t->parent[i + kDynNodes] = uint16_t(i);
    }
    for (int i = 0, j = kDynSymbols; j <= kDynRoot; i += 2, j++) {
        t->freq[j] = uint16_t(t->freq[i] + t->freq[i + 1]);
        t->son[j] = uint16_t(i);
        t->parent[i] = t->parent[i + 1] = uint16_t(j);
    }
    t->freq[kDynNodes] = 0xFFFF;  // a guard above every real frequency
    t->parent[kDynRoot] = 0;
}

// When the root's count reaches the limit: the leaves' counts halved and the inner nodes
// built again in frequency order.
void dyn_rebuild(DynTree* t) {
    int j = 0;
    for (int i = 0; i < kDynNodes; i++)
        if (t->son[i] >= kDynNodes) {
            t->freq[j] = uint16_t((t->freq[i] + 1) / 2);
            t->son[j] = t->son[i];
            j++;
        }
    for (int i = 0, n = kDynSymbols; n < kDynNodes; i += 2, n++) {
        uint16_t f = uint16_t(t->freq[i] + t->freq[i + 1]);
        int k = n - 1;
        while (f < t->freq[k]) k--;
        k++;
        std::memmove(&t->freq[k + 1], &t->freq[k], size_t(n - k) * sizeof t->freq[0]);
        std::memmove(&t->son[k + 1], &t->son[k], size_t(n - k) * sizeof t->son[0]);
        t->freq[k] = f;
        t->son[k] = uint16_t(i);
    }
    for (int i = 0; i < kDynNodes; i++) {
        int k = t->son[i];
        t->parent[k] = uint16_t(i);
        if (k < kDynNodes) t->parent[k + 1] = uint16_t(i);
    }
}

// Counts one more of symbol c: each node on its path gains one and, when it then outweighs
// the nodes after it, changes place with the last of those of lower count.
void dyn_update(DynTree* t, int c) {
    if (t->freq[kDynRoot] == kDynMaxFreq) dyn_rebuild(t);
    int node = t->parent[c + kDynNodes];
    do {
        uint16_t k = ++t->freq[node];
        int l = node + 1;
        if (k > t->freq[l]) {
            while (k > t->freq[++l]) {
            }
            l--;
            t->freq[node] = t->freq[l];
            t->freq[l] = k;
            int i = t->son[node];
            t->parent[i] = uint16_t(l);
            if (i < kDynNodes) t->parent[i + 1] = uint16_t(l);
            int j = t->son[l];
            t->son[l] = uint16_t(i);
            t->parent[j] = uint16_t(node);
            if (j < kDynNodes) t->parent[j + 1] = uint16_t(node);
            t->son[node] = uint16_t(j);
            node = l;
        }
        node = t->parent[node];
    } while (node != 0);
}

int dyn_symbol(LhaState* s, DynTree* t) {
    int c = t->son[kDynRoot];
    while (c < kDynNodes) c = t->son[c + int(getbits(s, 1))];
    c -= kDynNodes;
    dyn_update(t, c);
    return c;
}

// The upper six bits of a distance: a fixed prefix code of 3 bits for 0, 4 bits for 1-3,
// 5 for 4-11, 6 for 12-23, 7 for 24-47 and 8 for 48-63, assigned in order.
uint32_t lh1_distance(LhaState* s) {
    static const struct {
        uint32_t first_code, first_value;
        int bits;
    } kRanges[] = {{0x00, 0, 3}, {0x20, 1, 4}, {0x50, 4, 5}, {0x90, 12, 6}, {0xC0, 24, 7}, {0xF0, 48, 8}};
    uint32_t byte = getbits(s, 8);
    int r = 5;
    while (byte < kRanges[r].first_code) r--;
    const int bits = kRanges[r].bits;
    uint32_t upper = kRanges[r].first_value + ((byte - kRanges[r].first_code) >> (8 - bits));
    // The code took `bits` of the byte; the rest of it and more bits make the lower six.
    uint32_t lower = byte & ((1u << (8 - bits)) - 1);
    lower = (lower << (bits - 2)) | getbits(s, bits - 2);
    return upper << 6 | lower;
}

}  // namespace

int lha_decode_lh1(LhaState* s, uint8_t* out, uint32_t unpacked) {
    if (unpacked == 0) return 0;
    DynTree* t = static_cast<DynTree*>(std::malloc(sizeof(DynTree)));
    if (!t) return 1;
    dyn_start(t);
    lha_fillbuf(s, 16);
    uint32_t p = 0;
    while (p < unpacked) {
        int c = dyn_symbol(s, t);
        if (c < 256) {
            out[p++] = uint8_t(c);
            continue;
        }
        uint32_t len = uint32_t(c) - 253;
        uint32_t dist = lh1_distance(s) + 1;
        if (len > unpacked - p) len = unpacked - p;
        for (uint32_t k = 0; k < len; k++, p++) out[p] = dist > p ? ' ' : out[p - dist];
    }
    std::free(t);
    return 0;
}

// --- The archive ------------------------------------------------------------------------

namespace {

// A member header: where the packed data lies, its sizes, its CRC and the member's name.
struct LhaMember {
    uint32_t data_off;
    uint32_t packed;
    uint32_t unpacked;
    uint32_t crc;
    char name[container_member_cap];
};

// Keeps the part of a member's path after its last separator ('/', '\\', or 0xFF, which
// level-2 headers put between directories).
void set_name(LhaMember* m, const uint8_t* p, uint32_t n) {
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
uint32_t ext_headers(const uint8_t* buf, uint32_t limit, uint32_t p, uint32_t next, LhaMember* m) {
    while (next != 0) {
        if (next < 3 || p > limit || limit - p < next) return 0;
        if (buf[p] == 1) set_name(m, buf + p + 1, next - 3);
        uint32_t here = p;
        p += next;
        next = bytes_le16(buf + here + next - 2);
    }
    return p;
}

// Reads the member header at the start of an archive of size bytes (at least 22); false
// with the reason in why when it cannot be used.
bool read_header(const uint8_t* buf, uint32_t size, LhaMember* m, char* why) {
    unsigned level = buf[20];
    m->packed = bytes_le32(buf + 7);
    m->unpacked = bytes_le32(buf + 11);
    m->name[0] = '\0';
    if (level == 0 || level == 1) {
        // Size byte, checksum, method, sizes, time, attribute, level, name length, name,
        // CRC; level 1 adds the system id and the size of the first extended header.
        uint32_t base = uint32_t(buf[0]) + 2;
        uint32_t namelen = buf[21];
        uint32_t tail = level == 0 ? 2 : 5;
        if (base < 22 + namelen + tail || base > size) return container_fail(why, "lha: bad header");
        set_name(m, buf + 22, namelen);
        m->crc = bytes_le16(buf + 22 + namelen);
        m->data_off = base;
        if (level == 1) {
            // The packed size counts the extended headers too.
            m->data_off = ext_headers(buf, size, base, bytes_le16(buf + base - 2), m);
            if (m->data_off == 0 || m->data_off - base > m->packed)
                return container_fail(why, "lha: bad extended header");
            m->packed -= m->data_off - base;
        }
        return true;
    }
    if (level == 2) {
        // Header size, method, sizes, time, reserved, level, CRC, system id, the size of
        // the first extended header; the name lives in an extended header.
        uint32_t total = bytes_le16(buf);
        if (size < 26 || total < 26 || total > size) return container_fail(why, "lha: bad header");
        m->crc = bytes_le16(buf + 21);
        uint32_t end = ext_headers(buf, total, 26, bytes_le16(buf + 24), m);
        if (end == 0) return container_fail(why, "lha: bad extended header");
        m->data_off = total;  // may leave one byte of padding after the chain
        return true;
    }
    return container_fail(why, "lha: unsupported header level %u", level);
}

// The CRC-16 of LHA (reflected polynomial 0xA001, starting from 0) of data[0..n).
uint32_t crc16(const uint8_t* data, uint32_t n) {
    static uint16_t table[256];
    static bool made = false;
    if (!made) {
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i;
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xA001 : c >> 1;
            table[i] = uint16_t(c);
        }
        made = true;
    }
    uint32_t crc = 0;
    for (uint32_t i = 0; i < n; i++) crc = (crc >> 8) ^ table[(crc ^ data[i]) & 0xFF];
    return crc;
}

// The methods: the digit of "-lhN-" and the number of distance slots of the static ones
// (0 for the stored and adaptive methods).
int method_slots(uint8_t digit) {
    switch (digit) {
    case '5': return lha_np;
    case '6': return 16;
    case '7': return 17;
    default: return 0;
    }
}

bool lha_detect(const uint8_t* buf, uint32_t size) {
    if (size < 22 || std::memcmp(buf + 2, "-lh", 3) != 0 || buf[6] != '-') return false;
    return buf[5] == '0' || buf[5] == '1' || method_slots(buf[5]) != 0;
}

int decode_member(const uint8_t* buf, const LhaMember& mem, uint8_t method, uint8_t* out) {
    LhaState* st = static_cast<LhaState*>(std::calloc(1, sizeof(LhaState)));
    if (!st) return 1;
    st->data = buf + mem.data_off;
    st->size = mem.packed;
    int rc = method == '1' ? lha_decode_lh1(st, out, mem.unpacked)
                           : lha_decode_static(st, method_slots(method), out, mem.unpacked);
    std::free(st);
    return rc;
}

// The member whose header starts the buffer (size bytes), unpacked and checked against its
// CRC, its header read into mem.
uint8_t* unpack_first(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* member, char* why) {
    LhaMember mem;
    if (!read_header(buf, size, &mem, why)) return nullptr;
    const uint8_t method = buf[5];
    const bool stored = method == '0';
    if (size < mem.data_off || size - mem.data_off < mem.packed)
        return container_fail(why, "lha: truncated archive (data_off=%u packed=%u len=%u)", mem.data_off,
                              mem.packed, size);
    if (mem.unpacked > unpack_max_size)
        return container_fail(why, "lha: unpacked size %u too large", mem.unpacked);
    if (stored && mem.packed != mem.unpacked)
        return container_fail(why, "lha: stored member of %u bytes claims %u", mem.packed, mem.unpacked);
    uint8_t* out = static_cast<uint8_t*>(std::malloc(mem.unpacked ? mem.unpacked : 1));
    if (!out) return container_fail(why, "lha: out of memory");
    if (stored) {
        if (mem.unpacked) std::memcpy(out, buf + mem.data_off, mem.unpacked);
    } else if (decode_member(buf, mem, method, out) != 0) {
        std::free(out);
        return container_fail(why, "lha: decode error");
    }
    uint32_t crc = crc16(out, mem.unpacked);
    if (crc != mem.crc) {
        std::free(out);
        return container_fail(why, "lha: member '%s' fails its CRC check (stored %04X, unpacked %04X)",
                              mem.name, unsigned(mem.crc), unsigned(crc));
    }
    std::memcpy(member, mem.name, sizeof mem.name);
    *out_len = mem.unpacked;
    return out;
}

bool same_name(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// The song file a TFMX sample file of this name belongs to ("smpl.X" -> "mdat.X", "X.smpl" ->
// "X.mdat", in the name's case), into song; false for other names.
bool song_of_samples(const char* name, char* song, size_t cap) {
    size_t n = std::strlen(name);
    if (n < 6 || n >= cap) return false;
    std::memcpy(song, name, n + 1);
    char* word = nullptr;
    if (same_name(std::string(name, 5).c_str(), "smpl.")) word = song;
    else if (same_name(name + n - 5, ".smpl")) word = song + n - 4;
    if (!word) return false;
    const char* mdat = std::isupper(static_cast<unsigned char>(word[0])) ? "MDAT" : "mdat";
    std::memcpy(word, mdat, 4);
    return true;
}

}  // namespace

// The first member of an archive, unpacked and checked against its CRC; when that member is
// the sample file of a TFMX song pair whose song file is a member too, the song file (a
// sample file is no module; the player finds it among the members as its companion).
static uint8_t* lha_unpack(const uint8_t* buf, uint32_t size, uint32_t* out_len, char* member, char* why) {
    uint8_t* out = unpack_first(buf, size, out_len, member, why);
    char song[container_member_cap];
    if (!out || !song_of_samples(member, song, sizeof song)) return out;
    uint32_t len = 0;
    uint8_t* other = lha_unpack_named(buf, size, song, &len);
    if (!other) return out;
    std::free(out);
    std::memcpy(member, song, sizeof song);
    *out_len = len;
    return other;
}

uint8_t* lha_unpack_named(const uint8_t* buf, uint32_t size, const char* name, uint32_t* out_len) {
    // Members follow each other: header, packed data, the next header; a zero byte ends them.
    uint32_t at = 0;
    while (at < size && size - at >= 22 && lha_detect(buf + at, size - at)) {
        LhaMember mem;
        char why[container_reason_cap] = "";
        if (!read_header(buf + at, size - at, &mem, why)) return nullptr;
        if (same_name(mem.name, name)) {
            char member[container_member_cap];
            return unpack_first(buf + at, size - at, out_len, member, why);
        }
        if (mem.data_off > size - at || mem.packed > size - at - mem.data_off) return nullptr;
        at += mem.data_off + mem.packed;
    }
    return nullptr;
}

extern const Container container_lha = {"lha", {".lha", ".lzh", nullptr}, true, lha_detect, lha_unpack};
