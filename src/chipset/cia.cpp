// The two 8520 CIAs (CIA-A at 0xBFExxx, CIA-B at 0xBFDxxx): two interval timers
// each, counted in output frames, the interrupt control register, the ports and
// the time-of-day counter. Port A bit 1 of CIA-A switches Paula's LED filter.
#include "vorlo/chipset.h"

namespace {

// Register numbers as cia_read and cia_write decode them from address bits 8-11: 0xBFE001 gives 0
// (port A), 0xBFED01 gives 13 (interrupt control).
enum : uint32_t {
    CIA_PRA = 0,
    CIA_PRB = 1,
    CIA_DDRA = 2,
    CIA_DDRB = 3,
    CIA_TALO = 4,
    CIA_TAHI = 5,
    CIA_TBLO = 6,
    CIA_TBHI = 7,
    CIA_TODLO = 8,
    CIA_TODMID = 9,
    CIA_TODHI = 10,
    CIA_ICR = 13,
    CIA_CRA = 14,
    CIA_CRB = 15,
};

// CR_LOAD is a strobe: write_control acts on it but leaves it out of the stored control byte, so
// it never reads back as set.
constexpr uint8_t CR_START = 0x01, CR_RUNMODE = 0x08, CR_LOAD = 0x10;

// One interval timer of a CIA, as references into its record.
struct Timer {
    uint16_t& latch;
    uint8_t& cr;
    uint8_t& running;
    uint8_t& oneshot;
    double& period;
    double& remaining;
};

// A Timer is passed by value, yet writes through it land in the Cia, so it must not outlive c.
Timer timer_a(Cia& c) {
    return {c.ta_latch, c.cra, c.ta_running, c.ta_oneshot, c.ta_period, c.ta_remaining};
}
Timer timer_b(Cia& c) {
    return {c.tb_latch, c.crb, c.tb_running, c.tb_oneshot, c.tb_period, c.tb_remaining};
}

// Only address bits 12-15 choose the chip: 0xE selects CIA-A, any other value CIA-B.
Cia& cia_of(Machine* m, uint32_t addr) { return (addr & 0xF000) == 0xE000 ? m->cia_a : m->cia_b; }

// The timer underflows every latch + 1 ticks, converted here to output frames. The sum is 32 bits
// wide, so latch 0xFFFF gives 65536 rather than 0. The floor of one frame guarantees that the
// catch-up loop in advance_timer ends.
void update_period(Machine* m, Timer t) {
    double frames = double(uint32_t(t.latch) + 1) * double(m->cia_rate) / CIA_CLOCK;
    t.period = frames > 1.0 ? frames : 1.0;
}

// The count a program reads: E-clock ticks left until the underflow.
uint32_t timer_count(Machine* m, const Timer& t) {
    double ticks = CIA_CLOCK * t.remaining / double(m->cia_rate);
    // The negated compare catches NaN as well as zero and below; together with the clamp on the
    // next line it keeps the cast in range, since converting an out-of-range double is undefined.
    if (!(ticks > 0.0)) return 0;
    return ticks >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(ticks);
}

// The high byte commits the latch: a low-byte write alone leaves the period as it was. A stopped
// timer is reloaded, and in one-shot mode also started; a running one finishes its current count
// and takes the new period at the next underflow.
void write_latch_hi(Machine* m, Timer t, uint8_t b) {
    t.latch = uint16_t((b << 8) | (t.latch & 0xFF));
    update_period(m, t);
    if (!t.running) {
        t.remaining = t.period;
        if (t.oneshot) t.running = 1;
    }
}

void write_control(Machine* m, Timer t, uint8_t b) {
    // Read before t.running is overwritten: only a change from stopped to running reloads the
    // count, so writing START again to a running timer does not disturb it.
    bool was_running = t.running != 0;
    t.cr = uint8_t(b & ~CR_LOAD);
    t.running = b & CR_START;
    t.oneshot = (b & CR_RUNMODE) ? 1 : 0;
    update_period(m, t);
    if ((b & CR_LOAD) || (!was_running && (b & CR_START))) t.remaining = t.period;
}

// A masked source or an empty handler slot queues nothing, though advance_timer has already set
// the ICR bit. Entries beyond the eighth are dropped.
void queue_handler(Machine* m, const Cia& c, int bit) {
    if (!(c.icr_mask & (1u << bit)) || c.icr_handler[bit] == 0) return;
    if (m->cia_queue_count < 8) m->cia_queue[m->cia_queue_count++] = c.icr_handler[bit];
}

void advance_timer(Machine* m, Cia& c, Timer t, int bit, int32_t n) {
    if (!t.running) return;
    t.remaining -= double(n);
    if (t.remaining > 0.0) return;
    c.icr_data |= uint8_t(1u << bit);
    queue_handler(m, c, bit);
    // A one-shot timer fires once however far n overshoots, then stands reloaded and stopped with
    // START clear.
    if (t.oneshot) {
        t.remaining = t.period;
        t.cr &= uint8_t(~CR_START);
        t.running = 0;
        return;
    }
    // The overshoot is carried over, so the average rate holds for fractional periods. With period
    // 2.5, remaining 1 and n = 4, the count goes to -3, -0.5, then 2: two handler entries, one ICR
    // bit.
    t.remaining += t.period;
    while (!(t.remaining > 0.0)) {
        queue_handler(m, c, bit);
        t.remaining += t.period;
    }
}

void reset_cia(Cia& c) {
    c = Cia{};
    c.pra = c.prb = 0xFF;
    c.ta_period = c.ta_remaining = 1.0;
    c.tb_period = c.tb_remaining = 1.0;
}

}  // namespace

