// Walls, things and skies of the view's records, each a textured column run
// inside the open interval its record was given; then the fill records.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/fixcell.h"
#include "render_sw/draw.h"
#include "render_sw/marks.h"
#include "render_sw/model.h"
#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

namespace {

// The bitmap a wall shows: by the deeper stack index of its regions when its
// texture has sides for it, else its current frame.
const Bitmap* wall_bitmap(const WorldObject* o, const DrawRecord* r) {
  const Texture* t = o->texture;
  if (!t || !t->frames) return o->bitmap;
  int64_t k = 0;
  if (r->region) k = std::max<int64_t>(k, r->region->stack_index);
  if (r->far_region) k = std::max<int64_t>(k, r->far_region->stack_index);
  if (k <= 0) return o->bitmap;
  int64_t count = int64_t{std::max(t->sides, 1)} * std::max(t->cycles, 1);
  int64_t side = (r->entry && (r->entry->kind & SW_KIND_REVERSED)) ? 1 : 0;
  int64_t i = t->sides < 4 * k ? 0 : 4 * k + side - 5 + (o->cycle >> 10);
  if (i < 0 || i >= count) i = 0;
  return t->frames[i].bitmap;
}

// The light (22.10) of a record whose surface has the light level `level`
// (0 unlit, without colour ranges): never brighter than ALBEDO allows.
int64_t record_light(const DrawRecord* r, int64_t level, const Texture* t) {
  if (!pal_base_has_ranges()) return 0;
  int64_t light = sw_light_at_scale(sw_setup.light, level, r->scale);
  int64_t floor_level = t ? std::min<int64_t>(t->albedo >> 6, 16) : 0;
  return std::max<int64_t>(light, -floor_level * 1024);
}

constexpr int kMaxDecals = 1025;

// The drawer pair of an object's texture: screen-door for GHOST, blend for
// DIAPHANOUS, else transparent; opaque for an object that is not TRANSPARENT.
// A DIAPHANOUS texture seen before any palette built a blend table has the
// base palette's built for it; without any palette it is drawn transparent.
int drawer_pair(bool transparent, const Texture* t) {
  if (!transparent) return SLOT_OPAQUE;
  uint32_t flags = t ? t->flags : 0;
  if (flags & TEX_GHOST) return SLOT_SCREEN_DOOR;
  if ((flags & TEX_DIAPHANOUS) && pal_ensure_blend()) return SLOT_BLEND;
  return SLOT_TRANSPARENT;
}

void set_column_state(int32_t column, int64_t last, int32_t height) {
  sw_draw_top = sw_row_ptrs[0] + sw_col_x[column];
  sw_draw_col = column;
  sw_draw_row = static_cast<int32_t>(last);
  sw_tex_mask = height - 1;
  sw_col_mask = 1023;
}

// Light and shade table of a lit drawer; level 15 has no darker partner to
// dither with, so it dithers with itself (none).
void set_light_level(int64_t light, int64_t level) {
  sw_light = fix_saturate32(level == 15 ? light & ~int64_t{0x200} : light);
  sw_shade_table = pal_shade_centre + level * 256;
}

// The texel column and rows of each ATTACH texture over one wall run of a
// record, lit as a decal on that side of the wall.
void draw_decals(const DrawRecord* r, int second_side, const Bitmap* wall_bitmap, int64_t wall_u,
                 const ColumnRun& wall_run) {
  const WorldObject* o = r->object;
  const Texture* t = o->texture;
  const Texture* a = o->attach ? o->attach : t->attach;
  int64_t first, last;
  if (!a || t->scale_x <= 0 || t->scale_y <= 0 || !sw_run_rows(wall_run.column, wall_run.top, wall_run.bottom, &first, &last))
    return;
  int32_t rows = static_cast<int32_t>(last - first + 1);
  for (int n = 0; a && n < kMaxDecals; a = a->attach, ++n) {
    if (!a->frames || a->scale_x <= 0 || a->scale_y <= 0) continue;
    int64_t count = int64_t{std::max(a->sides, 1)} * std::max(a->cycles, 1);
    int64_t i = (a->cycles == t->cycles && o->cycle >= 1024) ? (o->cycle >> 10) - 1 : 0;
    if (i < 0 || i >= count) i = 0;
    const Bitmap* b = a->frames[i].bitmap;
    if (!b || !b->pixels || b->width <= 0 || b->height <= 0) continue;
    // Across: POS_X in wall texels, the decal's texels scaled by the two SCALE_X.
    int64_t du = wall_u - a->pos_x;
    if (du < 0) continue;
    int64_t col = (du * a->scale_x / t->scale_x) >> 10;
    if (col >= b->width) continue;
    // Up: the decal's top row lies POS_Y below the wall bitmap's top row.
    int64_t top_pos = (int64_t{wall_bitmap->height} << 16) - int64_t{a->pos_y} * 64;
    int64_t full = int64_t{b->height} << 16;
    int64_t pos = (wall_run.position - top_pos) * a->scale_y / t->scale_y + full;
    int64_t step = int64_t{wall_run.step} * a->scale_y / t->scale_y;
    if (step <= 0) continue;
    int64_t skip = pos < 0 ? (-pos + step - 1) / step : 0;
    int64_t end = pos < full ? (full - pos + step - 1) / step : 0;
    end = std::min<int64_t>(end, rows);
    if (end <= skip) continue;
    int64_t bottom_row = last - skip;
    set_column_state(wall_run.column, bottom_row, b->height);
    uint8_t* bottom_pixel = sw_row_ptrs[bottom_row] + sw_col_x[wall_run.column];
    int32_t position = static_cast<int32_t>(static_cast<uint32_t>(pos + skip * step));
    const uint8_t* texels = b->pixels + static_cast<size_t>(col) * b->height;
    int32_t n_rows = static_cast<int32_t>(end - skip);
    int64_t light = record_light(r, sw_decal_level(sw_setup.light, a, o, second_side, r->region), t);
    int64_t level = std::min<int64_t>(light >> 10, SW_DECAL_DARKEST);
    if (a->flags & TEX_LIGHTMAP) {
      span_column_table.slot[SLOT_OVERLAY](n_rows, fix_saturate32(step), pal_shade_centre, position, texels,
                                           bottom_pixel);
      continue;
    }
    int pair = drawer_pair(true, a);
    if (level > SW_DECAL_BRIGHTEST && pal_shade_centre) {
      set_light_level(light, level);
      span_column_table.slot[pair + 1](n_rows, fix_saturate32(step), sw_shade_table, position, texels, bottom_pixel);
    } else {
      span_column_table.slot[pair](n_rows, fix_saturate32(step), pal_shade_centre, position, texels, bottom_pixel);
    }
  }
}

// The texel column of a sky texture that a view column shows: the column's
// angle over the texture's sides laid side by side (the first frame of each
// side), a full turn across them all. A side without a picture of the first
// side's size shows colour 0.
const uint8_t* sky_column(const Texture* t, int32_t column, int32_t* height) {
  static const uint8_t nothing[1] = {0};
  *height = 1;
  const Bitmap* first = t && t->frames ? t->frames[0].bitmap : nullptr;
  if (!first || !first->pixels || first->width <= 0 || first->height <= 0) return nullptr;
  int64_t sides = std::max(t->sides, 1), cycles = std::max(t->cycles, 1);
  int64_t w = std::max(sw_screen.view_width, 1);
  // 64-bit: the arc times the column can pass 32 bits.
  int64_t angle = ((w - column + sw_setup.sky_shift) * fix_cell(vm_skill_player_arc) / w + sw_setup.view_angle) % 6433;
  if (angle < 0) angle += 6433;
  int64_t across = std::min(angle * sides * first->width / 6433, sides * first->width - 1);
  const Bitmap* b = t->frames[(across / first->width) * cycles].bitmap;
  if (!b || !b->pixels || b->width != first->width || b->height != first->height) return nothing;
  *height = b->height;
  const uint8_t* texels = b->pixels + static_cast<size_t>(across % first->width) * b->height;
  if (column >= 0 && column < sw_screen.view_width) sw_col_sky[column] = texels;
  return texels;
}

// Sky rows of one view column: the bitmap's bottom row on the horizon,
// lowered by the vertical offset, its edge texels repeated above and below.
void draw_sky_rows(const Texture* t, int32_t column, int64_t top, int64_t bottom, int64_t offset) {
  int32_t height = 0;
  const uint8_t* texels = sky_column(t, column, &height);
  if (!texels) return;
  sw_draw_clamped_column(column, top, bottom, texels, height, (sw_setup.horizon >> 10) + (offset >> 10));
}

// The sky of a wall's near region: above its ceiling row when the ceiling is
// a sky, below its floor row when the floor is.
void draw_sky_record(const DrawRecord* r) {
  const Region* near = r->entry ? r->entry->near_region : nullptr;
  if (!near) return;
  Fixed offset = fix_cell(vm_skill_sky_offs_y);
  if ((r->entry->surface & SW_CEIL_SKY) && near->ceil_tex)
    draw_sky_rows(near->ceil_tex, r->column, r->top, std::min<int64_t>(r->bottom, r->rows[SW_NEAR_CEIL]), offset);
  if ((r->entry->surface & SW_FLOOR_SKY) && near->floor_tex)
    draw_sky_rows(near->floor_tex, r->column, std::max<int64_t>(r->top, r->rows[SW_NEAR_FLOOR]), r->bottom, offset);
}

void draw_wall_record(const DrawRecord* r) {
  const WorldObject* o = r->object;
  const Texture* t = o->texture;
  const Bitmap* b = wall_bitmap(o, r);
  bool parts = (r->kind & (SW_KIND_LOWER | SW_KIND_UPPER)) != 0;
  if (!parts || !b || !b->pixels || b->width <= 0 || b->height <= 0 || !t) return;
  if (!o->vertex1 || !o->vertex2) return;
  int second_side = (r->entry && (r->entry->kind & SW_KIND_REVERSED)) ? 1 : 0;
  int64_t light = record_light(r, sw_wall_level(sw_setup.light, o, second_side, r->region), t);
  int64_t u = sw_wall_texture_offset(o, r->column);
  int64_t col = (u >> 10) % b->width;
  if (col < 0) col += b->width;
  const uint8_t* texels = b->pixels + static_cast<size_t>(col) * b->height;
  int64_t scale = std::max<int32_t>(r->scale, 1);
  int32_t step = fix_saturate32((int64_t{t->scale_y} * 64 << 20) / scale);
  bool transparent = (o->flags & OBJ_TRANSPARENT) != 0;
  // Texture rows are anchored to height 0 of the world, shifted by OFFSET_Y.
  // A FENCE or PORTCULLIS hangs from its own span instead: the bitmap's
  // bottom row on the span's bottom, or with a POSITION of 1 or more its top
  // row at the span's top.
  bool hangs = (o->flags & (OBJ_FENCE | OBJ_PORTCULLIS)) != 0;
  auto height_of_row = [&](int64_t row) { return int64_t{sw_setup.eye_z} - ((row - sw_setup.horizon) << 20) / scale; };
  auto rows_of = [&](int64_t heights) { return heights * t->scale_y * 64 >> 10; };
  auto part = [&](int64_t top, int64_t bottom, int64_t span_top, int64_t span_bottom) {
    // The bottom pixel is read at its top edge, as every pixel of the run
    // is: its centre may lie below the wall's foot.
    int64_t last_row = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
    int64_t z = height_of_row(last_row * 1024);
    int64_t position = rows_of(z) + int64_t{o->offset_y} * 64;
    if (hangs && o->position < 1) {
      position = std::max<int64_t>(rows_of(z - height_of_row(span_bottom)), 0);
    } else if (hangs) {
      position = (int64_t{b->height} << 16) - rows_of(height_of_row(span_top) - z);
    }
    ColumnRun run{r->column, top, bottom, light, drawer_pair(transparent, t), transparent, texels, b->height,
                  position, step};
    // A sky wall shows the sky as a sky ceiling would, lowered by its OFFSET_Y.
    if (t->flags & TEX_SKY)
      draw_sky_rows(t, r->column, top, bottom, int64_t{o->offset_y} + fix_cell(vm_skill_sky_offs_y));
    else sw_draw_wall_column(run);
    draw_decals(r, second_side, b, u, run);
  };
  // The faces end where a crest of the near floor or ceiling hides them.
  const int32_t* rows = r->rows;
  if (r->kind & SW_KIND_LOWER)
    part(std::max<int64_t>(r->top, rows[SW_FAR_FLOOR]),
         std::min<int64_t>({r->bottom, rows[SW_NEAR_FLOOR], r->crest[0]}), rows[SW_FAR_FLOOR], rows[SW_NEAR_FLOOR]);
  if (r->kind & SW_KIND_UPPER)
    part(std::max<int64_t>({r->top, rows[SW_NEAR_CEIL], r->crest[1]}), std::min<int64_t>(r->bottom, rows[SW_FAR_CEIL]),
         rows[SW_NEAR_CEIL], rows[SW_FAR_CEIL]);
}

void draw_thing_record(const DrawRecord* r) {
  const WorldObject* o = r->object;
  const Texture* t = (r->kind & SW_KIND_ATTACHED) ? o->attach : o->texture;
  const TextureFrame* decal = (r->kind & SW_KIND_ATTACHED) ? sw_attach_frame(o) : nullptr;
  const Bitmap* b = (r->kind & SW_KIND_ATTACHED) ? (decal ? decal->bitmap : nullptr) : o->bitmap;
  if (!t || !b || !b->pixels || b->width <= 0 || b->height <= 0 || !r->entry) return;
  if (t->flags & TEX_MODEL) return;
  const WallEntry* e = r->entry;
  int64_t span = int64_t{e->start_x} - e->end_x;
  if (span <= 0) return;
  int64_t u = (int64_t{r->column} * 1024 + 512 - e->end_x) * b->width / span;
  u = std::clamp<int64_t>(u, 0, b->width - 1);
  if (o->state1 & OBJ_S1_MIRRORED) u = b->width - 1 - u;
  const uint8_t* texels = b->pixels + static_cast<size_t>(u) * b->height;
  // The bitmap spans the thing's rows from its bottom to its top.
  int64_t full = std::max<int64_t>(int64_t{r->rows[SW_THING_BOTTOM]} - r->rows[SW_THING_TOP], 1);
  int32_t step = fix_saturate32((int64_t{b->height} << 26) / full);
  int64_t top = std::max<int64_t>(r->top, r->rows[SW_THING_TOP]);
  int64_t bottom = std::min<int64_t>(r->bottom, r->rows[SW_THING_BOTTOM]);
  int64_t last_row = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
  // Texel row at the thing's own bottom pixel: its distance above the
  // thing's bottom row; the run's bottom pixel lies whole rows above it, so
  // whatever hides the thing's foot leaves its texel rows where they are.
  int64_t own_last = std::min<int64_t>(int64_t{r->rows[SW_THING_BOTTOM]} >> 10, sw_screen.view_height - 1);
  int64_t from_bottom = int64_t{r->rows[SW_THING_BOTTOM]} - (own_last * 1024 + 512);
  int64_t position = (std::max<int64_t>(from_bottom, 0) * step >> 10) + (own_last - last_row) * int64_t{step};
  int64_t light = record_light(r, sw_thing_level(sw_setup.light, 0, o->region), t);
  sw_draw_wall_column({r->column, top, bottom, light, drawer_pair(true, t), true, texels, b->height, position, step});
}

}  // namespace

