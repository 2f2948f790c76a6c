// Walls, things and skies of the view's records, each a textured column run
// inside the open interval its record was given; then the fill records.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "render_sw/draw.h"
#include "core/fixcell.h"
#include "render_sw/image.h"
#include "render_sw/marks.h"
#include "render_sw/model.h"
#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/predefined.h"
#include "world/geometry.h"
#include "world/world.h"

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

constexpr int kMaxPartRows = 4000;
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

// Rows of a run: the first and last view row, and its bottom pixel.
bool run_rows(int32_t column, int64_t top, int64_t bottom, int64_t* first, int64_t* last) {
  if (column < 0 || column >= sw_screen.view_width) return false;
  *first = std::max<int64_t>((top >> 10) + 1, 0);
  *last = std::min<int64_t>(bottom >> 10, sw_screen.view_height - 1);
  return *last >= *first;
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

// The view column's ray (x 1024 per unit of depth, away from the eye) and
// the camera, both turned by -angle about the centre when angle is not 0.
struct Ray {
  int64_t cam_x, cam_y, dx, dy;
};
Ray column_ray(int32_t column, int64_t angle, const WorldObject* centre) {
  Ray r{sw_setup.cam_x, sw_setup.cam_y, -int64_t{sw_col_ray_x[column]}, -int64_t{sw_col_ray_y[column]}};
  if (angle == 0) return r;
  int64_t rc = static_cast<int64_t>(std::cos(angle / 1024.0) * 1024.0);
  int64_t rs = static_cast<int64_t>(std::sin(angle / 1024.0) * 1024.0);
  int64_t gx = 0, gy = 0;
  if (centre && centre->vertex1) gx = centre->vertex1->x, gy = centre->vertex1->y;
  int64_t x = r.cam_x - gx, y = r.cam_y - gy;
  r.cam_x = gx + ((x * rc + y * rs) >> 10);
  r.cam_y = gy + ((y * rc - x * rs) >> 10);
  int64_t dx = r.dx, dy = r.dy;
  r.dx = (dx * rc + dy * rs) >> 10;
  r.dy = (dy * rc - dx * rs) >> 10;
  return r;
}

// The texel column and rows of each ATTACH texture over one wall run of a
// record, lit as a decal on that side of the wall.
void draw_decals(const DrawRecord* r, int second_side, const Bitmap* wall_bitmap, int64_t wall_u,
                 const ColumnRun& wall_run) {
  const WorldObject* o = r->object;
  const Texture* t = o->texture;
  const Texture* a = o->attach ? o->attach : t->attach;
  int64_t first, last;
  if (!a || t->scale_x <= 0 || t->scale_y <= 0 || !run_rows(wall_run.column, wall_run.top, wall_run.bottom, &first, &last))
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
  // Texel row at the bottom pixel: its distance above the thing's bottom row.
  int64_t from_bottom = int64_t{r->rows[SW_THING_BOTTOM]} - (last_row * 1024 + 512);
  int64_t position = std::max<int64_t>(from_bottom, 0) * step >> 10;
  int64_t light = record_light(r, sw_thing_level(sw_setup.light, 0, o->region), t);
  sw_draw_wall_column({r->column, top, bottom, light, drawer_pair(true, t), true, texels, b->height, position, step});
}

// One piece of a floor or ceiling part in one column: the rows first..last
// of the straight surface z0 + slope x depth (slope in 12.20 height per
// depth) in perspective, lit like a flat.
void draw_part_rows(const DrawRecord* r, Region* n, int ceiling, int64_t z0, int64_t slope, int64_t first,
                    int64_t last) {
  const Texture* t = ceiling ? n->ceil_tex : n->floor_tex;
  const uint8_t* texels = ceiling ? n->ceil_pixels : n->floor_pixels;
  int32_t shift, mask;
  if (!sw_surface_texture_params(n, ceiling, &shift, &mask) || first > last) return;
  // Depth at row y (22.10 row y x 1024): (eye - z0) ysf / ((y - horizon) 1024 + slope ysf / 2^20).
  int64_t h = int64_t{sw_setup.eye_z} - z0;
  if (h == 0) h = ceiling ? -1 : 1;
  __int128 numer = static_cast<__int128>(h) * sw_y_scale_fine;
  __int128 denom = (static_cast<__int128>(last) * 1024 - sw_setup.horizon) * 1024 +
                   ((static_cast<__int128>(slope) * sw_y_scale_fine) >> 20);
  __int128 denom_step = -int64_t{1024} * 1024;
  if (ceiling) numer = -numer, denom = -denom, denom_step = -denom_step;
  if (numer > INT64_MAX || numer < 0 || denom > INT64_MAX || denom <= 0) return;
  // The map point under the depth: the texture is laid on the map, as on a
  // flat floor.
  PartTexture pt = sw_part_texture_offset(n, ceiling, r->column);
  PerspectiveRun run{};
  run.count = static_cast<int32_t>(last - first + 1);
  run.bottom = sw_row_ptrs[last] + sw_col_x[r->column];
  run.pitch = sw_pitch;
  run.numer = static_cast<int64_t>(numer);
  run.denom = static_cast<int64_t>(denom);
  run.denom_step = static_cast<int64_t>(denom_step);
  run.u0 = pt.u0, run.du = pt.du, run.v0 = pt.v0, run.dv = pt.dv;
  run.size = 1 << shift;
  run.wrap = sw_flat_wrap_size(t, texels);
  run.texels = texels;
  // Lit like a flat: the level falls with the scale (ysf x 1024 / depth),
  // which is linear in the row.
  if (pal_base_has_ranges()) {
    int64_t base = sw_flat_level(sw_setup.light, t, n) * 1024;
    int64_t habs = h < 0 ? -h : h;
    auto light_at = [&](__int128 d) {
      __int128 scale = (d < 0 ? -d : d) * 1024 / habs;
      return (static_cast<__int128>(base) << 10) - ((scale * sw_setup.light.slope) >> 10);
    };
    __int128 l0 = light_at(ceiling ? -static_cast<__int128>(run.denom) : run.denom);
    __int128 l1 = light_at(ceiling ? -static_cast<__int128>(run.denom + run.denom_step)
                                   : static_cast<__int128>(run.denom + run.denom_step));
    run.light0 = static_cast<int64_t>(l0);
    run.light_step = static_cast<int64_t>(l1 - l0);
    run.light_floor = std::max<int64_t>(-int64_t{t->albedo} * 16, -16384);
  }
  sw_draw_top = sw_row_ptrs[0] + sw_col_x[r->column];
  span_loop(run);
}

// A lifted floor or ceiling seen in one column, from where the column's ray
// enters the region to where it leaves it through the record's wall. Its
// height is the world's slope rule, which bends when the region's corners
// are not in one plane: the ray's stretch is cut into pieces short enough
// that a straight surface along each stays within a quarter row of the
// rule's, and each piece is drawn in perspective where nearer pieces left
// its rows open. A piece that turns away from the eye is hidden behind the
// crest in front of it, which hides what lies behind the wall as well.
void draw_part(const DrawRecord* r, Region* n, int ceiling) {
  int64_t top, bottom;
  if (!n || !r->object || !sw_part_row_range(r, ceiling, &top, &bottom)) return;
  const Texture* t = ceiling ? n->ceil_tex : n->floor_tex;
  const uint8_t* texels = ceiling ? n->ceil_pixels : n->floor_pixels;
  int32_t shift, mask;
  if (!t || !texels || !sw_surface_texture_params(n, ceiling, &shift, &mask)) return;
  int64_t first_row, last_row;
  if (!run_rows(r->column, top, bottom, &first_row, &last_row)) return;
  last_row = std::min<int64_t>(last_row, first_row + kMaxPartRows - 1);
  // Where the ray leaves the region (this wall) and where it entered it,
  // each wall's height taken where the ray meets it, as the walls' rows take
  // it.
  SwPartPoint leave = sw_part_leave(r->object, n, ceiling, r->column);
  SwPartPoint enter = sw_part_enter(r->prev, n, ceiling, r->column);
  if (leave.depth <= enter.depth) return;
  SwPartPoint points[SW_PART_MAX_POINTS];
  int count = sw_part_profile(n, ceiling, enter, leave, points);
  // Pixel rows still open, from the view's edge nearest the eye inward.
  int64_t open_first = first_row, open_last = last_row;
  // The first piece reaches to the edge of the rows left open in front of
  // it, the last to the wall's own row, so that no row between is missed.
  for (int i = 0; i + 1 < count && open_first <= open_last; ++i) {
    const SwPartPoint &a = points[i], &b = points[i + 1];
    int64_t ra = i == 0 ? (ceiling ? INT32_MIN : INT32_MAX) : sw_part_row(a, ceiling);
    int64_t rb = i + 2 == count ? r->rows[ceiling ? SW_NEAR_CEIL : SW_NEAR_FLOOR] : sw_part_row(b, ceiling);
    // Farther along the ray a floor is seen higher up, a ceiling lower down;
    // a piece that turns the other way faces away from the eye.
    int64_t lo = ceiling ? ra : rb, hi = ceiling ? rb : ra;
    if (lo >= hi) continue;
    int64_t first = std::max<int64_t>((lo >> 10) + 1, open_first), last = std::min<int64_t>(hi >> 10, open_last);
    if (first > last) continue;
    int64_t slope = static_cast<int64_t>((static_cast<__int128>(b.z - a.z) << 20) / (b.depth - a.depth));
    int64_t z0 = a.z - static_cast<int64_t>((static_cast<__int128>(slope) * a.depth) >> 20);
    draw_part_rows(r, n, ceiling, z0, slope, first, last);
    if (ceiling) open_first = std::max(open_first, last + 1);
    else open_last = std::min(open_last, first - 1);
  }
}

}  // namespace

