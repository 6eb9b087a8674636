// Options of the listener's commands, read with getopt_long: --name=value and --name value,
// short options, -- ends the options, options and files in any order.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vorlo/commands.h"
#include "vorlo/config.h"

namespace {

// The values start at 256, above the character codes, so what getopt_long returns for a long-only
// option cannot collide with a short letter, ':' or '?'.
enum OptId : int {
    OPT_LOOPS = 256,
    OPT_FOREVER,
    OPT_MAX_SECONDS,
    OPT_SUBSONG,
    OPT_ALL_SUBSONGS,
    OPT_OUT_DIR,
    OPT_FORMAT,
    OPT_SHUFFLE,
    OPT_DEVICE,
    OPT_LATENCY,
    OPT_SEPARATION,
    OPT_MONO,
    OPT_MODEL,
    OPT_LED_FILTER,
    OPT_GAIN,
    OPT_START,
    OPT_RATE,
    OPT_SAMPLE_RATE,
};

// Which command takes an option.
constexpr unsigned kInfo = 1, kRender = 2, kListen = 4;

// The mask decides what getopt_long gets to see: an entry without the running command's bit is
// left out of its table, so --shuffle under render is simply an unknown option.
struct OptDef {
    option opt;
    unsigned commands;
};

// The flag pointers are null, so getopt_long returns the fourth field. Where that is a letter, the
// long and the short form reach the same case of the switch; such a letter must also stand in the
// short-option string in cli_listen_options.
const OptDef kOptions[] = {
    {{"help", no_argument, nullptr, 'h'}, kInfo | kRender | kListen},
    {{"loops", required_argument, nullptr, OPT_LOOPS}, kRender | kListen},
    {{"forever", no_argument, nullptr, OPT_FOREVER}, kRender | kListen},
    {{"max-seconds", required_argument, nullptr, OPT_MAX_SECONDS}, kRender | kListen},
    {{"subsong", required_argument, nullptr, OPT_SUBSONG}, kRender | kListen},
    {{"all-subsongs", no_argument, nullptr, OPT_ALL_SUBSONGS}, kRender},
    {{"output", required_argument, nullptr, 'o'}, kRender},
    {{"out-dir", required_argument, nullptr, OPT_OUT_DIR}, kRender},
    {{"force", no_argument, nullptr, 'f'}, kRender},
    {{"format", required_argument, nullptr, OPT_FORMAT}, kRender},
    {{"jobs", required_argument, nullptr, 'j'}, kRender},
    {{"recursive", no_argument, nullptr, 'r'}, kInfo | kRender | kListen},
    {{"shuffle", no_argument, nullptr, OPT_SHUFFLE}, kListen},
    {{"verbose", no_argument, nullptr, 'v'}, kListen},
    {{"quiet", no_argument, nullptr, 'q'}, kRender | kListen},
    {{"start", required_argument, nullptr, OPT_START}, kRender | kListen},
    {{"device", required_argument, nullptr, OPT_DEVICE}, kListen},
    {{"latency", required_argument, nullptr, OPT_LATENCY}, kListen},
    {{"separation", required_argument, nullptr, OPT_SEPARATION}, kRender | kListen},
    {{"mono", no_argument, nullptr, OPT_MONO}, kRender | kListen},
    {{"model", required_argument, nullptr, OPT_MODEL}, kRender | kListen},
    {{"led-filter", required_argument, nullptr, OPT_LED_FILTER}, kRender | kListen},
    {{"gain", required_argument, nullptr, OPT_GAIN}, kRender | kListen},
    {{"rate", required_argument, nullptr, OPT_RATE}, kRender | kListen},
    {{"sample-rate", required_argument, nullptr, OPT_SAMPLE_RATE}, kRender | kListen},
};

// The options that stand for a key of vorlo.conf; the command line's value wins.
struct ConfigOpt {
    // The value getopt_long returned, by which config_option finds the row.
    int id;
    // The spelling used in error messages, so an abbreviated option is reported by its full name.
    const char* option;
    const char* key;
};
// Both spellings of the rate set one key but keep rows of their own, so a message names the one
// that was given. --mono has no row: it is passed on as a separation of 0.
const ConfigOpt kConfigOpts[] = {
    {OPT_DEVICE, "--device", "device"},
    {OPT_LATENCY, "--latency", "audio_latency_ms"},
    {OPT_SEPARATION, "--separation", "separation"},
    {OPT_MODEL, "--model", "model"},
    {OPT_LED_FILTER, "--led-filter", "led_filter"},
    {OPT_GAIN, "--gain", "gain"},
    {OPT_RATE, "--rate", "rate"},
    {OPT_SAMPLE_RATE, "--sample-rate", "rate"},
};

const char kInfoHelp[] =
    "usage: vorlo info [options] FILE|DIR...\n"
    "For each module: its format, the player chosen, the title, the subsongs and the length of\n"
    "each (up to 10:00). A directory: its files in name order.\n"
    "  -r, --recursive        take the files of subdirectories too\n";

// This text is a printf format whose last %s takes kSoundHelp, so a literal percent sign in it
// would have to be doubled.
const char kRenderHelp[] =
    "usage: vorlo render [options] FILE|DIR...\n"
    "Renders whole songs to WAV (or FLAC) files, FILE.wav next to each FILE by default (a\n"
    "directory: its files in name order).\n"
    "  -o, --output OUT       the output file (one FILE and one subsong only; - for standard\n"
    "                         output)\n"
    "      --out-dir DIR      write the outputs into DIR\n"
    "  -f, --force            overwrite existing outputs\n"
    "      --format wav|flac  output format (default: wav, or flac for an OUT ending .flac)\n"
    "  -r, --recursive        take the files of subdirectories too\n"
    "      --subsong N        render subsong N\n"
    "      --all-subsongs     render every subsong, FILE.N.wav each\n"
    "      --loops N          play the song N times (default 1)\n"
    "      --forever          no stop at the song's end (the cap still applies)\n"
    "      --max-seconds S    cap per song (default 600), faded over its last second\n"
    "  -j, --jobs N           render N files at once (default: one per core)\n"
    "      --start TIME       begin each song at TIME (seconds, M:SS or H:MM:SS)\n"
    "  -q, --quiet            no progress bar and no summary; errors only\n"
    "%s";

const char kListenHelp[] =
    "usage: vorlo listen [options] FILE|DIR...\n"
    "Plays modules one after another through the sound device (a directory: its files in name\n"
    "order).\n"
    "  -r, --recursive        take the files of subdirectories too\n"
    "      --shuffle          play in random order\n"
    "      --subsong N        play subsong N\n"
    "      --loops N          play each song N times (default 1; 0 forever)\n"
    "      --forever          never stop at a song's end\n"
    "      --max-seconds S    cap per song (default 600, none with --forever)\n"
    "  -v, --verbose          the player's details at each start\n"
    "  -q, --quiet            no status line and no line per file; errors only\n"
    "      --start TIME       begin each song at TIME (seconds, M:SS or H:MM:SS)\n"
    "      --device NAME      the sound device (default: the system's default)\n"
    "      --latency MS       the sound device's buffer, 1..1000 ms (default 50)\n"
    "%s"
    "A FILE ending .m3u or .pls is a playlist: its entries play in its order.\n";

// The sound settings of listen and render, also keys of vorlo.conf.
const char kSoundHelp[] =
    "      --separation X     stereo separation, 0 mono .. 1 Amiga hard panning (default)\n"
    "      --mono             the same as --separation 0\n"
    "      --model a500|a1200 the output filter of that Amiga (default a500)\n"
    "      --led-filter on|off|auto  the LED filter; auto: as the player switches it\n"
    "      --gain DB          output gain, -60..24 dB (default 0)\n"
    "      --rate HZ          the output's sample rate, 8000..192000 (default 48000; also\n"
    "                         --sample-rate)\n";

// Any name other than info and render counts as listen, without an error.
unsigned command_bit(const char* cmd) {
    if (std::strcmp(cmd, "info") == 0) return kInfo;
    if (std::strcmp(cmd, "render") == 0) return kRender;
    return kListen;
}

// A whole non-negative integer, at most max.
bool read_count(const char* s, long max, long* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number fail.
    errno = 0;
    long v = std::strtol(s, &end, 10);
    // end == s catches an empty or non-numeric string, and *end trailing text as in "3x". On
    // failure *out keeps its old value.
    if (end == s || *end != '\0' || errno != 0 || v < 0 || v > max) return false;
    *out = v;
    return true;
}

// A positive duration that a 32-bit frame count holds.
bool read_cap(const char* s, uint64_t* frames) {
    char* end = nullptr;
    double v = std::strtod(s, &end);
    // The comparisons are negated so that a NaN, which strtod can read, fails them too; infinity
    // fails the upper bound. At 48000 frames a second the limit would be about 89478 seconds.
    if (end == s || *end != '\0' || !(v > 0) || !(v * kOutputRate <= double(UINT32_MAX))) return false;
    uint32_t f = uint32_t(v * kOutputRate);
    // A positive time shorter than one frame truncates to 0, and a cap of 0 is what
    // cli_listen_options stores for no cap at all.
    if (f == 0) return false;
    *frames = f;
    return true;
}

// The long options that an abbreviation given on the command line could stand for.
std::string candidates(const option* longs, const char* given) {
    // Skips the two dashes; the caller has checked that they are there.
    const char* name = given + 2;
    // The comparison stops before an '=', so for listen "--l=3" is matched as "l" and gives
    // "--loops, --latency, --led-filter".
    size_t n = std::strcspn(name, "=");
    std::string list;
    for (const option* o = longs; o->name; o++)
        if (std::strncmp(o->name, name, n) == 0) list += std::string(list.empty() ? "" : ", ") + "--" + o->name;
    return list;
}

// Returns the usage status 2, so that a case can report and leave in one statement.
int bad_value(const char* cmd, const char* name, const char* value) {
    std::fprintf(stderr, "vorlo %s: invalid value '%s' for %s\n", cmd, value, name);
    return 2;
}

// A time of the song: seconds (2.5), M:SS(.s) or H:MM:SS(.s), into frames.
bool read_time(const char* s, uint64_t* frames) {
    double total = 0;
    int parts = 0;
    const char* p = s;
    for (;;) {
        char* end = nullptr;
        // strtod would accept leading spaces, a sign, "inf" or "nan"; asking for a digit first
        // shuts these out, and also an empty part as in "1:".
        if (*p < '0' || *p > '9') return false;
        double v = std::strtod(p, &end);
        if (end == p || !(v >= 0)) return false;
        // the parts after the first are below 60, and only the last has a fraction
        if (parts > 0 && v >= 60) return false;
        // Each further part moves the sum up by a factor of 60: 1:02:03.5 gives 1, then 62, then
        // 3723.5 seconds. The first part has no limit of 60, so 75:00 is 4500 seconds.
        total = total * 60 + v;
        parts++;
        if (*end == '\0') break;
        // Reached only when more text follows this part: it must be a colon, not after a third
        // part, and the part just read must have no decimal point.
        if (*end != ':' || parts == 3 || std::memchr(p, '.', size_t(end - p))) return false;
        p = end + 1;
    }
    // Keeps the product within what uint64_t can hold, and refuses the infinity that a very long
    // row of digits gives. Zero is allowed here, unlike in read_cap.
    if (!(total < 1e7)) return false;
    *frames = uint64_t(total * kOutputRate);
    return true;
}

int config_option(const char* cmd, int id, const char* arg) {
    for (const ConfigOpt& c : kConfigOpts)
        if (c.id == id) {
            char why[256];
            // The value is handed over while the options are still being read, so settings given
            // before a faulty option have already been passed on when the command is refused.
            if (config_override(c.key, arg, why, sizeof why) == 0) return 0;
            std::fprintf(stderr, "vorlo %s: invalid value for %s: %s\n", cmd, c.option, why);
            return 2;
        }
    // An id without a row fails with no message, so a new case that calls this needs its row in
    // kConfigOpts.
    return 2;
}

}  // namespace