void sw_draw_slice(const ColumnRun& run) {
  int64_t first, last;
  if (!run.texels || run.height <= 0 || !sw_run_rows(run.column, run.top, run.bottom, &first, &last)) return;
  set_column_state(run.column, last, run.height);
  span_column_table.slot[run.pair](static_cast<int32_t>(last - first + 1), run.step, pal_shade_centre,
                                   static_cast<int32_t>(static_cast<uint32_t>(run.position)), run.texels,
                                   sw_row_ptrs[last] + sw_col_x[run.column]);
}

void sw_draw_wall_column(const ColumnRun& run) {
  int64_t first, last;
  if (!run.texels || run.height <= 0 || !sw_run_rows(run.column, run.top, run.bottom, &first, &last)) return;
  int32_t count = static_cast<int32_t>(last - first + 1);
  uint8_t* bottom_pixel = sw_row_ptrs[last] + sw_col_x[run.column];
  set_column_state(run.column, last, run.height);
  int64_t light = run.light;
  int64_t level = light >> 10;
  if (level >= 16) {
    if (!run.transparent) {
      span_column_fill(count, sw_pitch, 1, bottom_pixel);
      return;
    }
    level = 15;
    light = 15 * 1024;
  }
  int32_t position = static_cast<int32_t>(static_cast<uint32_t>(run.position));
  if (level == 0 || !pal_shade_centre) {
    span_column_table.slot[run.pair](count, run.step, pal_shade_centre, position, run.texels, bottom_pixel);
  } else {
    set_light_level(light, level);
    span_column_table.slot[run.pair + 1](count, run.step, sw_shade_table, position, run.texels, bottom_pixel);
  }
}

