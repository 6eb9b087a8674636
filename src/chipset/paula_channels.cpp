// Paula's four DMA channels: a channel starts, stops and queues its next segment as the
// DMA control and location registers say, moves on over whole stretches of Paula ticks
// without output (fast-forwarding), and raises the audio interrupt when it latches its
// queued segment; the chipset's reset and the setters of the chain's switches.
#include <cstring>

#include "chipset/paula_chain.h"

namespace {

struct Segment {
    const uint8_t* data;
    uint32_t bytes;
};

// 2*AUDxLEN bytes (0 means 65536 words) at AUDxLC. A segment that would run past
// the end of the memory image is cut at its end, so fetches stay inside the image.
Segment segment_of(Machine* m, int x) {
    uint32_t start = m->aud_lc[x] & 0xFFFFFF;
    uint32_t bytes = m->aud_len[x] ? 2u * m->aud_len[x] : 131072u;
    if (bytes > MEM_SIZE - start) bytes = MEM_SIZE - start;
    return {m->mem + start, bytes};
}

// The channel after `ticks` more Paula ticks, without stepping them one by one: a
// tick adds one to the pulse-width counter and 65536 to tick_acc, and every whole
// period in tick_acc is one byte advance.
void channel_advance_ticks(PaulaChannel& c, uint64_t ticks) {
    c.pwm = uint8_t((c.pwm + ticks) & 63);
    uint64_t acc = c.tick_acc + ticks * kTickOne;
    uint64_t bytes = acc / c.period_fx;
    c.tick_acc = acc % c.period_fx;
    if (bytes == 0) return;
    while (bytes > 0) {
        uint64_t to_end = c.len - c.pos;  // advances up to and including the crossing
        if (bytes < to_end) {
            c.pos += uint32_t(bytes);
            break;
        }
        bytes -= to_end;
        c.pos = c.len - 1;
        advance_byte(c);
        // nothing queued: the rest goes round the loop
        if (!c.next_pending && c.loop_len && c.pos == c.loop_start &&
            c.len == c.loop_start + c.loop_len)
            bytes %= c.loop_len;
    }
    c.sample = int8_t(c.data[c.pos]);
}

}  // namespace

void paula_set_led(PaulaState* p, bool on) { p->led_on = on ? 1 : 0; }
void paula_set_a1200(PaulaState* p, bool a1200) { p->a1200 = a1200 ? 1 : 0; }
void paula_set_period(PaulaState* p, int x, uint64_t period_fx) { p->ch[x].period_fx = period_fx; }
void paula_set_volume(PaulaState* p, int x, uint8_t volume) { p->ch[x].volume = volume; }

void custom_paula_init(Machine* m) {
    PaulaState* p = &m->paula;
    std::memset(p, 0, sizeof *p);
    p->out_rate = kOutputRate;
    p->clock = PAULA_CLOCK;
    p->a1200 = m->model == 1 ? 1 : 0;
    p->avx = paula_has_avx();
    paula_recalc(p);
    p->led_on = 1;
    m->wrap_rate = kOutputRate;

    m->dmacon = m->intreq = m->intena = m->adkcon = 0;
    m->mute_mask = 0;
    m->beam_v = m->beam_h = 0;
    for (int x = 0; x < 4; x++) {
        m->aud_lc[x] = 0;
        m->aud_len[x] = 0;
        m->aud_per[x] = 0;
        m->aud_vol[x] = 0;
        m->reload_pending[x] = 0;
        m->wrap_frames[x] = 0.0;
    }
}

void channel_start(Machine* m, int x) {
    PaulaChannel& c = m->paula.ch[x];
    Segment seg = segment_of(m, x);
    c.data = seg.data;
    c.len = seg.bytes;
    c.pos = 0;
    c.loop_start = 0;
    c.loop_len = seg.bytes;
    c.next_pending = 0;
    c.next_data = nullptr;
    c.tick_acc = 0;
    c.active = 1;
    c.sample = int8_t(c.data[0]);
    c.period_fx = custom_period_fixed(m->aud_per[x]);
    c.volume = custom_heard_volume(m, x);
    m->reload_pending[x] = 0;

    double per = m->aud_per[x] ? double(m->aud_per[x]) : 1.0;
    double frames = per * double(seg.bytes) / 3546895.0 * double(m->wrap_rate);
    m->wrap_frames[x] = frames > 0.0 ? frames : 1.0;
}

void channel_stop(Machine* m, int x) {
    m->paula.ch[x].active = 0;
    m->reload_pending[x] = 0;
    m->wrap_frames[x] = 0.0;
}

void channel_queue(Machine* m, int x) {
    PaulaChannel& c = m->paula.ch[x];
    Segment seg = segment_of(m, x);
    c.next_data = seg.data;
    c.next_pos = 0;
    c.next_len = seg.bytes;
    c.next_pending = 1;
    c.loop_start = 0;
    c.loop_len = seg.bytes;
    m->reload_pending[x] = 1;
}

void paula_skip_frames(PaulaState* p, int32_t n) {
    if (n <= 0) return;
    uint64_t ticks = 0;
    if (p->tick_step >= kTickOne) {
        uint64_t sum = p->tick_step * uint64_t(n) + p->tick_frac;
        ticks = sum >> 16;
        p->tick_frac = sum & 0xFFFF;
    } else {
        // every frame takes at least one tick
        for (int32_t f = 0; f < n; f++) {
            uint64_t sum = p->tick_step + p->tick_frac;
            ticks += (sum >> 16) ? (sum >> 16) : 1;
            p->tick_frac = sum & 0xFFFF;
        }
    }
    for (PaulaChannel& c : p->ch)
        if (c.active && c.period_fx != 0) channel_advance_ticks(c, ticks);
}

void custom_check_wraps(Machine* m) {
    uint16_t mask = 0;
    for (int x = 0; x < 4; x++) {
        if (m->reload_pending[x] && !m->paula.ch[x].next_pending) {
            m->reload_pending[x] = 0;
            mask |= uint16_t(1u << (INT_AUD0 + x));
        }
    }
    if (mask) m->intreq |= mask;
}
