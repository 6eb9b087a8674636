// Branches, jumps, calls and returns, stack frames, traps, CHK, and the moves and
// immediate operations on SR, CCR and USP with their privilege rule: a privileged
// instruction run in user mode raises vector 8 before it fetches anything.
#include <utility>

#include "cpu/operand.h"
#include "cpu/ops.h"
#include "cpu/thread.h"

namespace {

inline void push32(Machine* m, uint32_t v) {
    m->a[7] -= 4;
    bus_wr<4>(m, m->a[7], v);
}

inline uint32_t pop32(Machine* m) {
    uint32_t v = bus_rd<4>(m, m->a[7]);
    m->a[7] += 4;
    return v;
}

// True in supervisor mode; otherwise raises the privilege violation.
inline bool supervisor(Machine* m) {
    if (m->sr & SR_S) return true;
    exception(m, 8);
    return false;
}

inline void set_ccr(Machine* m, uint32_t v) { m->sr = uint16_t((m->sr & 0xFF00) | (v & 0xFF)); }

// Stores v of S bytes to a data-alterable operand: the low bytes of Dn or memory.
template <int S>
void store_data_alt(Machine* m, uint16_t op, uint32_t v) {
    ea_dispatch<MS_DATA_ALT>(m, op, [&]<int M>() { ea_put<M, S>(m, ea_locate<M, S>(m, op & 7), v); });
}

// Bcc with a word or long displacement, and BSR.
[[gnu::noinline]] void bcc_long_or_bsr(Machine* m, uint16_t op) {
    uint32_t base = m->pc;
    uint32_t disp = sext<1>(op & 0xFF);
    if ((op & 0xFF) == 0) disp = sext<2>(fetch_w(m));
    else if ((op & 0xFF) == 0xFF) disp = fetch_l(m);
    int cc = (op >> 8) & 15;
    if (cc == 1) {
        push32(m, m->pc);
        m->pc = base + disp;
    } else if (cc_holds(m, cc)) {
        m->pc = base + disp;
    }
}

// Bcc with a displacement byte 0x01-0xFE under condition cc; true when it branched
// (pc is the address of the word after the opcode).
CPU_INLINE bool bcc_short(Machine* m, uint16_t op, int cc) {
    if (!cc_holds(m, cc)) return false;
    m->pc += sext<1>(op & 0xFF);
    return true;
}

// DBcc under condition cc; true when it branched.
CPU_INLINE bool dbcc(Machine* m, uint16_t op, int cc) {
    uint32_t base = m->pc;
    uint32_t disp = sext<2>(fetch_w(m));
    if (cc_holds(m, cc)) return false;
    uint32_t& dn = m->d[op & 7];
    uint16_t low = uint16_t(dn);
    dn = (dn & 0xFFFF0000u) | uint16_t(low - 1);
    if (low == 0) return false;
    m->pc = base + disp;
    return true;
}

// Their threaded forms: one per condition, and for Bcc only the short words of
// BRA and Bcc (not BSR), where the longer displacements cannot occur.
template <int CC>
bool bcc_short_cc(Machine* m, uint16_t op) {
    return bcc_short(m, op, CC);
}
template <int CC>
bool dbcc_cc(Machine* m, uint16_t op) {
    return dbcc(m, op, CC);
}

template <int CC>
void specialise_branches() {
    if constexpr (CC != 1)
        for (uint32_t d = 0x01; d <= 0xFE; d++)
            op_thread_specialise(0x6000 | (CC << 8) | d, op_bcc, &run_threaded_branch<bcc_short_cc<CC>>);
    for (uint32_t r = 0; r < 8; r++)
        op_thread_specialise(0x50C8 | (CC << 8) | r, op_dbcc, &run_threaded_branch<dbcc_cc<CC>>);
}

}  // namespace

// BRA holds always (condition 0), so only BSR and the longer displacements leave
// the short path.
void op_bcc(Machine* m, uint16_t op) {
    uint32_t disp8 = op & 0xFF;
    int cc = (op >> 8) & 15;
    if (((disp8 + 1) & 0xFF) <= 1 || cc == 1) [[unlikely]] {  // displacement byte 0x00 or 0xFF
        bcc_long_or_bsr(m, op);
        return;
    }
    bcc_short(m, op, cc);
}

void op_dbcc(Machine* m, uint16_t op) { dbcc(m, op, (op >> 8) & 15); }

