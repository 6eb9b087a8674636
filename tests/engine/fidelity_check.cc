// Fidelity check of vorlo's playback against an independent module renderer (openmpt123).
//
//   fidelity_check <vorlo> <module directory> <work directory> [seconds]
//       renders every four-channel ProTracker module of the directory with `vorlo auto-wav` and
//       with openmpt123 (Amiga resampler emulation, A500 filter, full stereo separation, 48 kHz),
//       compares the two renders and prints the figures per module. Exit status 0 when every
//       module passes, 1 otherwise (also when no module was found or a render failed).
//   fidelity_check --references <vorlo> <work directory> <seconds> <module>[=<judge>]...
//       renders each module with vorlo, openmpt123 and xmp (Paula mixer, full separation) and
//       prints the figures of vorlo against each reference and of the references against each
//       other. Per side, where the two references agree vorlo must agree with both; where they
//       disagree (or only one reads the file) vorlo must agree with the judge, the reference
//       that follows the format's description there: openmpt (the default), xmp, or none when
//       neither does (the side is then only printed). A module that is absent is skipped; exit
//       status 77 when every module or both references are absent.
//   fidelity_check --compare <a.wav> <b.wav>
//       compares two WAV files and prints the figures.
//
// Measure, per side: RMS envelopes over 20 ms windows; their correlation at the best alignment
// within +/-40 ms (1 ms steps) must be 0.95 or better, and the two RMS levels must agree within
// a factor of 1.5.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kWindow = kRate / 50;     // 20 ms
constexpr int kStep = kRate / 1000;     // 1 ms
constexpr int kMaxLag = 40;             // in steps
constexpr double kMinCorrelation = 0.95;
constexpr double kMaxLevelRatio = 1.5;

struct Wav {
    int rate = 0;
    std::vector<double> side[2];
};

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }

bool read_wav(const std::string& path, Wav& w) {
    std::ifstream f(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        std::fprintf(stderr, "fidelity: '%s' is not a WAV file\n", path.c_str());
        return false;
    }
    int format = 0, channels = 0, bits = 0;
    size_t pos = 12;
    while (pos + 8 <= b.size()) {
        uint32_t size = le32(b.data() + pos + 4);
        const unsigned char* body = b.data() + pos + 8;
        size_t avail = std::min<size_t>(size, b.size() - pos - 8);
        if (std::memcmp(b.data() + pos, "fmt ", 4) == 0 && avail >= 16) {
            format = le16(body);
            channels = le16(body + 2);
            w.rate = int(le32(body + 4));
            bits = le16(body + 14);
            if (format == 0xFFFE && avail >= 26) format = le16(body + 24);
        } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
            if (channels != 2 || !((format == 1 && bits == 16) || (format == 3 && bits == 32))) {
                std::fprintf(stderr, "fidelity: '%s' is not 16-bit or float stereo\n", path.c_str());
                return false;
            }
            size_t frames = avail / (channels * bits / 8);
            for (int s = 0; s < 2; s++) w.side[s].resize(frames);
            for (size_t i = 0; i < frames; i++) {
                for (int s = 0; s < 2; s++) {
                    const unsigned char* p = body + (i * 2 + s) * (bits / 8);
                    double v;
                    if (format == 1) {
                        v = int16_t(le16(p)) / 32768.0;
                    } else {
                        uint32_t u = le32(p);
                        float fl;
                        std::memcpy(&fl, &u, 4);
                        v = fl;
                    }
                    w.side[s][i] = v;
                }
            }
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    std::fprintf(stderr, "fidelity: '%s' has no data chunk\n", path.c_str());
    return false;
}

struct SideFigures {
    double correlation = 0;
    int lag_ms = 0;
    double level_a = 0, level_b = 0;
};

// Prefix sums of squares, so that the RMS of any window costs two lookups.
std::vector<double> square_sums(const std::vector<double>& x) {
    std::vector<double> s(x.size() + 1, 0.0);
    for (size_t i = 0; i < x.size(); i++) s[i + 1] = s[i] + x[i] * x[i];
    return s;
}

double window_rms(const std::vector<double>& sums, long start) {
    long n = long(sums.size()) - 1;
    long a = std::clamp(start, 0L, n), b = std::clamp(start + kWindow, 0L, n);
    return std::sqrt((sums[b] - sums[a]) / kWindow);
}

SideFigures compare_side(const std::vector<double>& a, const std::vector<double>& b) {
    SideFigures f;
    size_t frames = std::min(a.size(), b.size());
    std::vector<double> sa = square_sums(a), sb = square_sums(b);
    f.level_a = frames ? std::sqrt(sa[frames] / frames) : 0;
    f.level_b = frames ? std::sqrt(sb[frames] / frames) : 0;
    // windows of a that stay clear of both ends for every lag
    long margin = long(kMaxLag) * kStep;
    long first = margin, last = long(frames) - margin - kWindow;
    std::vector<double> ea;
    for (long s = first; s <= last; s += kWindow) ea.push_back(window_rms(sa, s));
    if (ea.size() < 3) return f;
    double best = -2;
    for (int lag = -kMaxLag; lag <= kMaxLag; lag++) {
        std::vector<double> eb;
        eb.reserve(ea.size());
        for (long s = first; s <= last; s += kWindow) eb.push_back(window_rms(sb, s + long(lag) * kStep));
        double ma = 0, mb = 0;
        for (size_t i = 0; i < ea.size(); i++) { ma += ea[i]; mb += eb[i]; }
        ma /= ea.size();
        mb /= eb.size();
        double sab = 0, saa = 0, sbb = 0;
        for (size_t i = 0; i < ea.size(); i++) {
            sab += (ea[i] - ma) * (eb[i] - mb);
            saa += (ea[i] - ma) * (ea[i] - ma);
            sbb += (eb[i] - mb) * (eb[i] - mb);
        }
        double r = (saa > 0 && sbb > 0) ? sab / std::sqrt(saa * sbb) : 0;
        if (r > best) { best = r; f.lag_ms = lag; }
    }
    f.correlation = best;
    return f;
}

// Compares two renders and prints one line; side_ok[s] tells whether side s passes.
bool compare(const std::string& name, const Wav& a, const Wav& b, bool side_ok[2] = nullptr) {
    bool ok = a.rate == kRate && b.rate == kRate;
    std::printf("%-36s", name.c_str());
    for (int s = 0; s < 2; s++) {
        SideFigures f = compare_side(a.side[s], b.side[s]);
        double ratio = (f.level_a > 0 && f.level_b > 0) ? f.level_a / f.level_b : 0;
        bool pass = a.rate == kRate && b.rate == kRate && f.correlation >= kMinCorrelation && ratio > 0 &&
                    ratio <= kMaxLevelRatio && ratio >= 1.0 / kMaxLevelRatio;
        ok = ok && pass;
        if (side_ok) side_ok[s] = pass;
        std::printf("  %s r=%.3f lag=%+3dms rms=%.4f/%.4f (x%.2f)%s", s ? "R" : "L", f.correlation,
                    f.lag_ms, f.level_a, f.level_b, ratio, pass ? "" : " FAIL");
    }
    std::printf("%s\n", ok ? "" : "  <- mismatch");
    std::fflush(stdout);
    return ok;
}

std::string shell_quote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    return r + "'";
}

