// The emulated Amiga chipset: the custom register file, the four Paula audio
// channels with their output filters, and the two CIA timers.
#pragma once

#include <cstdint>

#include "vorlo/bus.h"
#include "vorlo/machine.h"

// Paula clock (PAL) and CIA E clock.
inline constexpr int32_t PAULA_CLOCK = 3546895;
inline constexpr double CIA_CLOCK = 709379.0;

// When true, register writes that change a value print "[trace]" lines on stderr.
extern bool custom_trace;

// Fixed-point channel period of an AUDxPER value: 0 stays 0, 1-112 play as 113.
uint64_t custom_period_fixed(uint16_t per);

// Chipset reset: Paula state, filters and the custom registers.
void custom_paula_init(Machine* m);
// The volume channel x is mixed at: its AUDxVOL (at most 64), 0 while the listener mutes it.
uint16_t custom_heard_volume(const Machine* m, int x);
// Mutes the channels whose bits are set in mask (bit x: channel x), unmutes the others; the
// player's volumes stay as written.
void custom_set_mute(Machine* m, uint8_t mask);
// Recomputes tick_step and every filter coefficient from clock, out_rate and a1200.
void paula_recalc(PaulaState* p);
// The settings of the output chain and of a channel, as the registers and the configuration
// set them: the LED filter on or off (from the next frame), the A1200's output filter
// (takes effect with paula_recalc), a channel's period (Paula ticks per sample, 16.16;
// 0 stops it stepping) and volume (0..64), both at once.
void paula_set_led(PaulaState* p, bool on);
void paula_set_a1200(PaulaState* p, bool a1200);
void paula_set_period(PaulaState* p, int x, uint64_t period_fx);
void paula_set_volume(PaulaState* p, int x, uint8_t volume);

// DMA transitions of one channel (DMACON writes) and queuing of a new segment
// (AUDxLCL / AUDxLEN writes while the channel's DMA is on).
void channel_start(Machine* m, int x);
void channel_stop(Machine* m, int x);
void channel_queue(Machine* m, int x);

// Mixes n stereo frames and adds them into out (2*n interleaved floats).
void paula_mix_frames(PaulaState* p, float* out, int32_t n);
// 1 when the processor (and its operating system) runs AVX code: then reset sets
// PaulaState::avx and mixing takes the frame loop built for AVX, which gives the same
// bits as the one for SSE2.
int paula_has_avx();
// Moves the channels on by n frames as paula_mix_frames would (positions, period and
// pulse-width counters, queued segments taken up, so custom_check_wraps sees the same
// latches) without computing output; the filter states are left as they are.
void paula_skip_frames(PaulaState* p, int32_t n);
// Raises the audio interrupt request of every channel whose queued segment was latched.
void custom_check_wraps(Machine* m);

// CIA reset and timer countdown by n rendered frames (fills cia_queue).
void cia_init(Machine* m);
void cia_advance(Machine* m, int32_t n);
