// The dos library: read-only host files behind small integer handles, environment
// variables as files in the data directory, and LoadSeg of further executables.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/hostpath.h"

namespace {

// Slot i of dos_files is handle i + 1, which leaves 0 free to mean that an open failed.
constexpr unsigned DOS_FILES = 8;
constexpr size_t DOS_NAME_MAX = 511;   // bytes of a player-supplied name
constexpr size_t HOST_PATH_MAX = 1023;  // bytes of a host path

enum DosFn : unsigned {
    DOS_OPEN = 0,
    DOS_CLOSE = 1,
    DOS_READ = 2,
    DOS_SEEK = 3,
    DOS_LOCK = 4,
    DOS_UNLOCK = 5,
    DOS_LOADSEG = 6,
};

// Reads the NUL-terminated name at addr, cut to DOS_NAME_MAX bytes.
void read_name(Machine* m, uint32_t addr, char* out) { os_read_name(m, addr, out, DOS_NAME_MAX); }

// Unlike open_file, this makes no directory check, so a directory counts as openable wherever the
// host's fopen accepts one.
bool can_open(const char* path) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Opens a file for reading; a directory is not a file (Windows refuses it anyway).
FILE* open_file(const char* path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return nullptr;
    return std::fopen(path, "rb");
}

// out must have room for HOST_PATH_MAX + 1 bytes; a longer path is cut and still terminated.
void copy_path(char* out, const char* s) { std::snprintf(out, HOST_PATH_MAX + 1, "%s", s); }

// Looks for an entry of dir whose name equals base with A-Z folded; true and its name in found.
bool find_entry_folded(const char* dir, const char* base, char* found) {
#ifdef _WIN32
    char pattern[HOST_PATH_MAX + 3];
    std::snprintf(pattern, sizeof pattern, "%s/*", dir);
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern, &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool hit = false;
    do {
        if (host_casecmp(fd.cFileName, base) == 0) {
            copy_path(found, fd.cFileName);
            hit = true;
            break;
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return hit;
#else
    DIR* d = opendir(dir);
    if (!d) return false;
    bool hit = false;
    while (const dirent* e = readdir(d)) {
        // The first match in directory order wins, so of two names differing only in case either
        // may be found.
        if (host_casecmp(e->d_name, base) == 0) {
            copy_path(found, e->d_name);
            hit = true;
            break;
        }
    }
    closedir(d);
    return hit;
#endif
}

// The open file behind dos handle h (1-8), or null for a bad handle.
FILE* dos_file(Machine* m, uint32_t h) {
    if (h < 1 || h > DOS_FILES) return nullptr;
    return m->dos_files[h - 1];
}

void dos_open(Machine* m) {
    char name[DOS_NAME_MAX + 1];
    char path[HOST_PATH_MAX + 1];
    read_name(m, m->d[1], name);
    host_resolve_path(name, path);
    // D0 is cleared first, so a failed open and a full handle table both answer 0.
    m->d[0] = 0;
    for (unsigned i = 0; i < DOS_FILES; i++) {
        if (m->dos_files[i]) continue;
        FILE* f = open_file(path);
        if (!f) return;
        m->dos_files[i] = f;
        m->d[0] = i + 1;
        return;
    }
}

void dos_close(Machine* m) {
    uint32_t h = m->d[1];
    if (FILE* f = dos_file(m, h)) {
        std::fclose(f);
        // Emptying the slot lets dos_open use it again and keeps dos_close_all from closing the
        // same file twice.
        m->dos_files[h - 1] = nullptr;
    }
    m->d[0] = 0xFFFFFFFFu;
}

// Copies the file into emulated memory in chunks of up to 4096 bytes and answers the number of
// bytes read, or -1 for a bad handle. Asking for 10000 bytes with 5000 left reads 4096, then 904,
// and stops with D0 = 5000. At the end of the file the answer is 0.
void dos_read(Machine* m) {
    FILE* f = dos_file(m, m->d[1]);
    if (!f) {
        m->d[0] = 0xFFFFFFFFu;
        return;
    }
    const uint32_t buf = m->d[2];
    const uint32_t want = m->d[3];
    uint32_t got = 0;
    uint8_t chunk[4096];
    while (got < want) {
        size_t ask = want - got < sizeof chunk ? size_t(want - got) : sizeof chunk;
        size_t n = std::fread(chunk, 1, ask, f);
        for (size_t k = 0; k < n; k++) write8(m, buf + got + uint32_t(k), chunk[k]);
        got += uint32_t(n);
        if (n < ask) break;
    }
    m->d[0] = got;
}

void dos_seek(Machine* m) {
    FILE* f = dos_file(m, m->d[1]);
    if (!f) {
        m->d[0] = 0xFFFFFFFFu;
        return;
    }
    // The answer is the position before the move: from 100, an offset of 20 with mode 0 moves to
    // 120 and returns 100.
    long before = std::ftell(f);
    int32_t mode = int32_t(m->d[3]);
    int whence = mode < 0 ? SEEK_SET : mode == 0 ? SEEK_CUR : SEEK_END;
    std::fseek(f, long(int32_t(m->d[2])), whence);  // a refused move keeps the old position
    m->d[0] = uint32_t(before);
}

void dos_lock(Machine* m) {
    char name[DOS_NAME_MAX + 1];
    char path[HOST_PATH_MAX + 1];
    read_name(m, m->d[1], name);
    host_resolve_path(name, path);
    // This is a plain yes or no: the file is closed again at once, so UnLock has nothing to
    // release.
    m->d[0] = can_open(path) ? 1 : 0;
}

}  // namespace

// Maps a player's name to a host path, trying the exact spelling first and then ignoring case in
// the last component only. If mods/Song.MOD cannot be opened but the directory holds song.mod, out
// becomes mods/song.mod. Directory names must already match. out needs HOST_PATH_MAX + 1 bytes.
void host_resolve_path(const char* name, char* out) {
    char cand[HOST_PATH_MAX + 1];
    const char* rest = host_match_prefix(name, "ENV:");
    // ENV: and ENVARC: lead to the same host directory, so a variable reads alike through either.
    if (!rest) rest = host_match_prefix(name, "ENVARC:");
    if (rest) {
        std::string rel = std::string("players/ENV/") + rest;
        data_path(cand, sizeof cand, rel.c_str());
    } else {
        copy_path(cand, name);
    }

    // out is filled before the checks, so every early return leaves the unfolded path there and
    // the caller's open decides the outcome.
    copy_path(out, cand);
    if (can_open(cand)) return;

    const char* slash = std::strrchr(cand, '/');
    char dir[HOST_PATH_MAX + 1];
    const char* base;
    if (!slash) {
        copy_path(dir, ".");
        // base points into cand, so cand must stay unchanged until the search is done.
        base = cand;
    } else if (slash == cand) {
        // For a name directly under the root, the part before the slash is empty, so the root is
        // named explicitly.
        copy_path(dir, "/");
        base = slash + 1;
    } else {
        std::snprintf(dir, sizeof dir, "%.*s", int(slash - cand), cand);
        base = slash + 1;
    }

    char entry[HOST_PATH_MAX + 1];
    if (!find_entry_folded(dir, base, entry)) return;
    if (slash) {
        // With the slash in first place the prefix is empty and the result is still "/" plus the
        // entry.
        std::string joined = std::string(cand, size_t(slash - cand)) + "/" + entry;
        copy_path(out, joined.c_str());
    } else {
        copy_path(out, entry);
    }
}

void dos_dispatch(Machine* m, unsigned fn) {
    switch (fn) {
    case DOS_OPEN: dos_open(m); break;
    case DOS_CLOSE: dos_close(m); break;
    case DOS_READ: dos_read(m); break;
    case DOS_SEEK: dos_seek(m); break;
    case DOS_LOCK: dos_lock(m); break;
    case DOS_UNLOCK: m->d[0] = 0; break;
    case DOS_LOADSEG: dos_load_seg(m); break;
    default: m->d[0] = 0; break;  // UnLoadSeg and every other number do nothing
    }
}

void dos_load_seg(Machine* m) {
    char name[DOS_NAME_MAX + 1];
    read_name(m, m->d[1], name);
    m->d[0] = 0;
    // The name is opened as given, without the ENV: mapping or case folding of host_resolve_path.
    FILE* f = open_file(name);
    if (!f) return;
    long len = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
    // An empty file, or one whose size cannot be found, leaves D0 at 0, the failure answer.
    if (len <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return;
    }
    std::vector<uint8_t> data;
    try {
        data.resize(size_t(len));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return;
    }
    size_t got = std::fread(data.data(), 1, data.size(), f);
    std::fclose(f);
    // A short read is refused, so the hunk loader never gets a partly filled image.
    if (got < data.size()) return;
    m->d[0] = hunk_load_seglist(m, data.data(), uint32_t(data.size()));
}

// Clearing each slot makes a repeated call harmless; libs_init relies on this to close files left
// open by the previous player.
void dos_close_all(Machine* m) {
    for (FILE*& f : m->dos_files) {
        if (f) std::fclose(f);
        f = nullptr;
    }
}
