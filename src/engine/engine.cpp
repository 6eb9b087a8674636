// Drives a player plug-in: reset, loading, start order, rendering in chunks cut at
// every due event (Interrupt routine, CIA underflows, ends of DMA passes, vertical
// blank), and the stop order.
#include "vorlo/config.h"
#include "vorlo/engine.h"

#include <cmath>
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/epconf.h"
#include "vorlo/host.h"
#include "vorlo/host_area.h"
#include "vorlo/memmap.h"

namespace {

constexpr double kPaulaClock = 3546895.0;

// A one-shot routine of the player (load, start, stop), when it has one.
uint32_t call_if(Machine* m, uint32_t routine, const char* name) {
    return routine ? deli_player_call(m, routine, name, false) : 0;
}

// Frames until a pending event, rounded up; bounds the chunk length.
int32_t frames_until(double v, int32_t c) {
    if (v <= 1.0) return 1;
    double up = v + 0.999999;
    return up < double(c) ? int32_t(up) : c;
}

// Smallest remaining time of the running CIA timers; false when none runs or it is negative.
bool cia_next_underflow(const Machine* m, double* u) {
    const double* rem[4];
    int count = 0;
    const Cia* cias[2] = {&m->cia_a, &m->cia_b};
    for (const Cia* c : cias) {
        if (c->ta_running) rem[count++] = &c->ta_remaining;
        if (c->tb_running) rem[count++] = &c->tb_remaining;
    }
    if (count == 0) return false;
    double best = *rem[0];
    for (int i = 1; i < count; i++)
        if (*rem[i] < best || best < 0) best = *rem[i];
    *u = best;
    return best >= 0;
}

void apply_separation(float* f, int32_t c, float sep) {
    for (int32_t i = 0; i < c; i++) {
        float l = f[2 * i], r = f[2 * i + 1];
        float mid = (l + r) * 0.5f;
        float side = (l - r) * 0.5f * sep;
        f[2 * i] = mid + side;
        f[2 * i + 1] = mid - side;
    }
}

// Counts down the modelled DMA passes and requests the audio interrupts that ended.
void advance_passes(Machine* m, int32_t c) {
    uint16_t mask = 0;
    for (int x = 0; x < 4; x++) {
        double v = m->wrap_frames[x];
        if (v <= 0) continue;
        v -= c;
        if (v <= 0) {
            double len = m->aud_len[x] ? m->aud_len[x] : 65536.0;
            double per = m->aud_per[x] ? m->aud_per[x] : 1.0;
            double pass = len * 2.0 * per / kPaulaClock * m->wrap_rate;
            if (!(pass > 0)) pass = 1.0;
            while (v <= 0) {
                v += pass;
                mask |= uint16_t(1u << (INT_AUD0 + x));
            }
        }
        m->wrap_frames[x] = v;
    }
    m->intreq |= mask;
}

// Whether channel x's audio interrupt is taken when requested: enabled, with a handler.
bool audio_interrupt_taken(const Machine* m, int x) {
    return (m->intena & (1u << (INT_AUD0 + x))) && m->int_vectors[INT_AUD0 + x];
}

// Ends of DMA passes inside a chunk of c frames, for channels whose interrupt is not
// taken: the passes are counted down piece by piece, to each end and no further, and
// the requests of all ends before the chunk's last frame are raised. Returns the
// frames still to count after the chunk's handlers have run. The counts, and which
// requests the handlers find raised, are the same as with a chunk cut at every end.
int32_t passes_before_handlers(Machine* m, int32_t c) {
    for (;;) {
        double v = 0;
        for (double w : m->wrap_frames)
            if (w > 0 && (v == 0 || w < v)) v = w;
        const int32_t k = v > 0 ? frames_until(v, c) : c;
        if (k >= c) return c;
        advance_passes(m, k);
        c -= k;
    }
}

void run_audio_interrupts(Machine* m) {
    for (int x = 0; x < 4; x++) {
        uint16_t bit = uint16_t(1u << (INT_AUD0 + x));
        if ((m->intreq & bit) && audio_interrupt_taken(m, x)) {
            m->intreq &= uint16_t(~bit);
            static const char* const names[4] = {"audio 0 interrupt handler", "audio 1 interrupt handler",
                                                 "audio 2 interrupt handler", "audio 3 interrupt handler"};
            deli_player_handler(m, m->int_vectors[INT_AUD0 + x], names[x]);
        }
    }
}

}  // namespace

