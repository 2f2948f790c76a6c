// A plain ray caster for the renderer's tests: what the ray through each view
// pixel meets first (a region's floor or ceiling, the sky, a wall, a thing or
// a thing's ATTACH picture), worked out in floating point from the level's
// records and the view's projection. It shares nothing with the renderer but
// the world records it reads and the light level of each kind of surface
// (render_sw/view.h, worked by hand in its own test): no tables, no lists, no
// fixed-point steps.
//
// Conventions it follows, as a player sees them: a wall between two regions
// shows its faces where the ray passes below the far floor or above the far
// ceiling, and lets the ray through its opening (a TRANSPARENT wall as well;
// its faces stand in front of what lies behind them); a CURTAIN or a wall with
// nothing behind it is solid (a wall with a SKY texture shows the sky in its
// place), but where a TRANSPARENT CURTAIN's texel is 0 the ray goes on into
// the far region as through an opening; a FENCE stands SIZE_Y high on the floor, raised by a negative
// POSITION and sunk into the floor by a positive one. Regions stacked on one
// another are layers of one area, solid between them. Things are upright
// pictures facing the view at their depth; an ATTACH picture of a thing stands
// a little in front of it. A thing is hidden by the walls in front of it and
// by the floors and ceilings of the regions the ray leaves before it reaches
// the thing, not by the floor of the region it stands in: a thing that
// reaches below its floor shows over it, unless it is clipped to its region
// (GROUND, or a CLIP texture). Where that floor (ceiling) rises to a crest
// that the ray passes under (over) and comes out of again, the crest hides
// everything behind the point where the ray comes out.
//
// Each hit also carries where it lies (depth, point, share along a wall or
// across a thing) and, through ray_texel, the texel of its bitmap and its
// light level, worked out from the mapping and light rules as a player reads
// them: wall texels run from OFFSET_X at the second vertex to SIZE_X +
// OFFSET_X at the first and stand on height 0 at SCALE_Y texels a unit;
// floor texels are laid on the map (picture column -x, row from the bottom
// -y, at SCALE texels a unit); a thing's picture spans its width and height;
// light falls with the scale of the depth from the surface's light level.
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "core/input/input.h"
#include "render_sw/image.h"
#include "render_sw/view.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/predefined.h"
#include "world/records/world.h"

struct RaySeen {
  enum Kind : uint8_t { NOTHING, FLOOR, CEILING, SKY, WALL, THING, DECAL };
  Kind kind = NOTHING;
  const Region* region = nullptr;      // FLOOR, CEILING, SKY: the region whose surface it is
  const WorldObject* object = nullptr; // WALL, THING, DECAL
  const Bitmap* bitmap = nullptr;      // THING, DECAL: the picture shown
  // Where the hit lies: its view depth and map point, the region the ray
  // was in (FLOOR, CEILING: that region; WALL: the near side), for a wall
  // the share of the way from its second vertex to its first and whether
  // the ray came from its first region's side, for a FENCE its span, for a
  // thing the shares across its picture (from its left) and up it and the
  // picture's bottom and top.
  double depth = 0, x = 0, y = 0, z = 0;
  const Region* near = nullptr;
  double along = 0;
  bool from_first = true;
  double span_bottom = 0, span_top = 0;  // a FENCE's span, a thing's picture's bottom and top
  double across = 0, up = 0;
  // Filled by ray_texel: the texel (column, row from the bitmap's bottom) and
  // the 22.10 light of the surface there; `lit` is false when the view draws
  // it unlit (no colour ranges).
  int column = -1, row = -1;
  double light = 0;
  bool lit = false;
  bool operator==(const RaySeen& o) const {
    return kind == o.kind && region == o.region && object == o.object && bitmap == o.bitmap;
  }
};

