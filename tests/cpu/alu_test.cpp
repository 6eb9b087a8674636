// Flag rules, branch conditions, the shift engine and the ADDX/SUBX operand access.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <utility>

#include "cpu/alu.h"
#include "cpu/ops.h"
#include "vorlo/cpu.h"

namespace {

// The shift engine instance of size field `size` (0 byte, 1 word, 2 long), kind
// (0 AS, 1 LS, 2 ROX, 3 RO) and direction (1 left), the one the handlers run.
template <int... I>
constexpr auto shift_instances(std::integer_sequence<int, I...>) {
    // The index packs direction in bit 0, kind in bits 1-2 and size above them, and 1 << (I >> 3)
    // turns the size field into 1, 2 or 4 bytes. Index 13 is size 1, kind 2, direction 1, hence
    // alu_shift<2, 1, 2>, a ROXL.W.
    return std::array<uint32_t (*)(Machine*, uint32_t, uint32_t), sizeof...(I)>{
        &alu_shift<(I >> 1) & 3, I & 1, 1 << (I >> 3)>...};
}
uint32_t shift_at(Machine* m, uint32_t value, uint32_t count, int size, int kind, int dir) {
    static constexpr auto instances = shift_instances(std::make_integer_sequence<int, 24>{});
    // This must mirror the packing in shift_instances: 1 * 8 + 2 * 2 + 1 = 13. The arguments are
    // not range-checked.
    return instances[size_t(size * 8 + kind * 2 + dir)](m, value, count);
}

constexpr uint16_t X = SR_X, N = SR_N, Z = SR_Z, V = SR_V, C = SR_C;

struct AluFixture : ::testing::Test {
    // Every test gets a fresh Machine, but the cases looped over inside one test share it and must
    // set the state they depend on.
    std::unique_ptr<Machine> m{new Machine()};
};

using AluFlags = AluFixture;

struct FlagCase {
    const char* what;
    void (*fn)(Machine*, uint32_t, uint32_t, uint32_t);
    // r is the result before it is cut to the operand size, so a carry shows above the top bit:
    // 0xFF + 1 is passed as 0x100, and 0 - 1 as 0xFFFFFFFF.
    uint32_t a, b, r;
    uint16_t sr_in, sr_out;
};

TEST_F(AluFlags, add_sub_cmp_rules_set_the_expected_codes) {
    // Several cases start with flags set that the operation must clear, since a rule that only
    // sets flags would pass from 0. In 0x80 + 0x80 = 0x100 the low byte gives Z, bit 8 gives C and
    // X, and two negatives with a non-negative sum give V.
    const FlagCase cases[] = {
        {"add.b 7f+1 overflows", set_add_flags_b, 0x7F, 0x01, 0x80, 0, N | V},
        {"add.b ff+1 carries to zero", set_add_flags_b, 0xFF, 0x01, 0x100, 0, X | Z | C},
        {"add.b 80+80 carries and overflows", set_add_flags_b, 0x80, 0x80, 0x100, 0, X | Z | V | C},
        {"add.w 7fff+1 overflows", set_add_flags_w, 0x7FFF, 1, 0x8000, X | C, N | V},
        {"add.w ffff+2 carries", set_add_flags_w, 0xFFFF, 2, 0x10001, 0, X | C},
        {"add keeps the upper byte", set_add_flags_w, 1, 1, 2, 0x2700 | Z, 0x2700},
        {"sub.w 0-1 borrows", set_sub_flags_w, 0, 1, 0xFFFFFFFF, 0, X | N | C},
        {"sub.b 80-1 overflows", set_sub_flags_b, 0x80, 1, 0x7F, X, V},
        {"sub.b 5-5 is zero", set_sub_flags_b, 5, 5, 0, X | N | C, Z},
        {"sub.w 8000-1 overflows", set_sub_flags_w, 0x8000, 1, 0x7FFF, 0, V},
        {"cmp.b 0-1 keeps X clear", set_cmp_flags_b, 0, 1, 0xFFFFFFFF, 0, N | C},
        {"cmp.b 0-1 keeps X set", set_cmp_flags_b, 0, 1, 0xFFFFFFFF, X, X | N | C},
        {"cmp.w equal keeps X", set_cmp_flags_w, 0x1234, 0x1234, 0, X | N | V | C, X | Z},
        {"cmp.w 8000-1 overflows", set_cmp_flags_w, 0x8000, 1, 0x7FFF, 0, V},
    };
    for (const auto& c : cases) {
        m->sr = c.sr_in;
        c.fn(m.get(), c.a, c.b, c.r);
        EXPECT_EQ(m->sr, c.sr_out) << c.what;
    }
}

TEST_F(AluFlags, conditions_follow_the_flag_table) {
    // cc, flags (NZVC), expected
    struct Case {
        int cc;
        uint16_t flags;
        int holds;
    };
    // Conditions come in opposite pairs, an even number and the odd one after it. Number 12 holds
    // when N equals V, so N | V passes and N alone fails; 14 also needs Z clear, and 15 is its
    // opposite.
    const Case cases[] = {
        {0, 0, 1},      {1, 0xF, 0},    {2, 0, 1},      {2, C, 0},      {2, Z, 0},
        {3, C, 1},      {3, Z, 1},      {3, 0, 0},      {4, C, 0},      {5, C, 1},
        {6, Z, 0},      {7, Z, 1},      {8, V, 0},      {9, V, 1},      {10, N, 0},
        {11, N, 1},     {12, N | V, 1}, {12, N, 0},     {13, V, 1},     {13, N | V, 0},
        {14, 0, 1},     {14, Z, 0},     {14, N, 0},     {14, N | V, 1}, {15, Z, 1},
        {15, N, 1},     {15, N | V, 0}, {15, 0, 0},
    };
    for (const auto& c : cases) {
        // X is set in every case to show that no condition depends on it.
        m->sr = uint16_t(0x2700 | X | c.flags);
        EXPECT_EQ(test_cc(m.get(), c.cc) != 0, c.holds != 0) << "cc " << c.cc << " flags " << c.flags;
    }
}

struct ShiftCase {
    const char* what;
    uint32_t value, count;
    int size, kind, dir;
    uint16_t sr_in;
    uint32_t result;
    uint16_t sr_out;
};

TEST_F(AluFlags, shift_engine_results_and_flags) {
    // The enumerators count from 0 in the order that shift_at expects for kind and dir, so
    // reordering them would select other instances.
    enum { AS, LS, ROX, RO };
    enum { R, L };
    // The cases sit at the edges of the rules. A count of 0 clears C except for ROX, which copies
    // X into it. ROXL.B by 9 restores the value because eight bits and X form a ring of nine. A
    // 40-bit LSL.L must be handled apart, since C++ leaves shifts of 32 or more undefined; the
    // last bit out is then 0, so C and X are clear.
    const ShiftCase cases[] = {
        {"asl.b 1 of 40 overflows", 0x40, 1, 0, AS, L, 0, 0x80, N | V},
        {"asl.b 2 of c0", 0xC0, 2, 0, AS, L, 0, 0x00, X | Z | V | C},
        {"roxl.w 0 with X", 0x1234, 0, 1, ROX, L, X, 0x1234, X | C},
        {"ror.l 1 of 1", 1, 1, 2, RO, R, 0, 0x80000000, N | C},
        {"ror keeps X", 1, 1, 2, RO, R, X, 0x80000000, X | N | C},
        {"lsl.l 40 of ones", 0xFFFFFFFF, 40, 2, LS, L, X, 0, Z},
        {"asr.b 3 of 80", 0x80, 3, 0, AS, R, X, 0xF0, N},
        {"lsr.w 1 of 1", 1, 1, 1, LS, R, 0, 0, X | Z | C},
        {"lsl.b 0 keeps X, clears C", 0x80, 0, 0, LS, L, X | C | V, 0x80, X | N},
        {"roxr.b 1 brings X in", 0x00, 1, 0, ROX, R, X, 0x80, N},
        {"roxl.b 9 is the identity", 0xA5, 9, 0, ROX, L, 0, 0xA5, N},
        {"rol.w 4", 0x1234, 4, 1, RO, L, 0, 0x2341, C},
        {"asr.l 1 of -2", 0xFFFFFFFE, 1, 2, AS, R, 0, 0xFFFFFFFF, N},
        {"asl.w 1 of 8000 overflows and carries", 0x8000, 1, 1, AS, L, 0, 0, X | Z | V | C},
        {"value above the size is masked", 0x1FF, 1, 0, LS, R, 0, 0x7F, X | C},
    };
    for (const auto& c : cases) {
        m->sr = uint16_t(0x2700 | c.sr_in);
        uint32_t r = shift_at(m.get(), c.value, c.count, c.size, c.kind, c.dir);
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_EQ(m->sr, 0x2700 | c.sr_out) << c.what;
    }
}

// The shift rules stepped one bit at a time, as the manual describes them.
uint32_t shift_by_steps(uint16_t& sr, uint32_t value, uint32_t count, int size, int kind, int dir) {
    const uint32_t mask = size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu;
    const uint32_t msb = size == 0 ? 0x80u : size == 1 ? 0x8000u : 0x80000000u;
    // x follows the X flag through the steps and out holds the bit that left last.
    uint32_t v = value & mask, x = (sr & X) ? 1 : 0, out = 0;
    bool changed = false;
    for (uint32_t i = 0; i < count; i++) {
        if (dir) {
            out = (v & msb) ? 1 : 0;
            uint32_t before = v & msb;
            v = ((v << 1) & mask) | (kind == 2 ? x : kind == 3 ? out : 0);
            // V records a sign change at any step, not just a difference between start and end:
            // 0xA0 as a byte goes to 0x40 and then 0x80, ending negative again but with V set.
            changed |= kind == 0 && (v & msb) != before;
        } else {
            out = v & 1;
            // The old sign bit is kept so that AS can refill it: 0x80 shifted by 3 passes 0xC0 and
            // 0xE0 to reach 0xF0.
            uint32_t top = v & msb;
            v = (v >> 1) | (kind == 2 ? (x ? msb : 0) : kind == 3 ? (out ? msb : 0) : kind == 0 ? top : 0);
        }
        // This has to follow the shift, because ROX feeds in the X of the previous step. RO leaves
        // X alone.
        if (kind != 3) x = out;
    }
    uint16_t f = uint16_t(((v & msb) ? N : 0) | (v == 0 ? Z : 0));
    // With no step taken, X survives for every kind, which is why the mask clears only the low
    // four flags.
    if (count == 0) {
        if (kind == 2 && x) f |= C;
        sr = uint16_t((sr & ~0x0F) | f);
        return v;
    }
    if (kind == 2 ? x : out) f |= C;
    if (changed && dir) f |= V;
    if (kind == 3) sr = uint16_t((sr & ~0x0F) | f);
    else sr = uint16_t((sr & ~0x1F) | f | (x ? X : 0));
    return v;
}

TEST_F(AluFlags, shift_engine_matches_single_steps_for_every_kind_and_count) {
    // Values with bits above the byte or word also check that the engine masks its input. Counts
    // up to 69 pass the width of every size and two turns of the 33-bit ring of ROX.L.
    const uint32_t values[] = {0, 1, 0x80, 0xC0, 0x7F, 0x8000, 0x4001, 0xFFFF, 0x80000000, 0x40000001,
                               0xFFFFFFFF, 0x12345678, 0xEDB88320, 0x00FF00FF};
    for (int size = 0; size < 3; size++)
        for (int kind = 0; kind < 4; kind++)
            for (int dir = 0; dir < 2; dir++)
                for (uint32_t value : values)
                    for (uint32_t count = 0; count < 70; count++)
                        for (uint16_t xin : {uint16_t(0), X}) {
                            // V starts set so that an engine which forgets to clear it is caught.
                            // The reference overwrites want_sr, so the Machine gets its own copy
                            // of the same start value.
                            uint16_t want_sr = uint16_t(0x2700 | xin | V);
                            uint32_t want = shift_by_steps(want_sr, value, count, size, kind, dir);
                            m->sr = uint16_t(0x2700 | xin | V);
                            uint32_t got = shift_at(m.get(), value, count, size, kind, dir);
                            ASSERT_EQ(got, want) << "size " << size << " kind " << kind << " dir " << dir
                                                 << " value " << value << " count " << count << " x " << xin;
                            ASSERT_EQ(m->sr, want_sr) << "size " << size << " kind " << kind << " dir " << dir
                                                      << " value " << value << " count " << count << " x " << xin;
                        }
}

TEST_F(AluFlags, subx_register_form_keeps_upper_bits) {
    m->d[1] = 0xAABBCC00;  // Dx (bits 11-9 = 1)
    m->d[2] = 0x11223344;  // Dy
    m->sr = 0x2700;
    // 0x00 - 0x44 leaves 0xBC in the low byte and borrows, which sets X.
    op_subx<1>(m.get(), 0x9302);  // SUBX.B D2,D1
    EXPECT_EQ(m->d[1], 0xAABBCCBCu);
    EXPECT_EQ(m->d[2], 0x11223344u);
    // Without this reset the X from the byte case would take one more off the word: 0xCCBC -
    // 0x3344 is 0x9978 only with X clear.
    m->sr = 0x2700;
    op_subx<2>(m.get(), 0x9342);  // SUBX.W D2,D1
    EXPECT_EQ(m->d[1], 0xAABB9978u);
}

TEST_F(AluFlags, subx_memory_form_predecrements_source_first) {
    struct Case {
        const char* what;
        uint16_t op;  // SUBX -(Ay),-(Ax): y = bits 2-0, x = bits 11-9
        int bytes;
        uint32_t ay, ax;
        uint32_t src_at, dst_at;
        uint32_t src, dst;
    };
    const Case cases[] = {
        {"byte, A1 then A2", 0x9509, 1, 0x1001, 0x2001, 0x1000, 0x2000, 0x10, 0x20},
        {"byte through A7 moves it by 2 twice", 0x9F0F, 1, 0x3000, 0x3000, 0x2FFE, 0x2FFC, 0x10, 0x20},
        {"word", 0x9549, 2, 0x1002, 0x2002, 0x1000, 0x2000, 0x1011, 0x2021},
        {"long", 0x9589, 4, 0x1004, 0x2004, 0x1000, 0x2000, 0x10111213, 0x20212223},
    };
    for (const auto& c : cases) {
        int y = c.op & 7, x = (c.op >> 9) & 7;
        // When both fields name A7 these two lines write the same register, so such a case must
        // give ay and ax the same value.
        m->a[y] = c.ay;
        m->a[x] = c.ax;
        for (int i = 0; i < c.bytes; i++) {
            // The fill pattern has to agree with the src and dst columns: two bytes from 0x10 make
            // 0x1011, high byte first.
            m->mem[c.src_at + i] = uint8_t(0x10 + i);
            m->mem[c.dst_at + i] = uint8_t(0x20 + i);
        }
        m->sr = 0x2700;
        if (c.bytes == 1) op_subx<1>(m.get(), c.op);
        else if (c.bytes == 2) op_subx<2>(m.get(), c.op);
        else op_subx<4>(m.get(), c.op);
        uint32_t got = 0;
        for (int i = 0; i < c.bytes; i++) got = (got << 8) | m->mem[c.dst_at + i];
        EXPECT_EQ(got, c.dst - c.src) << c.what;
        EXPECT_EQ(m->a[x], c.dst_at) << c.what;
        // With a single shared register the final value is dst_at, already checked, and src_at was
        // just a stop on the way.
        if (x != y) {
            EXPECT_EQ(m->a[y], c.src_at) << c.what;
        }
        // A handler that took the register form by mistake would leave its result here.
        EXPECT_EQ(m->d[x], 0u) << c.what;
    }
}

}  // namespace
