// Placeholder: stands for the FLIC player until it is built; no animation plays.
#include "render_sw/flic.h"

int flic_play_tick() { return 0; }