void sw_draw_slice(const ColumnRun& run) {
  int64_t first, last;
  if (!run.texels || run.height <= 0 || !run_rows(run.column, run.top, run.bottom, &first, &last)) return;
  set_column_state(run.column, last, run.height);
  span_column_table.slot[run.pair](static_cast<int32_t>(last - first + 1), run.step, pal_shade_centre,
                                   static_cast<int32_t>(static_cast<uint32_t>(run.position)), run.texels,
                                   sw_row_ptrs[last] + sw_col_x[run.column]);
}

void sw_draw_wall_column(const ColumnRun& run) {
  int64_t first, last;
  if (!run.texels || run.height <= 0 || !run_rows(run.column, run.top, run.bottom, &first, &last)) return;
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
  if (!texels || height <= 0 || !run_rows(column, top, bottom, &first, &last)) return;
  int32_t x = sw_col_x[column];
  for (int64_t y = first; y <= last; ++y) sw_row_ptrs[y][x] = texels[std::clamp<int64_t>(base_row - y, 0, height - 1)];
}

int sw_part_row_range(const DrawRecord* r, int ceiling, int64_t* top, int64_t* bottom) {
  if (!r || !r->entry) return 0;
  uint32_t flag = ceiling ? SW_CEIL_PART : SW_FLOOR_PART;
  if (!(r->entry->surface & flag)) return 0;
  // Up to (down to) the surface's crest in front of the wall.
  if (ceiling) {
    *top = r->top;
    *bottom = std::min<int64_t>(r->bottom, std::max(r->rows[SW_NEAR_CEIL], r->crest[1]));
  } else {
    *top = std::max<int64_t>(r->top, std::min(r->rows[SW_NEAR_FLOOR], r->crest[0]));
    *bottom = r->bottom;
  }
  return *top < *bottom;
}

