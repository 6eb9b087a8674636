// vorlo convert: the plain ProTracker module of a packed module, written to a file of its own.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vorlo/commands.h"
#include "vorlo/epconf.h"
#include "vorlo/ptpack.h"
#include "vorlo/unpack.h"

namespace {

// The command runs in two stages: read_options checks the whole command line before any file is
// touched, then convert_one takes the operands one at a time through load, conversion in memory,
// output checks and writing. The packed data and the converted module live in separate heap
// buffers that convert_one frees on each path out. Errors go to stderr and the success line to
// stdout, and one failed file does not stop the ones after it.
const char kConvertHelp[] =
    "usage: vorlo convert [-o OUT] [--force] FILE...\n"
    "Writes the plain ProTracker module of each packed module (NoisePacker, The Player,\n"
    "ProPacker, ... and the other formats converted on load) to FILE.mod, or to OUT for one\n"
    "FILE. Containers (LHA, XPK, PowerPacker) are unpacked first. A file that needs no\n"
    "conversion is refused.\n"
    "  -o, --output OUT   the file to write (one FILE only)\n"
    "      --force        overwrite an existing output file\n"
    "  -h, --help         this text\n";

struct ConvertOptions {
    // Points into argv, or stays null when each output name is to be made from its input name.
    const char* out = nullptr;
    bool force = false;
    std::vector<const char*> files;
};

// 0 ready; 2 after one line naming what is wrong; 3 after --help.
int read_options(int argc, char** argv, int first, ConvertOptions* o) {
    // Once "--" is seen, even a name such as -x.mod is a file. A lone "-" counts as a file name
    // too.
    bool operands_only = false;
    for (int i = first; i < argc; i++) {
        const char* a = argv[i];
        if (operands_only || a[0] != '-' || a[1] == '\0') {
            o->files.push_back(a);
        } else if (std::strcmp(a, "--") == 0) {
            operands_only = true;
        } else if (std::strcmp(a, "-h") == 0 || std::strcmp(a, "--help") == 0) {
            std::fputs(kConvertHelp, stdout);
            return 3;
        } else if (std::strcmp(a, "--force") == 0) {
            o->force = true;
        } else if (std::strncmp(a, "--output=", 9) == 0) {
            // The prefix is 9 characters long, so --output=a.mod leaves out at "a.mod".
            o->out = a + 9;
        } else if (std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "convert: %s needs a file name\n", a);
                return 2;
            }
            // Stepping i here keeps the value from being read again as an operand; it is taken as
            // it stands, so -o --force names a file "--force".
            o->out = argv[++i];
        } else {
            std::fprintf(stderr, "convert: unknown option %s (vorlo convert --help lists them)\n", a);
            return 2;
        }
    }
    if (o->files.empty()) {
        std::fputs("convert: no file to convert (vorlo convert --help)\n", stderr);
        return 2;
    }
    if (o->out && o->files.size() > 1) {
        std::fputs("convert: -o names the output of one file only\n", stderr);
        return 2;
    }
    return 0;
}

// Compares device and inode rather than text, so ./a and a, or two links to one file, match. An
// output that does not exist yet fails stat and gives false.
bool same_file(const char* a, const char* b) {
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool write_whole(const char* path, const uint8_t* data, uint32_t len) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "convert: %s: %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(data, 1, len, f) == len;
    // Saved before fclose, which may change errno. Buffered bytes may reach the disk only at
    // fclose, so its result counts as well.
    int err = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) std::fprintf(stderr, "convert: %s: %s\n", path, std::strerror(err));
    return ok;
}

// Converts one file; true when its module was written.
bool convert_one(const char* file, const char* out, bool force) {
    uint32_t len = 0;
    LoadInfo info;
    uint8_t* data = load_file(file, &len, &info);
    if (!data) return false;
    if (info.reason[0]) {
        std::fprintf(stderr, "convert: %s: %s\n", file, info.reason);
        std::free(data);
        return false;
    }
    uint8_t* mod = nullptr;
    uint32_t mod_len = 0;
    const char* packer = ptpack_convert(data, len, &mod, &mod_len);
    if (!packer) {
        if (mod_tag_is_31(data, len))
            std::fprintf(stderr, "convert: %s: a module with a tracker's own tag already, nothing to convert\n", file);
        else
            std::fprintf(stderr, "convert: %s: not a packed module this program converts\n", file);
        std::free(data);
        return false;
    }
    // From here on mod and packer are still used, so neither may point into data.
    std::free(data);
    // The suffix is appended, not swapped: song.np becomes song.np.mod.
    std::string path = out ? out : std::string(file) + ".mod";
    struct stat st;
    bool ok = false;
    // Tested ahead of force, so --force cannot replace the input with its own conversion.
    if (same_file(path.c_str(), file))
        std::fprintf(stderr, "convert: %s: the output would overwrite the file converted\n", path.c_str());
    else if (!force && stat(path.c_str(), &st) == 0)
        std::fprintf(stderr, "convert: %s exists (--force overwrites it)\n", path.c_str());
    else if (write_whole(path.c_str(), mod, mod_len)) {
        std::printf("%s: %s -> %s\n", file, packer, path.c_str());
        ok = true;
    }
    std::free(mod);
    return ok;
}

}  // namespace

int cmd_convert(int argc, char** argv, int first) {
    ConvertOptions o;
    int rc = read_options(argc, argv, first, &o);
    // Help is a success for the shell, so 3 becomes exit status 0.
    if (rc == 3) return 0;
    if (rc) return rc;
    int failed = 0;
    for (const char* f : o.files) failed += convert_one(f, o.out, o.force) ? 0 : 1;
    return failed ? 1 : 0;
}
