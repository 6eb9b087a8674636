// The trace commands with the project's ProTracker plug-in on arbitrary modules. The first
// input byte picks the command: even, trace-pc with the option words of the text up to the
// first line end (break=, from=, to=, max=, anything else); odd, trace for (byte >> 1)
// milliseconds. The rest of the input is the module.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "play_support.h"
#include "vorlo/chipset.h"
#include "vorlo/commands.h"
#include "vorlo/host.h"

namespace {

void clear_trace_switches() {
    custom_trace = false;
    trace_clear();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string module_path = fuzz::scratch().dir + "/trace.mod";
    const std::string& player = fuzz::installed_player_path();
    if (size == 0 || size > 0x40000) return 0;
    uint8_t pick = data[0];
    data++, size--;
    std::vector<std::string> words;
    if ((pick & 1) == 0) {
        size_t n = 0;
        while (n < size && n < 256 && data[n] != '\n') n++;
        std::string line(reinterpret_cast<const char*>(data), n);
        data += n < size ? n + 1 : n, size -= n < size ? n + 1 : n;
        for (size_t p = 0; p < line.size() && words.size() < 8;) {
            size_t e = line.find(' ', p);
            if (e == std::string::npos) e = line.size();
            if (e > p) words.push_back(line.substr(p, e - p));
            p = e + 1;
        }
    }
    if (!fuzz::write_file(module_path, data, size)) std::abort();

    Machine* m = fuzz::machine();
    fuzz::reset_machine(m);
    clear_trace_switches();
    if (pick & 1) {
        cmd_trace(m, player.c_str(), module_path.c_str(), (pick >> 1) / 1000.0);
    } else {
        std::vector<char*> opts;
        for (std::string& w : words) opts.push_back(w.data());
        cmd_trace_pc(m, player.c_str(), module_path.c_str(), int(opts.size()), opts.data());
        if (trace_switches.log != 0) std::abort();  // the command switches the step log off again
        if (trace_switches.log_max != 0 && trace_switches.logged > trace_switches.log_max) std::abort();
    }
    clear_trace_switches();
    return 0;
}
