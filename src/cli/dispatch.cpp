// Chooses a command from the first argument and the number of operands.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/config.h"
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
    "  vorlo convert [-o OUT] FILE...    the plain ProTracker module of packed modules\n"
    "  vorlo COMMAND --help              the options of listen, render and info\n"
    "  vorlo --list-formats              the formats it plays: file-name parts and player\n"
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
    // a warning per bad line of the configuration files, once, under the command's name
    config_report(cmd);
    if (std::strcmp(cmd, "info") == 0) return cmd_info(m, o);
    if (std::strcmp(cmd, "render") == 0) return cmd_render(m, o);
    return cmd_listen(m, o);
}

int usage() {
    std::fwrite(kUsage, 1, sizeof kUsage - 1, stderr);
    return 1;
}

// Edits (insertions, deletions, substitutions, swaps of neighbours) from a to b.
size_t edit_distance(const char* a, const char* b) {
    size_t n = std::strlen(a), k = std::strlen(b);
    if (n > 64 || k > 64) return 65;
    size_t d[65][65];
    for (size_t i = 0; i <= n; i++) d[i][0] = i;
    for (size_t j = 0; j <= k; j++) d[0][j] = j;
    for (size_t i = 1; i <= n; i++)
        for (size_t j = 1; j <= k; j++) {
            size_t best = std::min(d[i - 1][j], d[i][j - 1]) + 1;
            best = std::min(best, d[i - 1][j - 1] + (a[i - 1] != b[j - 1]));
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = best;
        }
    return d[n][k];
}

const char* nearest_command(const char* word);

// A first argument that is neither a command nor an existing file: one line saying which it
// seems to be, then the usage. A word with a path separator or a dot names a file; a word
// a command's name is close to is a mistyped command.
int unknown_word(const char* word, int err) {
    const char* near = nearest_command(word);
    if (near)
        std::fprintf(stderr, "vorlo: unknown command '%s' (did you mean '%s'?)\n", word, near);
    else if (std::strchr(word, '/') || std::strchr(word, '\\') || std::strchr(word, '.'))
        std::fprintf(stderr, "vorlo: %s: %s\n", word, std::strerror(err));
    else
        std::fprintf(stderr, "vorlo: unknown command '%s', and no file of that name\n", word);
    return usage();
}

// A play operand that reads wholly as a non-negative number is a duration.
bool whole_duration(const char* s, double* out) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    if (end == s || *end != '\0' || v < 0) return false;
    *out = v;
    return true;
}

// The command line after the command word: n operands at op.
struct Operands {
    const char* cmd;
    int argc;
    char** argv;
    int n;
    char** op;
};

// Operand i when it was given, else the default.
double seconds_or(const Operands& a, int i, double dflt) {
    return a.n > i ? cli_seconds(a.op[i]) : dflt;
}
uint32_t uint_or(const Operands& a, int i, uint32_t dflt) {
    return a.n > i ? cli_uint(a.op[i]) : dflt;
}

