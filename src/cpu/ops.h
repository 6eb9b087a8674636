// The generic instruction handlers: control flow, system control, bit operations,
// shifts, multiply/divide, BCD, MOVEM, CMPM, ADDX and SUBX. Each one decodes its
// register fields from the opcode word at run time; one that serves several
// operand modes with one table entry reaches the mode templates of cpu/operand.h
// through ea_dispatch.
#pragma once

#include <cstdint>

#include "cpu/operand.h"
#include "cpu/thread.h"
#include "vorlo/cpu.h"

// Control flow and system control.
void op_bcc(Machine* m, uint16_t op);
void op_dbcc(Machine* m, uint16_t op);
void op_scc(Machine* m, uint16_t op);
void op_jmp(Machine* m, uint16_t op);
void op_jsr(Machine* m, uint16_t op);
void op_rts(Machine* m, uint16_t op);
void op_rtd(Machine* m, uint16_t op);
void op_rtr(Machine* m, uint16_t op);
void op_rte(Machine* m, uint16_t op);
void op_link_w(Machine* m, uint16_t op);
void op_link_l(Machine* m, uint16_t op);
void op_unlk(Machine* m, uint16_t op);
void op_trap(Machine* m, uint16_t op);
void op_trapv(Machine* m, uint16_t op);
void op_chk_w(Machine* m, uint16_t op);
void op_nop(Machine* m, uint16_t op);
void op_reset(Machine* m, uint16_t op);
void op_stop(Machine* m, uint16_t op);
void op_move_to_sr(Machine* m, uint16_t op);
void op_move_from_sr(Machine* m, uint16_t op);
void op_move_to_ccr(Machine* m, uint16_t op);
void op_move_from_ccr(Machine* m, uint16_t op);
void op_move_an_to_usp(Machine* m, uint16_t op);
void op_move_usp_to_an(Machine* m, uint16_t op);
void op_ori_to_ccr(Machine* m, uint16_t op);
void op_ori_to_sr(Machine* m, uint16_t op);
void op_andi_to_ccr(Machine* m, uint16_t op);
void op_andi_to_sr(Machine* m, uint16_t op);
void op_eori_to_ccr(Machine* m, uint16_t op);
void op_eori_to_sr(Machine* m, uint16_t op);

// Bit operations, shifts, multiply/divide, BCD, MOVEM, CMPM, ADDX, SUBX.
void op_btst_stat(Machine* m, uint16_t op);
void op_bchg_stat(Machine* m, uint16_t op);
void op_bclr_stat(Machine* m, uint16_t op);
void op_bset_stat(Machine* m, uint16_t op);
void op_btst_dyn(Machine* m, uint16_t op);
void op_bchg_dyn(Machine* m, uint16_t op);
void op_bclr_dyn(Machine* m, uint16_t op);
void op_bset_dyn(Machine* m, uint16_t op);
void op_tas(Machine* m, uint16_t op);
// ASd, LSd, ROXd, ROd on Dn (1110 ccc d ss i tt rrr): one instance per kind
// (SHIFT_AS, SHIFT_LS, SHIFT_ROX, SHIFT_RO), direction (1 left), size in bytes and
// count source (CountInDn: Dn of bits 11-9 modulo 64; otherwise bits 11-9, 0 meaning 8).
template <int Kind, int Dir, int S, bool CountInDn>
void op_shift_dn(Machine* m, uint16_t op) {
    uint32_t ccc = (op >> 9) & 7;
    uint32_t count;
    if constexpr (CountInDn) count = m->d[ccc] & 63;
    else count = ((ccc - 1) & 7) + 1;
    int reg = op & 7;
    dn_put<S>(m, reg, alu_shift<Kind, Dir, S>(m, m->d[reg], count));
}
// ASd, LSd, ROXd, ROd #1 on a memory word: one instance per kind and direction.
template <int Kind, int Dir>
void op_shift_mem(Machine* m, uint16_t op) {
    ea_dispatch<MS_MEM_ALT>(m, op, [&]<int M>() {
        uint32_t loc = ea_locate<M, 2>(m, op & 7);
        bus_wr<2>(m, loc, alu_shift<Kind, Dir, 2>(m, bus_rd<2>(m, loc), 1));
    });
}
void op_mulu_w(Machine* m, uint16_t op);
void op_muls_w(Machine* m, uint16_t op);
void op_divu_w(Machine* m, uint16_t op);
void op_divs_w(Machine* m, uint16_t op);
void op_abcd(Machine* m, uint16_t op);
void op_sbcd(Machine* m, uint16_t op);
void op_movem_to_mem_w(Machine* m, uint16_t op);
void op_movem_to_mem_l(Machine* m, uint16_t op);
void op_movem_from_mem_w(Machine* m, uint16_t op);
void op_movem_from_mem_l(Machine* m, uint16_t op);
// One instance per operand size in bytes.
template <int S>
void op_cmpm(Machine* m, uint16_t op);
template <int S>
void op_addx(Machine* m, uint16_t op);
template <int S>
void op_subx(Machine* m, uint16_t op);

// Fill op_table with the handlers above, by loops over their encodings. They run
// after ops_register and write only entries that are still op_illegal.
void ops_register_control();
void ops_register_bit();

// Fills base | ea for every mode of the set (a mask over the mode numbers of
// cpu/operand.h), and with `with_reg` for every value of the register field in
// bits 11-9 as well, with h and its threaded form t.
void ops_fill_modes(uint32_t base, uint32_t set, bool with_reg, op_handler h, op_threaded t);
template <op_handler H>
void ops_fill_modes(uint32_t base, uint32_t set, bool with_reg) {
    ops_fill_modes(base, set, with_reg, H, &run_threaded<H>);
}

// Gives the words base | ea(M) of handler H (with every value of bits 11-9 as well
// when `with_reg` is set), for every mode M of Set, the threaded form of
// F::run<M>: H with its operand mode fixed at compile time.
template <op_handler H, class F, uint32_t Set>
void ops_specialise_modes(uint32_t base, bool with_reg) {
    for_each_mode<Set>([&](auto mc) {
        constexpr int M = decltype(mc)::value;
        ea_for_each_word(base, M, with_reg, [](uint32_t w) { op_thread_specialise<H, &F::template run<M>>(w); });
    });
}
