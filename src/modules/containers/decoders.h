// The decoders of the containers (src/modules/containers/): LHA's bit reader, tables and
// methods, XPK's cursors, bit readers, chunk walk and sub-formats, PowerPacker's bit stream.
#pragma once

#include <cstdint>

#include "vorlo/container.h"
#include "vorlo/unpack.h"

// --- LHA -------------------------------------------------------------------------------

constexpr int lha_nc = 510;   // literal/length symbols: 0-255 bytes, 256-509 lengths 3-256
constexpr int lha_np = 14;    // distance slots
constexpr int lha_nt = 19;    // code-length symbols

struct LhaState {
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
    uint16_t bitbuf;
    uint8_t subbitbuf;
    uint32_t bitcount;
    uint32_t blocksize;
    uint8_t c_len[lha_nc];
    uint8_t pt_len[128];
    uint16_t c_table[4096];
    uint16_t pt_table[256];
    uint16_t c_left[2 * lha_nc], c_right[2 * lha_nc];
    uint16_t pt_left[256], pt_right[256];
};

// Shifts n bits out of bitbuf and feeds n new ones from the packed data (0 past its end).
uint16_t lha_fillbuf(LhaState* s, int n);
// Builds a lookup table with tree continuation from code lengths; leaves table, left and
// right untouched when the lengths are not a complete prefix code.
void lha_make_table(int nchar, const uint8_t* lengths, int tablebits, uint16_t* table,
                    uint16_t* left, uint16_t* right);
// Reads the code lengths of a small alphabet (nn symbols) into pt_len and builds pt_table;
// special < 0 means no run of zeros after the third length.
void lha_read_pt_len(LhaState* s, int nn, int nbit, int special);
// Decodes the packed data of s into out (unpacked bytes): -lh5-, -lh6- and -lh7- with np
// distance slots (14, 16, 17); lha_decode is -lh5-. 0 on success, 1 on a decode error.
int lha_decode_static(LhaState* s, int np, uint8_t* out, uint32_t unpacked);
int lha_decode(LhaState* s, uint8_t* out, uint32_t unpacked);
// The same for -lh1- (adaptive Huffman; only the bit reader of s is used).
int lha_decode_lh1(LhaState* s, uint8_t* out, uint32_t unpacked);

// --- XPK ------------------------------------------------------------------------------

// A byte cursor over one chunk's packed data. Forward cursors start at 0 and move up to
// limit; backward cursors start at the packed length and move down to limit 0.
struct XpkCursor {
    const uint8_t* data;
    uint32_t pos;
    uint32_t limit;
    bool exhausted;
};

// A bit reader drawing words from one cursor. Several readers may share a cursor.
struct XpkBits {
    XpkCursor* cur;
    bool backward;     // draws from a backward cursor
    bool lsb_first;    // values are composed from the bottom of each word upwards
    int word_size;     // 1, 2 or 4 bytes per word
    uint32_t word;     // current word
    int left;          // bits of word not yet used
};

XpkCursor xpk_forward(const uint8_t* data, uint32_t len);
XpkCursor xpk_backward(const uint8_t* data, uint32_t len);
XpkBits xpk_bits(XpkCursor* cur, bool backward, bool lsb_first, int word_size);
// The next word (size 1, 2 or 4 bytes) of the reader's cursor; missing bytes read as 0
// and mark the cursor exhausted.
uint32_t xpk_src_word(XpkBits* b, int size);
// n bits (0 to 32) from the reader, in its bit order.
uint32_t xpk_get_bits(XpkBits* b, int n);

// Walks the chunk chain of an XPK stream held in file[0..file_len) and unpacks into out
// (out_len bytes). 0 when out has been filled exactly; otherwise releases out (std::free)
// and returns 1, with the reason in why (container_reason_cap bytes) when it has one.
int xpk_unpack_chunks(const uint8_t* file, uint32_t file_len, uint8_t flags, uint32_t first,
                      uint64_t stream_end, const uint8_t* id, uint8_t* out, uint32_t out_len,
                      char* why = nullptr);

// Sub-format decoders: c packed bytes into exactly u output bytes; 0 success, 1 failure.
int xpk_nuke(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u, int delta);
int xpk_sqsh(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u);
int xpk_fast(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u);
int xpk_rlen(const uint8_t* src, uint32_t c, uint8_t* out, uint32_t u);

// --- PowerPacker PP20 -------------------------------------------------------------------

// Unpacks the packed bits src[0..src_len) (read from the end backwards) into exactly
// out_len bytes, after skipping skip bits; widths are the four offset widths of the
// efficiency table (each 0 to 16). 0 on success, 1 when the data runs out or a match
// reaches past the output.
int pp20_decode(const uint8_t* src, uint32_t src_len, const uint8_t* widths, uint32_t skip,
                uint8_t* out, uint32_t out_len);

// The member called name (without its directory; compared without case, as AmigaOS compares
// names) of the LHA archive buf[0..size), unpacked and checked against its CRC (std::malloc'd,
// *out_len long); null when there is no such member or it cannot be unpacked.
uint8_t* lha_unpack_named(const uint8_t* buf, uint32_t size, const char* name, uint32_t* out_len);
