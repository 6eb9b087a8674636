// Motorola-syntax listing of 68000 instructions (plus the 68020 forms the CPU runs).
#include "vorlo/disasm.h"

#include <cstdio>
#include <cstring>

#include "vorlo/bus.h"

namespace {

// Turns the machine code at an address into one line of text and returns how many bytes it took.
// disasm_one reads the opcode word into a zeroed Dasm and picks a line function by the top four
// bits; that function fills mn, op1 and op2, which da_emit joins. Operand text comes from da_ea
// and da_index, which move a shared cursor past the extension words they read, so the length is
// just cursor minus address. Operands must therefore be decoded in the order their words lie in
// memory. When a line function returns false, the word is listed as dc.w.
const char* const da_size_sfx[3] = {"b", "w", "l"};
// Indexed by bits 8 to 11 of the opcode. line5 uses all sixteen entries; line6 takes 0 and 1 out
// first, because there they mean bra and bsr.
const char* const da_cc[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                               "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

// Decoding state for one instruction. The text buffers must start out empty, since da_emit tells
// the number of operands from the first byte of op1 and op2. The 64 in the snprintf calls is the
// size of these operand buffers, so the two must change together.
struct Dasm {
    Machine* m;
    uint32_t addr;    // address of the opcode word
    uint32_t cursor;  // next extension word
    uint16_t w;
    char mn[24];
    char op1[64];
    char op2[64];

    uint16_t word() {
        uint16_t v = read16(m, cursor);
        cursor += 2;
        return v;
    }
    uint32_t lng() {
        uint32_t v = read32(m, cursor);
        cursor += 4;
        return v;
    }
    // Passes the address of cursor, so extension words read by da_ea count towards the instruction
    // length. size is 0 for byte, 1 for word and 2 for long, and only changes how an immediate is
    // read.
    void ea(int mode, int reg, int size, char* out) { da_ea(m, &cursor, mode, reg, size, out); }
    int f() const { return (w >> 3) & 7; }
    int r() const { return w & 7; }
    // Bits 9 to 11: a register number in most uses, but also the small count of addq, subq and the
    // shifts, where 0 stands for 8.
    int R() const { return (w >> 9) & 7; }
    int s() const { return (w >> 6) & 3; }
    // Bits 6 to 8: the destination mode of a move, elsewhere direction and size in one field. It
    // overlaps s(), so md() values 3 and 7 are exactly those where s() is 3.
    int md() const { return (w >> 6) & 7; }
    void ea_here(int size, char* out) { ea(f(), r(), size, out); }
    // size must be 0 to 2. An s() of 3 would read past da_size_sfx, so callers sort that case out
    // before they get here.
    void sized(const char* name, int size) { std::snprintf(mn, sizeof mn, "%s.%s", name, da_size_sfx[size]); }
    void name(const char* n) { std::snprintf(mn, sizeof mn, "%s", n); }
};

void imm_text(Dasm& d, int size, char* out) {
    // A byte immediate still takes a whole extension word, with the value in its low half; only a
    // long takes two words.
    uint32_t v = size == 0 ? (d.word() & 0xFF) : size == 1 ? d.word() : d.lng();
    std::snprintf(out, 64, "#$%x", v);
}

// Writes a movem mask as ranges. Normally bit 0 is d0 and bit 15 is a7; the predecrement form
// stores them the other way round, which reversed undoes. Mask $3f3e reversed gives d2-d7/a2-a6:
// bits 13 to 8 are d2 to d7, bits 5 to 1 are a2 to a6.
void reg_list(uint16_t mask, bool reversed, char* out) {
    out[0] = '\0';
    auto in = [&](int k) { return ((mask >> (reversed ? 15 - k : k)) & 1) != 0; };
    size_t len = 0;
    // Data and address registers are handled as separate banks, so a run never joins d7 to a0.
    for (int bank = 0; bank < 2; bank++) {
        char c = bank ? 'a' : 'd';
        for (int i = 0; i < 8; i++) {
            if (!in(bank * 8 + i)) continue;
            int j = i;
            while (j + 1 < 8 && in(bank * 8 + j + 1)) j++;
            if (len) len += std::snprintf(out + len, 64 - len, "/");
            if (j > i)
                len += std::snprintf(out + len, 64 - len, "%c%d-%c%d", c, i, c, j);
            else
                len += std::snprintf(out + len, 64 - len, "%c%d", c, i);
            // Continues after the run just written; the loop's own increment then moves to the
            // next register.
            i = j;
        }
    }
    // An empty mask would leave an empty operand, which da_emit takes as no operand at all.
    if (!len) std::snprintf(out, 64, "0");
}

bool line0(Dasm& d) {
    uint16_t w = d.w;
    int hi = w >> 8;
    static const struct { int hi; const char* name; } imm_ops[] = {
        {0x00, "ori"}, {0x02, "andi"}, {0x04, "subi"}, {0x06, "addi"}, {0x0A, "eori"}, {0x0C, "cmpi"}};
    static const char* const bit_ops[4] = {"btst", "bchg", "bclr", "bset"};
    for (auto& op : imm_ops) {
        if (hi != op.hi) continue;
        // Low byte $3c is mode 7, register 4 with byte size, an immediate as destination. That
        // slot means the condition codes, and $7c, the same with word size, means sr. Both must be
        // tested before the general path, which would read a second immediate.
        if ((w & 0xFF) == 0x3C) {
            d.name(op.name);
            std::snprintf(d.op1, 64, "#$%x", d.word() & 0xFF);
            std::snprintf(d.op2, 64, "ccr");
            return true;
        }
        if ((w & 0xFF) == 0x7C) {
            d.name(op.name);
            std::snprintf(d.op1, 64, "#$%x", d.word());
            std::snprintf(d.op2, 64, "sr");
            return true;
        }
        if (d.s() == 3) return false;
        d.sized(op.name, d.s());
        // The immediate lies before the extension words of the destination, so it has to be read
        // first.
        imm_text(d, d.s(), d.op1);
        d.ea_here(d.s(), d.op2);
        return true;
    }
    if (hi == 0x08) {
        // The bit number comes from an extension word here, while the form at the end of the
        // function takes it from a data register. Both pick the operation from bits 6 and 7.
        d.name(bit_ops[d.s()]);
        std::snprintf(d.op1, 64, "#$%x", d.word() & 0xFF);
        d.ea_here(0, d.op2);
        return true;
    }
    if (!(w & 0x100)) return false;
    // Mode 1 would be an address register, which the bit operations cannot use; the slot holds
    // movep. Bit 6 selects long, bit 7 the direction from register to memory.
    if (d.f() == 1) {
        d.name((w & 0x40) ? "movep.l" : "movep.w");
        char mem[64];
        std::snprintf(mem, 64, "%d(a%u)", int16_t(d.word()), unsigned(d.r()));
        char reg[64];
        std::snprintf(reg, 64, "d%u", unsigned(d.R()));
        if (w & 0x80) {
            std::snprintf(d.op1, 64, "%s", reg);
            std::snprintf(d.op2, 64, "%s", mem);
        } else {
            std::snprintf(d.op1, 64, "%s", mem);
            std::snprintf(d.op2, 64, "%s", reg);
        }
        return true;
    }
    d.name(bit_ops[d.s()]);
    std::snprintf(d.op1, 64, "d%u", unsigned(d.R()));
    d.ea_here(0, d.op2);
    return true;
}

bool line_move(Dasm& d) {
    static const int size_of_line[4] = {0, 0, 2, 1};
    int size = size_of_line[d.w >> 12];
    // Source before destination, because the source's extension words come first in memory.
    d.ea_here(size, d.op1);
    // Destination mode 1 is an address register, which makes it movea. For other modes the
    // destination sits in bits 6 to 11 with mode and register swapped compared with the source
    // field, hence md() and R().
    if (d.md() == 1) {
        d.sized("movea", size);
        std::snprintf(d.op2, 64, "a%u", unsigned(d.R()));
    } else {
        d.sized("move", size);
        d.ea(d.md(), d.R(), size, d.op2);
    }
    return true;
}

// Tests run from narrow patterns to wide ones, and several depend on that order: swap before pea,
// ext before movem, link.l before nbcd. Moving a wide test up would hide the narrow one.
bool line4(Dasm& d) {
    uint16_t w = d.w;
    static const char* const fixed[8] = {"reset", "nop", "stop", "rte", "rtd", "rts", "trapv", "rtr"};
    if ((w & 0xFFF8) == 0x4E70) {
        d.name(fixed[w & 7]);
        // Of these eight only stop and rtd carry an extension word. Leaving it unread would make
        // the listing take it for the next instruction.
        if ((w & 7) == 2 || (w & 7) == 4) std::snprintf(d.op1, 64, "#$%x", d.word());
        return true;
    }
    if ((w & 0xFFF8) == 0x4E50) {
        d.name("link");
        std::snprintf(d.op1, 64, "a%u", unsigned(d.r()));
        // The frame size is shown signed: 4e55 fff8 lists as link a5,#-8.
        std::snprintf(d.op2, 64, "#%d", int16_t(d.word()));
        return true;
    }
    // link.l (68020) sits among the nbcd words, whose address-register form does
    // not exist; the CPU runs it, so it is listed with its true length
    if ((w & 0xFFF8) == 0x4808) {
        d.name("link.l");
        std::snprintf(d.op1, 64, "a%u", unsigned(d.r()));
        std::snprintf(d.op2, 64, "#%d", int32_t(d.lng()));
        return true;
    }
    if ((w & 0xFFF8) == 0x4E58) {
        d.name("unlk");
        std::snprintf(d.op1, 64, "a%u", unsigned(d.r()));
        return true;
    }
    if ((w & 0xFFF0) == 0x4E40) {
        d.name("trap");
        std::snprintf(d.op1, 64, "#$%x", unsigned(w & 15));
        return true;
    }
    if ((w & 0xFFF8) == 0x4E60 || (w & 0xFFF8) == 0x4E68) {
        d.name("move");
        // Bit 3 gives the direction: clear moves the address register to usp, set moves usp to the
        // register. The two lines below swap the buffers accordingly.
        bool to_usp = (w & 0xFFF8) == 0x4E60;
        std::snprintf(to_usp ? d.op1 : d.op2, 64, "a%u", unsigned(d.r()));
        std::snprintf(to_usp ? d.op2 : d.op1, 64, "usp");
        return true;
    }
    if ((w & 0xFFC0) == 0x4E80 || (w & 0xFFC0) == 0x4EC0) {
        d.name((w & 0xFFC0) == 0x4E80 ? "jsr" : "jmp");
        d.ea_here(2, d.op1);
        return true;
    }
    // extb.l shares its pattern with lea to a data register, which does not exist
    // (tested before lea, or it would never show)
    if ((w & 0xFFF8) == 0x49C0) {
        d.name("extb.l");
        std::snprintf(d.op1, 64, "d%u", unsigned(d.r()));
        return true;
    }
    if ((w & 0xF1C0) == 0x41C0) {
        d.name("lea");
        d.ea_here(2, d.op1);
        std::snprintf(d.op2, 64, "a%u", unsigned(d.R()));
        return true;
    }
    if ((w & 0xFFF8) == 0x4840) {
        d.name("swap");
        std::snprintf(d.op1, 64, "d%u", unsigned(d.r()));
        return true;
    }
    if ((w & 0xFFC0) == 0x4840) {
        d.name("pea");
        d.ea_here(2, d.op1);
        return true;
    }
    // Matches $4880 and $48c0 with a data register, for ext.w and ext.l. With other modes the same
    // words are movem, tested further down.
    if ((w & 0xFFB8) == 0x4880) {
        d.name((w & 0x40) ? "ext.l" : "ext.w");
        std::snprintf(d.op1, 64, "d%u", unsigned(d.r()));
        return true;
    }
    // s3 selects what the size field value 3 means for that row, as it is no size there. For
    // example 46fc 2700 hits the not row with s3 of 3 and lists as move #$2700,sr.
    static const struct { int hi; const char* op; int s3; } unary[] = {
        {0x40, "negx", 0}, {0x42, "clr", 1}, {0x44, "neg", 2}, {0x46, "not", 3}, {0x4A, "tst", 4}};
    for (auto& u : unary) {
        if ((w >> 8) != u.hi) continue;
        if (d.s() != 3) {
            d.sized(u.op, d.s());
            d.ea_here(d.s(), d.op1);
            return true;
        }
        switch (u.s3) {
            case 0:
            case 1:  // move ccr,ea: the 68010 form the CPU runs
                d.name("move");
                std::snprintf(d.op1, 64, u.s3 == 0 ? "sr" : "ccr");
                d.ea_here(1, d.op2);
                return true;
            case 2:
            case 3:
                d.name("move");
                d.ea_here(1, d.op1);
                std::snprintf(d.op2, 64, u.s3 == 2 ? "ccr" : "sr");
                return true;
            case 4:
                d.name("tas");
                d.ea_here(0, d.op1);
                return true;
            default:
                return false;
        }
    }
    if ((w & 0xFFC0) == 0x4800) {
        d.name("nbcd");
        d.ea_here(0, d.op1);
        return true;
    }
    if ((w & 0xFB80) == 0x4880) {
        d.name((w & 0x40) ? "movem.l" : "movem.w");
        // The mask word directly follows the opcode, ahead of any extension words of the address,
        // so it is read before ea_here.
        uint16_t mask = d.word();
        bool to_regs = w & 0x400;
        char list[64];
        // Mode 4 is predecrement, which exists only for storing; that is the one form with the
        // reversed mask.
        reg_list(mask, d.f() == 4 && !to_regs, list);
        char ea[64];
        d.ea_here((w & 0x40) ? 2 : 1, ea);
        std::snprintf(d.op1, 64, "%s", to_regs ? ea : list);
        std::snprintf(d.op2, 64, "%s", to_regs ? list : ea);
        return true;
    }
    if ((w & 0xF1C0) == 0x4180) {
        d.name("chk");
        d.ea_here(1, d.op1);
        std::snprintf(d.op2, 64, "d%u", unsigned(d.R()));
        return true;
    }
    return false;
}

// Size value 3 selects the conditional forms, where bits 8 to 11 are the condition. With the other
// sizes bit 8 alone tells subq from addq.
bool line5(Dasm& d) {
    int cc = (d.w >> 8) & 15;
    if (d.s() == 3) {
        if (d.f() == 1) {
            std::snprintf(d.mn, sizeof d.mn, "db%s", da_cc[cc]);
            std::snprintf(d.op1, 64, "d%u", unsigned(d.r()));
            // The displacement counts from the word after the opcode. At $1000 with $fffa the
            // target is $1002 - 6 = $ffc.
            uint32_t target = d.addr + 2 + uint32_t(int32_t(int16_t(d.word())));
            std::snprintf(d.op2, 64, "$%x", target);
        } else {
            std::snprintf(d.mn, sizeof d.mn, "s%s", da_cc[cc]);
            d.ea_here(0, d.op1);
        }
        return true;
    }
    d.sized((d.w & 0x100) ? "subq" : "addq", d.s());
    // Three bits hold a count of 1 to 8, with 8 stored as 0.
    std::snprintf(d.op1, 64, "#%u", unsigned(d.R() ? d.R() : 8));
    d.ea_here(d.s(), d.op2);
    return true;
}

bool line6(Dasm& d) {
    int cc = (d.w >> 8) & 15;
    if (cc == 0)
        d.name("bra");
    else if (cc == 1)
        d.name("bsr");
    else
        std::snprintf(d.mn, sizeof d.mn, "b%s", da_cc[cc]);
    int32_t disp;
    // The low byte is the displacement itself, except that 0 announces a following word and $ff a
    // following long. The base is the opcode address plus 2 in each case: 66f8 at $1000 goes to
    // $1002 - 8 = $ffa.
    uint8_t low = d.w & 0xFF;
    if (low == 0)
        disp = int16_t(d.word());
    else if (low == 0xFF)
        disp = int32_t(d.lng());
    else
        disp = int8_t(low);
    // Added as unsigned values, so a backward branch wraps modulo 2^32 instead of overflowing a
    // signed type.
    std::snprintf(d.op1, 64, "$%x", d.addr + 2 + uint32_t(disp));
    return true;
}

// Register forms Dy,Dx / -(Ay),-(Ax) of sbcd, abcd, subx, addx.
void x_operands(Dasm& d) {
    if (d.f() == 0) {
        std::snprintf(d.op1, 64, "d%u", unsigned(d.r()));
        std::snprintf(d.op2, 64, "d%u", unsigned(d.R()));
    } else {
        std::snprintf(d.op1, 64, "-(a%u)", unsigned(d.r()));
        std::snprintf(d.op2, 64, "-(a%u)", unsigned(d.R()));
    }
}

// or/and/sub/add/eor: ea,dR with bit 8 clear, dR,ea with it set.
void dir_operands(Dasm& d, const char* op) {
    d.sized(op, d.s());
    if (d.w & 0x100) {
        std::snprintf(d.op1, 64, "d%u", unsigned(d.R()));
        d.ea_here(d.s(), d.op2);
    } else {
        d.ea_here(d.s(), d.op1);
        std::snprintf(d.op2, 64, "d%u", unsigned(d.R()));
    }
}

bool line_logic(Dasm& d, bool is_and) {
    int mdv = d.md();
    if (mdv == 3 || mdv == 7) {
        d.name(is_and ? (mdv == 3 ? "mulu.w" : "muls.w") : (mdv == 3 ? "divu.w" : "divs.w"));
        d.ea_here(1, d.op1);
        std::snprintf(d.op2, 64, "d%u", unsigned(d.R()));
        return true;
    }
    // Bit 8 set would mean a register to memory operation, so modes 0 and 1 are free there and
    // hold the decimal instructions.
    if (mdv == 4 && d.f() <= 1) {
        d.name(is_and ? "abcd" : "sbcd");
        x_operands(d);
        return true;
    }
    if (is_and && (d.w & 0x130) == 0x100) {
        // Bits 3 to 7 tell the three exg forms apart. c189 gives $11, a data with an address
        // register, and lists as exg d0,a1. Any other value leaves fmt1 null and falls through to
        // and.
        int mode = (d.w >> 3) & 0x1F;
        const char* fmt1 = nullptr;
        const char* fmt2 = nullptr;
        if (mode == 0x08) fmt1 = "d%u", fmt2 = "d%u";
        if (mode == 0x09) fmt1 = "a%u", fmt2 = "a%u";
        if (mode == 0x11) fmt1 = "d%u", fmt2 = "a%u";
        if (fmt1) {
            d.name("exg");
            std::snprintf(d.op1, 64, fmt1, unsigned(d.R()));
            std::snprintf(d.op2, 64, fmt2, unsigned(d.r()));
            return true;
        }
    }
    dir_operands(d, is_and ? "and" : "or");
    return true;
}

// Shared by add and sub. md() 3 and 7 are the address register forms, word and long. With bit 8
// set, modes 0 and 1 are addx and subx; the rest goes to dir_operands.
bool line_arith(Dasm& d, bool is_add) {
    int mdv = d.md();
    if (mdv == 3 || mdv == 7) {
        d.sized(is_add ? "adda" : "suba", mdv == 3 ? 1 : 2);
        d.ea_here(mdv == 3 ? 1 : 2, d.op1);
        std::snprintf(d.op2, 64, "a%u", unsigned(d.R()));
        return true;
    }
    if (mdv >= 4 && d.f() <= 1) {
        d.sized(is_add ? "addx" : "subx", d.s());
        x_operands(d);
        return true;
    }
    dir_operands(d, is_add ? "add" : "sub");
    return true;
}

// With bit 8 clear this is cmp, with it set eor, apart from cmpa at md() 3 and 7. Mode 1 under eor
// would be an address register, and that slot is cmpm.
bool lineB(Dasm& d) {
    int mdv = d.md();
    if (mdv <= 2) {
        d.sized("cmp", d.s());
        d.ea_here(d.s(), d.op1);
        std::snprintf(d.op2, 64, "d%u", unsigned(d.R()));
    } else if (mdv == 3 || mdv == 7) {
        d.sized("cmpa", mdv == 3 ? 1 : 2);
        d.ea_here(mdv == 3 ? 1 : 2, d.op1);
        std::snprintf(d.op2, 64, "a%u", unsigned(d.R()));
    } else if (d.f() == 1) {
        d.sized("cmpm", d.s());
        std::snprintf(d.op1, 64, "(a%u)+", unsigned(d.r()));
        std::snprintf(d.op2, 64, "(a%u)+", unsigned(d.R()));
    } else {
        d.sized("eor", d.s());
        std::snprintf(d.op1, 64, "d%u", unsigned(d.R()));
        d.ea_here(d.s(), d.op2);
    }
    return true;
}

// Size value 3 means a shift of a word in memory or, with bit 11 set, a bit field instruction. The
// kind of shift is in bits 9 and 10 for memory, but in bits 3 and 4 for registers, where 9 to 11
// hold the count.
bool lineE(Dasm& d) {
    static const char* const kinds[4] = {"as", "ls", "rox", "ro"};
    static const char* const bf[8] = {"bftst", "bfextu", "bfchg", "bfexts",
                                      "bfclr", "bfffo",  "bfset", "bfins"};
    const char* lr = (d.w & 0x100) ? "l" : "r";
    if (d.s() == 3) {
        if (d.w & 0x800) {
            d.name(bf[(d.w >> 8) & 7]);
            d.word();  // offset and width: consumed, not shown
            d.ea_here(1, d.op1);
        } else {
            std::snprintf(d.mn, sizeof d.mn, "%s%s.w", kinds[(d.w >> 9) & 3], lr);
            d.ea_here(1, d.op1);
        }
        return true;
    }
    std::snprintf(d.mn, sizeof d.mn, "%s%s.%s", kinds[(d.w >> 3) & 3], lr, da_size_sfx[d.s()]);
    // Bit 5 set takes the count from a data register, else it is the number itself with 0 for 8.
    // e088 lists as lsr.l #8,d0.
    if (d.w & 0x20)
        std::snprintf(d.op1, 64, "d%u", unsigned(d.R()));
    else
        std::snprintf(d.op1, 64, "#%u", unsigned(d.R() ? d.R() : 8));
    std::snprintf(d.op2, 64, "d%u", unsigned(d.r()));
    return true;
}

}  // namespace

// out must hold 96 bytes; longer text is cut off there. An empty op1 also suppresses op2, so a
// single operand has to be in op1.
void da_emit(char* out, const char* mnemonic, const char* op1, const char* op2) {
    if (!op1[0])
        std::snprintf(out, 96, "%s", mnemonic);
    else if (!op2[0])
        std::snprintf(out, 96, "%-7s %s", mnemonic, op1);
    else
        std::snprintf(out, 96, "%-7s %s,%s", mnemonic, op1, op2);
}

// Decodes the indexed modes. base is the register text, or pc, and the cursor must be at the index
// extension word. 2804 with base a0 gives (4,a0,d2.l).
void da_index(Machine* m, uint32_t* cursor, const char* base, char* out) {
    uint16_t x = read16(m, *cursor);
    *cursor += 2;
    char idx[24];
    char rk = (x & 0x8000) ? 'a' : 'd';
    unsigned rn = (x >> 12) & 7;
    char sz = (x & 0x800) ? 'l' : 'w';
    unsigned scale = (x >> 9) & 3;
    if (scale)
        std::snprintf(idx, sizeof idx, "%c%u.%c*%u", rk, rn, sz, 1u << scale);
    else
        std::snprintf(idx, sizeof idx, "%c%u.%c", rk, rn, sz);
    // Bit 8 clear is the brief format, complete in this one word with a signed byte displacement.
    // Set, it is the 68020 full format, and more words may follow.
    if (!(x & 0x100)) {
        std::snprintf(out, 64, "(%d,%s,%s)", int(int8_t(x & 0xFF)), base, idx);
        return;
    }
    int32_t bd = 0;
    if (((x >> 4) & 3) == 2) {
        bd = int16_t(read16(m, *cursor));
        *cursor += 2;
    } else if (((x >> 4) & 3) == 3) {
        bd = int32_t(read32(m, *cursor));
        *cursor += 4;
    }
    // The outer displacement of the memory-indirect forms is skipped without being shown. Skipping
    // keeps the cursor, and with it the instruction length, right.
    if (x & 7) {
        if ((x & 3) == 2) *cursor += 2;
        if ((x & 3) == 3) *cursor += 4;
    }
    // Bit 7 suppresses the base register, shown as z, and bit 6 the index, which then vanishes
    // together with its comma.
    bool bs = x & 0x80, is = x & 0x40;
    std::snprintf(out, 64, "(%d,%s%s%s)", int(bd), bs ? "z" : base, is ? "" : ",", is ? "" : idx);
}

// Writes one operand and moves the cursor past its extension words. Modes 0 to 6 use reg as a
// register number; in mode 7 reg selects the addressing form, which the second switch handles.
void da_ea(Machine* m, uint32_t* cursor, int mode, int reg, int size, char* out) {
    switch (mode) {
        case 0: std::snprintf(out, 64, "d%u", unsigned(reg)); return;
        case 1: std::snprintf(out, 64, "a%u", unsigned(reg)); return;
        case 2: std::snprintf(out, 64, "(a%u)", unsigned(reg)); return;
        case 3: std::snprintf(out, 64, "(a%u)+", unsigned(reg)); return;
        case 4: std::snprintf(out, 64, "-(a%u)", unsigned(reg)); return;
        case 5:
            std::snprintf(out, 64, "%d(a%u)", int(int16_t(read16(m, *cursor))), unsigned(reg));
            *cursor += 2;
            return;
        case 6: {
            char base[8];
            std::snprintf(base, sizeof base, "a%u", unsigned(reg));
            da_index(m, cursor, base, out);
            return;
        }
        default: break;
    }
    switch (reg) {
        case 0:
            // The word is sign extended, so $8000 shows as $ffff8000.w.
            std::snprintf(out, 64, "$%x.w", uint32_t(int32_t(int16_t(read16(m, *cursor)))));
            *cursor += 2;
            return;
        case 1:
            std::snprintf(out, 64, "$%x.l", read32(m, *cursor));
            *cursor += 4;
            return;
        case 2:
            // Relative to the address of the extension word itself, so the cursor is used before
            // it moves on: at $1002 a word of $0010 shows $1012(pc).
            std::snprintf(out, 64, "$%x(pc)", *cursor + uint32_t(int32_t(int16_t(read16(m, *cursor)))));
            *cursor += 2;
            return;
        case 3: da_index(m, cursor, "pc", out); return;
        case 4:
            if (size == 2) {
                std::snprintf(out, 64, "#$%x", read32(m, *cursor));
                *cursor += 4;
            } else {
                uint16_t v = read16(m, *cursor);
                std::snprintf(out, 64, "#$%x", size == 0 ? unsigned(v & 0xFF) : unsigned(v));
                *cursor += 2;
            }
            return;
        default: std::snprintf(out, 64, "?"); return;
    }
}

// Decodes the instruction at addr into out, which needs 96 bytes, and returns its length in bytes.
// A word that cannot be decoded counts as 2 bytes, so callers can step on from it.
int disasm_one(Machine* m, uint32_t addr, char* out) {
    Dasm d{};
    d.m = m;
    d.addr = addr;
    d.cursor = addr + 2;
    d.w = read16(m, addr);
    bool ok = false;
    switch (d.w >> 12) {
        case 0x0: ok = line0(d); break;
        case 0x1:
        case 0x2:
        case 0x3: ok = line_move(d); break;
        case 0x4: ok = line4(d); break;
        case 0x5: ok = line5(d); break;
        case 0x6: ok = line6(d); break;
        case 0x7:
            d.name("moveq");
            // Shows the raw byte, not the sign-extended value the register receives: 70ff lists as
            // #$ff.
            std::snprintf(d.op1, 64, "#$%x", unsigned(d.w & 0xFF));
            std::snprintf(d.op2, 64, "d%u", unsigned(d.R()));
            ok = true;
            break;
        case 0x8: ok = line_logic(d, false); break;
        case 0x9: ok = line_arith(d, false); break;
        case 0xB: ok = lineB(d); break;
        case 0xC: ok = line_logic(d, true); break;
        case 0xD: ok = line_arith(d, true); break;
        case 0xE: ok = lineE(d); break;
        default: break;  // line A and line F words are data
    }
    if (!ok) {
        std::snprintf(out, 96, "dc.w    $%04x", unsigned(d.w));
        return 2;
    }
    da_emit(out, d.mn, d.op1, d.op2);
    return int(d.cursor - addr);
}

void disasm_print(Machine* m, uint32_t addr, uint32_t count) {
    char text[96];
    for (uint32_t i = 0; i < count; i++) {
        int len = disasm_one(m, addr, text);
        std::printf("%08x: ", addr);
        // The hex column has room for five words. A longer instruction shows its first five, but
        // the address still advances by the full length.
        for (int k = 0; k < 5; k++) {
            if (k == 0 || 2 * k < len)
                std::printf("%04x ", unsigned(read16(m, addr + 2 * uint32_t(k))));
            else
                std::fputs("     ", stdout);
        }
        std::printf(" %s\n", text);
        addr += uint32_t(len ? len : 2);
    }
}
