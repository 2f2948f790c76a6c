// The compositor: the 8-bit plane shown over the OpenGL world (letterboxed or
// stretched), the automap's smooth lines between the plane as it was before
// the map and what the 2D layers drew after it, the mapping of mouse points
// from the software view to the OpenGL view, and the swap.
#pragma once
#include <cstdint>

// One automap line as the automap sends it: end points in 1/1024 plane pixels
// (y downward), a palette index and a width kind (0-2 lines, 3 and above dots).
struct OverlayLine {
  int32_t x0, y0, x1, y1;
  uint32_t colour;
  int32_t kind;
};
static_assert(sizeof(OverlayLine) == 24, "OverlayLine is 24 bytes");

// Composites the plane (pitch below 1: the plane width) over the window with
// the 6-bit palette (null: the last one) and the mask of opaque index-0
// pixels (null: none), draws the panel and swaps.
void gl_present(const uint8_t* pixels, int pitch, const uint8_t* palette6, const uint8_t* mask);

// The software view in window pixels inside the given picture rectangle
// {x, y from the bottom, width, height}; out = {x, y from the bottom, width,
// height}. 0 without a view, a plane size or a positive result.
int gl_view_rect_in_picture(const int32_t picture[4], int32_t out[4]);
// The software view in window pixels inside the compositor's picture
// rectangle, y from the bottom; 0 without a window size, a view or a positive result.
int gl_view_rect_on_screen(int32_t* x, int32_t* y, int32_t* width, int32_t* height);
// Maps a pixel of the OpenGL picture's view to the point of the software view
// that sees the same ray, in 1/1024 pixel (the one camera turns for tilt
// where the other moves its horizon, and the software view's middle lies a
// column left); 0 when the software view does not see it.
int gl_view_point_to_gl(int* x, int* y);

// Starts this frame's automap overlay: keeps the clip rectangle (plane
// pixels) and, at the frame's first begin, a copy of the plane; 1, or 0 when
// the overlay cannot be drawn (the automap then draws into the plane).
int gl_overlay_begin(int x0, int y0, int x1, int y1, uint8_t* pixels, int pitch);
// Appends one line to a begun overlay (the colour modulo 256).
void gl_overlay_add_line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int colour, int kind);
// Frees the line lists and the plane copy; called by gl_shutdown.
void gl_overlay_free();