int run_help(Machine*, const Operands&) {
    std::fputs(kHelp, stdout);
    return 0;
}
int run_list_formats(Machine*, const Operands&) { return cmd_list_formats(); }
int run_version(Machine*, const Operands&) {
    std::printf("vorlo %s\n", cli_version());
    return 0;
}
int run_listener(Machine* m, const Operands& a) {
    return listener_command(m, a.cmd, a.argc, a.argv, 2);
}
int run_convert(Machine*, const Operands& a) { return cmd_convert(a.argc, a.argv, 2); }
int run_paula_test(Machine* m, const Operands& a) {
    return paula_audio_test(m, seconds_or(a, 0, 3.0));
}
int run_cpu_paula_test(Machine* m, const Operands& a) {
    return cpu_paula_test(m, seconds_or(a, 0, 3.0));
}
int run_paula_wav(Machine* m, const Operands& a) {
    return paula_wav_test(m, a.op[0], seconds_or(a, 1, 3.0));
}
int run_load(Machine* m, const Operands& a) { return cmd_load(m, a.op[0]); }
int run_ep_info(Machine* m, const Operands& a) { return cmd_ep_info(m, a.op[0]); }
int run_dump(Machine* m, const Operands& a) {
    return cmd_dump(m, a.op[0], cli_uint(a.op[1]), uint_or(a, 2, 64));
}
int run_disasm(Machine* m, const Operands& a) {
    return cmd_disasm(m, a.op[0], cli_uint(a.op[1]), uint_or(a, 2, 32));
}
int run_find(Machine* m, const Operands& a) { return cmd_find(m, a.op[0], cli_uint(a.op[1])); }
int run_callers(Machine* m, const Operands& a) {
    return cmd_callers(m, a.op[0], cli_uint(a.op[1]));
}
int run_disasm_chip(Machine* m, const Operands& a) {
    return cmd_disasm_chip(m, a.op[0], a.op[1], cli_uint(a.op[2]), uint_or(a, 3, 32));
}
int run_trace(Machine* m, const Operands& a) {
    return cmd_trace(m, a.op[0], a.op[1], seconds_or(a, 2, 3.0));
}
int run_trace_pc(Machine* m, const Operands& a) {
    return cmd_trace_pc(m, a.op[0], a.op[1], a.n - 2, a.op + 2);
}
// play MODULE, play MODULE SECONDS, play PLAYER MODULE [SECONDS]: with two operands the
// second is a duration only when it reads wholly as a non-negative number, so with
// song.mod -5, or with song.mod 30x, song.mod is taken as the player file and the second
// operand as the module file.
int run_play(Machine* m, const Operands& a) {
    double secs;
    if (a.n == 1) return play_mode(m, nullptr, a.op[0], -1);
    if (a.n == 2 && whole_duration(a.op[1], &secs)) return play_mode(m, nullptr, a.op[0], secs);
    return play_mode(m, a.op[0], a.op[1], seconds_or(a, 2, -1));
}
int run_auto(Machine* m, const Operands& a) {
    return play_mode(m, nullptr, a.op[0], seconds_or(a, 1, -1));
}
int run_play_wav(Machine* m, const Operands& a) {
    return play_wav_mode(m, a.op[0], a.op[1], a.op[2], seconds_or(a, 3, 10.0));
}
int run_auto_wav(Machine* m, const Operands& a) {
    return play_wav_mode(m, nullptr, a.op[0], a.op[1], seconds_or(a, 2, 10.0));
}

// The command words, the fewest operands each takes (fewer prints the usage) and what runs
// it; operands past the ones a command reads are ignored. Any other first argument may name
// a file to listen to.
struct Command {
    const char* word;
    int min_operands;
    int (*run)(Machine*, const Operands&);
};

const Command kCommands[] = {
    {"--help", 0, run_help},
    {"-h", 0, run_help},
    {"--version", 0, run_version},
    {"--list-formats", 0, run_list_formats},
    {"info", 0, run_listener},
    {"render", 0, run_listener},
    {"listen", 0, run_listener},
    {"convert", 0, run_convert},
    {"paula-test", 0, run_paula_test},
    {"cpu-paula-test", 0, run_cpu_paula_test},
    {"paula-wav", 1, run_paula_wav},
    {"load", 1, run_load},
    {"ep-info", 1, run_ep_info},
    {"play", 1, run_play},
    {"auto", 1, run_auto},
    {"dump", 2, run_dump},
    {"disasm", 2, run_disasm},
    {"find", 2, run_find},
    {"callers", 2, run_callers},
    {"trace", 2, run_trace},
    {"trace-pc", 2, run_trace_pc},
    {"auto-wav", 2, run_auto_wav},
    {"disasm-chip", 3, run_disasm_chip},
    {"play-wav", 3, run_play_wav},
};

const Command* find_command(const char* word) {
    for (const Command& c : kCommands)
        if (std::strcmp(word, c.word) == 0) return &c;
    return nullptr;
}

// The command word at most two edits from word (and nearer than half its length), the
// nearest first; null when none is that close.
const char* nearest_command(const char* word) {
    if (word[0] == '-') return nullptr;
    const char* best = nullptr;
    size_t best_d = 3;
    for (const Command& c : kCommands) {
        if (c.word[0] == '-') continue;
        size_t d = edit_distance(word, c.word);
        if (d < best_d && 2 * d < std::strlen(c.word)) {
            best = c.word;
            best_d = d;
        }
    }
    return best;
}

}  // namespace

const char* cli_version() { return VORLO_VERSION; }

double cli_seconds(const char* s) { return std::strtod(s, nullptr); }

// Addresses, counts and values: the one number reader of the developer commands.
uint32_t cli_uint(const char* s) { return uint32_t(tools_parse_uint(s)); }

int cli_dispatch(Machine* m, int argc, char** argv) {
    if (argc < 2) return smoke_tests(m);
    const Operands a{argv[1], argc, argv, argc - 2, argv + 2};
    if (const Command* c = find_command(a.cmd))
        return a.n < c->min_operands ? usage() : c->run(m, a);
    // Options before the files, or a file or directory: the listener's command.
    if ((a.cmd[0] == '-' && a.cmd[1] != '\0') || exists(a.cmd))
        return listener_command(m, "listen", argc, argv, 1);
    return unknown_word(a.cmd, errno);
}
