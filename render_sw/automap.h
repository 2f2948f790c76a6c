// The automap's map transform: where a map point lands on the screen for the
// map box, kept for TO_MAP; and GFX_MAP's hand-over of the map lines to the
// screen-graphics queue.
#pragma once
#include <cstdint>

#include "core/types.h"

// Screen units per map unit, and the screen position (1/1024 pixel) of map
// point (0, 0).
extern Fixed automap_scale_x, automap_scale_y;
extern Fixed automap_centre_x, automap_centre_y;
// The clip box in pixels (left <= x < right, top <= y < bottom).
extern int32_t automap_left, automap_top, automap_right, automap_bottom;

enum : int32_t {
  AUTOMAP_DRAW = 0,       // the map drawn over the screen
  AUTOMAP_GFX_LINES = 1,  // the GFX box; every map line goes to the graphics queue
  AUTOMAP_TRANSFORM = 2,  // the GFX box; the transform only
};

// Brings the transform up to date for the mode; in mode 1 hands the lines on.
void automap_draw(int32_t mode);
// A map point in the current transform, in 1/1024 pixel.
Fixed automap_screen_x(Fixed map_x);
Fixed automap_screen_y(Fixed map_y);