void op_scc(Machine* m, uint16_t op) {
    store_data_alt<1>(m, op, cc_holds(m, (op >> 8) & 15) ? 0xFF : 0x00);
}

namespace {

inline void jsr_to(Machine* m, uint32_t target) {
    push32(m, m->pc);
    m->pc = target;
}

// JMP and JSR with the mode of the target fixed: their threaded forms.
struct JmpAt {
    template <int M>
    static void run(Machine* m, uint16_t op) {
        m->pc = ea_locate<M, 4>(m, op & 7);
    }
};
struct JsrAt {
    template <int M>
    static void run(Machine* m, uint16_t op) {
        jsr_to(m, ea_locate<M, 4>(m, op & 7));
    }
};

}  // namespace

void op_jmp(Machine* m, uint16_t op) { m->pc = ea_addr_control(m, op); }

void op_jsr(Machine* m, uint16_t op) { jsr_to(m, ea_addr_control(m, op)); }

void op_rts(Machine* m, uint16_t) { m->pc = pop32(m); }

void op_rtd(Machine* m, uint16_t) {
    uint32_t disp = sext<2>(fetch16(m));
    m->pc = pop32(m);
    m->a[7] += disp;
}

void op_rtr(Machine* m, uint16_t) {
    uint16_t ccr = read16(m, m->a[7]);
    m->a[7] += 2;
    set_ccr(m, ccr);
    m->pc = pop32(m);
}

void op_rte(Machine* m, uint16_t) {
    if (!(m->sr & SR_S)) {
        m->pc -= 2;  // the frame of a user-mode RTE holds the RTE itself
        exception(m, 8);
        return;
    }
    uint32_t sp = m->a[7];
    uint16_t format = read16(m, sp);
    uint16_t status = read16(m, sp + 2);
    uint32_t ret = read32(m, sp + 4);
    if (format & 0xF000) {
        exception(m, 14);  // the frame stays where it was, under the new one
        return;
    }
    m->a[7] = sp + 8;
    cpu_set_sr(m, status);
    m->pc = ret;
}

void op_link_w(Machine* m, uint16_t op) {
    uint32_t disp = sext<2>(fetch16(m));
    int r = op & 7;
    push32(m, m->a[r]);
    m->a[r] = m->a[7];
    m->a[7] += disp;
}

void op_link_l(Machine* m, uint16_t op) {
    uint32_t disp = fetch32(m);
    int r = op & 7;
    push32(m, m->a[r]);
    m->a[r] = m->a[7];
    m->a[7] += disp;
}

void op_unlk(Machine* m, uint16_t op) {
    int r = op & 7;
    m->a[7] = m->a[r];
    uint32_t v = pop32(m);
    m->a[r] = v;
}

void op_trap(Machine* m, uint16_t op) { exception(m, 32 + (op & 15)); }

void op_trapv(Machine* m, uint16_t) {
    if (m->sr & SR_V) exception(m, 7);
}

void op_chk_w(Machine* m, uint16_t op) {
    int16_t bound = int16_t(ea_load_w(m, op));
    int16_t v = int16_t(m->d[(op >> 9) & 7]);
    if (v < 0) {
        m->sr |= SR_N;
        exception(m, 6);
    } else if (v > bound) {
        m->sr &= uint16_t(~SR_N);
        exception(m, 6);
    }
}

void op_nop(Machine*, uint16_t) {}

void op_reset(Machine* m, uint16_t) { supervisor(m); }

void op_stop(Machine* m, uint16_t) {
    if (!supervisor(m)) return;
    cpu_set_sr(m, fetch16(m));
}

void op_move_to_sr(Machine* m, uint16_t op) {
    if (!supervisor(m)) return;
    cpu_set_sr(m, ea_load_w(m, op));
}

void op_move_from_sr(Machine* m, uint16_t op) {
    if (!supervisor(m)) return;
    store_data_alt<2>(m, op, m->sr);
}

void op_move_to_ccr(Machine* m, uint16_t op) { set_ccr(m, ea_load_w(m, op)); }

void op_move_from_ccr(Machine* m, uint16_t op) { store_data_alt<2>(m, op, m->sr & 0xFF); }

void op_move_an_to_usp(Machine* m, uint16_t op) {
    if (supervisor(m)) m->usp = m->a[op & 7];
}

