// Reset, exception entry, the whole-SR write rule and the default handlers.
#include "vorlo/cpu.h"

void cpu_reset(Machine* m) {
    m->a[7] = m->ssp = read32(m, 0);
    m->pc = read32(m, 4);
    m->vbr = 0;
    m->sr = 0x2700;
    m->usp = 0;
    m->fault = 0;
}

// The one place where the stack pointers follow a change of the S bit.
void cpu_set_sr(Machine* m, uint16_t v) {
    v &= SR_MASK;
    bool was_s = m->sr & SR_S, now_s = v & SR_S;
    if (!was_s && now_s) {
        m->usp = m->a[7];
        m->a[7] = m->ssp;
    } else if (was_s && !now_s) {
        m->ssp = m->a[7];
        m->a[7] = m->usp;
    }
    m->sr = v;
}

void exception(Machine* m, int vector) {
    uint16_t old = m->sr;
    if (!(old & SR_S)) {
        m->usp = m->a[7];
        m->a[7] = m->ssp;
    }
    m->sr = uint16_t((old & 0x171F) | SR_S);
    m->a[7] -= 4;
    write32(m, m->a[7], m->pc);
    m->a[7] -= 2;
    write16(m, m->a[7], old);
    m->a[7] -= 2;
    write16(m, m->a[7], uint16_t(vector * 4));
    m->pc = read32(m, m->vbr + 4u * uint32_t(vector));
    m->fault = 0;
}

void op_illegal(Machine* m, uint16_t) { exception(m, 4); }

void op_line_f(Machine* m, uint16_t) { exception(m, 11); }

void op_line_a(Machine* m, uint16_t op) {
    if (m->line_a)
        m->line_a(m, op);
    else
        exception(m, 10);
}

void step(Machine* m) {
    uint16_t op = read16(m, m->pc);
    m->pc += 2;
    op_table[op](m, op);
}