// The view: camera in map units, the angle in radians (the caster looks
// along its truncated sine and cosine), TILT in its skill's steps, the half
// field of view's tangent and ASPECT as a ratio.
struct RayView {
  double x = 0, y = 0, eye = 0, angle = 0, tilt = 0;
  double tan_half = 0, aspect = 1;
  int cols = 0, rows = 0;
  const Region* region = nullptr;  // the camera's region
  // The view's light: base and slope in the renderer's units, the scale of
  // one unit of depth (the scale at depth d is y_scale / d) and the nearest
  // scale the distance term reaches for walls and things.
  double light_base = 960, light_slope = 0, y_scale = 0, light_near = 0;
};

// The view's light values from the skills, as the set-up defines them for a
// view of `rows` rows: the vertical tangent from PLAYER_ARC and ASPECT, the
// scale of a unit of depth, LIGHT_DIST at least one unit, PLAYER_LIGHT
// falling off toward DARK_DIST, the global AMBIENT taken off the base.
inline void ray_view_light(RayView& v) {
  auto skill = [](const Fixed* cell) { return cell ? int64_t{*cell} : int64_t{0}; };
  int64_t arc = skill(vm_skill_player_arc);
  int64_t tan_half = arc < 409 ? 206 : arc > 2560 ? 3081 : static_cast<int64_t>(std::tan((arc >> 1) / 1024.0) * 1024);
  int64_t vert_tan = ((4 * tan_half * skill(vm_skill_aspect) + 512) >> 10) / 3;
  int64_t y_scale = (int64_t{v.rows} << 30) / std::max<int64_t>(vert_tan, 10);
  int64_t light_dist = std::max<int64_t>(skill(vm_skill_light_dist), 1024);
  int64_t near = (y_scale << 10) / light_dist;
  int64_t player = skill(vm_skill_player_light);
  int64_t k = (skill(vm_skill_dark_dist) * player + 512) >> 10;
  int64_t far = (y_scale << 10) / (k + 2 * light_dist);
  int64_t slope = near != far ? ((player * 15360) << 10) / (near - far) : 0;
  int64_t base = (((slope * far) >> 20) + 15360) >> 4;
  v.light_base = static_cast<double>(base - skill(vm_skill_ambient));
  v.light_slope = static_cast<double>(slope);
  v.y_scale = static_cast<double>(y_scale) * 1024.0;
  v.light_near = static_cast<double>(near);
}

// Height of a region's floor or ceiling at a point (map units); the default
// reads the region's flat height.
using RayHeight = std::function<double(const Region*, bool ceiling, double x, double y)>;

struct RayCaster {
  RayView view;
  RayHeight height;
  std::vector<const WorldObject*> walls, things;
  double cos_a = 1, sin_a = 0;
};

inline double ray_units(int64_t fixed) { return static_cast<double>(fixed) / 1024.0; }

inline double ray_flat_height(const Region* r, bool ceiling, double, double) {
  return ray_units(ceiling ? r->ceil_hgt : r->floor_hgt);
}

inline void ray_caster_init(RayCaster& rc, const RayView& view, RayHeight height = ray_flat_height) {
  rc.view = view;
  rc.height = height;
  // The view looks along its angle's sine and cosine as the view takes them:
  // times 1024, truncated. A degree off an axis that turns the view about a
  // thousandth of a radian, a third of a pixel across a hall.
  double c = std::trunc(std::cos(view.angle) * 1024), s = std::trunc(std::sin(view.angle) * 1024);
  double length = std::hypot(c, s);
  rc.cos_a = length > 0 ? c / length : 1;
  rc.sin_a = length > 0 ? s / length : 0;
  rc.walls.clear();
  rc.things.clear();
  for (const WorldObject* o = world_objects; o; o = o->next) {
    if (o->flags & OBJ_THING) {
      if (o->vertex1 && !(o->flags & OBJ_INVISIBLE)) rc.things.push_back(o);
    } else if (o->vertex1 && o->vertex2) {
      rc.walls.push_back(o);
    }
  }
}

// The regions of an area from its stack head down.
inline std::vector<const Region*> ray_layers(const Region* r) {
  std::vector<const Region*> layers;
  if (!r) return layers;
  const Region* head = r->top ? r->top : r;
  for (const Region* q = head; q && layers.size() < 16; q = q->below) {
    layers.push_back(q);
    if (q->below == q) break;
  }
  return layers;
}
inline const Region* ray_head(const Region* r) { return r && r->top ? r->top : r; }

