// The one record that holds the whole emulated Amiga and the host's bookkeeping.
// Fields are grouped by area, in declaration order: CPU, memory image, chipset,
// OS and player host, engine and configuration.
#pragma once

#include <cstdint>
#include <cstdio>

inline constexpr uint32_t MEM_SIZE = 0x1000000;  // 16 MiB, 24-bit address space

// Frames per second of all sound vorlo makes: the mixer renders at this rate, and the sound
// device, the WAV and FLAC files and every duration in frames use it.
inline constexpr int32_t kOutputRate = 48000;
inline constexpr uint32_t kOutputFramesPerMs = kOutputRate / 1000;

// Interrupt numbers: the bit numbers of INTENA and INTREQ, which also index int_vectors.
inline constexpr int INT_VERTB = 5;  // vertical blank
inline constexpr int INT_AUD0 = 7;   // audio channel 0; channels 1-3 are 8-10

// One Paula DMA audio channel as the mixer sees it.
struct PaulaChannel {
    const uint8_t* data;     // first byte of the current segment inside mem
    uint32_t len;            // current segment length in bytes
    uint32_t loop_start;     // index at which playback resumes when nothing is queued
    uint32_t loop_len;       // length of that loop in bytes
    uint32_t pos;            // index of the byte now playing
    uint64_t period_fx;      // period x 65536; 0 = channel not mixed
    uint64_t tick_acc;       // ticks x 65536 spent on the current byte
    const uint8_t* next_data;  // queued segment, null when none
    uint32_t next_pos;       // start index of the queued segment (always 0)
    uint32_t next_len;       // queued segment length in bytes
    int8_t sample;           // the byte now playing
    uint16_t volume;         // 0-64
    uint8_t pwm;             // pulse-width counter, 0-63
    uint8_t active;          // channel is playing
    uint8_t next_pending;    // a queued segment waits
};

// The output chain of one side has 11 state values: the one-pole low-pass, the LED
// filter's two and two for each of the four anti-alias sections, in this order.
inline constexpr int PAULA_CHAIN_STATES = 11;
// Longest frame, in Paula ticks, that a frame map covers.
inline constexpr int PAULA_MAP_TICKS = 80;

// The chain over one frame of `ticks` ticks while the limiter stays out of it: a
// linear map. A response holds the 11 states at the frame's end, then the sum of the
// frame's outputs.
struct PaulaFrameMap {
    uint32_t ticks;  // frame length this map is for; 0 = no map
    double inv_ticks;  // 1 / ticks
    // [row of the response][start state]: per unit of that start state, with no input,
    // twice (the mixer applies it to both sides at once)
    alignas(16) double from_state[PAULA_CHAIN_STATES + 1][PAULA_CHAIN_STATES][2];
    // the same per unit of start state for the rows 1 and 2, 3 and 4, ... 9 and 10 side
    // by side: [pair of rows][start state] = row r twice, then row r + 1 twice
    double from_state_rows[5][PAULA_CHAIN_STATES][4];
    // per unit channel value held from tick k to the frame's end, from a zero state, the
    // rows in the order 1, 3, 2, 4, 5, 7, 6, 8, 9, 0, 10, 11 (so that the left and right
    // sums of two neighbouring rows interleave in one step)
    double from_tick[PAULA_MAP_TICKS + 1][PAULA_CHAIN_STATES + 1];
    // for frames where the limiter may engage: the level at the limiter (the LED
    // filter's output, or the one-pole's while it is off, times 2^-7) at each tick per
    // unit of rc, led_z1 and led_z2 at the start, with room for reading four at a time
    double level_of_state[3][PAULA_MAP_TICKS + 4];
    // the same for a channel value of 1 held from tick 0 (from a zero state), at index
    // PAULA_MAP_TICKS + tick, 0 before it
    double level_of_value[2 * PAULA_MAP_TICKS + 4];
    // per unit of limiter output at tick k alone: the anti-alias low-pass's states at
    // the frame's end (rows 3..10; rows 0..2 are 0) and the sum of the frame's outputs,
    // the rows in from_tick's order
    double from_limit[PAULA_MAP_TICKS][PAULA_CHAIN_STATES + 1];
    // bounds of |LED filter output| over the frame (LED filter on): per unit of rc,
    // of led_z1 and of led_z2 + led_slope * led_z1, and per unit of the largest
    // |channel value| (the sum of |impulse response|)
    double bound_state[3];
    double bound_input;
    double led_slope;
};

// Paula's four channels plus the output filter chain.
struct PaulaState {
    PaulaChannel ch[4];
    int32_t out_rate;        // kOutputRate
    int32_t clock;           // 3546895 (PAL)
    int32_t a1200;           // 1 = A1200 one-pole cutoff
    uint64_t tick_step;      // Paula ticks per output frame, 16.16 fixed point
    uint64_t tick_frac;      // fractional tick carried to the next frame
    double rc_alpha;         // one-pole coefficient
    double rc_state[2];      // one-pole state, left then right
    int32_t led_on;          // LED filter in circuit
    double led_b0, led_b1, led_b2, led_a1, led_a2;
    double led_z1[2];
    double led_z2[2];
    double aa_b0[4];
    double aa_a1[4];
    double aa_a2[4];
    double aa_z1[4][2];      // [section][side]
    double aa_z2[4][2];
    PaulaFrameMap maps[2][2];  // [LED filter on][frame of tick_step>>16 ticks, one more]
    int32_t avx;               // mix with the frame loop built for AVX (same bits, faster)
};