void sw_draw_clamped_column(int32_t column, int64_t top, int64_t bottom, const uint8_t* texels, int32_t height,
                            int64_t base_row) {
  int64_t first, last;
  if (!texels || height <= 0 || !sw_run_rows(column, top, bottom, &first, &last)) return;
  int32_t x = sw_col_x[column];
  for (int64_t y = first; y <= last; ++y) sw_row_ptrs[y][x] = texels[std::clamp<int64_t>(base_row - y, 0, height - 1)];
}

int64_t sw_wall_texture_offset(const WorldObject* o, int32_t column) {
  const Vertex* v1 = o->vertex1;
  const Vertex* v2 = o->vertex2;
  if (!v1 || !v2 || column < 0 || column >= sw_screen.view_width) return 0;
  // Where the column's ray meets the wall line, as a share of SIZE_X from
  // vertex 1.
  SwWallCrossing c = sw_wall_crossing(o, column);
  __int128 u = c.num * o->size_x / c.den;
  // The texture runs from OFFSET_X at vertex 2 to SIZE_X + OFFSET_X at
  // vertex 1, the other way for a mirrored wall.
  if (!(o->state1 & OBJ_S1_MIRRORED)) u = o->size_x - u;
  u += o->offset_x;
  if (u > INT64_MAX / 2) u = INT64_MAX / 2;
  if (u < INT64_MIN / 2) u = INT64_MIN / 2;
  return static_cast<int64_t>(u);
}

