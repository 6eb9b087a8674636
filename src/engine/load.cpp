// Loading for the play commands: the module read (and unpacked), its player chosen or
// taken from the command line, the format line printed, the player loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vorlo/container.h"
#include "vorlo/config.h"
#include "vorlo/engine.h"
#include "vorlo/load.h"
#include "vorlo/song.h"
#include "vorlo/epconf.h"
#include "vorlo/hostpath.h"
#include "vorlo/ptpack.h"
#include "vorlo/unpack.h"

namespace {

// The name a module goes by (PlayLoad::name) into name (cap bytes).
void module_name(const char* module, const LoadInfo& info, char* name, size_t cap) {
    std::snprintf(name, cap, "%s", module);
    if (!epconf_container_name(module, name, cap)) return;
    const Container* c = info.container[0] ? container_named(info.container) : nullptr;
    if (!info.member[0] || !c || !c->names_member) return;
    const char* slash = std::strrchr(module, '/');
    int dir = slash ? int(slash - module + 1) : 0;
    std::snprintf(name, cap, "%.*s%s", dir, module, info.member);
}

// Chooses the player for the module without one given: the name rules, then the players'
// check routines. 0, or 1 after the message.
int choose_player(const char* cmd, const char* module, PlayLoad* L) {
    if (epconf_identify(L->name, L->module, L->module_len, L->player_path)) {
        L->choice = play_choice_name;
    } else {
        char dir[4096];
        if (!data_dir_present(dir)) {
            std::fprintf(stderr, "%s: no vorlo_data directory next to the executable (%s)\n", cmd, dir);
            return 1;
        }
        if (!probe_player(L->module, L->module_len, L->name, L->player_path)) {
            std::fprintf(stderr, "%s: no player matches '%s'\n", cmd, module);
            return 1;
        }
        L->choice = play_choice_content;
    }
    std::fprintf(stderr, "%s: %s -> %s\n", cmd, module, L->player_path);
    return 0;
}

}  // namespace

int play_load(Machine* m, const char* cmd, const char* player, const char* module, PlayLoad* L) {
    vorlo_reset(m);
    config_load(m);
    LoadInfo info;
    L->module = load_file(module, &L->module_len, &info);
    if (!L->module) return 1;
    // A member of an archive: its companion files are looked for among the other members too.
    bool member = info.member[0] && std::strcmp(info.container, "lha") == 0;
    std::snprintf(m->module_archive, sizeof m->module_archive, "%s", member ? module : "");
    if (info.reason[0]) {
        // A container that cannot be unpacked: its reason, not that no player knows it.
        std::fprintf(stderr, "%s: %s: %s\n", cmd, module, info.reason);
        std::free(L->module);
        return 1;
    }
    const char* packer = ptpack_take(&L->module, &L->module_len);
    L->container = info.container;
    L->packer = packer;
    if (packer) {
        const char* slash = std::strrchr(module, '/');
        int dir = slash ? int(slash - module + 1) : 0;
        std::snprintf(L->name, sizeof L->name, "%.*s%s", dir, module, ptpack_module_name);
    } else {
        module_name(module, info, L->name, sizeof L->name);
    }
    if (player) {
        std::snprintf(L->player_path, sizeof L->player_path, "%s", player);
        L->choice = play_choice_given;
    } else if (choose_player(cmd, module, L)) {
        std::free(L->module);
        return 1;
    }
    epconf_resolve_epopt(L->player_path, L->name, L->module, L->module_len, m->epopt, sizeof m->epopt);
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

void play_print_format(Machine* m, const PlayLoad& L, FILE* out) {
    char line[128];
    song_format_line(m, L.packer, L.player_path, line, sizeof line);
    if (!L.packer && m->epopt[0])
        std::fprintf(out, "format: %s [%s]\n", line, m->epopt);
    else
        std::fprintf(out, "format: %s\n", line);
}