// Side of the view axis (left positive) per unit of depth at a view column:
// column c looks along the column's left edge, where the renderer samples.
inline double ray_column_side(const RayView& v, double column) {
  int half = v.cols / 2;
  return ((half - 1) - column) * v.tan_half / half;
}
// Height fall per unit of depth at a view row.
inline double ray_row_fall(const RayView& v, double row) {
  double vert_tan = 4.0 / 3.0 * v.tan_half * v.aspect;
  double pixels_per_fall = v.rows / vert_tan;
  double horizon = (512.0 - v.tilt) * v.rows / 1024.0;
  return (row - horizon) / pixels_per_fall;
}

struct RayCrossing {
  double depth;
  const WorldObject* wall;
  bool from_left;  // the ray leaves the side of the wall's first region
  double along;    // share of the way from vertex 2 to vertex 1
};

// Every wall the ray of the column crosses in front of the eye, nearest first.
inline std::vector<RayCrossing> ray_crossings(const RayCaster& rc, double column) {
  const RayView& v = rc.view;
  double q = ray_column_side(v, column);
  double dx = rc.cos_a - q * rc.sin_a, dy = rc.sin_a + q * rc.cos_a;  // per unit of depth
  std::vector<RayCrossing> out;
  double along = 0;
  for (const WorldObject* w : rc.walls) {
    double x1 = ray_units(w->vertex1->x), y1 = ray_units(w->vertex1->y);
    double x2 = ray_units(w->vertex2->x), y2 = ray_units(w->vertex2->y);
    double ex = x2 - x1, ey = y2 - y1;
    double den = dx * ey - dy * ex;
    if (std::fabs(den) < 1e-12) continue;
    double px = x1 - v.x, py = y1 - v.y;
    double t = (px * ey - py * ex) / den;
    double s = (px * dy - py * dx) / den;
    if (t <= 1e-9 || s < 0 || s > 1) continue;
    along = 1 - s;
    // The first region lies on the left of vertex 1 to vertex 2: the ray
    // leaves it when it crosses toward the right.
    bool from_left = (ex * dy - ey * dx) < 0;
    out.push_back({t, w, from_left, along});
  }
  std::sort(out.begin(), out.end(), [](const RayCrossing& a, const RayCrossing& b) { return a.depth < b.depth; });
  return out;
}

// The steepest floor or ceiling the tests build rises less than this many
// units per unit of the map.
constexpr double kRaySteepestSurface = 2;

// Depth at which the ray first meets a region's floor or ceiling between two
// depths, or a negative value. The gap between the ray and the surface
// changes by at most `limit` per unit of depth, so a stretch whose ends lie
// farther from the surface than that allows holds no hit; any other stretch
// is halved, the nearer half first, so that a ray grazing a crest between
// two samples still meets it.
// With `leaving` the same for the depth at which a ray that lies inside the
// floor (above the ceiling) at `from` first comes out of it.
inline double ray_surface_hit(const RayCaster& rc, const Region* r, bool ceiling, double fall, double dx, double dy,
                              double from, double to, bool leaving = false) {
  const RayView& v = rc.view;
  auto gap = [&](double t) {
    double z = v.eye - fall * t;
    double h = rc.height(r, ceiling, v.x + dx * t, v.y + dy * t);
    double g = ceiling ? h - z : z - h;
    return leaving ? -g : g;
  };
  if (!std::isfinite(to)) to = from + 4096;
  double limit = std::fabs(fall) + kRaySteepestSurface * std::hypot(dx, dy);
  // The first hit in (a, b], the gap at a above 0.
  auto first = [&](auto&& self, double a, double ga, double b, double gb, int depth) -> double {
    if (gb > 0 && ga + gb > limit * (b - a)) return -1;
    if (depth >= 48 || b - a < 1e-9) return gb <= 0 ? b : -1;
    double m = (a + b) / 2, gm = gap(m);
    double hit = self(self, a, ga, m, gm, depth + 1);
    if (hit >= 0) return hit;
    if (gm <= 0) return m;
    return self(self, m, gm, b, gb, depth + 1);
  };
  const int steps = 48;
  double prev_t = from, prev_g = gap(from);
  if (prev_g <= 0) return from;
  for (int i = 1; i <= steps; ++i) {
    double t = from + (to - from) * i / steps;
    double g = gap(t);
    double hit = first(first, prev_t, prev_g, t, g, 0);
    if (hit >= 0) return hit;
    prev_t = t;
    prev_g = g;
  }
  return -1;
}