// Returns 0 to go on, 2 after an error message, 3 after the help. The caller fills in the defaults
// of o first: only options that were given are stored, and loops, subsong and max_given are read
// at the end. The stored strings and files point into argv, which must outlive o.
int cli_listen_options(const char* cmd, int argc, char** argv, int first, ListenOptions* o) {
    const unsigned bit = command_bit(cmd);
    option longs[sizeof kOptions / sizeof kOptions[0] + 1];
    int n = 0;
    for (const OptDef& d : kOptions)
        if (d.commands & bit) longs[n++] = d.opt;
    // getopt_long finds the end of the table by this zeroed entry, as does the loop in candidates.
    longs[n] = option{nullptr, 0, nullptr, 0};
    // The leading ':' makes a missing value come back as ':' instead of '?', which gives it a
    // message of its own. A ':' after a letter means that it takes a value.
    const char* shorts = bit == kInfo ? ":hr" : bit == kRender ? ":ho:fj:rq" : ":hrvq";

    // getopt_long reads from argv[optind] on; argv[first - 1] stands in for the program name.
    int sub_argc = argc - first + 1;
    // For "vorlo render --loops 2 a.mod" with first = 2, sub_argv starts at "render" and sub_argc
    // is 4. So first must be at least 1.
    char** sub_argv = argv + first - 1;
    // Silences getopt's own messages; the ':' and default cases print them instead.
    opterr = 0;
    // In glibc, 0 rather than 1 also resets the scanner's internal state, so a second call in the
    // same process starts afresh.
    optind = 0;
    // Applied only after the loop, so a --loops given after --forever does not cancel it.
    bool forever = false;
    for (;;) {
        int c = getopt_long(sub_argc, sub_argv, shorts, longs, nullptr);
        if (c == -1) break;
        const char* arg = optarg;
        long v = 0;
        switch (c) {
        case 'h':
            if (bit == kInfo)
                std::fputs(kInfoHelp, stdout);
            else
                std::printf(bit == kRender ? kRenderHelp : kListenHelp, kSoundHelp);
            // Leaves before the checks below, so help needs no file.
            return 3;
        case OPT_LOOPS:
            if (!read_count(arg, 1000000, &v)) return bad_value(cmd, "--loops", arg);
            o->loops = uint32_t(v);
            break;
        case OPT_FOREVER: forever = true; break;
        case OPT_MAX_SECONDS:
            if (!read_cap(arg, &o->cap_frames)) return bad_value(cmd, "--max-seconds", arg);
            // Remembered so that an explicit cap survives --forever in listen.
            o->max_given = true;
            break;
        case OPT_SUBSONG:
            if (!read_count(arg, 65535, &v)) return bad_value(cmd, "--subsong", arg);
            o->subsong = int(v);
            break;
        case OPT_ALL_SUBSONGS: o->all_subsongs = true; break;
        case 'o': o->out = arg; break;
        case OPT_OUT_DIR: o->out_dir = arg; break;
        case 'f': o->force = true; break;
        case OPT_FORMAT:
            if (std::strcmp(arg, "flac") == 0)
                o->flac = true;
            else if (std::strcmp(arg, "wav") != 0)
                return bad_value(cmd, "--format", arg);
            break;
        case 'j':
            // Zero is refused because cmd_render reads 0 jobs as none given and takes the number
            // of cores.
            if (!read_count(arg, 1024, &v) || v == 0) return bad_value(cmd, "--jobs", arg);
            o->jobs = int(v);
            break;
        case 'r': o->recursive = true; break;
        case OPT_SHUFFLE: o->shuffle = true; break;
        case 'v': o->verbose = true; break;
        case 'q': o->quiet = true; break;
        case OPT_START:
            if (!read_time(arg, &o->start_frames)) return bad_value(cmd, "--start", arg);
            break;
        case OPT_MONO:
            if (config_option(cmd, OPT_SEPARATION, "0")) return 2;
            break;
        case OPT_DEVICE: case OPT_LATENCY: case OPT_SEPARATION: case OPT_MODEL: case OPT_LED_FILTER:
        case OPT_GAIN: case OPT_RATE: case OPT_SAMPLE_RATE:
            if (config_option(cmd, c, arg)) return 2;
            break;
        case ':':
            std::fprintf(stderr, "vorlo %s: option '%s' needs a value\n", cmd, sub_argv[optind - 1]);
            return 2;
        default:
            // An unknown short option leaves its letter here; for an unknown or ambiguous long one
            // glibc leaves 0, and the text is taken from the argument just scanned.
            if (optopt) {
                std::fprintf(stderr, "vorlo %s: unknown option '-%c'\n", cmd, optopt);
                return 2;
            }
            const char* given = sub_argv[optind - 1];
            std::string could = std::strncmp(given, "--", 2) == 0 ? candidates(longs, given) : "";
            // getopt_long accepts a unique abbreviation by itself, so a comma, meaning at least
            // two names, marks an ambiguous one.
            if (could.find(',') != std::string::npos)
                std::fprintf(stderr, "vorlo %s: option '%s' is ambiguous (%s)\n", cmd, given,
                             could.c_str());
            else
                std::fprintf(stderr, "vorlo %s: unknown option '%s'\n", cmd, given);
            return 2;
        }
    }
    // --forever and --loops 0 come to the same: both end as loops == 0.
    if (forever || o->loops == 0) {
        o->loops = 0;
        // A live listen plays on until stopped; a file needs an end, the cap.
        if (!o->max_given && bit == kListen) o->cap_frames = 0;
    }
    // A negative subsong means that none was given. Testing after the loop makes the order of the
    // two options irrelevant.
    if (o->all_subsongs && o->subsong >= 0) {
        std::fprintf(stderr, "vorlo %s: --subsong and --all-subsongs exclude each other\n", cmd);
        return 2;
    }
    // getopt_long has by now moved the operands behind the options, reordering argv itself, so the
    // files are one unbroken run from optind on.
    o->nfiles = sub_argc - optind;
    o->files = sub_argv + optind;
    if (o->nfiles == 0) {
        std::fprintf(stderr, "vorlo %s: no file given (vorlo %s --help)\n", cmd, cmd);
        return 2;
    }
    return 0;
}
