// Loading for the play commands: the module read (and unpacked), its player chosen or
// taken from the command line, the format line printed, the player loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "vorlo/engine.h"
#include "vorlo/epconf.h"
#include "vorlo/os.h"
#include "vorlo/ptpack.h"
#include "vorlo/unpack.h"

int play_load(Machine* m, const char* cmd, const char* player, const char* module, bool format_to_out,
              PlayLoad* L) {
    vorlo_reset(m);
    config_load(m);
    L->module = load_file(module, &L->module_len);
    if (!L->module) return 1;
    const char* packer = ptpack_take(&L->module, &L->module_len);
    const char* as = packer ? ptpack_module_name : module;
    if (player) {
        std::snprintf(L->player_path, sizeof L->player_path, "%s", player);
    } else {
        if (!epconf_identify(as, L->module, L->module_len, L->player_path)) {
            std::fprintf(stderr, "%s: no player matches '%s'\n", cmd, module);
            std::free(L->module);
            return 1;
        }
        std::fprintf(stderr, "%s: %s -> %s\n", cmd, module, L->player_path);
    }
    epconf_resolve_epopt(m, L->player_path, as, L->module, L->module_len);
    if (packer) {
        std::fprintf(format_to_out ? stdout : stderr, "format: %s (converted to ProTracker)\n", packer);
    } else if (m->epopt[0]) {
        FILE* fo = format_to_out ? stdout : stderr;
        const char* name = epopt_format_name(m->epopt);
        if (name[0])
            std::fprintf(fo, "format: %s [%s]\n", name, m->epopt);
        else
            std::fprintf(fo, "format: [%s]\n", m->epopt);
    }
    uint32_t plen = 0;
    uint8_t* pbytes = load_file(L->player_path, &plen);
    if (!pbytes) {
        std::free(L->module);
        return 1;
    }
    L->entry = vorlo_load_player_mem(m, pbytes, plen);
    std::free(pbytes);
    if (!L->entry) {
        std::free(L->module);
        return 1;
    }
    return 0;
}

