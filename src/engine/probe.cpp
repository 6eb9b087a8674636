// Choice of a player by content: every configured player is loaded in turn on a machine
// of its own and asked, through its check routines, whether it takes the module.
#include <cstdio>
#include <cstdlib>

#include "vorlo/engine.h"
#include "vorlo/load.h"
#include "vorlo/epconf.h"
#include "vorlo/host.h"
#include "vorlo/unpack.h"

namespace {

// True when the player at path, loaded on the freshly reset machine m, takes the module.
bool player_accepts(Machine* m, const char* path, const uint8_t* module, uint32_t len,
                    const char* module_name) {
    vorlo_reset(m);
    uint32_t plen = 0;
    uint8_t* bytes = load_file(path, &plen);
    if (!bytes) return false;
    uint32_t entry = vorlo_load_player_mem(m, bytes, plen);
    std::free(bytes);
    if (!entry || vorlo_load_module_mem(m, module, len, path, module_name) != 0) return false;
    const PlayerEntries& e = m->entries;
    const uint32_t checks[] = {e.check2,     e.check1,     e.ep_check[0], e.ep_check[1],
                               e.ep_check[2], e.ep_check[3], e.ep_check[4], e.ep_check[5]};
    for (uint32_t routine : checks)
        if (routine && deli_call(m, routine) == 0) return true;
    return false;
}

}  // namespace

int probe_player(const uint8_t* module, uint32_t len, const char* module_name, char* player_path) {
    Machine* m = machine_alloc();
    if (!m) return 0;
    int found = 0;
    char path[1024];
    for (int i = 0; !found && epconf_player(i, path); i++) {
        if (!player_accepts(m, path, module, len, module_name)) continue;
        std::snprintf(player_path, sizeof path, "%s", path);
        found = 1;
    }
    vorlo_reset(m);  // closes what the players left open
    machine_free(m);
    return found;
}
