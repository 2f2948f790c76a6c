// Walls, things and skies of the view's records, each a textured column run
// inside the open interval its record was given; then the fill records.
#include <algorithm>
#include <cstdlib>

#include "render_sw/draw.h"
#include "render_sw/image.h"
#include "render_sw/model.h"
#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/predefined.h"
#include "world/world.h"

namespace {

int32_t clamp32(int64_t v) {
  return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
Fixed get(const Fixed* cell) { return cell ? *cell : 0; }

bool palette_has_ranges() { return pal_current && pal_current->range_count > 0; }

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

// The light level (22.10) of a record, and whether it is lit at all.
int64_t record_light(const DrawRecord* r, int32_t side_light, const Region* region, const Texture* t) {
  if (!palette_has_ranges()) return 0;
  int64_t ambient = region ? region->ambient : 0;
  int64_t light = ((int64_t{sw_light_base} - side_light - ambient) >> 6) * 1024 -
                  ((int64_t{std::min(r->scale, sw_light_near)} * sw_light_slope) >> 20);
  int64_t floor_level = t ? std::min<int64_t>(t->albedo >> 6, 16) : 0;
  return std::max<int64_t>(light, -floor_level * 1024);
}

// One run of view rows (a, b] of a column through the record's drawers.
void draw_run(int32_t column, int64_t top, int64_t bottom, int64_t light, bool transparent, const Texture* t,
              const uint8_t* texels, int32_t height, int64_t position_at_bottom, int32_t step) {
  int64_t first = std::max<int64_t>((top >> 10) + 1, 0);
  int64_t last = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
  if (last < first || !texels || height <= 0) return;
  int32_t count = static_cast<int32_t>(last - first + 1);
  uint8_t* bottom_pixel = sw_row_ptrs[last] + sw_col_x[column];
  sw_draw_top = sw_row_ptrs[0] + sw_col_x[column];
  sw_draw_col = column;
  sw_draw_row = static_cast<int32_t>(last);
  sw_tex_mask = height - 1;
  sw_col_mask = 1023;
  int pair = SLOT_OPAQUE;
  if (transparent) {
    uint32_t flags = t ? t->flags : 0;
    pair = (flags & 0x04) ? SLOT_SCREEN_DOOR : (flags & 0x08) ? SLOT_BLEND : SLOT_TRANSPARENT;
    if (t && (t->flags & TEX_SKY)) pair = SLOT_TRANSPARENT;
  }
  int64_t level = light >> 10;
  if (level >= 16) {
    if (!transparent) {
      span_column_fill(count, sw_pitch, 1, bottom_pixel);
      return;
    }
    level = 15;
    light = 15 * 1024;
  }
  int32_t position = static_cast<int32_t>(static_cast<uint32_t>(position_at_bottom));
  if (level == 0 || !pal_shade_centre) {
    span_column_table.slot[pair](count, step, pal_shade_centre, position, texels, bottom_pixel);
  } else {
    // Level 15 has no darker partner to dither with.
    sw_light = clamp32(level == 15 ? light & ~int64_t{0x200} : light);
    sw_shade_table = pal_shade_centre + level * 256;
    span_column_table.slot[pair + 1](count, step, sw_shade_table, position, texels, bottom_pixel);
  }
}

// Texel column of a wall at a view column: where the column's ray meets the
// wall line, as a share of the wall's texture width.
int32_t wall_texel_column(const WorldObject* o, const DrawRecord* r, int32_t width) {
  const Vertex* v1 = o->vertex1;
  const Vertex* v2 = o->vertex2;
  __int128 sigma = -static_cast<__int128>(sw_col_slope[r->column + 1]);
  __int128 d1 = v1->view_depth, s1 = v1->view_side, d2 = v2->view_depth, s2 = v2->view_side;
  __int128 num = sigma * d1 - (static_cast<__int128>(s1) << 29);
  __int128 den = ((s2 - s1) << 29) - sigma * (d2 - d1);
  if (den == 0) den = 1;
  __int128 u = num * o->size_x / den;
  if (o->state1 & OBJ_S1_MIRRORED) u = o->size_x - u;
  u += o->offset_x;
  int64_t texel = static_cast<int64_t>((u >> 10) % width);
  if (texel < 0) texel += width;
  return static_cast<int32_t>(texel);
}

void draw_wall_record(const DrawRecord* r) {
  const WorldObject* o = r->object;
  const Texture* t = o->texture;
  const Bitmap* b = wall_bitmap(o, r);
  bool parts = (r->kind & (SW_KIND_LOWER | SW_KIND_UPPER)) != 0;
  if (!parts || !b || !b->pixels || b->width <= 0 || b->height <= 0 || !t) return;
  if (!o->vertex1 || !o->vertex2) return;
  int32_t side_light = (r->entry && (r->entry->kind & SW_KIND_REVERSED)) ? o->left_light : o->right_light;
  int64_t light = record_light(r, side_light, r->region, t);
  int32_t col = wall_texel_column(o, r, b->width);
  const uint8_t* texels = b->pixels + static_cast<size_t>(col) * b->height;
  int64_t scale = std::max<int32_t>(r->scale, 1);
  int32_t step = clamp32((int64_t{t->scale_y} * 64 << 20) / scale);
  bool transparent = (o->flags & OBJ_TRANSPARENT) != 0;
  // Texture rows are anchored to height 0 of the world (a FENCE to its own
  // bottom), shifted by OFFSET_Y.
  auto position_at = [&](int64_t bottom_row_fixed, int64_t anchor) {
    int64_t z = int64_t{sw_eye_z} - ((bottom_row_fixed - sw_horizon) << 20) / scale;
    return ((z - anchor) * t->scale_y * 64 >> 10) + int64_t{o->offset_y} * 64;
  };
  int64_t anchor = (o->flags & (OBJ_FENCE | OBJ_PORTCULLIS)) && r->region ? r->region->floor_hgt + o->position : 0;
  if (r->kind & SW_KIND_LOWER) {
    int64_t top = std::max<int64_t>(r->top, r->rows[SW_FAR_FLOOR]);
    int64_t bottom = std::min<int64_t>(r->bottom, r->rows[SW_NEAR_FLOOR]);
    int64_t last_row = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
    draw_run(r->column, top, bottom, light, transparent, t, texels, b->height,
             position_at(last_row * 1024 + 512, anchor), step);
  }
  if (r->kind & SW_KIND_UPPER) {
    int64_t top = std::max<int64_t>(r->top, r->rows[SW_NEAR_CEIL]);
    int64_t bottom = std::min<int64_t>(r->bottom, r->rows[SW_FAR_CEIL]);
    int64_t last_row = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
    draw_run(r->column, top, bottom, light, transparent, t, texels, b->height,
             position_at(last_row * 1024 + 512, anchor), step);
  }
}

// The sky above a wall whose near region has a sky ceiling: one texel column
// per view column, chosen by the column's angle, its edge texels repeated.
void draw_sky_record(const DrawRecord* r) {
  const Region* near = r->entry ? r->entry->near_region : nullptr;
  if (!near || !(r->entry->surface & SW_CEIL_SKY) || !near->ceil_tex) return;
  const Texture* t = near->ceil_tex;
  if (!t->frames || !t->frames[0].bitmap) return;
  const Bitmap* b = t->frames[0].bitmap;
  if (!b->pixels || b->width <= 0 || b->height <= 0) return;
  int64_t top = r->top;
  int64_t bottom = std::min<int64_t>(r->bottom, r->rows[SW_NEAR_CEIL]);
  int64_t first = std::max<int64_t>((top >> 10) + 1, 0);
  int64_t last = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
  if (last < first) return;
  int64_t w = std::max(sw_screen.view_width, 1);
  int64_t angle = ((w - r->column + sw_sky_shift) * get(vm_skill_player_arc) / w + sw_view_angle) % 6433;
  if (angle < 0) angle += 6433;
  int64_t texel_col = angle * b->width / 6433;
  const uint8_t* column = b->pixels + static_cast<size_t>(texel_col) * b->height;
  sw_col_sky[r->column] = column;
  // The bitmap's bottom row lies on the horizon, lifted by SKY_OFFS_Y.
  int64_t base_row = sw_horizon_row - (get(vm_skill_sky_offs_y) >> 10);
  int32_t x = sw_col_x[r->column];
  for (int64_t y = first; y <= last; ++y) {
    int64_t texel = base_row - y;
    texel = std::clamp<int64_t>(texel, 0, b->height - 1);
    sw_row_ptrs[y][x] = column[texel];
  }
}

void draw_thing_record(const DrawRecord* r) {
  const WorldObject* o = r->object;
  const Texture* t = (r->kind & SW_KIND_REVERSED) ? o->attach : o->texture;
  const Bitmap* b = (r->kind & SW_KIND_REVERSED) ? (t && t->frames ? t->frames[0].bitmap : nullptr) : o->bitmap;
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
  int32_t step = clamp32((int64_t{b->height} << 26) / full);
  int64_t top = std::max<int64_t>(r->top, r->rows[SW_THING_TOP]);
  int64_t bottom = std::min<int64_t>(r->bottom, r->rows[SW_THING_BOTTOM]);
  int64_t last_row = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
  // Texel row at the bottom pixel: its distance above the thing's bottom row.
  int64_t from_bottom = int64_t{r->rows[SW_THING_BOTTOM]} - (last_row * 1024 + 512);
  int64_t position = std::max<int64_t>(from_bottom, 0) * step >> 10;
  int64_t light = record_light(r, 0, o->region, t);
  draw_run(r->column, top, bottom, light, true, t, texels, b->height, position, step);
}

}  // namespace

void sw_draw_segments() {
  if (!sw_view || !sw_lists_valid || !span_ensure_column_table()) return;
  for (const WallEntry* e = sw_entry_list; e; e = e->link) {
    const WorldObject* o = e->object;
    if (e->kind & (SW_KIND_LOWER | SW_KIND_UPPER)) {
      WorldObject* w = e->object;
      w->flags |= OBJ_SEEN | OBJ_VISIBLE;
      if (!(w->flags & OBJ_THING)) {
        if (w->region) w->region->flags |= REGION_SEEN | REGION_VISIBLE;
        if (w->left) w->left->flags |= REGION_SEEN | REGION_VISIBLE;
      }
    }
    if ((o->flags & OBJ_THING) && !(e->kind & SW_KIND_REVERSED) && o->texture && (o->texture->flags & TEX_MODEL)) {
      if (e->records) const_cast<WorldObject*>(o)->flags |= OBJ_VISIBLE;
      model_draw_entry(e);
      continue;
    }
    for (const DrawRecord* r = e->records; r; r = r->entry_link) {
      if (r->top >= r->bottom) continue;
      if (r->kind & SW_KIND_THING_RECORD) {
        const_cast<WorldObject*>(o)->flags |= OBJ_VISIBLE;
        draw_thing_record(r);
      } else {
        draw_sky_record(r);
        draw_wall_record(r);
      }
    }
  }
  for (const DrawRecord* r = sw_fill_list; r; r = r->entry_link) sw_fill_column(r->column, r->top, r->bottom);
}