int sw_surface_texture_params(const Region* region, int ceiling, int32_t* shift, int32_t* mask) {
  const Texture* t = region ? (ceiling ? region->ceil_tex : region->floor_tex) : nullptr;
  const Bitmap* b = t && t->frames ? t->frames[0].bitmap : nullptr;
  int32_t w = b ? b->width : 0;
  int32_t s = w == 64 ? 6 : w == 128 ? 7 : w == 256 ? 8 : 0;
  if (!s) return 0;
  *shift = s;
  *mask = w - 1;
  return 1;
}

PartTexture sw_part_texture_offset(const Region* region, int ceiling, int32_t column) {
  PartTexture p{};
  const Texture* t = region ? (ceiling ? region->ceil_tex : region->floor_tex) : nullptr;
  if (!t || column < 0 || column >= sw_screen.view_width) return p;
  int64_t angle = ceiling ? region->ceil_angle : region->floor_angle;
  Ray ray = column_ray(column, angle, region->genius);
  int64_t offs_x = ceiling ? region->ceil_offs_x : region->floor_offs_x;
  int64_t offs_y = ceiling ? region->ceil_offs_y : region->floor_offs_y;
  // The flats' mapping: u falls with y at SCALE_X, v with x at SCALE_Y.
  int64_t su = int64_t{t->scale_x} * 64, sv = int64_t{t->scale_y} * 64;
  p.u0 = -((ray.cam_y * su) >> 10) - offs_y * 64;
  p.v0 = -((ray.cam_x * sv) >> 10) - offs_x * 64;
  p.du = -((ray.dy * su) >> 10);
  p.dv = -((ray.dx * sv) >> 10);
  return p;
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

void sw_draw_floor_column(const DrawRecord* record, Region* region) { draw_part(record, region, 0); }
void sw_draw_ceiling_column(const DrawRecord* record, Region* region) { draw_part(record, region, 1); }

void sw_draw_part_columns(const DrawRecord* record) {
  if (!record || !record->entry) return;
  Region* near = record->entry->near_region;
  if (!near || near == &sw_abyss) return;
  if (record->entry->surface & SW_FLOOR_PART) sw_draw_floor_column(record, near);
  if (record->entry->surface & SW_CEIL_PART) sw_draw_ceiling_column(record, near);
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