inline RaySeen ray_surface(const Region* r, bool ceiling) {
  RaySeen s;
  bool sky = ceiling ? (r->flags & REGION_CEIL_SKY) : (r->flags & REGION_FLOOR_SKY);
  s.kind = sky ? RaySeen::SKY : ceiling ? RaySeen::CEILING : RaySeen::FLOOR;
  s.region = r;
  return s;
}

// The frame of a thing's texture that its ATTACH picture shows.
inline const Bitmap* ray_decal_bitmap(const WorldObject* o) {
  const Texture* a = o->attach;
  const Texture* t = o->texture;
  if (!a || !a->frames) return nullptr;
  int64_t count = int64_t{std::max(a->sides, 1)} * std::max(a->cycles, 1);
  int64_t i = 0;
  if (t && a->sides == t->sides && a->cycles == t->cycles) i = o->frame_base + (o->cycle >> 10) - 1;
  if (i < 0 || i >= count) i = 0;
  return a->frames[i].bitmap;
}

inline void ray_texel(const RayCaster& rc, RaySeen& s, bool lit);

// The texel of a wall's picture where a ray crosses it at height z (-1
// without a picture).
inline int ray_wall_texel(const RayCaster& rc, const WorldObject* w, const Region* near, const RayCrossing& x,
                          double z) {
  RaySeen s;
  s.kind = RaySeen::WALL;
  s.object = w;
  s.near = near;
  s.along = x.along;
  s.from_first = x.from_left;
  s.depth = x.depth;
  s.z = z;
  ray_texel(rc, s, false);
  if (s.column < 0 || !s.bitmap) return -1;
  return s.bitmap->pixels[static_cast<size_t>(s.column) * s.bitmap->height + s.row];
}

