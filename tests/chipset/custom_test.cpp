/*
 * Checks the custom chip registers by writing them over the bus and looking at the stored register
 * values, the Paula channels they drive and the trace text. Location, length, period and volume
 * are programmed first, then a DMACON write starts the channel from them. While a channel runs, a
 * new location is queued as its next segment instead of cutting off the current one. DMACON,
 * INTENA, INTREQ and ADKCON share one rule: bit 15 set means the other 1 bits are set, bit 15
 * clear means they are cleared.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/machine_fixture.h"

namespace {

constexpr uint32_t DMACON = 0xDFF096;

// Sets the trace switch for one scope and captures what goes to stderr.
struct TraceCapture {
    TraceCapture() {
        custom_trace = true;
        testing::internal::CaptureStderr();
    }
    // Call it once per capture: GetCapturedStderr ends the redirection begun in the constructor
    // and returns the text.
    std::string finish() {
        custom_trace = false;
        return testing::internal::GetCapturedStderr();
    }
    // Covers a test that returns before finish, so that later tests do not run with tracing on.
    ~TraceCapture() { custom_trace = false; }
};

int count_of(const std::string& s, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping matches count too.
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) n++;
    return n;
}

TEST(CustomRegisters, dmacon_starts_stops_and_restarts_channel_from_segment_start) {
    MachinePtr m = new_machine();
    // Fills all 32 words with non-zero bytes, so the sample value 1 below can only be the first
    // byte, fetched at the start.
    for (int i = 0; i < 64; i++) m->mem[0x3000 + i] = uint8_t(i + 1);
    program_channel(m.get(), 0, 0x3000, 32, 124, 64);

    // 0x8201 is the set bit, the master enable DMAEN (0x0200) and channel 0 (0x0001). The channel
    // needs both enables to run.
    write16(m.get(), DMACON, 0x8201);
    const PaulaChannel& c = m->paula.ch[0];
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(c.data, m->mem + 0x3000);
    EXPECT_EQ(c.len, 64u);
    EXPECT_EQ(c.sample, 1);
    EXPECT_EQ(c.period_fx, uint64_t(124) << 16);
    EXPECT_EQ(c.volume, 64);
    // One pass over the segment is 64 bytes of 124 Paula ticks each, 7936 ticks or about 107.4
    // frames.
    EXPECT_NEAR(m->wrap_frames[0], 124.0 * 64 / 3546895.0 * 48000, 1e-9);

    float buf[2 * 8] = {};
    // Eight frames are about 591 Paula ticks, more than four periods of 124, so the position must
    // have moved.
    paula_mix_frames(&m->paula, buf, 8);
    EXPECT_GT(c.pos, 0u);

    write16(m.get(), DMACON, 0x0001);
    EXPECT_EQ(c.active, 0);
    EXPECT_EQ(m->wrap_frames[0], 0.0);
    uint32_t pos_after_stop = c.pos;
    paula_mix_frames(&m->paula, buf, 8);
    EXPECT_EQ(c.pos, pos_after_stop) << "a stopped channel does not advance";

    write16(m.get(), DMACON, 0x8201);
    EXPECT_EQ(c.active, 1);
    EXPECT_EQ(c.pos, 0u);
    EXPECT_EQ(c.tick_acc, 0u);
}

TEST(CustomRegisters, channel_waits_for_master_enable) {
    MachinePtr m = new_machine();
    program_channel(m.get(), 0, 0x3000, 32, 200, 40);
    write16(m.get(), DMACON, 0x8001);
    EXPECT_EQ(m->dmacon, 0x0001);
    EXPECT_EQ(m->paula.ch[0].active, 0);
    write16(m.get(), DMACON, 0x8200);
    EXPECT_EQ(m->paula.ch[0].active, 1);
    EXPECT_EQ(m->paula.ch[0].volume, 40);
    // clearing DMAEN stops it again, the enable bit stays
    write16(m.get(), DMACON, 0x0200);
    EXPECT_EQ(m->paula.ch[0].active, 0);
    EXPECT_EQ(m->dmacon, 0x0001);
}

TEST(CustomRegisters, rewriting_set_bits_does_not_restart_a_channel) {
    MachinePtr m = new_machine();
    program_channel(m.get(), 2, 0x3000, 32, 124, 64);
    write16(m.get(), DMACON, 0x8204);
    float buf[2 * 4] = {};
    paula_mix_frames(&m->paula, buf, 4);
    uint32_t pos = m->paula.ch[2].pos;
    // A restart would put pos back to 0, so the comparison below means something only if pos has
    // already moved.
    ASSERT_GT(pos, 0u);
    TraceCapture trace;
    write16(m.get(), DMACON, 0x8204);
    // This sets no bits and the next write clears none, so neither may change a channel or print a
    // trace line.
    write16(m.get(), DMACON, 0x8000);
    write16(m.get(), DMACON, 0x0000);
    EXPECT_EQ(trace.finish(), "");
    EXPECT_EQ(m->paula.ch[2].pos, pos);
    EXPECT_EQ(m->dmacon, 0x0204);
}

TEST(CustomRegisters, byte_writes_fill_both_halves_of_the_register) {
    MachinePtr m = new_machine();
    // A byte write puts the same byte in both halves, so the register receives 0x4040 and the
    // volume mask 0x7F leaves 0x40.
    write8(m.get(), 0xDFF0A9, 0x40);  // odd byte of AUD0VOL
    EXPECT_EQ(m->aud_vol[0], 0x40);
    EXPECT_EQ(m->paula.ch[0].volume, 64);

    write16(m.get(), DMACON, 0x8301);
    write8(m.get(), 0xDFF097, 0x01);  // arrives as 0x0101: clears bits 0 and 8
    EXPECT_EQ(m->dmacon, 0x0200);

    write8(m.get(), 0xDFF0B6, 0x01);  // AUD1PER = 0x0101
    EXPECT_EQ(m->aud_per[1], 0x0101);
    EXPECT_EQ(m->paula.ch[1].period_fx, uint64_t(0x0101) << 16);
}

TEST(CustomRegisters, byte_reads_split_the_word_register) {
    MachinePtr m = new_machine();
    write16(m.get(), DMACON, 0x8203);
    EXPECT_EQ(read8(m.get(), 0xDFF002), 0x02);
    EXPECT_EQ(read8(m.get(), 0xDFF003), 0x03);
    EXPECT_EQ(read16(m.get(), 0xDFF002), 0x0203);
    EXPECT_EQ(read16(m.get(), 0xDFF096), 0) << "DMACON itself is write-only";
}

TEST(CustomRegisters, volume_and_period_writes_are_clamped_for_the_channel) {
    struct Case {
        uint16_t written;
        uint16_t reg_vol, ch_vol;
    } vols[] = {{0x7F, 127, 64}, {0xFF, 127, 64}, {0x20, 32, 32}, {0x40, 64, 64}, {0, 0, 0}};
    // The register keeps the low seven bits, and the channel caps that at 64: 0xFF is stored as
    // 127 and plays as 64.
    MachinePtr m = new_machine();
    for (const Case& c : vols) {
        write16(m.get(), 0xDFF0C8, c.written);  // AUD2VOL
        EXPECT_EQ(m->aud_vol[2], c.reg_vol) << c.written;
        EXPECT_EQ(m->paula.ch[2].volume, c.ch_vol) << c.written;
    }
    struct Per {
        uint16_t written;
        uint64_t ticks;
    } pers[] = {{0, 0}, {1, 113}, {50, 113}, {112, 113}, {113, 113}, {500, 500}, {65535, 65535}};
    // The register keeps the period as written. Only the channel's copy is raised to at least 113,
    // except 0, which stays 0.
    for (const Per& p : pers) {
        write16(m.get(), 0xDFF0D6, p.written);  // AUD3PER
        EXPECT_EQ(m->aud_per[3], p.written);
        EXPECT_EQ(m->paula.ch[3].period_fx, p.ticks << 16) << p.written;
    }
}

TEST(CustomRegisters, beam_counters_advance_on_each_vhposr_read) {
    MachinePtr m = new_machine();
    uint16_t first = read16(m.get(), 0xDFF006);
    uint16_t second = read16(m.get(), 0xDFF006);
    EXPECT_NE(first, second);
    // A read returns the counters before stepping both by one, so the second read sees 1 in each
    // half.
    EXPECT_EQ(second, 0x0101);
    // Brings the total to 313 reads: the vertical counter wraps at 313 to 0, the horizontal one at
    // 227 to 86.
    for (int i = 2; i < 313; i++) read16(m.get(), 0xDFF006);
    EXPECT_EQ(m->beam_v, 0u);
    EXPECT_EQ(m->beam_h, 313u % 227u);
    // VPOSR carries bit 8 of the vertical counter
    for (int i = 0; i < 256; i++) read16(m.get(), 0xDFF006);
    EXPECT_EQ(m->beam_v, 256u);
    EXPECT_EQ(read16(m.get(), 0xDFF004), 1);
}

TEST(CustomRegisters, interrupt_registers_follow_set_clear_rule) {
    MachinePtr m = new_machine();
    EXPECT_EQ(read16(m.get(), 0xDFF01E), 0);
    write16(m.get(), DMACON, 0x8200);
    EXPECT_EQ(read16(m.get(), 0xDFF01E), 0x0780) << "audio requests read as set while DMAEN";
    write16(m.get(), 0xDFF09C, 0x8020);
    EXPECT_EQ(m->intreq, 0x0020);
    // The audio bits 0x0780 are added when the register is read and are not stored: intreq itself
    // holds only 0x0020.
    EXPECT_EQ(read16(m.get(), 0xDFF01E), 0x07A0);
    write16(m.get(), DMACON, 0x0200);
    EXPECT_EQ(read16(m.get(), 0xDFF01E), 0x0020);
    write16(m.get(), 0xDFF09C, 0x0020);
    EXPECT_EQ(m->intreq, 0);

    write16(m.get(), 0xDFF09A, 0xC080);
    EXPECT_EQ(read16(m.get(), 0xDFF01C), 0x4080);
    write16(m.get(), 0xDFF09A, 0x4000);
    EXPECT_EQ(m->intena, 0x0080);
    write16(m.get(), 0xDFF09E, 0x80FF);
    EXPECT_EQ(read16(m.get(), 0xDFF010), 0x00FF);
    // Clears bits 0 to 3 and 8 to 11, of which only the low four were set: 0x00FF becomes 0x00F0.
    write16(m.get(), 0xDFF09E, 0x0F00 | 0x000F);
    EXPECT_EQ(m->adkcon, 0x00F0);
}

TEST(CustomRegisters, long_write_to_location_retargets_once_with_full_address) {
    MachinePtr m = new_machine();
    program_channel(m.get(), 1, 0x3000, 16, 300, 64);
    dma_on(m.get(), 1);
    TraceCapture trace;
    // The location is two word registers. Handling the halves one by one could queue a segment at
    // a half-updated address and trace twice.
    write32(m.get(), 0xDFF0B0, 0x00012000);
    std::string out = trace.finish();
    EXPECT_EQ(count_of(out, "AUD1LC"), 1) << out;
    EXPECT_NE(out.find("AUD1LC = 00012000"), std::string::npos) << out;
    const PaulaChannel& c = m->paula.ch[1];
    EXPECT_EQ(c.next_pending, 1);
    EXPECT_EQ(c.next_data, m->mem + 0x12000);
    // Lengths are written in words and kept in bytes by the channel: 16 words are 32 bytes.
    EXPECT_EQ(c.next_len, 32u);
    EXPECT_EQ(c.data, m->mem + 0x3000) << "the current segment keeps playing";
    EXPECT_EQ(m->reload_pending[1], 1);
}

TEST(CustomRegisters, location_and_length_do_not_queue_while_dma_is_off) {
    MachinePtr m = new_machine();
    program_channel(m.get(), 0, 0x3000, 16, 300, 64);
    EXPECT_EQ(m->paula.ch[0].next_pending, 0);
    EXPECT_EQ(m->reload_pending[0], 0);
    EXPECT_EQ(m->aud_lc[0], 0x3000u);
    EXPECT_EQ(m->aud_len[0], 16);
}

TEST(CustomRegisters, trace_lines_are_printed_only_for_changed_values) {
    MachinePtr m = new_machine();
    m->pc = 0x00200010;
    TraceCapture trace;
    write16(m.get(), 0xDFF0A0, 0x0001);  // LCH: never traced
    // Completes the location 0x00012000 with the high word above, so the trace line shows the full
    // address.
    write16(m.get(), 0xDFF0A2, 0x2000);
    write16(m.get(), 0xDFF0A2, 0x2000);
    write16(m.get(), 0xDFF0A4, 0x0080);
    write16(m.get(), 0xDFF0A4, 0x0080);
    write16(m.get(), 0xDFF0C6, 254);
    write16(m.get(), 0xDFF0C6, 254);
    write16(m.get(), 0xDFF0D8, 0xC0);  // AUD3VOL 0x40 after the mask
    write16(m.get(), 0xDFF0D8, 0x40);
    // INTENA changes here but has no line in the expected text.
    write16(m.get(), 0xDFF09A, 0x8080);
    write16(m.get(), DMACON, 0x8201);
    write16(m.get(), DMACON, 0x8201);
    EXPECT_EQ(trace.finish(),
              "[trace] pc=00200010 AUD0LC = 00012000\n"
              "[trace] pc=00200010 AUD0LEN = 128\n"
              "[trace] pc=00200010 AUD2PER = 254\n"
              "[trace] pc=00200010 AUD3VOL = 64\n"
              "[trace] pc=00200010 DMACON 0000 -> 0201\n");
}

TEST(CustomRegisters, unmodelled_and_odd_offsets_read_zero_and_ignore_writes) {
    MachinePtr m = new_machine();
    // Calls the word handler directly, because write8 would turn an odd address into a write to
    // the whole register.
    custom_write_word(m.get(), 0xDFF0A9, 0x4040);  // odd offset reaches no register
    EXPECT_EQ(m->aud_vol[0], 0);
    write16(m.get(), 0xDFF0AA, 0x1234);  // AUD0DAT
    write16(m.get(), 0xDFF180, 0x0FFF);  // COLOR00
    EXPECT_EQ(read16(m.get(), 0xDFF180), 0);
    EXPECT_EQ(custom_read_word(m.get(), 0xDFF003), 0);
}

}  // namespace
