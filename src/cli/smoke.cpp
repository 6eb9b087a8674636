// The built-in CPU smoke tests, run when vorlo is started without arguments: exception
// entry and RTE, address formation, a few data moves, and a subroutine with a loop
// and bit tests. The first failed check prints its message and ends with 1.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "vorlo/commands.h"
#include "vorlo/cpu.h"

// Checks the CPU emulation by writing small machine-code programs and operand words into emulated
// memory, setting registers, then stepping or calling an address helper and comparing the outcome
// with values worked out by hand. Four phases build on one another: exceptions, address formation,
// data moves, then a subroutine with a loop. They share one machine, and the later three clear its
// memory first, so a phase sets up what it depends on. Within a phase, cases may lean on registers
// left by earlier ones.
void dump_state(Machine* m, const char* label) {
    std::printf("%s PC=%08x SR=%04x A7=%08x USP=%08x SSP=%08x\n", label, m->pc, m->sr, m->a[7], m->usp,
                m->ssp);
}

namespace {

// Stores the words one after another, two bytes apart, as instructions and their extension words
// lie in memory.
void put_words(Machine* m, uint32_t addr, std::initializer_list<uint16_t> words) {
    for (uint16_t w : words) {
        write16(m, addr, w);
        addr += 2;
    }
}

int fail(const char* line) {
    std::puts(line);
    return 1;
}

int phase1(Machine* m) {
    // The exception vectors: address 0 holds the stack pointer and 4 the program counter loaded at
    // reset, and 0x10 is the entry for an illegal instruction.
    write32(m, 0, 0x00100000);
    write32(m, 4, 0x00000400);
    write32(m, 0x10, 0x00000500);
    // ILLEGAL followed by two NOPs; the handler at 0x500 is a lone RTE.
    put_words(m, 0x400, {0x4AFC, 0x4E71, 0x4E71});
    put_words(m, 0x500, {0x4E73});
    cpu_reset(m);
    dump_state(m, "reset    ");
    step(m);
    dump_state(m, "after ill");
    if (m->pc != 0x500) {
        std::printf("FAIL: expected PC=0x500 after illegal, got %08x\n", m->pc);
        return 1;
    }
    step(m);
    dump_state(m, "after rte");
    // The check expects the stacked address to lie behind the two-byte ILLEGAL, so that RTE goes
    // on with the first NOP.
    if (m->pc != 0x402) {
        std::printf("FAIL: expected PC=0x402 after rte, got %08x\n", m->pc);
        return 1;
    }
    // 0x2700 is supervisor mode with interrupt mask 7, the state after reset; it has to survive
    // the trip through the exception frame.
    if (m->sr != 0x2700) {
        std::printf("FAIL: expected SR=%04x after rte, got %04x\n", 0x2700, m->sr);
        return 1;
    }
    step(m);
    dump_state(m, "after nop");
    if (m->pc != 0x404) {
        std::printf("FAIL: expected PC=0x404 after nop, got %08x\n", m->pc);
        return 1;
    }
    std::puts("phase1 smoke test PASS");
    return 0;
}

// No instruction is executed here. The helpers read their extension words at the PC and move it
// on, so each case places the PC and the words before its call.
int phase2(Machine* m) {
    std::memset(m->mem, 0, MEM_SIZE);
    m->a[7] = 0x4000;
    m->pc = 0x400;
    m->a[2] = 0x12345678;
    m->a[3] = 0x2001;
    m->a[4] = 0x300F;
    m->a[5] = 0x1000;

    // the operand words 0x002D (d16,A5), 0x0038 abs.W, 0x0039 abs.L, 0x003A (d16,PC)
    write16(m, 0x400, 0x000A);
    uint32_t ea = ea_addr_control(m, 0x002D);
    if (ea != 0x100A || m->pc != 0x402) return fail("FAIL ea_an_d16");

    m->pc = 0x420;
    m->a[5] = 0x1000;
    // 0xFFFE is -2 as a signed displacement: 0x1000 - 2 = 0xFFE.
    write16(m, 0x420, 0xFFFE);
    if (ea_addr_control(m, 0x002D) != 0xFFE) return fail("FAIL ea_an_d16 negative");

    m->pc = 0x500;
    m->a[6] = 0x10000;
    m->d[2] = 0xFF;
    // Brief extension word: D2 as a long index, displacement 5. 0x10000 + 0xFF + 5 = 0x10104.
    write16(m, 0x500, 0x2805);
    ea = ea_an_idx(m, 6);
    if (ea != 0x10104) {
        std::printf("FAIL ea_an_idx brief: %08x\n", ea);
        return 1;
    }

    m->pc = 0x510;
    m->a[1] = 0x20000;
    m->d[3] = 0xFFFF8000;
    // D3 as a word index and displacement -1, both sign-extended: 0x20000 - 0x8000 - 1 = 0x17FFF.
    // Taking the index unsigned would give 0x27FFF.
    write16(m, 0x510, 0x30FF);
    ea = ea_an_idx(m, 1);
    if (ea != 0x17FFF) {
        std::printf("FAIL ea_an_idx sign-extend word: %08x exp %08x\n", ea, 0x17FFF);
        return 1;
    }

    m->pc = 0x520;
    // Full extension word with a long base displacement of 0x345678 and D1 as a long index:
    // 0x30000 + 0x345678 + 0x10 = 0x375688.
    put_words(m, 0x520, {0x1930, 0x0034, 0x5678});
    m->a[2] = 0x30000;
    m->d[1] = 0x10;
    ea = ea_an_idx(m, 2);
    if (ea != 0x375688) {
        std::printf("FAIL ea_an_idx full BD long+idx: %08x exp %08x\n", ea, 0x375688);
        return 1;
    }

    m->pc = 0x600;
    m->a[0] = 0;
    // Memory indirect: base 0 plus displacement 0x1000 finds the pointer 0x40000, and the outer
    // displacement 5 is added after that load.
    put_words(m, 0x600, {0x8173, 0x0000, 0x1000, 0x0000, 0x0005});
    write32(m, 0x1000, 0x00040000);
    ea = ea_an_idx(m, 0);
    if (ea != 0x40005) {
        std::printf("FAIL ea_an_idx memory indirect pre-idx long OD: %08x exp %08x\n", ea, 0x40005);
        return 1;
    }

    m->pc = 0x680;
    // A0 is still 0 from the case before, so neither base nor index adds anything: the pointer at
    // 0x2000 is 0x50000, plus 7.
    put_words(m, 0x680, {0x8177, 0x0000, 0x2000, 0x0000, 0x0007});
    write32(m, 0x2000, 0x00050000);
    ea = ea_an_idx(m, 0);
    if (ea != 0x50007) {
        std::printf("FAIL ea_an_idx memory indirect post-idx long OD: %08x exp %08x\n", ea, 0x50007);
        return 1;
    }

    m->pc = 0x700;
    // The base is the address of the extension word itself: 0x700 + 0x10, not 0x702 + 0x10.
    write16(m, 0x700, 0x0010);
    ea = ea_addr_control(m, 0x003A);
    if (ea != 0x710) {
        std::printf("FAIL ea_pc_d16: %08x\n", ea);
        return 1;
    }

    m->pc = 0x720;
    // The same extension word as in the A6 case, now based on the PC: 0x720 + 0xFF + 5 = 0x824.
    write16(m, 0x720, 0x2805);
    m->d[2] = 0xFF;
    ea = ea_pc_idx(m);
    if (ea != 0x824) {
        std::printf("FAIL ea_pc_idx brief: %08x\n", ea);
        return 1;
    }

    m->pc = 0x800;
    // A short absolute address is sign-extended, so 0xFFFE names the top of the 32-bit space and
    // not 0xFFFE.
    write16(m, 0x800, 0xFFFE);
    ea = ea_addr_control(m, 0x0038);
    if (ea != 0xFFFFFFFE) {
        std::printf("FAIL ea_abs_w sign-extend: %08x\n", ea);
        return 1;
    }

    m->pc = 0x810;
    write32(m, 0x810, 0x00ABCDEF);
    ea = ea_addr_control(m, 0x0039);
    if (ea != 0xABCDEF) {
        std::printf("FAIL ea_abs_l: %08x\n", ea);
        return 1;
    }

    m->pc = 0x900;
    write16(m, 0x900, 0x12CD);
    uint16_t w = fetch16(m);
    // A byte immediate takes up a whole word with its value in the low half, so the PC moves by
    // two.
    if ((w & 0xFF) != 0xCD || m->pc != 0x902) return fail("FAIL fetch_imm_b");

    m->pc = 0x910;
    write16(m, 0x910, 0xABCD);
    w = fetch16(m);
    if (w != 0xABCD || m->pc != 0x912) return fail("FAIL fetch_imm_w");

    m->pc = 0x920;
    write32(m, 0x920, 0x12345678);
    uint32_t l = fetch32(m);
    if (l != 0x12345678 || m->pc != 0x924) return fail("FAIL fetch_imm_l");

    std::puts("phase2 smoke test PASS");
    return 0;
}

int phase3(Machine* m) {
    std::memset(m->mem, 0, MEM_SIZE);
    // In order: MOVEQ #5,D0; MOVEQ #-1,D1; MOVE.L D0,D2; MOVE.B #$42,D3; MOVE.W D0,(A0); MOVE.L
    // (A1)+,(A2)+; RTS. The byte move has an extension word, so eight words make seven steps.
    put_words(m, 0x400, {0x7005, 0x72FF, 0x2400, 0x163C, 0x0042, 0x3080, 0x24D9, 0x4E75});
    write32(m, 0x11000, 0xDEADBEEF);
    // The return address that the closing RTS pops, as A7 starts at 0x20000.
    write32(m, 0x20000, 0x00000600);
    // Recognisable fillers make a missing or too wide write show up.
    const uint32_t d_init[8] = {0xCAFEBA00, 0xCAFEBA01, 0xCAFEBA02, 0xAABBCCDD,
                                0xCAFEBA04, 0xCAFEBA05, 0xCAFEBA06, 0xCAFEBA07};
    for (int i = 0; i < 8; i++) m->d[i] = d_init[i];
    m->a[0] = 0x10000;
    m->a[1] = 0x11000;
    m->a[2] = 0x12000;
    m->a[7] = 0x20000;
    m->pc = 0x400;
    m->sr = 0x2700;

    step(m);
    if (m->d[0] != 5 || (m->sr & (SR_N | SR_Z | SR_V | SR_C))) {
        std::printf("FAIL moveq #5,d0: d0=%08x sr=%04x\n", m->d[0], m->sr);
        return 1;
    }
    step(m);
    if (m->d[1] != 0xFFFFFFFF || !(m->sr & SR_N) || (m->sr & SR_Z)) {
        std::printf("FAIL moveq #-1,d1: d1=%08x sr=%04x\n", m->d[1], m->sr);
        return 1;
    }
    step(m);
    if (m->d[2] != 5 || (m->sr & (SR_N | SR_Z))) {
        std::printf("FAIL move.l d0,d2: d2=%08x sr=%04x\n", m->d[2], m->sr);
        return 1;
    }
    step(m);
    // A byte move replaces the low eight bits and keeps the rest: 0xAABBCCDD becomes 0xAABBCC42.
    if (m->d[3] != 0xAABBCC42 || (m->sr & (SR_N | SR_Z))) {
        std::printf("FAIL move.b #$42,d3: d3=%08x sr=%04x\n", m->d[3], m->sr);
        return 1;
    }
    step(m);
    if (read16(m, 0x10000) != 0x0005) {
        std::printf("FAIL move.w d0,(a0): mem=%04x\n", read16(m, 0x10000));
        return 1;
    }
    step(m);
    if (read32(m, 0x12000) != 0xDEADBEEF) {
        std::printf("FAIL move.l (a1)+,(a2)+: mem=%08x\n", read32(m, 0x12000));
        return 1;
    }
    if (m->a[1] != 0x11004 || m->a[2] != 0x12004) {
        std::printf("FAIL post-increment: a1=%08x a2=%08x\n", m->a[1], m->a[2]);
        return 1;
    }
    step(m);
    if (m->pc != 0x600) {
        std::printf("FAIL rts: pc=%08x\n", m->pc);
        return 1;
    }
    std::puts("phase3 smoke test PASS");
    return 0;
}

int phase4(Machine* m) {
    std::memset(m->mem, 0, MEM_SIZE);
    // BSR.W, whose displacement counts from its extension word: 0x402 + 0x0A = 0x40C. The RTS
    // behind it then leaves for 0x600.
    put_words(m, 0x400, {0x6100, 0x000A, 0x4E75});
    // D1 = 4 makes DBF run the body five times, as it stops at -1; D2 counts down from 5, so D0 =
    // 5 + 4 + 3 + 2 + 1 = 15. The branch goes back from 0x418 by 6 to the ADD at 0x412.
    put_words(m, 0x40C, {0x7000, 0x7204, 0x7405, 0xD082, 0x5382, 0x51C9, 0xFFFA, 0x4E75});
    write32(m, 0x20000, 0x00000600);
    m->pc = 0x400;
    m->sr = 0x2700;
    m->a[7] = 0x20000;
    for (auto& d : m->d) d = 0xDEADBEEF;

    // The way to 0x600 takes 21 steps; the limit keeps a broken branch or counter from hanging the
    // test.
    for (int i = 0; i < 200 && m->pc != 0x600; i++) step(m);
    if (m->pc != 0x600) {
        std::printf("FAIL phase4: did not reach 0x600, pc=%08x d0=%08x\n", m->pc, m->d[0]);
        return 1;
    }
    if (m->d[0] != 15) {
        std::printf("FAIL phase4: d0=%08x expected 15\n", m->d[0]);
        return 1;
    }

    m->d[0] = 0x12345678;
    m->pc = 0x500;
    // BTST #3,D0. The low byte 0x78 is 0111 1000: bit 3 is set, which clears Z, while bit 2,
    // tested next, is clear and sets it.
    put_words(m, 0x500, {0x0800, 0x0003});
    step(m);
    if (m->sr & SR_Z) return fail("FAIL btst static bit 3 of 0x12345678: Z set");

    m->d[0] = 0x12345678;
    m->pc = 0x510;
    put_words(m, 0x510, {0x0800, 0x0002});
    step(m);
    if (!(m->sr & SR_Z)) return fail("FAIL btst static bit 2 of 0x12345678: Z not set");

    m->pc = 0x520;
    m->d[0] = 0;
    // BSET #5,D0. Z tells the bit's state before the change, so it is set although D0 ends as
    // 0x20.
    put_words(m, 0x520, {0x08C0, 0x0005});
    step(m);
    if (m->d[0] != 0x20) {
        std::printf("FAIL bset static bit 5: d0=%08x\n", m->d[0]);
        return 1;
    }
    if (!(m->sr & SR_Z)) return fail("FAIL bset static bit 5: Z should be set (was 0 before set)");

    std::puts("phase4 smoke test PASS");
    return 0;
}

}  // namespace

int smoke_tests(Machine* m) {
    if (phase1(m) || phase2(m) || phase3(m) || phase4(m)) return 1;
    return 0;
}
