// The innermost loops of the software renderer: column drawers for walls and
// things, span drawers for floors and ceilings, fills and copies, the tables
// that choose among them, and the half-resolution fill.
#pragma once
#include <cstdint>

#include "world/records/world.h"

// Drawing state, set by the callers before each call.
extern const uint8_t* sw_shade_table;  // 256-aligned table of the light level
extern int32_t sw_light;               // 22.10 level; bit 0x200 asks for dithering
extern int32_t sw_tex_mask;            // texture column height - 1
extern int32_t sw_col_mask;            // a second mask, low 10 bits
extern uint32_t sw_flat_wrap;          // flat index wrap, 0 for none
extern int32_t sw_flat_size;           // side of the flat drawn, in texels
extern int32_t sw_span_u_step, sw_span_v_step;
extern int32_t sw_draw_col, sw_draw_row;  // column and bottom row (parities)
extern uint8_t* sw_draw_top;           // a column run stops above this pixel

// Writes count pixels upward from bottom: texel = texels[(position >> 16) &
// mask], position += step after each pixel.
using ColumnDrawer = void (*)(int32_t count, int32_t step, const uint8_t* shade, int32_t position,
                              const uint8_t* texels, uint8_t* bottom);

enum ColumnSlot {
  SLOT_SCREEN_DOOR = 0,
  SLOT_SCREEN_DOOR_SHADED = 1,
  SLOT_TRANSPARENT = 2,
  SLOT_TRANSPARENT_SHADED = 3,
  SLOT_OPAQUE = 4,
  SLOT_OPAQUE_SHADED = 5,
  SLOT_BLEND = 6,
  SLOT_BLEND_SHADED = 7,
  SLOT_OVERLAY = 8,
  COLUMN_SLOTS = 9
};

struct ColumnDrawerTable {
  ColumnDrawer slot[COLUMN_SLOTS];
};
extern ColumnDrawerTable span_column_table;
// Fills the table for pitch 320, 640 or 800 (1); any other pitch leaves it
// untouched (0).
int span_select_column_table(int32_t pitch);
// Refills the table for the renderer's pitch when a slot is empty; 1 when full.
int span_ensure_column_table();
// DITHER for the level being drawn (set by the renderer's set-up): the lit
// column and flat drawers dither at half levels only while it is on.
void span_set_dither(int on);

// The plain and the lit span drawer of a flat texture `size` texels square
// (span_flat_none for no size). The lit drawer shades, and dithers at half
// levels while DITHER is on when it draws. A side that is a power of two up
// to 1024 has drawers of its own; every other side is drawn by the general
// drawers, which read the side from sw_flat_size and take about twice as
// long per pixel. Both show the texels the exact sum of the start and its
// steps falls on, wrapped round at the side.
struct SpanDrawerPair {
  SpanDrawer plain, lit;
};
bool span_flat_size_fast(int32_t size);
SpanDrawerPair span_flat_select(int32_t size);
void span_flat_none(int32_t u, int32_t v, const uint8_t* shade, uint8_t* first, uint8_t* end, const uint8_t* texels);
// The overlay span drawer (size 256).
void span_flat_overlay(int32_t u, int32_t v, const uint8_t* shade, uint8_t* first, uint8_t* end,
                       const uint8_t* texels);
// The overlay drawer over a light map of `columns` x `rows` texels (stored
// column by column), each side a power of two: v picks the column, u the row,
// both wrapping round inside the map. Other sizes draw nothing.
void span_flat_overlay_sized(int32_t u, int32_t v, uint8_t* first, uint8_t* end, const uint8_t* texels,
                             int32_t columns, int32_t rows);

void span_column_copy(int32_t count, int32_t start, const uint8_t* texels, uint8_t* bottom, int32_t pitch);
void span_column_copy_x2(int32_t count, int32_t start, const uint8_t* texels, uint8_t* bottom, int32_t pitch);
void span_column_fill(int32_t count, int32_t pitch, uint8_t index, uint8_t* bottom);
void span_fill_range(uint8_t index, uint8_t* from, uint8_t* to);

// One column run of a floor or ceiling seen edge-on, in perspective: pixel i
// (upward from bottom) lies at depth numer / (denom + i x denom_step), where
// its 16.16 texture coordinates are u0 + du x depth / 1024 and v0 + dv x
// depth / 1024, and its light is (light0 + i x light_step) / 1024 (22.10 with
// ten more fraction bits), never below light_floor (22.10). Light 0 draws the texel, a level of 16 or more palette index
// 1, any other the texel through the shade table of its level.
struct PerspectiveRun {
  int32_t count;
  uint8_t* bottom;
  int32_t pitch;
  int64_t numer, denom, denom_step;
  int64_t u0, du, v0, dv;
  int64_t light0, light_step, light_floor;
  int32_t size;      // the texture's side; 0 or less draws nothing
  uint32_t wrap;     // index wrap of a frame smaller than size squared, 0 for none
  const uint8_t* texels;
};
void span_loop(const PerspectiveRun& run);

// The index at which a flat frame's texels wrap: the frame of the texture
// whose bitmap holds `pixels`, when it is smaller than the first frame's width
// squared; 0 otherwise.
uint32_t sw_flat_wrap_size(const Texture* texture, const uint8_t* pixels);
// The side of a flat texture, its first frame's width: 0 without a bitmap.
int32_t sw_flat_side(const Texture* texture);
