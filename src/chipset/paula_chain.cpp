// The output chain's coefficients (one-pole low-pass, LED filter, anti-alias low-pass) and
// the frame maps built from them: per frame length and LED setting, the linear map of a
// frame's start state, the responses to a channel's change held from each tick and to the
// limiter's change at each tick, and the bounds that tell whether the limiter can engage.
#include <cmath>
#include <cstring>
#include <memory>

#include "chipset/paula_chain.h"

namespace {

// Runs one side's chain (limiter left out) over `ticks` ticks with input x[t] from
// state s; returns the sum of the outputs and, when y is given, records the LED
// filter's output of every tick.
double chain_run(const Chain<double>& k, bool led, double* s, const double* x, uint32_t ticks,
                 double* y) {
    double h = 0.0;
    for (uint32_t t = 0; t < ticks; t++) {
        double v = led ? chain_front<double, true>(k, s, x[t]) : chain_front<double, false>(k, s, x[t]);
        if (y) y[t] = v;
        h += chain_back(k, s, v * k.scale);
    }
    return h;
}

// The map of a frame of `ticks` ticks, found by running the chain from unit states and
// from channel values held from each tick on.
void build_frame_map(const PaulaState* p, bool led, uint32_t ticks, PaulaFrameMap* map) {
    std::memset(map, 0, sizeof *map);
    if (ticks == 0 || ticks > uint32_t(PAULA_MAP_TICKS)) return;
    map->ticks = ticks;
    map->inv_ticks = 1.0 / double(ticks);
    const Chain<double> k = chain_of<double>(p);
    double x[PAULA_MAP_TICKS] = {};
    double y[PAULA_MAP_TICKS];
    double y_of[3][PAULA_MAP_TICKS];  // LED output per unit rc, led_z1, led_z2
    for (int c = 0; c < kStates; c++) {
        double st[kStates] = {};
        st[c] = 1.0;
        const double sum = chain_run(k, led, st, x, ticks, c < 3 ? y_of[c] : nullptr);
        for (int lane = 0; lane < 2; lane++) {
            for (int r = 0; r < kStates; r++) map->from_state[r][c][lane] = st[r];
            map->from_state[kStates][c][lane] = sum;
        }
        for (int q = 0; q < 5; q++)
            for (int lane = 0; lane < 4; lane++)
                map->from_state_rows[q][c][lane] = st[2 * q + 1 + lane / 2];
    }
    // Taken one by one, led_z1 and led_z2 move the output far more than they do
    // together (they nearly cancel), so the bound takes them as z1, which is the
    // output, and led_z2 + led_slope * z1, its change per tick.
    map->led_slope = -p->led_a1 - 1.0;
    for (uint32_t t = 0; t < ticks; t++) {
        map->bound_state[0] = std::fmax(map->bound_state[0], std::fabs(y_of[0][t]));
        map->bound_state[1] = std::fmax(map->bound_state[1],
                                        std::fabs(y_of[1][t] - map->led_slope * y_of[2][t]));
        map->bound_state[2] = std::fmax(map->bound_state[2], std::fabs(y_of[2][t]));
    }
    for (uint32_t from = 0; from <= ticks; from++) {
        double st[kRows] = {};
        for (uint32_t t = 0; t < ticks; t++) x[t] = t >= from ? 0.5 : 0.0;  // value 1
        st[kStates] = chain_run(k, led, st, x, ticks, nullptr);
        for (int i = 0; i < kRows; i++) map->from_tick[from][i] = st[kChangeRows[i]];
    }
    double st[kStates] = {};
    for (uint32_t t = 0; t < ticks; t++) x[t] = t == 0 ? 0.5 : 0.0;
    chain_run(k, led, st, x, ticks, y);
    for (uint32_t t = 0; t < ticks; t++) map->bound_input += std::fabs(y[t]);

    // the level at the limiter, and the response to the limiter's changes of it
    for (int c = 0; c < 3; c++)
        for (uint32_t t = 0; t < ticks; t++) map->level_of_state[c][t] = y_of[c][t] * 0.0078125;
    double held[kStates] = {};
    for (uint32_t t = 0; t < ticks; t++) x[t] = 0.5;
    chain_run(k, led, held, x, ticks, y);
    for (uint32_t t = 0; t < ticks; t++) map->level_of_value[PAULA_MAP_TICKS + t] = y[t] * 0.0078125;
    for (uint32_t from = 0; from < ticks; from++) {
        double z[kRows] = {};
        double sum = 0.0;
        for (uint32_t t = from; t < ticks; t++) sum += chain_back(k, z, t == from ? 1.0 : 0.0);
        z[kStates] = sum;
        for (int i = 0; i < kRows; i++) map->from_limit[from][i] = z[kChangeRows[i]];
    }
}

// What the frame maps are built from: the coefficients and the frame lengths.
struct MapKey {
    double rc_alpha, led[5], aa_b0[4], aa_a1[4], aa_a2[4];
    uint64_t tick_step;
};

MapKey map_key_of(const PaulaState* p) {
    MapKey k;
    std::memset(&k, 0, sizeof k);
    k.rc_alpha = p->rc_alpha;
    k.led[0] = p->led_b0;
    k.led[1] = p->led_b1;
    k.led[2] = p->led_b2;
    k.led[3] = p->led_a1;
    k.led[4] = p->led_a2;
    for (int i = 0; i < 4; i++) {
        k.aa_b0[i] = p->aa_b0[i];
        k.aa_a1[i] = p->aa_a1[i];
        k.aa_a2[i] = p->aa_a2[i];
    }
    k.tick_step = p->tick_step;
    return k;
}

}  // namespace

