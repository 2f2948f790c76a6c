// Screen objects: panels, overlays, texts and the 2D layers.
#pragma once

// Once per frame after the views: the panel slots, then the other 2D layers.
void scr_draw_panels();
void scr_draw_layers();