// What one pixel of the view shows.
inline RaySeen ray_cast(const RayCaster& rc, const std::vector<RayCrossing>& crossings, double column, double row) {
  const RayView& v = rc.view;
  double q = ray_column_side(v, column);
  double fall = ray_row_fall(v, row);
  double dx = rc.cos_a - q * rc.sin_a, dy = rc.sin_a + q * rc.cos_a;
  auto z_at = [&](double t) { return v.eye - fall * t; };
  auto place = [&](RaySeen& s, double t) {
    s.depth = t;
    s.x = v.x + dx * t;
    s.y = v.y + dy * t;
    s.z = z_at(t);
  };

  // The nearest floor, ceiling, sky or wall.
  RaySeen solid;
  double solid_depth = INFINITY;
  double hiding_depth = INFINITY;  // where the solid hit starts to hide things
  const Region* layer = nullptr;
  for (const Region* l : ray_layers(v.region))
    if (v.eye >= rc.height(l, false, v.x, v.y) && v.eye <= rc.height(l, true, v.x, v.y)) layer = l;
  if (!layer) layer = v.region;
  double from = 0;
  auto surfaces_until = [&](double to) {
    // A sloped floor may be met above the horizon and a sloped ceiling
    // below it: both are tried for every ray, the nearer hit wins.
    double f = ray_surface_hit(rc, layer, false, fall, dx, dy, from, to);
    double c = ray_surface_hit(rc, layer, true, fall, dx, dy, from, to);
    if (f < 0 && c < 0) return false;
    bool floor = f >= 0 && (c < 0 || f <= c);
    solid = ray_surface(layer, !floor);
    solid_depth = floor ? f : c;
    solid.near = layer;
    place(solid, solid_depth);
    double out = ray_surface_hit(rc, layer, !floor, fall, dx, dy, solid_depth, to, true);
    hiding_depth = out > solid_depth ? out : to;
    return true;
  };
  bool done = false;
  for (const RayCrossing& x : crossings) {
    const WorldObject* w = x.wall;
    const Region* near = x.from_left ? w->region : w->left;
    const Region* far = x.from_left ? w->left : w->region;
    if (ray_head(near) != ray_head(layer)) continue;
    if (surfaces_until(x.depth)) {
      done = true;
      break;
    }
    from = x.depth;
    double z = z_at(x.depth);
    double px = v.x + dx * x.depth, py = v.y + dy * x.depth;
    auto wall_hit = [&](double span_bottom = 0, double span_top = 0) {
      solid = RaySeen{};
      solid.kind = (w->texture && (w->texture->flags & TEX_SKY)) ? RaySeen::SKY : RaySeen::WALL;
      solid.object = w;
      solid.near = layer;
      solid.along = x.along;
      solid.from_first = x.from_left;
      solid.span_bottom = span_bottom;
      solid.span_top = span_top;
      place(solid, x.depth);
      solid_depth = hiding_depth = x.depth;
      done = true;
    };
    if (w->flags & OBJ_FENCE) {
      double floor = rc.height(layer, false, px, py);
      double bottom = floor + std::max(-ray_units(w->position), 0.0);
      double top = std::min(floor + ray_units(w->size_y) - ray_units(w->position), rc.height(layer, true, px, py));
      if (z >= bottom && z <= top) {
        wall_hit(bottom, top);
        break;
      }
    }
    if (!far) {
      wall_hit();
      break;
    }
    const Region* next = nullptr;
    for (const Region* l : ray_layers(far))
      if (z >= rc.height(l, false, px, py) && z <= rc.height(l, true, px, py)) next = l;
    // A CURTAIN is solid from the near floor to the near ceiling; a
    // TRANSPARENT one lets the ray through where its texel is 0.
    bool through = next && (!(w->flags & OBJ_CURTAIN) ||
                            ((w->flags & OBJ_TRANSPARENT) && ray_wall_texel(rc, w, layer, x, z) == 0));
    if (!through) {
      wall_hit();
      break;
    }
    layer = next;
  }
  if (!done) surfaces_until(INFINITY);

  // Things and their ATTACH pictures in front of it.
  // A thing between the solid hit and where that hit starts to hide stands
  // over it.
  RaySeen seen = solid;
  double nearest = hiding_depth;
  for (const WorldObject* o : rc.things) {
    if ((o->flags & OBJ_ACTOR) && o->target_mode == 3) continue;
    double ox = ray_units(o->vertex1->x) - v.x, oy = ray_units(o->vertex1->y) - v.y;
    double depth = ox * rc.cos_a + oy * rc.sin_a;
    double side = -ox * rc.sin_a + oy * rc.cos_a;
    double bottom = ray_units(o->height) + ray_units(o->vertex1->z);
    auto try_picture = [&](RaySeen::Kind kind, const Bitmap* b, double d, double centre, double width, double low,
                           double high) {
      if (!b || d <= 0.5 || d >= nearest) return;
      double s = q * d, z = z_at(d);
      if (std::fabs(s - centre) > width / 2 || z < low || z > high) return;
      nearest = d;
      seen = RaySeen{};
      seen.kind = kind;
      seen.object = o;
      seen.bitmap = b;
      seen.near = o->region;
      place(seen, d);
      // The picture's left edge lies on the side of larger lateral values.
      seen.across = width > 0 ? (centre + width / 2 - s) / width : 0;
      seen.up = high > low ? (z - low) / (high - low) : 0;
      seen.span_bottom = low;
      seen.span_top = high;
    };
    if (const Bitmap* b = ray_decal_bitmap(o); b && o->attach->scale_x > 0 && o->attach->scale_y > 0) {
      const Texture* a = o->attach;
      double width = (b->width * 1024.0 - 1) / a->scale_x;
      double tall = (b->height * 1024.0 - 1) / a->scale_y;
      double d = depth + ((a->flags & TEX_BEHIND) ? 2.0 : -2.0) / 1024.0;
      double low = bottom, high = bottom + tall;
      if (a->flags & TEX_FLOOR) {
        double floor = o->region ? rc.height(o->region, false, ray_units(o->vertex1->x), ray_units(o->vertex1->y))
                                 : bottom;
        low = floor - tall / 2;
        high = floor + tall / 2;
      }
      try_picture(RaySeen::DECAL, b, d, side, width, low, high);
    }
    double top = bottom + ray_units(o->size_y);
    const Texture* t = o->texture;
    if (o->region && (((o->flags & OBJ_GROUND) && !(t && (t->flags & TEX_NO_CLIP))) || (t && (t->flags & TEX_CLIP)))) {
      double px = ray_units(o->vertex1->x), py = ray_units(o->vertex1->y);
      bottom = std::max(bottom, rc.height(o->region, false, px, py));
      top = std::min(top, rc.height(o->region, true, px, py));
    }
    try_picture(RaySeen::THING, o->bitmap, depth, side, ray_units(o->size_x), bottom, top);
  }
  return seen;
}

