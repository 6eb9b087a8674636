// Chooses a command from the first argument and the number of operands.
#include <sys/stat.h>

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

const char kHelp[] =
    "usage: vorlo [command] ...\n"
    "Plays Amiga music modules through Amiga player plug-ins on an emulated Amiga.\n"
    "\n"
    "Listening:\n"
    "  vorlo FILE|DIR...                 the same as vorlo listen FILE|DIR...\n"
    "  vorlo listen [options] FILE|DIR...  play modules one after another, each to its end\n"
    "  vorlo render [options] FILE...    whole songs to FILE.wav (or FLAC) files\n"
    "  vorlo info FILE...                format, player, title, subsongs and their lengths\n"
    "  vorlo COMMAND --help              the options of listen, render and info\n"
    "  vorlo --version                   the version of this program\n"
    "\n"
    "Developer commands:\n"
    "  vorlo play [<player>] <module> [seconds]   play (auto-selects player; runs until Ctrl-C)\n"
    "  vorlo play-wav <player> <module> <out.wav> [seconds]\n"
    "  vorlo auto <module> [seconds]              alias for play <module>\n"
    "  vorlo auto-wav <module> <out.wav> [seconds]\n"
    "  vorlo load|ep-info|dump|disasm|find|callers <player> ...\n"
    "  vorlo disasm-chip <player> <module> <addr> [ninsns]\n"
    "  vorlo trace <player> <module> [seconds]\n"
    "  vorlo trace-pc <player> <module> [break=HEX] [from=HEX] [to=HEX] [max=N]\n"
    "  vorlo paula-test|cpu-paula-test [seconds], vorlo paula-wav <out.wav> [seconds]\n"
    "  vorlo                                      run the CPU smoke tests\n";

// Words the dispatcher reads as commands; anything else may name a file to listen to.
const char* const kCommandWords[] = {
    "play",  "play-wav", "auto",        "auto-wav", "load",     "ep-info",        "dump",
    "disasm", "find",    "callers",     "disasm-chip", "trace", "trace-pc",      "paula-test",
    "cpu-paula-test", "paula-wav", "info", "render", "listen",
};

bool is_command_word(const char* s) {
    for (const char* w : kCommandWords)
        if (std::strcmp(s, w) == 0) return true;
    return false;
}

bool exists(const char* path) {
    struct stat st;
    return stat(path, &st) == 0;
}

// info, render and listen: options first, then the command; 0 after --help.
int listener_command(Machine* m, const char* cmd, int argc, char** argv, int first) {
    ListenOptions o;
    int rc = cli_listen_options(cmd, argc, argv, first, &o);
    if (rc == 3) return 0;
    if (rc) return rc;
    if (std::strcmp(cmd, "info") == 0) return cmd_info(m, o);
    if (std::strcmp(cmd, "render") == 0) return cmd_render(m, o);
    return cmd_listen(m, o);
}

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

const char* cli_version() { return VORLO_VERSION; }

double cli_seconds(const char* s) { return std::strtod(s, nullptr); }

// Addresses, counts and values: the one number reader of the developer commands.
uint32_t cli_uint(const char* s) { return uint32_t(tools_parse_uint(s)); }

int cli_dispatch(Machine* m, int argc, char** argv) {
    if (argc < 2) return smoke_tests(m);
    const char* cmd = argv[1];
    int n = argc - 2;
    char** op = argv + 2;

    if (is(cmd, "--help") || is(cmd, "-h")) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (is(cmd, "--version")) {
        std::printf("vorlo %s\n", cli_version());
        return 0;
    }
    if (is(cmd, "info") || is(cmd, "render") || is(cmd, "listen"))
        return listener_command(m, cmd, argc, argv, 2);
    // Options before the files: the listener's command.
    if (cmd[0] == '-' && cmd[1] != '\0') return listener_command(m, "listen", argc, argv, 1);
    if (!is_command_word(cmd) && exists(cmd)) return listener_command(m, "listen", argc, argv, 1);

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