void paula_recalc(PaulaState* p) {
    const double clock = double(p->clock);
    const double fc = p->a1200 == 1 ? kOnePoleA1200Hz : kOnePoleA500Hz;
    // one-pole RC low-pass stepped once a tick: alpha = dt / (RC + dt), RC = 1 / (2 pi fc)
    p->rc_alpha = (1.0 / clock) / (1.0 / (2.0 * kPi * fc) + 1.0 / clock);

    // LED filter: 2nd-order Butterworth low-pass at 3300 Hz
    double w = kLedOmega / clock;
    double s = std::sin(w), c = std::cos(w);
    double alpha = s / kLedTwoQ;
    double h = 1.0 + alpha;
    p->led_b0 = ((1.0 - c) * 0.5) / h;
    p->led_b1 = (1.0 - c) / h;
    p->led_b2 = ((1.0 - c) * 0.5) / h;
    p->led_a1 = (-2.0 * c) / h;
    p->led_a2 = (1.0 - alpha) / h;

    // anti-alias filter: 8th-order Butterworth at 0.45 x out_rate, four biquads
    w = double(p->out_rate) * kAaCutoffOfRate * 2.0 * kPi / clock;
    s = std::sin(w);
    c = std::cos(w);
    for (int i = 0; i < 4; i++) {
        double t = s / kAaQ[i];
        p->aa_b0[i] = ((1.0 - c) * 0.5) / (t + 1.0);
        p->aa_a1[i] = (-2.0 * c) / (t + 1.0);
        p->aa_a2[i] = (1.0 - t) / (t + 1.0);
    }

    p->tick_step = (uint64_t(uint32_t(p->clock)) * 65536u) / uint64_t(uint32_t(p->out_rate));

    // Building the maps runs the chain some 25 000 ticks, as long as a few hundred frames of
    // mixing; every machine reset asks for them anew with the same coefficients, so the last
    // maps built are kept (per thread) and copied while the coefficients are the same.
    struct Memo {
        bool valid;
        MapKey key;
        PaulaFrameMap maps[2][2];
    };
    static thread_local std::unique_ptr<Memo> memo;
    const MapKey key = map_key_of(p);
    if (!memo) memo = std::make_unique<Memo>();
    if (memo->valid && std::memcmp(&memo->key, &key, sizeof key) == 0) {
        std::memcpy(p->maps, memo->maps, sizeof p->maps);
        return;
    }
    const uint32_t ticks = uint32_t(p->tick_step >> 16);
    for (int led = 0; led < 2; led++)
        for (uint32_t i = 0; i < 2; i++) build_frame_map(p, led != 0, ticks + i, &p->maps[led][i]);
    memo->key = key;
    std::memcpy(memo->maps, p->maps, sizeof p->maps);
    memo->valid = true;
}
