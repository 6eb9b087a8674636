// Arbitrary 68000 code: the input is placed at the playback load base and called as a
// player routine. Every run has to end at the return sentinel, at a bus fault, at a PC
// outside the code windows or at the instruction budget (the fuzz budget of
// step_budget.h; the run loop's own budget is far beyond what a fuzz run can afford).
//
// So that random code reaches the library and host services with arguments that lead
// somewhere, the call starts as a player's would after loading: a module is installed and
// announced, the data directory holds an environment variable and a loadable executable,
// and the registers point at names and buffers (D1 and A0 to A4 at the strings below,
// D2 at a buffer, D3 a length).
#include <cstdlib>

#include "fuzz_support.h"
#include "step_budget.h"
#include "vorlo/bus.h"
#include "vorlo/host.h"
#include "vorlo/memmap.h"

namespace {

constexpr uint64_t kBudget = 30000;
constexpr size_t kMaxCode = 0x10000;
constexpr uint32_t kStrings = 0x1F0000;  // in chip memory, above the module window
constexpr uint32_t kBuffer = 0x1F8000;

// A hunk executable with one code hunk (MOVEQ #-1,D0; RTS) for LoadSeg.
const uint8_t kSegment[] = {0, 0, 3, 0xF3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0,
                            0, 0, 0, 1, 0, 0, 3, 0xE9, 0, 0, 0, 1, 0x70, 0xFF, 0x4E, 0x75,
                            0, 0, 3, 0xF2};

struct Setup {
    fuzz::Bytes module = fuzz::read_file("/usr/share/games/tecnoballz/musics/high-score.mod");
    std::string module_path, names[5];
    Setup() {
        fuzz::Scratch& s = fuzz::scratch();
        if (module.size() > 8192) module.resize(8192);
        if (module.empty()) module.assign(2048, 0);
        module_path = s.dir + "/fuzz.mod";
        if (!fuzz::write_file(module_path, module.data(), module.size())) std::abort();
        if (!fuzz::write_file(s.dir + "/fuzz.seg", kSegment, sizeof kSegment)) std::abort();
        if (std::system(("mkdir -p '" + s.data("players/ENV") + "'").c_str()) != 0) std::abort();
        if (!fuzz::write_text(s.data("players/ENV/vorlo_fuzz"), "value of the variable\n")) std::abort();
        if (!fuzz::write_text(s.dir + "/fuzz.mod.ins", "companion\n")) std::abort();
        names[0] = module_path;
        names[1] = "ENV:vorlo_fuzz";
        names[2] = "dos.library";
        names[3] = s.dir + "/fuzz.seg";
        names[4] = "ciab.resource";
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup setup;
    if (size > kMaxCode) return 0;
    Machine* m = fuzz::machine();
    fuzz::reset_machine(m);
    if (vorlo_load_module_mem(m, setup.module.data(), uint32_t(setup.module.size()), "",
                              setup.module_path.c_str()) != 0)
        std::abort();
    for (uint32_t i = 0; i < 5; i++) {
        const std::string& s = setup.names[i];
        for (size_t k = 0; k <= s.size(); k++)
            write8(m, kStrings + 0x400 * i + uint32_t(k), k < s.size() ? uint8_t(s[k]) : 0);
        m->a[i] = kStrings + 0x400 * i;
    }
    m->d[0] = 0x100;
    m->d[1] = kStrings;
    m->d[2] = kBuffer;
    m->d[3] = 64;

    std::memcpy(m->mem + MAP_LOAD_PLAY, data, size);
    // An ILLEGAL word after the code: falling off its end takes the exception at once
    // instead of sliding through the rest of the zero-filled window.
    write16(m, MAP_LOAD_PLAY + uint32_t((size + 1) & ~size_t(1)), 0x4AFC);

    fuzz::arm_budget(kBudget);
    uint32_t r = deli_call(m, MAP_LOAD_PLAY);
    bool at_sentinel = m->pc == MAP_SENTINEL;
    bool failed = r == 0xFFFFFFFFu && (m->fault != 0 || fuzz::budget_spent());
    bool left = r == 0xFFFFFFFEu && !map_pc_runnable(m->pc);
    if (!at_sentinel && !failed && !left) std::abort();
    if (fuzz::steps_taken() > kBudget + 1) std::abort();  // the run stopped at the budget
    return 0;
}