int run(const std::string& cmd) {
    int st = std::system(cmd.c_str());
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::string openmpt_command(const std::string& in, const std::string& secs) {
    // openmpt123 counts separation so that 100 is its own partial default and 200 puts each
    // channel wholly on its side, as the Amiga (and vorlo) does.
    return "openmpt123 --quiet --force --render --output-type wav --samplerate 48000 --stereo 200"
           " --end-time " + secs +
           " --ctl render.resampler.emulate_amiga=1 --ctl render.resampler.emulate_amiga_type=a500 " +
           shell_quote(in) + " >/dev/null 2>&1";
}

// A four-channel ProTracker-family module: 31-instrument layout with one of the 4-channel tags.
bool is_four_channel_protracker(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    char tag[4];
    f.seekg(1080);
    if (!f.read(tag, 4)) return false;
    static const char* tags[] = {"M.K.", "M!K!", "FLT4", "4CHN"};
    for (const char* t : tags)
        if (std::memcmp(tag, t, 4) == 0) return true;
    return false;
}

int check_directory(const std::string& vorlo, const std::string& dir, const std::string& work, int seconds) {
    std::vector<std::string> names;
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        std::printf("fidelity: no module directory '%s'; skipped\n", dir.c_str());
        return 77;
    }
    if (run("openmpt123 --version >/dev/null 2>&1") != 0) {
        std::printf("fidelity: openmpt123 not installed; skipped\n");
        return 77;
    }
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && is_four_channel_protracker(dir + "/" + n)) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::fprintf(stderr, "fidelity: no four-channel ProTracker module in '%s'\n", dir.c_str());
        return 1;
    }
    mkdir(work.c_str(), 0755);
    int failures = 0;
    for (const std::string& n : names) {
        std::string src = dir + "/" + n;
        std::string copy = work + "/" + n;
        std::string ours = work + "/" + n + ".vorlo.wav";
        std::string ref = copy + ".wav";
        std::string secs = std::to_string(seconds);
        if (run("cp " + shell_quote(src) + " " + shell_quote(copy)) != 0 ||
            run(shell_quote(vorlo) + " auto-wav " + shell_quote(copy) + " " + shell_quote(ours) + " " + secs +
                " >/dev/null 2>" + shell_quote(ours + ".log")) != 0) {
            std::printf("%-36s  vorlo render failed (see %s.log)\n", n.c_str(), ours.c_str());
            failures++;
            continue;
        }
        if (run(openmpt_command(copy, secs)) != 0) {
            std::printf("%-36s  openmpt123 render failed\n", n.c_str());
            failures++;
            continue;
        }
        Wav a, b;
        if (!read_wav(ours, a) || !read_wav(ref, b) || !compare(n, a, b)) failures++;
    }
    std::printf("fidelity: %zu modules, %d mismatched\n", names.size(), failures);
    return failures ? 1 : 0;
}

