// Chooses a command from the first argument and the number of operands.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/commands.h"
#include "vorlo/tools.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  vorlo play [<player>] <module> [seconds]   play (auto-selects player; runs until Ctrl-C)\n"
    "  vorlo play-wav <player> <module> <out.wav> [seconds]\n"
    "  vorlo auto <module> [seconds]              alias for play <module>\n"
    "  vorlo auto-wav <module> <out.wav> [seconds]\n"
    "  vorlo load|ep-info|dump|disasm|find|callers <player> ...\n"
    "  vorlo disasm-chip <player> <module> <addr> [ninsns]   disasm chip RAM after init "
    "(embedded-replay players)\n"
    "  vorlo trace <player> <module> [seconds]   log AUDxVOL/PER/LEN/LC + DMACON writes\n"
    "  vorlo trace-pc <player> <module> [break=HEX] [from=HEX] [to=HEX] [max=N]   single-step "
    "trace of init sequence\n"
    "  vorlo                                       run smoke tests\n";

int usage() {
    std::fwrite(kUsage, 1, sizeof kUsage - 1, stderr);
    return 1;
}

bool is(const char* cmd, const char* word) { return std::strcmp(cmd, word) == 0; }

// A play operand that reads wholly as a non-negative number is a duration.
bool whole_duration(const char* s, double* out) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || v < 0) return false;
    *out = v;
    return true;
}

}  // namespace

double cli_seconds(const char* s) { return std::strtod(s, nullptr); }

// Addresses, counts and values: the one number reader of the developer commands.
uint32_t cli_uint(const char* s) { return uint32_t(tools_parse_uint(s)); }

int cli_dispatch(Machine* m, int argc, char** argv) {
    if (argc < 2) return smoke_tests(m);
    const char* cmd = argv[1];
    int n = argc - 2;
    char** op = argv + 2;

    if (is(cmd, "paula-test")) return paula_audio_test(m, n ? cli_seconds(op[0]) : 3.0);
    if (is(cmd, "cpu-paula-test")) return cpu_paula_test(m, n ? cli_seconds(op[0]) : 3.0);
    if (n == 0) return usage();
    if (is(cmd, "paula-wav")) return paula_wav_test(m, op[0], n >= 2 ? cli_seconds(op[1]) : 3.0);
    if (is(cmd, "load")) return cmd_load(m, op[0]);
    if (is(cmd, "ep-info")) return cmd_ep_info(m, op[0]);
    if (n == 1) {
        if (is(cmd, "play") || is(cmd, "auto")) return play_mode(m, nullptr, op[0], -1);
        return usage();
    }
    if (is(cmd, "dump")) return cmd_dump(m, op[0], cli_uint(op[1]), n >= 3 ? cli_uint(op[2]) : 64);
    if (is(cmd, "disasm"))
        return cmd_disasm(m, op[0], cli_uint(op[1]), n >= 3 ? cli_uint(op[2]) : 32);
    if (n == 2) {
        if (is(cmd, "trace")) return cmd_trace(m, op[0], op[1], 3.0);
        if (is(cmd, "trace-pc")) return cmd_trace_pc(m, op[0], op[1], 0, op + 2);
    } else {
        if (is(cmd, "disasm-chip"))
            return cmd_disasm_chip(m, op[0], op[1], cli_uint(op[2]), n >= 4 ? cli_uint(op[3]) : 32);
        if (is(cmd, "trace")) return cmd_trace(m, op[0], op[1], cli_seconds(op[2]));
        if (is(cmd, "trace-pc")) return cmd_trace_pc(m, op[0], op[1], n - 2, op + 2);
    }
    if (is(cmd, "find")) return cmd_find(m, op[0], cli_uint(op[1]));
    if (is(cmd, "callers")) return cmd_callers(m, op[0], cli_uint(op[1]));
    if (is(cmd, "play")) {
        if (n == 2) {
            double secs;
            if (whole_duration(op[1], &secs)) return play_mode(m, nullptr, op[0], secs);
            return play_mode(m, op[0], op[1], -1);
        }
        return play_mode(m, op[0], op[1], cli_seconds(op[2]));
    }
    if (n == 2) {
        if (is(cmd, "auto")) return play_mode(m, nullptr, op[0], cli_seconds(op[1]));
        if (is(cmd, "auto-wav")) return play_wav_mode(m, nullptr, op[0], op[1], 10.0);
        return usage();
    }
    if (is(cmd, "play-wav"))
        return play_wav_mode(m, op[0], op[1], op[2], n >= 4 ? cli_seconds(op[3]) : 10.0);
    if (is(cmd, "auto")) return play_mode(m, nullptr, op[0], cli_seconds(op[1]));
    if (is(cmd, "auto-wav")) return play_wav_mode(m, nullptr, op[0], op[1], cli_seconds(op[2]));
    return usage();
}