void cia_init(Machine* m) {
    reset_cia(m->cia_a);
    reset_cia(m->cia_b);
    m->cia_rate = kOutputRate;
    m->cia_queue_count = 0;
}

uint8_t cia_read(Machine* m, uint32_t addr) {
    Cia& c = cia_of(m, addr);
    switch ((addr >> 8) & 0xF) {
    case CIA_PRA:
        return c.pra;
    case CIA_PRB:
        return c.prb;
    case CIA_DDRA:
        return c.ddra;
    case CIA_DDRB:
        return c.ddrb;
    case CIA_TALO:
        return uint8_t(timer_count(m, timer_a(c)));
    case CIA_TAHI:
        return uint8_t(timer_count(m, timer_a(c)) >> 8);
    case CIA_TBLO:
        return uint8_t(timer_count(m, timer_b(c)));
    case CIA_TBHI:
        return uint8_t(timer_count(m, timer_b(c)) >> 8);
    case CIA_TODLO: {
        uint8_t r = uint8_t(c.tod);
        // Each read of the low byte moves the 24-bit counter on by one, so a program polling it
        // sees time pass.
        c.tod = (c.tod + 1) & 0xFFFFFF;
        return r;
    }
    case CIA_TODMID:
        return uint8_t(c.tod >> 8);
    case CIA_TODHI:
        return uint8_t(c.tod >> 16);
    // Reading acknowledges every pending source, masked ones included. Bit 7 is set only if an
    // enabled one is pending: data 0x03 with mask 0x01 reads 0x83, and the next read gives 0.
    case CIA_ICR: {
        uint8_t r = c.icr_data;
        if (c.icr_data & c.icr_mask) r |= 0x80;
        c.icr_data = 0;
        return r;
    }
    case CIA_CRA:
        return c.cra;
    case CIA_CRB:
        return c.crb;
    default:  // serial data register and the unused register 11
        return 0;
    }
}

void cia_write(Machine* m, uint32_t addr, uint8_t b) {
    Cia& c = cia_of(m, addr);
    switch ((addr >> 8) & 0xF) {
    case CIA_PRA:
        c.pra = b;
        // the power LED line also switches the audio filter, unless configured fixed
        if (&c == &m->cia_a && m->led_filter_mode == 0) paula_set_led(&m->paula, !(b & 0x02));
        break;
    case CIA_PRB:
        c.prb = b;
        break;
    case CIA_DDRA:
        c.ddra = b;
        break;
    case CIA_DDRB:
        c.ddrb = b;
        break;
    case CIA_TALO:
        c.ta_latch = uint16_t((c.ta_latch & 0xFF00) | b);
        break;
    case CIA_TAHI:
        write_latch_hi(m, timer_a(c), b);
        break;
    case CIA_TBLO:
        c.tb_latch = uint16_t((c.tb_latch & 0xFF00) | b);
        break;
    case CIA_TBHI:
        write_latch_hi(m, timer_b(c), b);
        break;
    case CIA_ICR:
        // Bit 7 chooses between setting and clearing the mask bits written as 1; the others keep
        // their state. 0x82 enables timer B, 0x02 disables it.
        if (b & 0x80)
            c.icr_mask |= uint8_t(b & 0x1F);
        else
            c.icr_mask &= uint8_t(~(b & 0x1F));
        break;
    case CIA_CRA:
        write_control(m, timer_a(c), b);
        break;
    case CIA_CRB:
        write_control(m, timer_b(c), b);
        break;
    default:  // time of day and serial data: ignored
        break;
    }
}

// Moves all four timers on by n output frames. The queue is emptied first, so the handlers left by
// one call must be taken before the next; they are grouped by timer, not sorted by time of
// underflow.
void cia_advance(Machine* m, int32_t n) {
    m->cia_queue_count = 0;
    advance_timer(m, m->cia_a, timer_a(m->cia_a), 0, n);
    advance_timer(m, m->cia_a, timer_b(m->cia_a), 1, n);
    advance_timer(m, m->cia_b, timer_a(m->cia_b), 0, n);
    advance_timer(m, m->cia_b, timer_b(m->cia_b), 1, n);
}