// The whole view, row by row from the top.
inline std::vector<RaySeen> ray_picture(const RayCaster& rc) {
  const RayView& v = rc.view;
  std::vector<RaySeen> out(static_cast<size_t>(v.cols) * v.rows);
  for (int c = 0; c < v.cols; ++c) {
    std::vector<RayCrossing> crossings = ray_crossings(rc, c);
    for (int r = 0; r < v.rows; ++r) out[static_cast<size_t>(r) * v.cols + c] = ray_cast(rc, crossings, c, r);
  }
  return out;
}

// ---- Texels and light ----

inline int ray_wrap(double texel, int size) {
  int64_t i = static_cast<int64_t>(std::floor(texel)) % size;
  return static_cast<int>(i < 0 ? i + size : i);
}

// The view's light as the light level of each kind of surface takes it.
inline ViewLight ray_light_of(const RayView& v) {
  return {static_cast<int32_t>(v.light_base), static_cast<int32_t>(v.light_slope), static_cast<int32_t>(v.light_near)};
}

// The 22.10 light of a wall or thing of light level `level` at a depth: the
// level less the distance term, which stops growing nearer than LIGHT_DIST.
inline double ray_object_light(const RayView& v, int64_t level, double depth) {
  double scale = v.y_scale / std::max(depth * 1024.0, 1.0);
  return static_cast<double>(level) * 1024.0 - std::min(scale, v.light_near) * v.light_slope / 1048576.0;
}

// The same for a floor or ceiling, the distance term growing all the way to
// the eye.
inline double ray_surface_light(const RayView& v, int64_t level, double depth) {
  double scale = v.y_scale / std::max(depth * 1024.0, 1.0);
  return static_cast<double>(level) * 1024.0 - v.light_slope * scale / 1048576.0;
}