void vorlo_reset(Machine* m) {
    dos_close_all(m);
    machine_clear_memory(m);
    m->model = 0;
    m->led_filter_mode = 0;
    m->engine_rate = kOutputRate;
    m->separation = 1.0f;
    // 50 ms of device buffer: 10 ms ran dry on loaded machines even for a writer that
    // renders nothing; the ring of the device thread holds a second ahead of it anyway.
    m->audio_latency_us = kDefaultAudioLatencyUs;
    m->gain_db = 0.0f;
    m->audio_device[0] = '\0';
    m->output_rate = kOutputRate;
    m->timer_set = 0;
    libs_init(m);
    custom_paula_init(m);
    cia_init(m);
    deli_init(m);
    deli_player_reset(m);
}

uint32_t vorlo_load_player_mem(Machine* m, const uint8_t* data, uint32_t len) {
    uint32_t entry = hunk_load(m, data, len, MAP_LOAD_PLAY);
    if (!entry) return 0;
    if (deli_scan_tags(m, entry) != 0) return 0;
    call_if(m, m->entries.config, "Config");
    return entry;
}

int vorlo_load_module_mem(Machine* m, const uint8_t* data, uint32_t len, const char* player_path,
                          const char* module_path) {
    if (!mod_install(m, data, len)) return 1;
    deli_set_module(m, m->module_addr, m->module_size);
    if (module_path) {
        deli_set_module_path(m, module_path);
        epconf_resolve_epopt(player_path ? player_path : "", module_path, data, len, m->epopt, sizeof m->epopt);
    }
    return 0;
}

int vorlo_start_playback(Machine* m) { return vorlo_start_subsong(m, -1); }

int vorlo_start_subsong(Machine* m, int subsong) {
    const PlayerEntries& e = m->entries;
    uint32_t check = call_if(m, e.check2, "Check2");
    call_if(m, e.ext_load, "ExtLoad");
    if (e.init) {
        uint32_t init = call_if(m, e.init, "InitPlayer");
        // A player that fails its start after a companion file could not be opened would
        // play without it: refused like a module it does not recognise.
        if (init != 0 && (check != 0 || m->companion_missing[0])) return 1;
    }
    m->subsong_min = m->subsong_max = 0;
    if (e.subsong_range) {
        uint32_t r = call_if(m, e.subsong_range, "SubSongRange");
        m->subsong_min = uint16_t(r);
        m->subsong_max = uint16_t(m->d[1]);
        if (m->subsong_max < m->subsong_min) m->subsong_max = m->subsong_min;
        if (!m->player_failed) write16(m, MAP_HOST_AREA + HA_SUBSONG, uint16_t(r));
    }
    if (subsong >= 0) {
        if (subsong < m->subsong_min || subsong > m->subsong_max) return 2;
        write16(m, MAP_HOST_AREA + HA_SUBSONG, uint16_t(subsong));
    }
    call_if(m, e.init_amplifier, "InitAmplifier");
    call_if(m, e.init_sound, "InitSound");
    call_if(m, e.start_int, "StartInt");
    call_if(m, e.set_volume, "Volume");
    if (e.voices) {
        m->d[0] = read16(m, MAP_HOST_AREA + HA_VOICE_MASK);
        call_if(m, e.voices, "Voices");
    }
    m->irq_countdown = 0;
    m->irq_routine = e.interrupt;
    m->vbl_period = m->vbl_countdown = m->engine_rate / 50;
    // A tempo the player chose with SetTimer during start-up stands.
    if (!m->timer_set) m->irq_period = m->engine_rate / 50;
    // The song's clock starts here: end signals of the start-up routines do not count.
    m->frames_played = 0;
    m->song_end_count = 0;
    m->song_end_frame = 0;
    return 0;
}

namespace {

// Mixes (or, without out, skips) frames [from, to) of the render.
void mix_range(Machine* m, float* out, uint32_t from, uint32_t to) {
    if (to <= from) return;
    const int32_t c = int32_t(to - from);
    if (out) {
        float* f = out + 2 * size_t(from);
        std::memset(f, 0, sizeof(float) * 2 * size_t(c));
        paula_mix_frames(&m->paula, f, c);
        if (m->separation < 1.0f) apply_separation(f, c, m->separation);
        if (m->gain_db != 0.0f) {
            const float g = float(std::pow(10.0, double(m->gain_db) / 20.0));
            for (size_t i = 0; i < 2 * size_t(c); i++) f[i] *= g;
        }
    } else {
        paula_skip_frames(&m->paula, c);
    }
}

}  // namespace

