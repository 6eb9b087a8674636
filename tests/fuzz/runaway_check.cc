// A player whose every routine loops forever: the first routine called (Config, at load)
// ends at the run loop's instruction budget and stops the player; nothing else of it runs.
// play-wav ends with status 1 and an empty but valid WAV file. Prints the time it took.
//
//   runaway_check <vorlo> <module> <work dir> <seconds>
//
// Exit status 0 when all of that holds; 1 otherwise.
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

void put32(Bytes& b, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}

// Tag ids of the routines the engine calls. Check2 is left out: a failing check together
// with a failing init would stop the start before the render.
const uint32_t kRoutineTags[] = {
    0x80004460,  // Config
    0x8000445D,  // ExtLoad
    0x80004463,  // InitPlayer
    0x80004462,  // SubSongRange
    0x80004573,  // EP_InitAmplifier
    0x80004465,  // InitSound
    0x80004467,  // StartInt
    0x80004469,  // Volume
    0x80004552,  // EP_Voices
    0x8000445E,  // Interrupt
    0x80004468,  // StopInt
    0x80004466,  // EndSound
    0x80004464,  // EndPlayer
};
constexpr uint32_t kPlayerNameTag = 0x80004459;

// One code hunk: the player header, the tag list, a BRA.S to itself that every routine
// tag points at, and the player name; relocated by a RELOC32 block.
Bytes runaway_player() {
    Bytes c;
    put32(c, 0x70FF4E75);  // moveq #-1,d0; rts
    for (char ch : std::string("RUNAWAY!")) c.push_back(uint8_t(ch));
    std::vector<uint32_t> relocs;
    relocs.push_back(12);
    put32(c, 16);  // the tag list follows the header
    uint32_t n_tags = sizeof kRoutineTags / sizeof *kRoutineTags + 1;
    uint32_t loop = 16 + 8 * (n_tags + 1);
    uint32_t name = loop + 4;
    for (uint32_t id : kRoutineTags) {
        put32(c, id);
        relocs.push_back(uint32_t(c.size()));
        put32(c, loop);
    }
    put32(c, kPlayerNameTag);
    relocs.push_back(uint32_t(c.size()));
    put32(c, name);
    put32(c, 0);
    put32(c, 0);
    put32(c, 0x60FE4E71);  // bra.s *; nop
    for (char ch : std::string("runaway\0", 8)) c.push_back(uint8_t(ch));

    Bytes f;
    uint32_t longs = uint32_t(c.size() / 4);
    for (uint32_t v : {0x3F3u, 0u, 1u, 0u, 0u, longs, 0x3E9u, longs}) put32(f, v);
    f.insert(f.end(), c.begin(), c.end());
    put32(f, 0x3EC);
    put32(f, uint32_t(relocs.size()));
    put32(f, 0);
    for (uint32_t r : relocs) put32(f, r);
    put32(f, 0);
    put32(f, 0x3F2);
    return f;
}

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) n++;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fputs("usage: runaway_check <vorlo> <module> <work dir> <seconds>\n", stderr);
        return 1;
    }
    std::string vorlo = argv[1], module = argv[2], dir = argv[3];
    double seconds = std::atof(argv[4]);
    std::string player = dir + "/Runaway", wav = dir + "/runaway.wav", err = dir + "/runaway.err";
    if (std::system(("mkdir -p '" + dir + "'").c_str()) != 0) return 1;
    Bytes p = runaway_player();
    std::ofstream(player, std::ios::binary).write(reinterpret_cast<const char*>(p.data()), long(p.size()));
    std::remove(wav.c_str());

    std::string cmd = "'" + vorlo + "' play-wav '" + player + "' '" + module + "' '" + wav + "' " + argv[4] +
                      " >/dev/null 2>'" + err + "'";
    auto t0 = std::chrono::steady_clock::now();
    int st = std::system(cmd.c_str());
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;

    std::string log = slurp(err), out = slurp(wav);
    int budget_ends = count(log, "deli_call: cycle budget exhausted");
    std::printf("runaway player: play-wav of %.2f s took %.2f s; %d calls ended at the budget; WAV %zu bytes\n",
                seconds, took, budget_ends, out.size());
    bool ok = true;
    if (status != 1) std::printf("FAIL: play-wav exited with %d, expected 1\n", status), ok = false;
    if (out.size() != 44) std::printf("FAIL: WAV of %zu bytes, expected an empty one\n", out.size()), ok = false;
    if (budget_ends != 1) std::printf("FAIL: %d calls ended at the budget, expected 1\n", budget_ends), ok = false;
    if (count(log, "deli_call: Config at ") != 1 || count(log, "the player is stopped\n") != 1)
        std::printf("FAIL: no single line stopping the player at Config\n"), ok = false;
    if (!ok) std::printf("--- stderr of play-wav ---\n%s", log.substr(0, 4000).c_str());
    return ok ? 0 : 1;
}
