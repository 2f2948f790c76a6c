// The automap: the level drawn from above into the 8-bit plane (walls as
// anti-aliased lines, things and actors as dots, ways, the player's mark), or
// handed to the OpenGL overlay; its map transform, kept for TO_MAP; and
// GFX_MAP's hand-over of the map lines to the screen-graphics queue.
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

// What an overlay line shows (the OpenGL overlay draws each kind in its width).
enum : int32_t {
  AUTOMAP_KIND_BORDER = 0,
  AUTOMAP_KIND_WALL = 1,
  AUTOMAP_KIND_WAY = 2,
  AUTOMAP_KIND_THING = 3,
  AUTOMAP_KIND_ACTOR = 4,
  AUTOMAP_KIND_PLAYER = 5,
};

// Brings the transform up to date for the mode; draws the map in mode 0. In
// mode 1 it gives the number of lines the map would hand on to a graphics
// panel, else 0.
int32_t automap_draw(int32_t mode);
// One anti-aliased line in pixels into the plane, clipped to the clip box:
// palette colours colour .. colour + levels - 1 are its intensity ramp.
void automap_draw_line(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t colour, int32_t levels);
// A map point in the current transform, in 1/1024 pixel.
Fixed automap_screen_x(Fixed map_x);
Fixed automap_screen_y(Fixed map_y);
