// Stand-in for the segment-list loader until the hunk loader is built.
#include "vorlo/os.h"

uint32_t hunk_load_seglist(Machine*, const uint8_t*, uint32_t) { return 0; }
