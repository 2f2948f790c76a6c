// Drawing one view from its lists: floors and ceilings, walls and things, the
// rows left open, the half-resolution fill and the clears around them.
#pragma once
#include <cstdint>

// Readies the drawers for the plane's pitch (sw_init).
void sw_draw_init(int32_t pitch);
// Floors and ceilings of the view's flat spans.
void sw_draw_flats();
// Every row of the view rectangle to colour 0 (FLOOR_MODE 0).
void sw_clear_view_rows();
// Walls, things and the fill records of the view.
void sw_draw_segments();
// Under half resolution: the columns the scan skipped.
void sw_halfres_fill();
// The view's top row to colour 0.
void sw_clear_top_row();
// The rows (top >> 10) + 1 through bottom >> 10 of a view column in colour 1.
void sw_fill_column(int32_t column, int32_t top, int32_t bottom);
