// Runs the built vorlo program (or any command) and captures its output and status.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ProcResult {
    int status;        // exit status, or -1 when the process did not exit normally
    std::string out;   // standard output
    std::string err;   // standard error
};

inline std::string slurp_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Replaces the file at path with bytes.
inline void spill_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Runs a shell command line; env may hold "VAR=value " prefixes.
inline ProcResult run_command(const std::string& cmdline) {
    static int counter = 0;
    std::string base = std::string(VORLO_BINARY_DIR) + "/proc_" + std::to_string(::getpid()) + "_" +
                       std::to_string(counter++);
    std::string cmd = cmdline + " >" + base + ".out 2>" + base + ".err </dev/null";
    int st = std::system(cmd.c_str());
    ProcResult r{WIFEXITED(st) ? WEXITSTATUS(st) : -1, slurp_file(base + ".out"),
                 slurp_file(base + ".err")};
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

inline ProcResult run_vorlo(const std::string& args, const std::string& env = "") {
    return run_command(env + " " + std::string(VORLO_EXE) + " " + args);
}
