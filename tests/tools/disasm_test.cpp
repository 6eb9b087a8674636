/*
 * Feeds hand-encoded instructions to the disassembler and compares its text and byte length with
 * fixed expectations. Words go into an emulated machine's memory, disasm_one decodes them from
 * there, and a loop over a table compares the results. A second test captures what disasm_print
 * writes by pointing the process's stdout descriptor at a temporary file during the call. That
 * capture depends on the order of its flushes and descriptor swaps, because the test runner writes
 * to the same stream.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "vorlo/bus.h"
#include "vorlo/disasm.h"
#include "support/machine_ptr.h"

namespace {


// The length is in bytes and counts the extension words, so a four-word move.w gives 8.
struct Listing {
    std::string text;
    int len;
};

// Stores the words two bytes apart from addr upwards, then decodes one instruction at addr. Memory
// past the last word stays as it was, so a list must hold the whole instruction, or the decoder
// reads what an earlier call left there.
Listing dis(Machine* m, uint32_t addr, std::initializer_list<uint16_t> words) {
    uint32_t a = addr;
    for (uint16_t w : words) {
        write16(m, a, w);
        a += 2;
    }
    char out[96];
    int len = disasm_one(m, addr, out);
    return {out, len};
}

}  // namespace

// Branch targets count from the address after the opcode word: 6000 0010 at $1000 gives $1002 +
// $10 = $1012, and 51C9 FFFA gives $1002 - 6 = $ffc. A moveq byte of FF is shown as #$ff, not
// sign-extended, while the short absolute address 8000 is shown extended, as $ffff8000.
TEST(Disasm, instruction_texts_and_lengths) {
    MachinePtr m(machine_alloc());
    struct Case {
        uint32_t addr;
        // Aggregate initialization keeps the arrays behind these lists alive as long as cases. A
        // constructor that took the list and stored it would leave it pointing at a dead array.
        std::initializer_list<uint16_t> words;
        const char* text;
        int len;
    } cases[] = {
        {0x1000, {0x4E71}, "nop", 2},
        {0x1000, {0x4E75}, "rts", 2},
        {0x1000, {0x4AFC, 0x0000}, "tas     #$0", 4},
        {0x1000, {0x6000, 0x0010}, "bra     $1012", 4},
        {0x1000, {0x67FE}, "beq     $1000", 2},
        {0x1000, {0x61FF, 0x0001, 0x0000}, "bsr     $11002", 6},
        {0x1000, {0x7001}, "moveq   #$1,d0", 2},
        {0x1000, {0x70FF}, "moveq   #$ff,d0", 2},
        {0x1000, {0x48E7, 0xFFFE}, "movem.l d0-d7/a0-a6,-(a7)", 4},
        {0x1000, {0x4CDF, 0x7FFF}, "movem.l (a7)+,d0-d7/a0-a6", 4},
        {0x1000, {0x48E7, 0xE0C0}, "movem.l d0-d2/a0-a1,-(a7)", 4},
        {0x1000, {0x4C98, 0x4127}, "movem.w (a0)+,d0-d2/d5/a0/a6", 4},
        {0x1000, {0x0C3C, 0x0005}, "cmpi    #$5,ccr", 4},
        {0x1000, {0x007C, 0x2700}, "ori     #$2700,sr", 4},
        {0x1000, {0x4E7A}, "dc.w    $4e7a", 2},
        {0x1000, {0xA123}, "dc.w    $a123", 2},
        {0x1000, {0xF000}, "dc.w    $f000", 2},
        {0x1000, {0x33FC, 0x0040, 0x00DF, 0xF0A8}, "move.w  #$40,$dff0a8.l", 8},
        {0x1000, {0x2079, 0x0000, 0x0004}, "movea.l $4.l,a0", 6},
        {0x1000, {0x3038, 0x8000}, "move.w  $ffff8000.w,d0", 4},
        {0x1000, {0x4BFA, 0xFFFE}, "lea     $1000(pc),a5", 4},
        {0x1000, {0x2036, 0x2805}, "move.l  (5,a6,d2.l),d0", 4},
        {0x1000, {0x2036, 0x2A05}, "move.l  (5,a6,d2.l*2),d0", 4},
        {0x1000, {0x2032, 0x1930, 0x0034, 0x5678}, "move.l  (3430008,a2,d1.l),d0", 8},
        {0x1000, {0x2030, 0x8173, 0x0000, 0x1000, 0x0000, 0x0005}, "move.l  (4096,a0),d0", 12},
        {0x1000, {0x4EAE, 0xFF3A}, "jsr     -198(a6)", 4},
        {0x1000, {0x51C9, 0xFFFA}, "dbf     d1,$ffc", 4},
        {0x1000, {0x57C0}, "seq     d0", 2},
        {0x1000, {0x5382}, "subq.l  #1,d2", 2},
        {0x1000, {0x5048}, "addq.w  #8,a0", 2},
        {0x1000, {0xD082}, "add.l   d2,d0", 2},
        {0x1000, {0xD5C0}, "adda.l  d0,a2", 2},
        {0x1000, {0xC342}, "exg     d1,d2", 2},
        {0x1000, {0xC34A}, "exg     a1,a2", 2},
        {0x1000, {0xC38A}, "exg     d1,a2", 2},
        {0x1000, {0xC302}, "abcd    d2,d1", 2},
        {0x1000, {0x8F0A}, "sbcd    -(a2),-(a7)", 2},
        {0x1000, {0xB308}, "cmpm.b  (a0)+,(a1)+", 2},
        {0x1000, {0xB141}, "eor.w   d0,d1", 2},
        {0x1000, {0xE349}, "lsl.w   #1,d1", 2},
        {0x1000, {0xE0A0}, "asr.l   d0,d0", 2},
        {0x1000, {0xE7D0}, "rol.w   (a0)", 2},
        {0x1000, {0xE8C0, 0x0104}, "bftst   d0", 4},
        {0x1000, {0x0800, 0x0003}, "btst    #$3,d0", 4},
        {0x1000, {0x0310}, "btst    d1,(a0)", 2},
        {0x1000, {0x0188, 0x0010}, "movep.w d0,16(a0)", 4},
        {0x1000, {0x49C0}, "extb.l  d0", 2},
        {0x1000, {0x4880}, "ext.w   d0", 2},
        {0x1000, {0x4E56, 0xFFF0}, "link    a6,#-16", 4},
        {0x1000, {0x4E74, 0x0008}, "rtd     #$8", 4},
        {0x1000, {0x4E43}, "trap    #$3", 2},
        {0x1000, {0x4E60}, "move    a0,usp", 2},
        {0x1000, {0x40C0}, "move    sr,d0", 2},
        {0x1000, {0x44FC, 0x001F}, "move    #$1f,ccr", 4},
        {0x1000, {0x81C1}, "divs.w  d1,d0", 2},
        {0x1000, {0xC0FC, 0x0003}, "mulu.w  #$3,d0", 4},
        {0x1000, {0x4181}, "chk     d1,d0", 2},
        {0x1000, {0x4280}, "clr.l   d0", 2},
        // two forms the CPU runs beyond the 68000: move from ccr, link.l
        {0x1000, {0x42C0}, "move    ccr,d0", 2},
        {0x1000, {0x42E8, 0x0010}, "move    ccr,16(a0)", 4},
        {0x1000, {0x480E, 0xFFFF, 0xFF00}, "link.l  a6,#-256", 6},
        {0x1000, {0x4810}, "nbcd    (a0)", 2},
        {0x1000, {0x4848}, "pea     a0", 2},
        // register lists: empty, a run of two, no run across d7/a0
        {0x1000, {0x48E7, 0x0000}, "movem.l 0,-(a7)", 4},
        {0x1000, {0x48D0, 0x0003}, "movem.l d0-d1,(a0)", 4},
        {0x1000, {0x4CD0, 0x0180}, "movem.l (a0),d7/a0", 4},
        {0x1000, {0x48A0, 0x8001}, "movem.w d0/a7,-(a0)", 4},
        // full-format index: base suppressed, word displacement, outer word skipped
        {0x1000, {0x2030, 0x01A2, 0xFFFE, 0x1234}, "move.l  (-2,z,d0.w),d0", 8},
        {0x1000, {0x4A30, 0x0D10}, "tst.b   (0,a0,d0.l*4)", 4},
        {0x1000, {0x4A30, 0x0D20, 0x0100}, "tst.b   (256,a0,d0.l*4)", 6},
        {0x1000, {0x4A30, 0x0DF3, 0x0001, 0x0000, 0x0000, 0x0002}, "tst.b   (65536,z)", 12},
        {0x1000, {0x4A30, 0x0500}, "tst.b   (0,a0,d0.w*4)", 4},
        {0x1000, {0x0000, 0x0012}, "ori.b   #$12,d0", 4},
        {0x1000, {0x0008, 0x0012}, "ori.b   #$12,a0", 4},
        {0x1000, {0x0E10}, "dc.w    $0e10", 2},
        {0x1000, {0x0BFC, 0x0000}, "bset    d5,#$0", 4},
        {0x1000, {0xE8C0, 0x0000}, "bftst   d0", 4},
        {0x1000, {0xEFE8, 0x0000, 0x0010}, "bfins   16(a0)", 6},
        {0x1000, {0x60FF, 0xFFFF, 0xFFFE}, "bra     $1000", 6},
        {0x1000, {0x7E80}, "moveq   #$80,d7", 2},
        {0x1000, {0x0C40, 0x8000}, "cmpi.w  #$8000,d0", 4},
        {0x1000, {0x4878, 0xFFFC}, "pea     $fffffffc.w", 4},
        {0x1000, {0x4E4F}, "trap    #$f", 2},
        {0x1000, {0x4E68}, "move    usp,a0", 2},
        {0x1000, {0x0680, 0x1234, 0x5678}, "addi.l  #$12345678,d0", 6},
        {0x1000, {0x303C, 0x8000}, "move.w  #$8000,d0", 4},
        {0x1000, {0x103C, 0x12CD}, "move.b  #$cd,d0", 4},
        {0x1000, {0x203B, 0x2805}, "move.l  (5,pc,d2.l),d0", 4},
        {0x1000, {0x4E73}, "rte", 2},
        {0x1000, {0x4E72, 0x2000}, "stop    #$2000", 4},
    };
    for (const Case& c : cases) {
        Listing l = dis(m.get(), c.addr, c.words);
        EXPECT_EQ(l.text, c.text);
        // The text is added to name the row, as two differing lengths alone would not tell which
        // one failed.
        EXPECT_EQ(l.len, c.len) << c.text;
    }
}

// The first instruction takes six words but its line shows five, without the 0005. The next
// address is still $2000 + 12 = $200c, so the step follows the decoded length and not the words
// printed.
TEST(Disasm, print_shows_at_most_five_words_and_the_address) {
    MachinePtr m(machine_alloc());
    // move.l (4096,a0) memory-indirect: 12 bytes, six words
    uint16_t words[] = {0x2030, 0x8173, 0x0000, 0x1000, 0x0000, 0x0005, 0x4E71};
    for (int i = 0; i < 7; i++) write16(m.get(), 0x2000 + 2 * i, words[i]);
    std::FILE* tmp = std::tmpfile();
    // Sends out what the test runner has already buffered; otherwise it would land in the
    // temporary file and spoil the comparison.
    std::fflush(stdout);
    // Keeps the real stdout open under a second descriptor, since dup2 closes the one it replaces.
    int saved = dup(fileno(stdout));
    dup2(fileno(tmp), fileno(stdout));
    disasm_print(m.get(), 0x2000, 2);
    // The listing may still sit in stdout's buffer and has to reach the file before the descriptor
    // is switched back.
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    // The duplicated descriptors share one file offset, which now stands after the written text.
    std::rewind(tmp);
    char buf[512] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, tmp);
    std::fclose(tmp);
    EXPECT_EQ(std::string(buf, n),
              "00002000: 2030 8173 0000 1000 0000  move.l  (4096,a0),d0\n"
              "0000200c: 4e71                      nop\n");
}