namespace {

bool is_model_entry(const WallEntry* e) {
  const WorldObject* o = e->object;
  return (o->flags & OBJ_THING) && !(e->kind & SW_KIND_ATTACHED) && o->texture && (o->texture->flags & TEX_MODEL);
}

// What drawing the entry shows: a wall's step or lintel marks the wall and
// both its regions SEEN and VISIBLE; a thing is VISIBLE when a record of it
// has open rows, a model when it has a record at all.
void mark_entry(const WallEntry* e) {
  WorldObject* o = e->object;
  if (e->kind & (SW_KIND_LOWER | SW_KIND_UPPER)) {
    sw_set_object_flags(o, OBJ_SEEN | OBJ_VISIBLE);
    if (!(o->flags & OBJ_THING)) {
      if (o->region) sw_set_region_flags(o->region, REGION_SEEN | REGION_VISIBLE);
      if (o->left) sw_set_region_flags(o->left, REGION_SEEN | REGION_VISIBLE);
    }
  }
  if (is_model_entry(e)) {
    if (e->records) sw_set_object_flags(o, OBJ_VISIBLE);
    return;
  }
  for (const DrawRecord* r = e->records; r; r = r->entry_link)
    if (r->top < r->bottom && (r->kind & SW_KIND_THING_RECORD)) {
      sw_set_object_flags(o, OBJ_VISIBLE);
      return;
    }
}

}  // namespace

void sw_mark_segments() {
  if (!sw_view || !sw_lists_valid || !span_ensure_column_table()) return;
  for (const WallEntry* e = sw_draw_first; e; e = e->nearer) mark_entry(e);
}

void sw_draw_segments() {
  if (!sw_view || !sw_lists_valid || !span_ensure_column_table()) return;
  // Back to front: first the rows nothing closes (they lie behind everything
  // in their column), then the entries from the farthest to the nearest.
  for (const DrawRecord* r = sw_fill_list; r; r = r->entry_link) sw_fill_column(r->column, r->top, r->bottom);
  for (const WallEntry* e = sw_draw_first; e; e = e->nearer) {
    mark_entry(e);
    if (is_model_entry(e)) {
      model_draw_entry(e);
      continue;
    }
    for (const DrawRecord* r = e->records; r; r = r->entry_link) {
      if (r->top >= r->bottom) continue;
      if (r->kind & SW_KIND_THING_RECORD) {
        draw_thing_record(r);
      } else {
        draw_sky_record(r);
        sw_draw_part_columns(r);
        draw_wall_record(r);
      }
    }
  }
}
