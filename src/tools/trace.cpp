// Watching a player: the custom-register write trace during playback, and the
// single-step trace of its start routines.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/chipset.h"
#include "vorlo/disasm.h"
#include "vorlo/signals.h"
#include "vorlo/host.h"
#include "vorlo/host_area.h"
#include "vorlo/memmap.h"
#include "vorlo/play.h"
#include "vorlo/tools.h"
#include "vorlo/unpack.h"

// Shows what a player does, either as register writes during playback or instruction by
// instruction. cmd_trace switches on custom_trace and leaves the rest to play_wav_mode.
// cmd_trace_pc loads player and module itself, arms the shared trace_ variables and calls the
// start routines in turn. trace_print_step formats one step from the machine as it stands:
// address, up to five code words, disassembly and registers.
void trace_print_step(Machine* m) {
    char text[96];
    int len = disasm_one(m, m->pc, text);
    std::printf("%08x: ", m->pc);
    for (int k = 0; k < 5; k++) {
        if (k == 0 || 2 * k < len)
            std::printf("%04x ", unsigned(read16(m, m->pc + 2 * uint32_t(k))));
        else
            std::fputs("     ", stdout);
    }
    std::printf(" %-28s | d %08x %08x %08x %08x %08x %08x %08x %08x  a %08x %08x %08x %08x %08x %08x "
                "%08x %08x sr %04x\n",
                text, m->d[0], m->d[1], m->d[2], m->d[3], m->d[4], m->d[5], m->d[6], m->d[7], m->a[0],
                m->a[1], m->a[2], m->a[3], m->a[4], m->a[5], m->a[6], m->a[7], unsigned(m->sr));
}

int cmd_trace(Machine* m, const char* player, const char* module, double seconds) {
    uint32_t frames;
    // Checks the duration before tracing is switched on. The frame count itself is not used here,
    // since play_wav_mode is given the seconds.
    if (play_frames_for("trace", seconds, &frames)) return 1;
    custom_trace = 1;
    // The WAV goes nowhere: the trace lines are the output.
#ifdef _WIN32
    const char* sink = "NUL";
#else
    const char* sink = "/dev/null";
#endif
    return play_wav_mode(m, player, module, sink, seconds);
}

int cmd_trace_pc(Machine* m, const char* player, const char* module, int nopts, char** opts) {
    uint32_t brk = 0, from = 0, to = 0;
    uint64_t max = 2000000;
    for (int i = 0; i < nopts; i++) {
        const char* o = opts[i];
        if (std::strncmp(o, "break=", 6) == 0)
            brk = uint32_t(tools_parse_uint(o + 6));
        else if (std::strncmp(o, "from=", 5) == 0)
            from = uint32_t(tools_parse_uint(o + 5));
        else if (std::strncmp(o, "to=", 3) == 0)
            to = uint32_t(tools_parse_uint(o + 3));
        else if (std::strncmp(o, "max=", 4) == 0)
            max = tools_parse_uint(o + 4);
        else {
            std::fprintf(stderr, "trace-pc: unknown option '%s'\n", o);
            return 1;
        }
    }
    machine_clear_memory(m);
    libs_init(m);
    custom_paula_init(m);
    cia_init(m);
    deli_init(m);
    uint32_t len = 0;
    uint8_t* data = load_file(player, &len);
    if (!data) return 1;
    uint32_t entry = hunk_load(m, data, len, MAP_LOAD_PLAY);
    std::free(data);
    if (!entry) return 1;
    int st = deli_scan_tags(m, entry);
    if (st) return st;
    if (tools_install_module(m, player, module)) return 1;
    std::printf("trace-pc: player entry=%08x  module @%08x (%u bytes)\n", entry, m->module_addr,
                m->module_size);
    std::printf("trace-pc: break=%08x window=[%08x,%08x) max=%llu\n", brk, from, to,
                (unsigned long long)max);
    trace_switches.break_pc = brk;
    trace_switches.break_hit = 0;
    trace_switches.logged = 0;
    trace_switches.log = 1;
    trace_switches.log_max = max;
    trace_switches.hi = to;
    trace_switches.lo = from;
    trace_switches.step = trace_print_step;
    const PlayerEntries& e = m->entries;
    const uint32_t sequence[5] = {e.config, e.check2, e.ext_load, e.init, e.subsong_range};
    bool stopped = false;
    for (int i = 0; i < 5 && !stopped; i++) {
        if (!sequence[i]) continue;
        uint32_t r = deli_call(m, sequence[i]);
        if (i == 4) write16(m, MAP_HOST_AREA + HA_SUBSONG, uint16_t(r));
        stopped = trace_switches.break_hit != 0;
    }
    if (!stopped && e.init_sound) deli_call(m, e.init_sound);
    trace_switches.log = 0;
    std::printf("trace-pc: %llu instructions logged%s\n", (unsigned long long)trace_switches.logged,
                trace_switches.break_hit ? " (break hit)" : "");
    return 0;
}
