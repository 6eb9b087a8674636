// The operands of the listener's commands as files: directories walked in name order, each
// once by its device and inode, so that a symbolic link back up the tree ends the descent
// instead of repeating it.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "vorlo/commands.h"
#include "vorlo/output.h"

namespace fs = std::filesystem;

namespace {

struct Walk {
    const char* cmd;
    bool recursive;
    bool (*take)(const std::string&);
    std::set<std::pair<uint64_t, uint64_t>> seen;  // directories walked: device, inode
    std::vector<std::string>* files;
};

// False when the directory was walked before (under this name or another).
bool first_visit(Walk* w, const fs::path& dir) {
    OutFileId id;
    if (!out_file_id(dir.string().c_str(), &id)) return true;
    return w->seen.insert({id.dev, id.ino}).second;
}

// The files of dir (and of its subdirectories when recursive), in name order; the count
// added, or -1 for a directory walked before.
long add_directory(Walk* w, const fs::path& dir) {
    if (!first_visit(w, dir)) return -1;
    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    if (ec)
        std::fprintf(stderr, "%s: %s: %s\n", w->cmd, cli_shown_name(dir.string().c_str()).c_str(),
                     ec.message().c_str());
    std::sort(entries.begin(), entries.end());
    long added = 0;
    for (const fs::path& p : entries) {
        if (fs::is_directory(p, ec)) {
            if (w->recursive) added += std::max(0L, add_directory(w, p));
        } else if (!w->take || w->take(p.string())) {
            w->files->push_back(p.string());
            added++;
        }
    }
    return added;
}

}  // namespace

void cli_collect_files(const char* cmd, char* const* operands, int n, bool recursive,
                       bool (*take)(const std::string& name), std::vector<std::string>* files,
                       std::string* empty) {
    Walk w{cmd, recursive, take, {}, files};
    if (empty) empty->clear();
    for (int i = 0; i < n; i++) {
        std::error_code ec;
        if (!fs::is_directory(operands[i], ec)) {
            files->push_back(operands[i]);
            continue;
        }
        if (add_directory(&w, operands[i]) == 0 && empty && empty->empty()) *empty = operands[i];
    }
}

std::string cli_shown_name(const char* path) {
    std::string s;
    for (const char* p = path; *p; p++) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != 0x7F) {
            s += char(c);
        } else if (c == '\n') {
            s += "\\n";
        } else if (c == '\t') {
            s += "\\t";
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            s += hex;
        }
    }
    return s;
}
