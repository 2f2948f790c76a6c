// Placeholder: stands for the 2D layers until they are built; nothing is drawn.
#include "render_sw/screen.h"

void scr_draw_panels() {}
void scr_draw_layers() {}
