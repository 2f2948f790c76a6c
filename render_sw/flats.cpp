// Floors and ceilings: every flat span of the view in perspective, with the
// coordinates of a region's surface computed once per view and then stepped.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/fixcell.h"
#include "render_sw/draw.h"
#include "render_sw/marks.h"
#include "render_sw/palette.h"
#include "render_sw/span.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "world/records/world.h"

int sw_flat_overlay_seen = 0;

namespace {

constexpr uint32_t kFloorMark = 0x02000000;
constexpr uint32_t kCeilMark = 0x04000000;
constexpr uint32_t kOverlayFloorMark = 0x20;
constexpr uint32_t kOverlayCeilMark = 0x40;

// The surface a span of a row shows: a ceiling above the horizon row (the
// lower of a stack's), a floor at or below it (the higher of the region's
// and the one below it).
Region* span_surface(Region* r, bool ceiling) {
  if (ceiling) {
    if (r->top && r->top != r && r->top->ceil_hgt < r->ceil_hgt) return r->top;
  } else if (r->below && r->below->floor_hgt > r->floor_hgt) {
    return r->below;
  }
  return r;
}

// The span's first pixel and pixel count, or 0 pixels.
int32_t span_pixels(const FlatSpan* span, int32_t* first_col) {
  *first_col = std::max(span->last_col, 0);
  int32_t count = span->first_col + sw_col_step - *first_col;
  return std::min(count, sw_screen.view_width - *first_col);
}

// The pixels the span of a row draws and its first pixel: 0 when its surface
// has no texture to draw. The drawn views and the tick's views count the
// floors by it (HPIXELS and SPANS).
int32_t span_drawn_pixels(const FlatSpan* span, int32_t row, int32_t* first_col) {
  *first_col = 0;
  bool ceiling = row < sw_horizon_row;
  const Region* s = span_surface(span->region, ceiling);
  const Texture* t = ceiling ? s->ceil_tex : s->floor_tex;
  const SpanDrawer* drawers = ceiling ? s->ceil_drawers : s->floor_drawers;
  const uint8_t* texels = ceiling ? s->ceil_pixels : s->floor_pixels;
  if (!t || !drawers[1] || !texels) return 0;
  return std::max(span_pixels(span, first_col), 0);
}

// The coordinates and light of a region's surface at the span's column and row.
// The overlay pass leaves out the light and takes its origin from the
// texture's own offsets; a region's light map also leaves out the surface's
// angle, as it lies in the map's own axes.
void set_up_surface(Region* s, const Texture* t, bool ceiling, RegionSpanCache& c, int32_t column, int32_t row,
                    bool overlay = false, bool light_map = false) {
  int64_t surface = ceiling ? s->ceil_hgt : s->floor_hgt;
  int64_t h = surface - sw_setup.eye_z;
  int64_t hx = fix_round_half_up(h * t->scale_x * 64), hy = fix_round_half_up(h * t->scale_y * 64);
  int64_t offs_x = ceiling ? s->ceil_offs_x : s->floor_offs_x;
  int64_t offs_y = ceiling ? s->ceil_offs_y : s->floor_offs_y;
  int64_t angle = light_map ? 0 : ceiling ? s->ceil_angle : s->floor_angle;
  int64_t sn = sw_setup.sin, cs = sw_setup.cos;
  int64_t cam_x = sw_setup.cam_x, cam_y = sw_setup.cam_y;
  if (angle != 0) {
    // Rotated flats: the view angle less the surface's, and the camera turned
    // by the surface angle about the GENIUS object (or the world origin).
    double a = static_cast<double>(int64_t{sw_setup.view_angle} - angle) / 1024.0;
    sn = static_cast<int64_t>(std::sin(a) * 1024.0);
    cs = static_cast<int64_t>(std::cos(a) * 1024.0);
    int64_t rc = static_cast<int64_t>(std::cos(angle / 1024.0) * 1024.0);
    int64_t rs = static_cast<int64_t>(std::sin(angle / 1024.0) * 1024.0);
    int64_t gx = 0, gy = 0;
    if (s->genius && s->genius->vertex1) gx = s->genius->vertex1->x, gy = s->genius->vertex1->y;
    int64_t dx = cam_x - gx, dy = cam_y - gy;
    cam_x = gx + ((dx * rc + dy * rs) >> 10);
    cam_y = gy + ((dy * rc - dx * rs) >> 10);
  }
  int64_t a = (-sn * sw_x_step + 512) >> 10;
  int64_t b = (cs * sw_x_step + 512) >> 10;
  int64_t d = sw_column_ray_steps(column);
  int64_t ray_x = ((d * a) >> 19) - cs, ray_y = ((d * b) >> 19) - sn;
  c.u0 = fix_saturate32(fix_round_half_up(hy * ray_x));
  c.v0 = fix_saturate32(fix_round_half_up(hx * ray_y));
  c.du = fix_saturate32((hy * a) >> 29);
  c.dv = fix_saturate32((hx * b) >> 29);
  if (overlay) {
    offs_x = t->pos_x;
    offs_y = t->pos_y;
  }
  c.origin_u = fix_saturate32(offs_x * 64 + fix_round_half_up(cam_x * t->scale_y * 64));
  c.origin_v = fix_saturate32(offs_y * 64 + fix_round_half_up(cam_y * t->scale_x * 64));
  if (pal_base_has_ranges() && !overlay) {
    int64_t k = h;
    if (std::llabs(k) < 4) k = k < 0 ? -4 : 4;
    c.light_step = fix_saturate32(int64_t{sw_setup.light.slope} * 1024 / k);
    int64_t dist = std::llabs(h) <= 512 ? (h < 0 ? -512 : 512) : h;
    int64_t m = ((int64_t{sw_setup.horizon} - int64_t{row} * 1024) << 20) / dist;
    c.light = fix_saturate32(sw_flat_level(sw_setup.light, t, s) * 1024 -
                             ((int64_t{sw_setup.light.slope} * std::llabs(m)) >> 20));
  } else {
    c.light = c.light_step = 0;
  }
  c.row = row;
  c.column = column;
}

// The light map a region lays over its floor (TEXTURE1) or under its ceiling
// (TEXTURE2): a LIGHTMAP texture whose first frame has pixels; null for none.
const Texture* region_light_map(const Region* r, bool ceiling) {
  const Texture* t = r->texture[ceiling ? 1 : 0];
  if (!t || !(t->flags & TEX_LIGHTMAP) || !t->frames) return nullptr;
  const Bitmap* b = t->frames[0].bitmap;
  return b && b->pixels && b->width > 0 && b->height > 0 ? t : nullptr;
}

// The drawers' texture steps from one pixel of a span to the next: one
// column's. Under half resolution too, as the drawers step over the pixels
// they leave out, so that the even pixels the scan draws show their own
// columns' texels and the fill of the odd ones has them to copy.
void set_span_steps(int64_t dist, const RegionSpanCache& c) {
  sw_span_u_step = fix_saturate32(fix_round_half_up(dist * int64_t{c.dv}));
  sw_span_v_step = fix_saturate32(fix_round_half_up(dist * int64_t{c.du}));
}

void draw_span(const FlatSpan* span, int32_t row) {
  Region* r = span->region;
  bool ceiling = row < sw_horizon_row;
  Region* s = span_surface(r, ceiling);
  const Texture* t = ceiling ? s->ceil_tex : s->floor_tex;
  const SpanDrawer* drawers = ceiling ? s->ceil_drawers : s->floor_drawers;
  const uint8_t* texels = ceiling ? s->ceil_pixels : s->floor_pixels;
  int32_t first_col;
  int32_t count = span_drawn_pixels(span, row, &first_col);
  if (count <= 0) return;
  if ((t->flags & TEX_LIGHTMAP) || region_light_map(r, ceiling)) sw_flat_overlay_seen = 1;

  uint32_t mark = ceiling ? kCeilMark : kFloorMark;
  RegionSpanCache& c = s->span_cache[0][ceiling ? 1 : 0];
  if (!(s->flags & mark)) {
    set_up_surface(s, t, ceiling, c, first_col, row);
    s->flags |= mark;
  }
  int64_t u0 = c.u0 + int64_t{c.du} * (first_col - c.column);
  int64_t v0 = c.v0 + int64_t{c.dv} * (first_col - c.column);
  int64_t light = c.light + int64_t{c.light_step} * (row - c.row);

  int64_t dist = sw_row_dist[row];
  int32_t u = fix_saturate32(fix_round_half_up(dist * v0) - c.origin_v);
  int32_t v = fix_saturate32(fix_round_half_up(dist * u0) - c.origin_u);
  set_span_steps(dist, c);
  light = std::max<int64_t>(light, std::max<int64_t>(-int64_t{t->albedo} * 16, -16384));
  // Level 15 has no darker partner to dither with.
  if ((light >> 10) == 15) light &= ~int64_t{0x200};
  sw_light = fix_saturate32(light);
  sw_draw_col = first_col;
  sw_draw_row = row;
  uint8_t* first = sw_row_ptrs[row] + sw_col_x[first_col];
  uint8_t* end = first + count;
  if (light >= 16384) {
    span_fill_range(1, first, end);
    return;
  }
  sw_flat_wrap = sw_flat_wrap_size(t, texels);
  sw_flat_size = sw_flat_side(t);
  if (light == 0 || !pal_shade_centre) {
    drawers[0](u, v, pal_shade_centre, first, end, texels);
  } else {
    sw_shade_table = pal_shade_centre + (light >> 2);
    drawers[1](u, v, sw_shade_table, first, end, texels);
  }
  sw_flat_wrap = 0;
}

// The drawer's start values and steps of an overlay span from its set-up.
uint8_t* overlay_start(const RegionSpanCache& c, int32_t first_col, int32_t row, int32_t* u, int32_t* v) {
  int64_t u0 = c.u0 + int64_t{c.du} * (first_col - c.column);
  int64_t v0 = c.v0 + int64_t{c.dv} * (first_col - c.column);
  int64_t dist = sw_row_dist[row];
  *u = fix_saturate32(fix_round_half_up(dist * v0) - c.origin_v);
  *v = fix_saturate32(fix_round_half_up(dist * u0) - c.origin_u);
  set_span_steps(dist, c);
  sw_draw_col = first_col;
  sw_draw_row = row;
  return sw_row_ptrs[row] + sw_col_x[first_col];
}

// The light map of the span's region shades the surface the first pass drew,
// set up anew for each span since the region's caches serve its own surface.
void draw_light_map_span(const FlatSpan* span, int32_t row, Region* s, int32_t first_col, int32_t count) {
  bool ceiling = row < sw_horizon_row;
  const Texture* map = region_light_map(span->region, ceiling);
  const SpanDrawer* drawers = ceiling ? s->ceil_drawers : s->floor_drawers;
  if (!map || !drawers[1]) return;
  const Bitmap* b = map->frames[0].bitmap;
  RegionSpanCache c;
  set_up_surface(s, map, ceiling, c, first_col, row, true, true);
  int32_t u, v;
  uint8_t* first = overlay_start(c, first_col, row, &u, &v);
  span_flat_overlay_sized(u, v, first, first + count, b->pixels, b->width, b->height);
}

// The overlay pass: a light-map surface shades what the first pass drew
// through the shade area, with its own unlit coordinates; then the light map
// of the span's region shades it.
void draw_overlay_span(const FlatSpan* span, int32_t row) {
  bool ceiling = row < sw_horizon_row;
  Region* s = span_surface(span->region, ceiling);
  const Texture* t = ceiling ? s->ceil_tex : s->floor_tex;
  const uint8_t* texels = ceiling ? s->ceil_pixels : s->floor_pixels;
  if (!t || !texels || !pal_shade_centre) return;
  int32_t first_col;
  int32_t count = span_pixels(span, &first_col);
  if (count <= 0) return;
  if (!(t->flags & TEX_LIGHTMAP)) {
    draw_light_map_span(span, row, s, first_col, count);
    return;
  }
  uint32_t mark = ceiling ? kOverlayCeilMark : kOverlayFloorMark;
  RegionSpanCache& c = s->span_cache[1][ceiling ? 1 : 0];
  if (!(s->flags & mark)) {
    set_up_surface(s, t, ceiling, c, first_col, row, true);
    s->flags |= mark;
  }
  int32_t u, v;
  uint8_t* first = overlay_start(c, first_col, row, &u, &v);
  // The overlay drawer reads 256 x 256 texels: a smaller frame wraps inside
  // its own pixels.
  uint32_t wrap = 0;
  int64_t frames = int64_t{std::max(t->sides, 1)} * std::max(t->cycles, 1);
  for (int64_t i = 0; t->frames && i < frames; ++i) {
    const Bitmap* b = t->frames[i].bitmap;
    if (!b || b->pixels != texels) continue;
    int64_t size = int64_t{std::max(b->width, 1)} * std::max(b->height, 1);
    wrap = size < 65536 ? static_cast<uint32_t>(size) : 0;
    break;
  }
  sw_flat_wrap = wrap;
  span_flat_overlay(u, v, pal_shade_centre, first, first + count, texels);
  sw_flat_wrap = 0;
  draw_light_map_span(span, row, s, first_col, count);
}

}  // namespace

