// Drawing one view from its lists: floors and ceilings, walls and things, the
// rows left open, the half-resolution fill and the clears around them.
#pragma once
#include <cstdint>

#include "core/types.h"

// Readies the drawers for the plane's pitch (sw_init).
void sw_draw_init(int32_t pitch);
// Floors and ceilings of the view's flat spans, then the light-map pass
// over them when a span of the first pass had a LIGHTMAP texture.
void sw_draw_flats();
extern int sw_flat_overlay_seen;
// Every row of the view rectangle to colour 0 (FLOOR_MODE 0).
void sw_clear_view_rows();
// Walls, things and the fill records of the view.
void sw_draw_segments();
// The marks the two drawers above leave on what they show, without drawing:
// SEEN and VISIBLE of every region a flat span shows, and HPIXELS and SPANS
// (the pixels and spans of the floors drawn); of the walls whose step or
// lintel shows, with their regions; VISIBLE of the things shown.
void sw_mark_flat_regions();
void sw_mark_segments();

struct DrawRecord;
struct Region;
struct WorldObject;
struct Texture;
struct Bitmap;

// One textured column run through the column drawer table.
struct ColumnRun {
  int32_t column;
  int64_t top, bottom;       // open 22.10 interval of rows: (top >> 10) + 1 .. bottom >> 10
  int64_t light;             // 22.10 level; 0 unlit
  int pair;                  // first slot of the drawer pair (SLOT_OPAQUE, SLOT_TRANSPARENT, ...)
  bool transparent;          // levels of 16 or more use level 15 instead of filling
  const uint8_t* texels;     // the bitmap column
  int32_t height;            // its texel count
  int64_t position;          // 16.16 texel row at the run's bottom pixel
  int32_t step;              // 16.16 texel rows per screen row
};
// Draws one run with the light of the record: level 0 unlit, below 16 the
// lit drawer through the level's table, 16 or more palette index 1 (level 15
// for a transparent object).
void sw_draw_wall_column(const ColumnRun& run);
// Draws one run through the pair's first drawer, without light selection.
void sw_draw_slice(const ColumnRun& run);
// Draws a texture column whose first texel repeats below the bitmap and last
// texel above it; base_row is the view row on which texel 0 lies.
void sw_draw_clamped_column(int32_t column, int64_t top, int64_t bottom, const uint8_t* texels, int32_t height,
                            int64_t base_row);

// The wall's texel position (texels x 1024, before the wrap at the bitmap
// width) where the view column meets it: OFFSET_X at vertex 2 and SIZE_X +
// OFFSET_X at vertex 1, the other way round for a mirrored wall.
int64_t sw_wall_texture_offset(const WorldObject* wall, int32_t column);

// Rows of a run in a view column: the first and last view row of the open
// 22.10 interval top..bottom; false when it holds none or the column lies
// outside the view.
bool sw_run_rows(int32_t column, int64_t top, int64_t bottom, int64_t* first, int64_t* last);

// Under half resolution: the columns the scan skipped.
void sw_halfres_fill();
// The view's top row to colour 0.
void sw_clear_top_row();
// The rows (top >> 10) + 1 through bottom >> 10 of a view column in colour 1.
void sw_fill_column(int32_t column, int32_t top, int32_t bottom);
