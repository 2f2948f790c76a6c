#include "render_sw/pick.h"

#include <algorithm>

#include "core/platform/plat_video.h"
#include "render_sw/image.h"
#include "render_sw/pick_model.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/predefined.h"
#include "world/world.h"

Texture* pick_hit_texture = nullptr;
WorldObject* pick_hit_object = nullptr;
Region* pick_hit_region = nullptr;
DrawRecord* pick_hit_record = nullptr;

namespace {

constexpr uint32_t kShowsFloor = 0x4040000;
constexpr uint32_t kShowsCeiling = 0x2020000;

void put(Fixed* cell, int64_t value) {
  if (cell) *cell = static_cast<Fixed>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

void clear_results() {
  pick_hit_texture = nullptr;
  pick_hit_object = nullptr;
  pick_hit_region = nullptr;
  pick_hit_record = nullptr;
  put(vm_skill_hit_x, 0);
  put(vm_skill_hit_y, 0);
  put(vm_skill_mtouch_index, 0);
  put(vm_skill_ntouch_index, 0);
}

// A texel column as HIT_X reports it: column 0 counts as 10 so that a hit
// never reads as "nothing".
int64_t column_value(int64_t column) { return column == 0 ? 10 : column * 1024; }

// The wall's texel column at the record's view column: where the column's ray
// meets the wall line, as a share of the texture width.
int64_t wall_column(const WorldObject* o, const DrawRecord* r, int32_t width) {
  const Vertex* v1 = o->vertex1;
  const Vertex* v2 = o->vertex2;
  if (r->column < 0 || r->column + 1 >= sw_screen_width + 1) return 0;
  __int128 sigma = -static_cast<__int128>(sw_col_slope[r->column + 1]);
  __int128 d1 = v1->view_depth, s1 = v1->view_side, d2 = v2->view_depth, s2 = v2->view_side;
  __int128 num = sigma * d1 - (s1 << 29);
  __int128 den = ((s2 - s1) << 29) - sigma * (d2 - d1);
  if (den == 0) den = 1;
  __int128 u = num * o->size_x / den;
  if (o->state1 & OBJ_S1_MIRRORED) u = o->size_x - u;
  u += o->offset_x;
  int64_t texel = static_cast<int64_t>((u >> 10) % width);
  return texel < 0 ? texel + width : texel;
}

// The texture row under view row w (22.10), counted from the bitmap's top, x 1024.
int64_t wall_row_from_top(const WorldObject* o, const DrawRecord* r, const Texture* t, int32_t height, int64_t w) {
  int64_t scale = std::max<int32_t>(r->scale, 1);
  // The height under the row, kept to the range of world heights.
  int64_t z = std::clamp<int64_t>(int64_t{sw_eye_z} - ((w - sw_horizon) << 20) / scale, INT32_MIN, INT32_MAX);
  int64_t anchor = (o->flags & (OBJ_FENCE | OBJ_PORTCULLIS)) && r->region ? r->region->floor_hgt + o->position : 0;
  int64_t full = int64_t{height} * 1024;
  __int128 rows = ((static_cast<__int128>(z - anchor) * t->scale_y) >> 10) + o->offset_y;
  int64_t from_bottom = static_cast<int64_t>(rows % full);
  if (from_bottom < 0) from_bottom += full;
  return full - from_bottom;
}

bool try_wall(DrawRecord* r, int64_t w, bool too_far) {
  WorldObject* o = r->object;
  if (!(r->kind & (SW_KIND_LOWER | SW_KIND_UPPER)) || too_far || (o->flags & OBJ_IMMATERIAL)) return false;
  if (!(w > r->top && w < r->bottom)) return false;
  bool lower = (r->kind & SW_KIND_LOWER) && w > r->rows[SW_FAR_FLOOR] &&
               w <= std::min<int64_t>(r->rows[SW_NEAR_FLOOR], r->bottom);
  bool upper = (r->kind & SW_KIND_UPPER) && w >= std::max<int64_t>(r->rows[SW_NEAR_CEIL], r->top) &&
               w < r->rows[SW_FAR_CEIL];
  Texture* t = o->texture;
  if (!(lower || upper) || (t && (t->flags & TEX_SKY))) return false;
  const Bitmap* b = o->bitmap;
  if (t && b && b->width > 0 && b->height > 0 && o->vertex1 && o->vertex2) {
    put(vm_skill_hit_x, column_value(wall_column(o, r, b->width)));
    put(vm_skill_hit_y, wall_row_from_top(o, r, t, b->height, w));
  }
  pick_hit_texture = t;
  pick_hit_record = r;
  pick_hit_object = o;
  return true;
}

bool try_thing(DrawRecord* r, int64_t w, bool too_far) {
  WorldObject* o = r->object;
  if (!(r->kind & SW_KIND_THING_RECORD) || too_far || (o->flags & OBJ_IMMATERIAL)) return false;
  int64_t top = r->rows[SW_THING_TOP], bottom = r->rows[SW_THING_BOTTOM];
  if (w < top || w > bottom) return false;
  bool attach = (r->kind & SW_KIND_REVERSED) != 0;
  Texture* t = attach ? o->attach : o->texture;
  if (!t) return false;
  if (t->flags & TEX_MODEL) {
    // A model is hit on its triangles, projected as the model drawer does.
    if (attach || !pick_model_hit(o, r->column, static_cast<int32_t>(w >> 10))) return false;
    put(vm_skill_hit_x, 1024);
    put(vm_skill_hit_y, 1024);
    pick_hit_texture = t;
    pick_hit_record = r;
    pick_hit_object = o;
    return true;
  }
  const Bitmap* b = attach ? (t->frames ? t->frames[0].bitmap : nullptr) : o->bitmap;
  const WallEntry* e = r->entry;
  if (!b || !b->pixels || b->width <= 0 || b->height <= 0 || !e) return false;
  int64_t span = int64_t{e->start_x} - e->end_x;
  if (span <= 0) return false;
  int64_t u = (int64_t{r->column} * 1024 + 512 - e->end_x) * b->width / span;
  u = std::clamp<int64_t>(u, 0, b->width - 1);
  if (o->state1 & OBJ_S1_MIRRORED) u = b->width - 1 - u;
  int64_t full = std::max<int64_t>(bottom - top, 1);
  int64_t row = std::clamp<int64_t>((bottom - w) * b->height / full, 0, b->height - 1);
  // Transparent pixels cannot be touched: the record behind is examined next.
  if (b->pixels[static_cast<size_t>(u) * b->height + row] == 0) return false;
  put(vm_skill_hit_x, column_value(u));
  put(vm_skill_hit_y, (b->height - row) * 1024);
  pick_hit_texture = t;
  pick_hit_record = r;
  pick_hit_object = o;
  return true;
}

bool try_flat(DrawRecord* r, int64_t w) {
  Region* region = r->region;
  if (!region || (r->kind & SW_KIND_THING_RECORD)) return false;
  // The surface bits of the near region live on the record's entry.
  uint32_t shows = r->kind | (r->entry ? r->entry->surface : 0);
  if ((shows & kShowsFloor) && w > r->rows[SW_NEAR_FLOOR] && w < r->bottom) {
    pick_hit_texture = region->floor_tex;
  } else if ((shows & kShowsCeiling) && w < r->rows[SW_NEAR_CEIL] && w > r->top) {
    pick_hit_texture = region->ceil_tex;
  } else {
    return false;
  }
  put(vm_skill_hit_dist, 0);
  pick_hit_record = r;
  pick_hit_region = region;
  return true;
}

}  // namespace

WorldObject* pick_world_at(int32_t x, int32_t y, Fixed range) {
  if (plat_gl_world_active()) {
    int mx = x, my = y;
    if (!plat_gl_map_point(&mx, &my)) {
      clear_results();
      put(vm_skill_hit_dist, 0);
      return nullptr;
    }
    x = mx;
    y = my;
  }
  if (!sw_lists_valid || !sw_col_first || sw_view_cols <= 0 || sw_view_rows <= 0) {
    clear_results();
    put(vm_skill_hit_dist, 0);
    return nullptr;
  }
  x = std::clamp(x, 0, sw_view_cols - 1);
  y = std::clamp(y, 0, sw_view_rows - 1);
  if (sw_half_res) x &= ~1;
  int64_t w = int64_t{y} * 1024;
  int64_t fine = sw_y_scale_fine * 1024;
  int64_t near_scale = fine / std::max<int64_t>(range, 1024);
  for (DrawRecord* r = sw_col_first[x]; r; r = r->next) {
    clear_results();
    int64_t depth = fine / std::max<int64_t>({r->scale, 512, sw_min_depth});
    bool too_far = r->scale < near_scale;
    if (r->object) {
      if (r->kind & SW_KIND_THING_RECORD) {
        if (try_thing(r, w, too_far)) {
          put(vm_skill_hit_dist, depth);
          return r->object;
        }
        continue;
      }
      if (try_wall(r, w, too_far)) {
        put(vm_skill_hit_dist, depth);
        return r->object;
      }
    }
    if (try_flat(r, w)) return nullptr;
  }
  clear_results();
  put(vm_skill_hit_dist, 0);
  return nullptr;
}