// Fills the texel and light of what a ray met; sky and ATTACH pictures keep
// none (column -1).
inline void ray_texel(const RayCaster& rc, RaySeen& s, bool lit) {
  const RayView& v = rc.view;
  s.lit = lit;
  switch (s.kind) {
    case RaySeen::FLOOR:
    case RaySeen::CEILING: {
      bool ceiling = s.kind == RaySeen::CEILING;
      const Texture* t = ceiling ? s.region->ceil_tex : s.region->floor_tex;
      const Bitmap* b = t && t->frames ? t->frames[0].bitmap : nullptr;
      if (!b || b->width <= 0) return;
      s.bitmap = b;
      double offs_x = ray_units(ceiling ? s.region->ceil_offs_x : s.region->floor_offs_x);
      double offs_y = ray_units(ceiling ? s.region->ceil_offs_y : s.region->floor_offs_y);
      s.column = ray_wrap(-(s.x * ray_units(t->scale_y) + offs_x), b->width);
      s.row = ray_wrap(-(s.y * ray_units(t->scale_x) + offs_y), b->width);
      s.light = ray_surface_light(v, sw_flat_level(ray_light_of(v), t, s.region), s.depth);
      return;
    }
    case RaySeen::WALL: {
      const WorldObject* w = s.object;
      const Texture* t = w->texture;
      const Bitmap* b = w->bitmap;
      if (!t || !b || b->width <= 0 || b->height <= 0) return;
      s.bitmap = b;
      double along = (w->state1 & OBJ_S1_MIRRORED) ? 1 - s.along : s.along;
      s.column = ray_wrap(ray_units(w->offset_x) + ray_units(w->size_x) * along, b->width);
      double sy = ray_units(t->scale_y);
      if ((w->flags & (OBJ_FENCE | OBJ_PORTCULLIS)) && w->position < 1024)
        s.row = ray_wrap((s.z - s.span_bottom) * sy, b->height);
      else if (w->flags & (OBJ_FENCE | OBJ_PORTCULLIS))
        s.row = ray_wrap(b->height - (s.span_top - s.z) * sy, b->height);
      else
        s.row = ray_wrap(s.z * sy + ray_units(w->offset_y), b->height);
      s.light = ray_object_light(v, sw_wall_level(ray_light_of(v), w, s.from_first ? 0 : 1, s.near), s.depth);
      return;
    }
    case RaySeen::THING: {
      const WorldObject* o = s.object;
      const Bitmap* b = s.bitmap;
      if (!b || b->width <= 0 || b->height <= 0) return;
      int column = std::clamp(static_cast<int>(std::floor(s.across * b->width)), 0, b->width - 1);
      s.column = (o->state1 & OBJ_S1_MIRRORED) ? b->width - 1 - column : column;
      s.row = std::clamp(static_cast<int>(std::floor(s.up * b->height)), 0, b->height - 1);
      s.light = ray_object_light(v, sw_thing_level(ray_light_of(v), o->right_light, o->region), s.depth);
      return;
    }
    default:
      return;
  }
}

// What the ray through a point of the view meets on the plane of a surface
// another ray met (a wall's line, a floor or ceiling, a thing's picture),
// carried on past that surface's edges, with its texel and light: for the
// pixels on an edge, which may show either side's texel as it continues to
// the pixel's sample point. Column -1 when the ray misses the plane.
inline RaySeen ray_continue(const RayCaster& rc, const RaySeen& surface, double column, double row, bool lit) {
  const RayView& v = rc.view;
  RaySeen s = surface;
  s.column = -1;
  double q = ray_column_side(v, column);
  double fall = ray_row_fall(v, row);
  double dx = rc.cos_a - q * rc.sin_a, dy = rc.sin_a + q * rc.cos_a;
  auto place = [&](double t) {
    s.depth = t;
    s.x = v.x + dx * t;
    s.y = v.y + dy * t;
    s.z = v.eye - fall * t;
  };
  switch (surface.kind) {
    case RaySeen::WALL: {
      const WorldObject* w = surface.object;
      double x1 = ray_units(w->vertex1->x), y1 = ray_units(w->vertex1->y);
      double ex = ray_units(w->vertex2->x) - x1, ey = ray_units(w->vertex2->y) - y1;
      double den = dx * ey - dy * ex;
      if (std::fabs(den) < 1e-12) return s;
      double px = x1 - v.x, py = y1 - v.y;
      double t = (px * ey - py * ex) / den;
      if (t <= 1e-9) return s;
      place(t);
      s.along = 1 - (px * dy - py * dx) / den;
      break;
    }
    case RaySeen::FLOOR:
    case RaySeen::CEILING: {
      bool ceiling = surface.kind == RaySeen::CEILING;
      double t = ray_surface_hit(rc, surface.region, ceiling, fall, dx, dy, 0, INFINITY);
      if (t <= 0) {
        // Past the crest of a surface that bends away: on its tangent plane
        // at the first ray's point.
        const double h = 1.0 / 1024;
        auto at = [&](double x, double y) { return rc.height(surface.region, ceiling, x, y); };
        double gx = (at(surface.x + h, surface.y) - at(surface.x - h, surface.y)) / (2 * h);
        double gy = (at(surface.x, surface.y + h) - at(surface.x, surface.y - h)) / (2 * h);
        double z0 = at(surface.x, surface.y);
        double den = fall + gx * dx + gy * dy;
        if (std::fabs(den) < 1e-12) return s;
        t = (v.eye - z0 - gx * (v.x - surface.x) - gy * (v.y - surface.y)) / den;
        if (t <= 0) return s;
      }
      place(t);
      break;
    }
    case RaySeen::THING: {
      // The picture faces the view at its depth; its shares across and up
      // carry on linearly from where the first ray met it.
      double d = surface.depth;
      double width = ray_units(surface.object->size_x);
      double side = -(surface.x - v.x) * rc.sin_a + (surface.y - v.y) * rc.cos_a;
      place(d);
      s.across = surface.across + (side - q * d) / std::max(width, 1e-9);
      s.up = (s.z - surface.span_bottom) / std::max(surface.span_top - surface.span_bottom, 1e-9);
      break;
    }
    default:
      return s;
  }
  ray_texel(rc, s, lit);
  return s;
}