// The render loop; without out the channels are moved on instead of mixed (fast-forward).
// Chunks end at every due event, but the channels only change when player code runs
// (it writes the audio registers) and are only looked at by the check of latched
// segments, so the frames of chunks whose end runs neither are mixed together with
// the next: short DMA passes (a looped one-word sample ends a pass every few frames)
// then cost no mix call of their own.
uint32_t vorlo_render(Machine* m, float* out, uint32_t n) {
    // Without out nobody hears the frames: the host area's quiet word tells the player, so
    // that a software mixer on the 68000 only moves its voices on.
    deli_set_quiet(m, out == nullptr);
    uint32_t done = 0;
    uint32_t mixed = 0;  // frames [mixed, done) are still to be mixed
    auto catch_up = [&] {
        mix_range(m, out, mixed, done);
        mixed = done;
    };
    while (done < n && !m->player_failed) {
        if (m->irq_routine && m->irq_countdown <= 0) {
            catch_up();
            deli_player_call(m, m->irq_routine, "Interrupt", true);
            if (m->player_failed) break;
            m->irq_countdown += m->irq_period;
        }
        int32_t c = int32_t(n - done);
        double u;
        if (cia_next_underflow(m, &u)) c = frames_until(u, c);
        // Without an Interrupt routine (whose latched-segment check runs at every chunk's
        // end) and with no audio interrupt waiting, only the ends of passes whose
        // interrupt is taken have to end a chunk; the others are counted within it.
        bool merge_passes = !m->irq_routine;
        for (int x = 0; x < 4; x++)
            if ((m->intreq & (1u << (INT_AUD0 + x))) && audio_interrupt_taken(m, x))
                merge_passes = false;
        double v = 0;
        for (int x = 0; x < 4; x++) {
            const double w = m->wrap_frames[x];
            if (w > 0 && (!merge_passes || audio_interrupt_taken(m, x)) && (v == 0 || w < v)) v = w;
        }
        if (v > 0) c = frames_until(v, c);
        if (m->vbl_countdown > 0 && m->vbl_countdown < c) c = m->vbl_countdown;
        if (m->irq_routine && m->irq_countdown > 0 && m->irq_countdown < c) c = m->irq_countdown;
        if (c < 1) c = 1;

        // Handlers of events at the end of this chunk see its frames as played.
        done += uint32_t(c);
        m->frames_played += uint64_t(c);

        const int32_t last = merge_passes ? passes_before_handlers(m, c) : c;
        cia_advance(m, c);
        if (m->cia_queue_count) catch_up();
        for (uint32_t i = 0; i < m->cia_queue_count; i++)
            deli_player_handler(m, m->cia_queue[i], "CIA interrupt handler");

        advance_passes(m, last);
        if (m->intreq & m->intena & 0x0780) catch_up();
        run_audio_interrupts(m);

        m->vbl_countdown -= c;
        if (m->vbl_countdown <= 0) {
            m->vbl_countdown += m->vbl_period;
            if (m->int_vectors[INT_VERTB]) {
                catch_up();
                deli_player_handler(m, m->int_vectors[INT_VERTB],
                                    "vertical blank interrupt handler");
            }
        }
        // Latched-segment interrupts are raised only while an Interrupt routine is installed.
        if (m->irq_routine) {
            m->irq_countdown -= c;
            for (int x = 0; x < 4; x++)
                if (m->reload_pending[x]) {
                    catch_up();
                    break;
                }
            custom_check_wraps(m);
        }
    }
    catch_up();
    return done;
}

void vorlo_fast_forward(Machine* m, uint64_t n) {
    while (n > 0) {
        uint32_t k = n < 0x40000000u ? uint32_t(n) : 0x40000000u;
        if (vorlo_render(m, nullptr, k) < k) return;  // the player failed
        n -= k;
    }
}

void vorlo_stop_playback(Machine* m) {
    call_if(m, m->entries.stop_int, "StopInt");
    call_if(m, m->entries.end_sound, "EndSound");
    call_if(m, m->entries.end, "EndPlayer");
}