// One module against both references; true when every judged side passes.
bool check_references(const std::string& vorlo, const std::string& work, const std::string& secs,
                      const std::string& module, const std::string& judge, bool have_mpt, bool have_xmp) {
    std::string n = module.substr(module.find_last_of('/') + 1);
    std::string copy = work + "/" + n;
    std::string ours = copy + ".vorlo.wav", mpt = copy + ".wav", xmp = copy + ".xmp.wav";
    std::remove(mpt.c_str());
    std::remove(xmp.c_str());
    if (run("cp " + shell_quote(module) + " " + shell_quote(copy)) != 0 ||
        run(shell_quote(vorlo) + " auto-wav " + shell_quote(copy) + " " + shell_quote(ours) + " " + secs +
            " >/dev/null 2>" + shell_quote(ours + ".log")) != 0) {
        std::printf("%-36s  vorlo render failed (see %s.log)\n", n.c_str(), ours.c_str());
        return false;
    }
    Wav v, a, b;
    read_wav(ours, v);
    // a reference that does not know the format may still exit with 0 and an empty file
    bool ra = have_mpt && run(openmpt_command(copy, secs)) == 0 && read_wav(mpt, a) && !a.side[0].empty();
    bool rb = have_xmp &&
              run("xmp --norc -q -A -P 100 -f 48000 -t " + secs + " -o " + shell_quote(xmp) + " " + shell_quote(copy) +
                  " >/dev/null 2>&1") == 0 &&
              read_wav(xmp, b) && !b.side[0].empty();
    std::printf("%s (judge where the references disagree: %s)\n", n.c_str(), judge.c_str());
    bool va[2] = {false, false}, vb[2] = {false, false}, ab[2] = {false, false};
    if (ra) compare("  vorlo / openmpt123", v, a, va);
    else std::printf("  openmpt123 does not read it\n");
    if (rb) compare("  vorlo / xmp", v, b, vb);
    else std::printf("  xmp does not read it\n");
    if (ra && rb) compare("  openmpt123 / xmp", a, b, ab);
    if (!ra && !rb) return false;
    bool ok = true;
    for (int s = 0; s < 2; s++) {
        bool side;
        if (ra && rb && ab[s]) side = va[s] && vb[s];
        else if (judge == "none") side = true;
        else if (judge == "xmp") side = rb && vb[s];
        else side = ra && va[s];
        if (!side) std::printf("  %s side: vorlo does not follow the references\n", s ? "right" : "left");
        ok = ok && side;
    }
    return ok;
}

int check_references_all(const std::string& vorlo, const std::string& work, const std::string& secs,
                         int count, char** modules) {
    bool have_mpt = run("openmpt123 --version >/dev/null 2>&1") == 0;
    bool have_xmp = run("xmp --version >/dev/null 2>&1") == 0;
    if (!have_mpt && !have_xmp) {
        std::printf("fidelity: neither openmpt123 nor xmp is installed; skipped\n");
        return 77;
    }
    mkdir(work.c_str(), 0755);
    int checked = 0, failures = 0;
    for (int i = 0; i < count; i++) {
        std::string arg = modules[i], judge = "openmpt";
        size_t eq = arg.rfind('=');
        if (eq != std::string::npos) {
            judge = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
        }
        struct stat st;
        if (stat(arg.c_str(), &st) != 0) {
            std::printf("fidelity: no module '%s'; skipped\n", arg.c_str());
            continue;
        }
        checked++;
        if (!check_references(vorlo, work, secs, arg, judge, have_mpt, have_xmp)) failures++;
    }
    std::printf("fidelity: %d modules, %d mismatched\n", checked, failures);
    if (!checked) return 77;
    return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 6 && std::strcmp(argv[1], "--references") == 0)
        return check_references_all(argv[2], argv[3], argv[4], argc - 5, argv + 5);
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) {
        Wav a, b;
        if (!read_wav(argv[2], a) || !read_wav(argv[3], b)) return 1;
        return compare(argv[2], a, b) ? 0 : 1;
    }
    if (argc == 4 || argc == 5) return check_directory(argv[1], argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 30);
    std::fprintf(stderr, "usage: fidelity_check <vorlo> <module dir> <work dir> [seconds]\n"
                         "       fidelity_check --references <vorlo> <work dir> <seconds> <module>[=judge]...\n"
                         "       fidelity_check --compare <a.wav> <b.wav>\n");
    return 1;
}