void sw_mark_flat_regions() {
  int64_t pixels = 0, spans = 0;
  if (sw_view && sw_row_first && sw_lists_valid)
    for (int32_t row = 0; row < sw_screen.view_height; ++row)
      for (const FlatSpan* s = sw_row_first[row]; s; s = s->next) {
        if (!s->region) continue;
        sw_set_region_flags(s->region, REGION_SEEN | REGION_VISIBLE);
        int32_t first_col;
        int32_t count = span_drawn_pixels(s, row, &first_col);
        if (count <= 0) continue;
        pixels += count;
        ++spans;
      }
  fix_cell_set(vm_skill_hpixels, fix_saturate32(pixels * 1024));
  fix_cell_set(vm_skill_spans, fix_saturate32(spans * 1024));
}

void sw_draw_flats() {
  sw_flat_overlay_seen = 0;
  sw_mark_flat_regions();
  if (!sw_view || !sw_row_first || !sw_lists_valid) return;
  for (int32_t row = 0; row < sw_screen.view_height; ++row)
    for (const FlatSpan* s = sw_row_first[row]; s; s = s->next)
      if (s->region) draw_span(s, row);
  if (!sw_flat_overlay_seen) return;
  for (int32_t row = 0; row < sw_screen.view_height; ++row)
    for (const FlatSpan* s = sw_row_first[row]; s; s = s->next)
      if (s->region) draw_overlay_span(s, row);
}
