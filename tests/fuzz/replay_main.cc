// Runs a fuzz target's entry point over saved inputs, outside libFuzzer: every file named
// on the command line, and every file in every directory named there. The normal and the
// sanitizer builds use it to replay the inputs that once made vorlo fail.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool is_dir(const std::string& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> files_of(const std::string& dir) {
    std::vector<std::string> v;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name[0] != '.' && !is_dir(dir + "/" + name)) v.push_back(dir + "/" + name);
        }
        ::closedir(d);
    }
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; i++) {
        if (is_dir(argv[i])) {
            std::vector<std::string> f = files_of(argv[i]);
            inputs.insert(inputs.end(), f.begin(), f.end());
        } else {
            inputs.push_back(argv[i]);
        }
    }
    if (inputs.empty()) {
        std::fputs("fuzz_replay: no inputs\n", stderr);
        return 1;
    }
    for (const std::string& path : inputs) {
        std::ifstream f(path, std::ios::binary);
        if (!f) {
            std::fprintf(stderr, "fuzz_replay: cannot open %s\n", path.c_str());
            return 1;
        }
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        std::printf("fuzz_replay: %s (%zu bytes)\n", path.c_str(), data.size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::printf("fuzz_replay: %zu inputs replayed\n", inputs.size());
    return 0;
}
