// Placing the module and its companion files in chip RAM and announcing them to the
// player through the host area.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vorlo/host_area.h"
#include "vorlo/amigaos.h"
#include "vorlo/bus.h"
#include "vorlo/host.h"
#include "vorlo/unpack.h"

namespace {

// Writes the n bytes of s and a NUL at dst.
void put_string(Machine* m, uint32_t dst, const char* s, size_t n) {
    for (size_t i = 0; i < n; i++) write8(m, dst + uint32_t(i), uint8_t(s[i]));
    write8(m, dst + uint32_t(n), 0);
}

// A companion that is not beside the module on disk may be a member of the archive the module
// came from, under the name the player asked for (without its directory). Placed like a file;
// true when the archive has it (d0 = 0 once placed).
// The chip RAM slot of a companion of len bytes after what is placed: its even start, or 0
// (with the line that says so) when it would overflow the chip window.
uint32_t companion_slot(Machine* m, const char* path, uint64_t len) {
    uint32_t at = (m->chip_next + 1) & ~1u;
    if (uint64_t(at) + len <= MAP_CHIP_WINDOW_END) return at;
    std::fprintf(stderr, "deli_load_companion: '%s' (%llu bytes) overflows chip RAM\n", path,
                 static_cast<unsigned long long>(len));
    return 0;
}

// Announces the companion placed at `at` in the file list; d0 = 0 tells the player it is there.
void companion_placed(Machine* m, uint32_t at, uint32_t len) {
    m->list_addr[m->list_count] = at;
    m->list_len[m->list_count] = len;
    m->list_count++;
    m->chip_next = at + len;
    m->d[0] = 0;
}

// A companion that is not beside the module on disk may be a member of the archive the module
// came from, under the name the player asked for (without its directory). Placed like a file;
// true when the archive has it (d0 = 0 once placed).
bool place_archive_member(Machine* m, const char* path) {
    if (!m->module_archive[0]) return false;
    const char* slash = std::strrchr(path, '/');
    const char* colon = std::strrchr(path, ':');
    const char* name = slash ? slash + 1 : colon ? colon + 1 : path;
    uint32_t len = 0;
    uint8_t* data = load_archive_member(m->module_archive, name, &len);
    if (!data) return false;
    uint32_t at = len > 0 ? companion_slot(m, path, len) : 0;
    if (at) {
        std::memcpy(m->mem + at, data, len);
        companion_placed(m, at, len);
    }
    std::free(data);
    return true;
}

}  // namespace

// Returns the number of bytes placed. An empty or oversized module gives 0 and leaves chip RAM and
// the module fields as they were. The file list is filled separately by deli_set_module.
uint32_t mod_install(Machine* m, const uint8_t* buf, uint32_t len) {
    if (len > MAP_MODULE_MAX) {
        std::fprintf(stderr, "mod_install: %u bytes exceeds chip-RAM window (%u)\n", len, MAP_MODULE_MAX);
        return 0;
    }
    if (len == 0) return 0;
    std::memcpy(m->mem + MAP_CHIP_WINDOW, buf, len);
    m->module_addr = MAP_CHIP_WINDOW;
    m->module_size = len;
    return len;
}

void deli_set_module(Machine* m, uint32_t addr, uint32_t len) {
    write32(m, MAP_HOST_AREA + HA_MODULE_ADDR, addr);
    write32(m, MAP_HOST_AREA + HA_MODULE_LEN, len);
    m->list_addr[0] = addr;
    m->list_len[0] = len;
    m->list_count = 1;
    m->chip_next = (addr + len + 1) & ~1u;
    m->companion_missing[0] = '\0';
}

void deli_set_module_path(Machine* m, const char* path) {
    size_t n = strnlen(path, MAP_PATH_BUF_SIZE - 1);
    // For "mods/a.mod" base becomes 5, which gives "mods/" and "a.mod"; without a slash it stays 0
    // and the directory string is empty.
    size_t base = 0;
    for (size_t i = 0; i < n; i++)
        if (path[i] == '/') base = i + 1;
    put_string(m, MAP_PATH_BUF, path, n);
    write32(m, MAP_HOST_AREA + HA_PATH_PTR, MAP_PATH_BUF);

    // Each part is cut to its area, so a long directory or name cannot reach the next area.
    put_string(m, MAP_DIR_STR, path, base < MAP_DIR_STR_SIZE ? base : MAP_DIR_STR_SIZE - 1);
    write32(m, MAP_HOST_AREA + HA_DIR_PTR, MAP_DIR_STR);

    const char* name = path + base;
    put_string(m, MAP_FILE_STR, name, strnlen(name, MAP_FILE_STR_SIZE - 1));
    write32(m, MAP_HOST_AREA + HA_FILE_PTR, MAP_FILE_STR);
}

void deli_load_companion(Machine* m) {
    char path[MAP_PATH_BUF_SIZE];
    uint32_t src = read32(m, MAP_HOST_AREA + HA_PATH_PTR);
    size_t n = 0;
    for (; n < MAP_PATH_BUF_SIZE - 1; n++) {
        char c = char(read8(m, src + uint32_t(n)));
        if (c == '\0') break;
        path[n] = c;
    }
    path[n] = '\0';

    m->d[0] = 1;
    if (m->list_count >= FILE_LIST_MAX) {
        std::fprintf(stderr, "deli_load_companion: list full (%u entries)\n", m->list_count);
        return;
    }
    char host[MAP_PATH_BUF_SIZE];
    host_resolve_path(path, host);
    std::error_code ec;
    FILE* f = std::filesystem::is_directory(host, ec) ? nullptr : std::fopen(host, "rb");
    if (!f && place_archive_member(m, path)) return;
    if (!f) {
        std::fprintf(stderr, "deli_load_companion: cannot open '%s'\n", path);
        static_assert(sizeof m->companion_missing >= MAP_PATH_BUF_SIZE);
        std::memcpy(m->companion_missing, path, n + 1);
        return;
    }
    long len = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) len = std::ftell(f);
    if (len <= 0 || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        return;
    }
    uint32_t at = companion_slot(m, path, uint64_t(len));
    if (!at) {
        std::fclose(f);
        return;
    }
    size_t got = std::fread(m->mem + at, 1, size_t(len), f);
    std::fclose(f);
    if (got < size_t(len)) return;
    companion_placed(m, at, uint32_t(len));
}
