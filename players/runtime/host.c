/* The host-area services of the player plug-ins written in C (see eplib.h): the module, the
 * subsong, companion files, and the texts a player gives the host. */
#include "eplib.h"

char ep_format_name[VORLO_TEXT_MAX];
char ep_song_title[VORLO_TEXT_MAX];

uint32_t ep_host_long(uint32_t offset) { return *(volatile uint32_t *)(ep_eagle_base + offset); }

uint16_t ep_host_word(uint32_t offset) { return *(volatile uint16_t *)(ep_eagle_base + offset); }

/* One song, for a player that lists C_PLAYER_SUBSONGS without a function of its own. */
__attribute__((weak)) int ep_last_subsong(void) { return 0; }

const uint8_t *ep_module(uint32_t *len)
{
    const uint8_t *mod = (const uint8_t *)ep_host_long(HA_MODULE_ADDR);
    *len = mod ? ep_host_long(HA_MODULE_LEN) : 0;
    return mod;
}

int ep_subsong(void) { return ep_host_word(HA_SUBSONG); }

int ep_quiet(void) { return ep_host_word(HA_QUIET) != 0; }

const char *ep_module_file_name(void) { return (const char *)ep_host_long(HA_FILE_PTR); }

void ep_set_text(char *to, const char *from, uint32_t max)
{
    uint32_t i = 0;
    if (max > VORLO_TEXT_MAX - 1) max = VORLO_TEXT_MAX - 1;
    for (; i < max && from[i]; i++) to[i] = from[i];
    to[i] = 0;
}

static char dos_name[] = "dos.library";

int ep_companion_exists(const char *name)
{
    char *path = (char *)ep_host_long(HA_PATH_PTR);
    uint32_t dos = ep_open_library(dos_name), lock;
    if (!path || !dos) return 0;
    path[0] = 0;
    ep_host_fn(HA_FN_COPY_DIR, 0, 0);
    ep_host_fn(HA_FN_COPY_STRING, 0, (uint32_t)name);
    lock = ep_dos_lock(dos, path, -2);
    if (lock) ep_dos_unlock(dos, lock);
    return lock != 0;
}

/* The host appends the module's directory and the name to its path buffer and loads that file
 * as the next entry of its file list; the entry's address and length come from GetListData. */
int ep_load_companion(const char *name, const uint8_t **data, uint32_t *len)
{
    char *path = (char *)ep_host_long(HA_PATH_PTR);
    uint32_t i, last = 0, last_len = 0;
    if (!path) return -1;
    path[0] = 0;
    ep_host_fn(HA_FN_COPY_DIR, 0, 0);
    ep_host_fn(HA_FN_COPY_STRING, 0, (uint32_t)name);
    if (ep_host_fn(HA_FN_LOAD_FILE, 0, 0) != 0) return -1;
    for (i = 1; i < 16; i++) {
        uint32_t n = ep_host_fn(HA_FN_GET_LIST_DATA, i, 0);
        if (n == 0) break;
        last = ep_host_a0;
        last_len = n;
    }
    if (!last) return -1;
    *data = (const uint8_t *)last;
    *len = last_len;
    return 0;
}
