// Shared pieces of the fuzz targets: a scratch data directory that the program finds
// through exe_dir_override, whole-file helpers, and a machine reset that leaves nothing
// of the previous input behind, so that every finding replays from its input alone.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorlo/amigaos.h"
#include "vorlo/cpu.h"
#include "vorlo/engine.h"
#include "vorlo/hostpath.h"
#include "vorlo/machine.h"

namespace fuzz {

using Bytes = std::vector<uint8_t>;

inline Bytes read_file(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    return b;
}

inline bool write_file(const std::string& path, const uint8_t* data, size_t n) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = n == 0 || std::fwrite(data, 1, n, f) == n;
    return std::fclose(f) == 0 && ok;
}

inline bool write_text(const std::string& path, const std::string& text) {
    return write_file(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A directory of this process under $TMPDIR (or /tmp), removed at exit. Its vorlo_data/
// subdirectory becomes the program's data directory.
struct Scratch {
    std::string dir;
    Scratch() {
        const char* t = std::getenv("TMPDIR");
        std::string tmpl = std::string(t && *t ? t : "/tmp") + "/vorlo-fuzz-XXXXXX";
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (!::mkdtemp(buf.data())) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        dir = buf.data();
        std::string cmd = "mkdir -p '" + dir + "/vorlo_data/players'";
        if (std::system(cmd.c_str()) != 0) std::abort();
        std::snprintf(exe_dir_override, sizeof exe_dir_override, "%s", dir.c_str());
    }
    ~Scratch() {
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0) std::fputs("fuzz: cannot remove the scratch directory\n", stderr);
    }
    std::string data(const std::string& rel) const { return dir + "/vorlo_data/" + rel; }
};

inline Scratch& scratch() {
    static Scratch s;
    return s;
}

// The installed player and demo module of a normal build.
inline Bytes build_file(const char* rel) {
    Bytes b = read_file(std::string(VORLO_FUZZ_DATA) + "/" + rel);
    if (b.empty()) {
        std::fprintf(stderr, "fuzz: %s/%s is missing; build the normal tree first\n", VORLO_FUZZ_DATA, rel);
        std::abort();
    }
    return b;
}

// The one machine of the process, with the opcode table filled as at start-up.
inline Machine* machine() {
    static Machine* m = [] {
        op_table_build();
        Machine* n = machine_alloc();
        if (!n) std::abort();
        return n;
    }();
    return m;
}

// Every field back to zero, then the engine's reset: the state a fresh process would have.
inline void reset_machine(Machine* m) {
    dos_close_all(m);
    size_t head = offsetof(Machine, mem);
    size_t tail = head + MEM_SIZE;
    std::memset(static_cast<void*>(m), 0, head);
    std::memset(reinterpret_cast<uint8_t*>(m) + tail, 0, sizeof(Machine) - tail);
    vorlo_reset(m);
}

}  // namespace fuzz