void op_move_usp_to_an(Machine* m, uint16_t op) {
    if (supervisor(m)) m->a[op & 7] = m->usp;
}

void op_ori_to_ccr(Machine* m, uint16_t) { set_ccr(m, m->sr | fetch16(m)); }
void op_andi_to_ccr(Machine* m, uint16_t) { set_ccr(m, m->sr & fetch16(m)); }
void op_eori_to_ccr(Machine* m, uint16_t) { set_ccr(m, m->sr ^ fetch16(m)); }

void op_ori_to_sr(Machine* m, uint16_t) {
    if (supervisor(m)) cpu_set_sr(m, uint16_t(m->sr | fetch16(m)));
}
void op_andi_to_sr(Machine* m, uint16_t) {
    if (supervisor(m)) cpu_set_sr(m, uint16_t(m->sr & fetch16(m)));
}
void op_eori_to_sr(Machine* m, uint16_t) {
    if (supervisor(m)) cpu_set_sr(m, uint16_t(m->sr ^ fetch16(m)));
}

void ops_fill_modes(uint32_t base, uint32_t set, bool with_reg, op_handler h, op_threaded t) {
    for (int mode = 0; mode < M_COUNT; mode++)
        if (set & (1u << mode))
            ea_for_each_word(base, mode, with_reg, [&](uint32_t w) { op_table_fill_threaded(w, h, t); });
}

void ops_register_control() {
    op_table_fill_threaded<op_reset>(0x4E70);
    op_table_fill_threaded<op_nop>(0x4E71);
    op_table_fill_threaded<op_stop>(0x4E72);
    op_table_fill_threaded<op_rte>(0x4E73);
    op_table_fill_threaded<op_rtd>(0x4E74);
    op_table_fill_threaded<op_rts>(0x4E75);
    op_table_fill_threaded<op_trapv>(0x4E76);
    op_table_fill_threaded<op_rtr>(0x4E77);
    op_table_fill_threaded<op_ori_to_ccr>(0x003C);
    op_table_fill_threaded<op_ori_to_sr>(0x007C);
    op_table_fill_threaded<op_andi_to_ccr>(0x023C);
    op_table_fill_threaded<op_andi_to_sr>(0x027C);
    op_table_fill_threaded<op_eori_to_ccr>(0x0A3C);
    op_table_fill_threaded<op_eori_to_sr>(0x0A7C);

    for (uint32_t w = 0x6000; w <= 0x6FFF; w++) op_table_fill_threaded<op_bcc>(w);
    for (uint32_t cc = 0; cc < 16; cc++) {
        for (uint32_t r = 0; r < 8; r++) op_table_fill_threaded<op_dbcc>(0x50C8 | (cc << 8) | r);
        ops_fill_modes<op_scc>(0x50C0 | (cc << 8), MS_DATA_ALT, false);
    }
    []<int... CC>(std::integer_sequence<int, CC...>) {
        (specialise_branches<CC>(), ...);
    }(std::make_integer_sequence<int, 16>{});
    ops_fill_modes<op_jmp>(0x4EC0, MS_CONTROL, false);
    ops_fill_modes<op_jsr>(0x4E80, MS_CONTROL, false);
    ops_specialise_modes<op_jmp, JmpAt, MS_CONTROL>(0x4EC0, false);
    ops_specialise_modes<op_jsr, JsrAt, MS_CONTROL>(0x4E80, false);
    for (uint32_t r = 0; r < 8; r++) {
        op_table_fill_threaded<op_link_l>(0x4808 | r);
        op_table_fill_threaded<op_link_w>(0x4E50 | r);
        op_table_fill_threaded<op_unlk>(0x4E58 | r);
        op_table_fill_threaded<op_move_an_to_usp>(0x4E60 | r);
        op_table_fill_threaded<op_move_usp_to_an>(0x4E68 | r);
    }
    for (uint32_t v = 0; v < 16; v++) op_table_fill_threaded<op_trap>(0x4E40 | v);
    ops_fill_modes<op_chk_w>(0x4180, MS_DATA, true);
    ops_fill_modes<op_move_from_sr>(0x40C0, MS_DATA_ALT, false);
    ops_fill_modes<op_move_from_ccr>(0x42C0, MS_DATA_ALT, false);
    ops_fill_modes<op_move_to_ccr>(0x44C0, MS_DATA, false);
    ops_fill_modes<op_move_to_sr>(0x46C0, MS_DATA, false);
}