// One 8520 CIA, timers counted in output frames.
struct Cia {
    uint16_t ta_latch;
    uint8_t cra;
    uint8_t ta_running;
    uint8_t ta_oneshot;
    double ta_period;
    double ta_remaining;
    uint16_t tb_latch;
    uint8_t crb;
    uint8_t tb_running;
    uint8_t tb_oneshot;
    double tb_period;
    double tb_remaining;
    uint8_t icr_mask;
    uint8_t icr_data;
    uint8_t pra, prb, ddra, ddrb;
    uint32_t tod;
    uint32_t icr_handler[5];
};

// Entry points and values taken from a player's tag list.
struct PlayerEntries {
    uint32_t init;
    uint32_t end;
    uint32_t init_sound;
    uint32_t end_sound;
    uint32_t interrupt;
    uint32_t check1;
    uint32_t check2;
    uint32_t ep_check[6];  // EP_Check3 .. EP_Check8
    uint32_t config;
    uint32_t ext_load;
    uint32_t start_int;
    uint32_t stop_int;
    uint32_t set_volume;
    uint32_t set_balance;
    uint32_t init_amplifier;
    uint32_t voices;
    uint32_t ep_flags;
    uint32_t player_name;
    uint32_t creator;
    uint32_t format_name;  // VORLO_FormatName: text the player fills at InitPlayer
    uint32_t song_title;   // VORLO_SongTitle: the same for the song's title
    uint32_t subsong_range;
    uint16_t player_version;
    uint16_t requested_version;
};

// The failure record of one player routine (its code address), kept by the run loop.
struct RoutineStreak {
    uint32_t routine;        // 0: free slot
    uint32_t failures;       // failed calls in a row
    uint32_t reported_pc;    // the failure last reported: its PC and end (0: none yet)
    uint8_t reported_end;
};

struct Machine {
    // CPU
    uint32_t d[8];
    uint32_t a[8];           // A7 is always the active stack pointer
    uint32_t usp;            // user A7 while S is set
    uint32_t ssp;            // supervisor A7 while S is clear
    uint32_t pc;
    uint32_t vbr;
    uint16_t sr;
    uint8_t fault;           // 0 none, 2 word/long access past the top of the space
    // The gateway for 0xAxxx words, installed by the emulated OS (and the host over it);
    // none: the line-A exception, as on a real 68000.
    void (*line_a)(Machine* m, uint16_t op);

    // memory image, big-endian
    uint8_t mem[MEM_SIZE];

    // chipset
    PaulaState paula;
    uint16_t dmacon;
    uint16_t intreq;
    uint16_t intena;
    uint16_t adkcon;
    uint32_t aud_lc[4];
    uint16_t aud_len[4];
    uint16_t aud_per[4];
    uint8_t aud_vol[4];
    uint8_t reload_pending[4];
    double wrap_frames[4];
    uint32_t beam_v;
    uint32_t beam_h;
    int32_t wrap_rate;
    Cia cia_a;
    Cia cia_b;
    int32_t cia_rate;
    uint32_t cia_queue[8];
    uint32_t cia_queue_count;

    // OS and player host
    uint32_t alloc_next;
    uint32_t int_vectors[16];  // by interrupt number, as SetIntVector/AddIntServer take it
    char epopt[256];
    FILE* dos_files[8];
    PlayerEntries entries;
    uint32_t list_addr[16];
    uint32_t list_len[16];
    uint32_t list_count;
    uint32_t chip_next;
    char companion_missing[1024];  // the last companion LoadFile could not open, as the player named it
    char module_archive[1024];     // the LHA archive the module is a member of (its companions may be too), else ""
    uint32_t hunk_base[64];
    uint32_t hunk_size[64];
    uint32_t hunk_count;
    uint32_t load_next;
    uint32_t module_addr;
    uint32_t module_size;
    // How the last run of the loop ended (RUN_END_*), and the failing calls of the
    // player's routines: a routine whose calls keep failing stops the player, and
    // every routine called after that is skipped.
    uint8_t run_end;
    uint8_t player_failed;
    uint8_t run_slot;        // 1 + the streak slot of the guarded call now running; 0 none
    RoutineStreak streaks[16];

    // engine
    int32_t engine_rate;

    // configuration
    float separation;
    int32_t model;
    int32_t led_filter_mode;
    int32_t audio_latency_us;
    float gain_db;           // output gain, applied after the mix
    char audio_device[128];  // the sound device's name; "" the system's default
    int32_t output_rate;     // Hz of the sound device and the files; the engine makes 48000
    uint8_t mute_mask;       // channels the listener muted (bit x: channel x)

    // engine timing
    int32_t vbl_period;
    int32_t irq_period;
    int32_t vbl_countdown;
    int32_t irq_countdown;
    uint32_t irq_routine;
    // Set by SetTimer; tells the start of playback that the player chose its own tempo.
    uint8_t timer_set;

    // song position: frames rendered since the start of playback, and the player's
    // end-of-song signals (SongEnd) with the frame at which the latest one came
    uint64_t frames_played;
    uint32_t song_end_count;
    uint64_t song_end_frame;
    // subsong range the player reported at the start (0, 0 without a range)
    uint16_t subsong_min;
    uint16_t subsong_max;
};

// Allocates one zero-filled Machine; null when memory is short.
Machine* machine_alloc();
void machine_free(Machine* m);
// Sets the whole memory image to zero (at reset).
void machine_clear_memory(Machine* m);
