// Stand-ins for the dos library and the player host functions until they are built.
#include "vorlo/os.h"

void dos_dispatch(Machine* m, unsigned) { m->d[0] = 0; }
void dos_load_seg(Machine* m) { m->d[0] = 0; }
void dos_close_all(Machine*) {}
void deli_pos_dispatch(Machine* m, unsigned) { m->d[0] = 0; }
void deli_neg_dispatch(Machine* m) { m->d[0] = 0; }