// The eye a view is seen from: the camera's height kept 0.15 units above its
// region's floor and below its ceiling (0.35 beside a lifted floor or
// ceiling), the floor winning where the region is lower than both margins;
// the heights are the region's at the camera's point.
inline Fixed ray_eye(Fixed z, const Region* r, Fixed x, Fixed y, const RayHeight& height = ray_flat_height) {
  if (!r) return z;
  double floor_margin = (r->flags & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND)) ? 358 : 153;
  double ceil_margin = (r->flags & (REGION_CEIL_ASCEND | REGION_CEIL_DESCEND)) ? 358 : 153;
  double px = ray_units(x), py = ray_units(y);
  double eye = std::min<double>(z, height(r, true, px, py) * 1024 - ceil_margin);
  eye = std::max(eye, height(r, false, px, py) * 1024 + floor_margin);
  return static_cast<Fixed>(std::lround(eye));
}

// The view of a camera in map units (Fixed; angle in 1/1024 radian) over
// `cols` x `rows` pixels, with TILT, PLAYER_ARC, ASPECT and the light from
// the skills.
inline RayView ray_view_of(Fixed x, Fixed y, Fixed eye, Fixed angle, const Region* region, int cols, int rows) {
  RayView v;
  v.x = ray_units(x);
  v.y = ray_units(y);
  v.eye = ray_units(eye);
  v.angle = angle / 1024.0;
  v.tilt = input_skill_player_tilt ? *input_skill_player_tilt : 0;
  v.tan_half = std::tan((vm_skill_player_arc ? *vm_skill_player_arc : 0) / 2048.0);
  v.aspect = (vm_skill_aspect ? *vm_skill_aspect : 0) / 1024.0;
  v.cols = cols;
  v.rows = rows;
  v.region = region;
  ray_view_light(v);
  return v;
}

// What the model sees, with texels and light, at every half pixel of the
// view: sample (i, j) lies at column i / 2 - 0.5 and row j / 2 - 0.5, so the
// samples 2c .. 2c + 2 by 2r .. 2r + 2 lie about the sample point (c, r) of
// pixel (c, r).
struct RayGrid {
  int width = 0, height = 0;
  std::vector<RaySeen> seen;
  const RaySeen& at(int i, int j) const { return seen[static_cast<size_t>(j) * width + i]; }
};
inline RayGrid ray_grid(const RayCaster& rc) {
  RayGrid g;
  g.width = 2 * rc.view.cols + 1;
  g.height = 2 * rc.view.rows + 1;
  g.seen.resize(static_cast<size_t>(g.width) * g.height);
  for (int i = 0; i < g.width; ++i) {
    double column = i / 2.0 - 0.5;
    std::vector<RayCrossing> crossings = ray_crossings(rc, column);
    for (int j = 0; j < g.height; ++j) {
      RaySeen& s = g.seen[static_cast<size_t>(j) * g.width + i];
      s = ray_cast(rc, crossings, column, j / 2.0 - 0.5);
      ray_texel(rc, s, true);
    }
  }
  return g;
}
