// The custom chip register file at 0xDFF000-0xDFF1FF: DMA control, interrupt
// enable/request, audio control, the four audio channels and the beam counters.
// Registers not listed here read as 0 and ignore writes.
#include <cstdio>

#include "custom_regs.h"
#include "vorlo/chipset.h"

bool custom_trace = false;

namespace {


constexpr uint16_t DMAEN = 0x0200;
constexpr uint16_t AUDIO_INT_BITS = 0x0780;

// Bit 15 set: OR in the other bits; clear: AND out the written bits.
uint16_t set_clear(uint16_t reg, uint16_t v) {
    return (v & 0x8000) ? uint16_t(reg | (v & 0x7FFF)) : uint16_t(reg & ~v);
}

bool channel_dma_on(uint16_t dmacon, int x) { return (dmacon & DMAEN) && (dmacon & (1u << x)); }

uint64_t period_fixed(uint16_t per) {
    if (per == 0) return 0;
    if (per < 113) return uint64_t(113) << 16;
    return uint64_t(per) << 16;
}

void write_dmacon(Machine* m, uint16_t v) {
    uint16_t old = m->dmacon;
    uint16_t now = set_clear(old, v);
    m->dmacon = now;
    if (custom_trace && now != old)
        std::fprintf(stderr, "[trace] pc=%08x DMACON %04x -> %04x\n", m->pc, old, now);
    for (int x = 0; x < 4; x++) {
        bool was = channel_dma_on(old, x), is = channel_dma_on(now, x);
        if (!was && is) channel_start(m, x);
        if (was && !is) channel_stop(m, x);
    }
}

void write_audio(Machine* m, uint32_t off, uint16_t v) {
    int x = int((off - REG_AUD0) >> 4);
    switch (off & 0xF) {
    case 0x0:  // AUDxLCH: never re-targets, so a long write queues once, with LCL
        m->aud_lc[x] = (m->aud_lc[x] & 0x0000FFFFu) | (uint32_t(v) << 16);
        break;
    case 0x2: {  // AUDxLCL
        uint32_t old = m->aud_lc[x];
        m->aud_lc[x] = (old & 0xFFFF0000u) | v;
        if (custom_trace && m->aud_lc[x] != old)
            std::fprintf(stderr, "[trace] pc=%08x AUD%uLC = %08x\n", m->pc, unsigned(x),
                         m->aud_lc[x]);
        if (channel_dma_on(m->dmacon, x)) channel_queue(m, x);
        break;
    }
    case 0x4:  // AUDxLEN
        if (custom_trace && v != m->aud_len[x])
            std::fprintf(stderr, "[trace] pc=%08x AUD%uLEN = %u\n", m->pc, unsigned(x),
                         unsigned(v));
        m->aud_len[x] = v;
        if (channel_dma_on(m->dmacon, x)) channel_queue(m, x);
        break;
    case 0x6:  // AUDxPER: takes effect at once
        if (custom_trace && v != m->aud_per[x])
            std::fprintf(stderr, "[trace] pc=%08x AUD%uPER = %u\n", m->pc, unsigned(x),
                         unsigned(v));
        m->aud_per[x] = v;
        paula_set_period(&m->paula, x, period_fixed(v));
        break;
    case 0x8: {  // AUDxVOL: takes effect at once
        uint8_t vol = uint8_t(v & 0x7F);
        if (custom_trace && vol != m->aud_vol[x])
            std::fprintf(stderr, "[trace] pc=%08x AUD%uVOL = %u\n", m->pc, unsigned(x),
                         unsigned(vol));
        m->aud_vol[x] = vol;
        paula_set_volume(&m->paula, x, uint8_t(custom_heard_volume(m, x)));
        break;
    }
    default:  // AUDxDAT and the two unused offsets
        break;
    }
}

}  // namespace

uint64_t custom_period_fixed(uint16_t per) { return period_fixed(per); }

uint16_t custom_read_word(Machine* m, uint32_t addr) {
    switch (addr & 0x1FF) {
    case REG_DMACONR:
        return m->dmacon;
    case REG_VPOSR:
        return uint16_t((m->beam_v >> 8) & 1);
    case REG_VHPOSR: {
        // No beam runs here, so every read moves it on by one line and one colour clock
        // (313 lines of a PAL frame, 227 clocks of a line): a player that waits for the
        // beam to reach a line or to change sees it move and gets there, where a fixed
        // value would keep it looping until its run budget ends.
        uint16_t r = uint16_t(((m->beam_v & 0xFF) << 8) | (m->beam_h & 0xFF));
        m->beam_v = (m->beam_v + 1) % 313;
        m->beam_h = (m->beam_h + 1) % 227;
        return r;
    }
    case REG_ADKCONR:
        return m->adkcon;
    case REG_INTENAR:
        return m->intena;
    case REG_INTREQR:
        // Emulated time stands still while a routine of the player runs: the engine raises
        // the audio requests between routine calls. A routine that starts DMA and then polls
        // its channel's request bit (waiting for the new sample to be taken up) would wait
        // for a bit that cannot come during the call, so while DMA is on the audio bits
        // read as set.
        return (m->dmacon & DMAEN) ? uint16_t(m->intreq | AUDIO_INT_BITS) : m->intreq;
    default:
        return 0;
    }
}

void custom_write_word(Machine* m, uint32_t addr, uint16_t v) {
    uint32_t off = addr & 0x1FF;
    switch (off) {
    case REG_DMACON:
        write_dmacon(m, v);
        return;
    case REG_INTENA:
        m->intena = set_clear(m->intena, v);
        return;
    case REG_INTREQ:
        m->intreq = set_clear(m->intreq, v);
        return;
    case REG_ADKCON:
        m->adkcon = set_clear(m->adkcon, v);
        return;
    default:
        break;
    }
    // odd offsets match no register
    if (off >= REG_AUD0 && off < REG_AUD_END && !(off & 1)) write_audio(m, off, v);
}

uint16_t custom_heard_volume(const Machine* m, int x) {
    if (m->mute_mask >> x & 1) return 0;
    return m->aud_vol[x] > 64 ? 64 : m->aud_vol[x];
}

void custom_set_mute(Machine* m, uint8_t mask) {
    m->mute_mask = mask;
    for (int x = 0; x < 4; x++) paula_set_volume(&m->paula, x, uint8_t(custom_heard_volume(m, x)));
}
