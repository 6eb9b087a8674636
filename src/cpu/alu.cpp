// Condition codes, branch conditions, the shift and rotate engine and the operand
// fetch of ADDX/SUBX.
#include <array>
#include <utility>

#include "cpu/alu.h"

// The byte and word flag helpers are the templates every ADD, SUB and CMP handler runs;
// the sum or difference the caller passes is the one these compute from a and b.
void set_add_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_add<1>(m, a, b); }
void set_add_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_add<2>(m, a, b); }
void set_sub_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_sub<1>(m, a, b); }
void set_sub_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_sub<2>(m, a, b); }
void set_cmp_flags_b(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_cmp<1>(m, a, b); }
void set_cmp_flags_w(Machine* m, uint32_t a, uint32_t b, uint32_t) { alu_cmp<2>(m, a, b); }

int test_cc(Machine* m, int cc) { return cc_holds(m, cc) ? 1 : 0; }

namespace {

// The shift engine as a plain function, one per size, kind and direction.
template <int Kind, int Dir, int S>
uint32_t shift_engine(Machine* m, uint32_t value, uint32_t count) {
    return alu_shift<Kind, Dir, S>(m, value, count);
}

// Indexed by size field * 8 + kind * 2 + direction.
template <int... I>
constexpr auto shift_engines(std::integer_sequence<int, I...>) {
    return std::array<uint32_t (*)(Machine*, uint32_t, uint32_t), sizeof...(I)>{
        &shift_engine<(I >> 1) & 3, I & 1, 1 << (I >> 3)>...};
}

constexpr auto shift_engine_table = shift_engines(std::make_integer_sequence<int, 24>{});

}  // namespace

uint32_t shift_compute(Machine* m, uint32_t value, uint32_t count, int size, int kind, int dir) {
    return shift_engine_table[size_t(size * 8 + (kind & 3) * 2 + (dir & 1))](m, value, count);
}

namespace {

uint32_t size_mask(int size) { return size == 0 ? 0xFFu : size == 1 ? 0xFFFFu : 0xFFFFFFFFu; }

uint32_t read_sized(Machine* m, uint32_t addr, int size) {
    if (size == 0) return read8(m, addr);
    if (size == 1) return read16(m, addr);
    return read32(m, addr);
}

}  // namespace

uint32_t addx_subx_operands(Machine* m, uint16_t op, int size, uint32_t* dst, uint32_t* src,
                            uint32_t* dst_addr) {
    int y = op & 7, x = (op >> 9) & 7;
    if (!(op & 8)) {
        *src = m->d[y] & size_mask(size);
        *dst = m->d[x] & size_mask(size);
        *dst_addr = 0xFFFFFFFF;
        return *dst;
    }
    auto step_of = [size](int reg) -> uint32_t {
        if (size == 0) return reg == 7 ? 2 : 1;
        return size == 1 ? 2 : 4;
    };
    m->a[y] -= step_of(y);
    *src = read_sized(m, m->a[y], size);
    m->a[x] -= step_of(x);
    *dst = read_sized(m, m->a[x], size);
    *dst_addr = m->a[x];
    return *dst;
}

void addx_subx_store(Machine* m, uint16_t op, int size, uint32_t dst_addr, uint32_t value) {
    // The register form is told by the opcode, so a memory destination at
    // 0xFFFFFFFF (Ax predecremented from 0) still goes to memory.
    if (!(op & 8)) {
        uint32_t& dx = m->d[(op >> 9) & 7];
        uint32_t mask = size_mask(size);
        dx = (dx & ~mask) | (value & mask);
        return;
    }
    if (size == 0) write8(m, dst_addr, uint8_t(value));
    else if (size == 1) write16(m, dst_addr, uint16_t(value));
    else write32(m, dst_addr, value);
}
