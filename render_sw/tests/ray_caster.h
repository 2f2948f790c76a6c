// A plain ray caster for the renderer's tests: what the ray through each view
// pixel meets first (a region's floor or ceiling, the sky, a wall, a thing or
// a thing's ATTACH picture), worked out in floating point from the level's
// records and the view's projection. It shares nothing with the renderer but
// the world records it reads: no tables, no lists, no fixed-point steps.
//
// Conventions it follows, as a player sees them: a wall between two regions
// shows its faces where the ray passes below the far floor or above the far
// ceiling, and lets the ray through its opening (a TRANSPARENT wall as well;
// its faces stand in front of what lies behind them); a CURTAIN or a wall with
// nothing behind it is solid (a wall with a SKY texture shows the sky in its
// place); a FENCE stands SIZE_Y high on the floor, raised by a negative
// POSITION and sunk into the floor by a positive one. Regions stacked on one
// another are layers of one area, solid between them. Things are upright
// pictures facing the view at their depth; an ATTACH picture of a thing stands
// a little in front of it. A thing is hidden by the walls in front of it and
// by the floors and ceilings of the regions the ray leaves before it reaches
// the thing, not by the floor of the region it stands in: a thing that
// reaches below its floor shows over it, unless it is clipped to its region
// (GROUND, or a CLIP texture).
#pragma once
#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "world/world.h"

struct RaySeen {
  enum Kind : uint8_t { NOTHING, FLOOR, CEILING, SKY, WALL, THING, DECAL };
  Kind kind = NOTHING;
  const Region* region = nullptr;      // FLOOR, CEILING, SKY: the region whose surface it is
  const WorldObject* object = nullptr; // WALL, THING, DECAL
  const Bitmap* bitmap = nullptr;      // THING, DECAL: the picture shown
  bool operator==(const RaySeen& o) const {
    return kind == o.kind && region == o.region && object == o.object && bitmap == o.bitmap;
  }
};

// The view: camera in map units, the angle in radians, TILT in its skill's
// steps, the half field of view's tangent and ASPECT as a ratio.
struct RayView {
  double x = 0, y = 0, eye = 0, angle = 0, tilt = 0;
  double tan_half = 0, aspect = 1;
  int cols = 0, rows = 0;
  const Region* region = nullptr;  // the camera's region
};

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
  rc.cos_a = std::cos(view.angle);
  rc.sin_a = std::sin(view.angle);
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
inline double ray_column_side(const RayView& v, int column) {
  int half = v.cols / 2;
  return ((half - 1) - column) * v.tan_half / half;
}
// Height fall per unit of depth at a view row.
inline double ray_row_fall(const RayView& v, int row) {
  double vert_tan = 4.0 / 3.0 * v.tan_half * v.aspect;
  double pixels_per_fall = v.rows / vert_tan;
  double horizon = (512.0 - v.tilt) * v.rows / 1024.0;
  return (row - horizon) / pixels_per_fall;
}

struct RayCrossing {
  double depth;
  const WorldObject* wall;
  bool from_left;  // the ray leaves the side of the wall's first region
};

// Every wall the ray of the column crosses in front of the eye, nearest first.
inline std::vector<RayCrossing> ray_crossings(const RayCaster& rc, int column) {
  const RayView& v = rc.view;
  double q = ray_column_side(v, column);
  double dx = rc.cos_a - q * rc.sin_a, dy = rc.sin_a + q * rc.cos_a;  // per unit of depth
  std::vector<RayCrossing> out;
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
    // The first region lies on the left of vertex 1 to vertex 2: the ray
    // leaves it when it crosses toward the right.
    bool from_left = (ex * dy - ey * dx) < 0;
    out.push_back({t, w, from_left});
  }
  std::sort(out.begin(), out.end(), [](const RayCrossing& a, const RayCrossing& b) { return a.depth < b.depth; });
  return out;
}

// Depth at which the ray first meets a region's floor or ceiling between two
// depths, or a negative value.
inline double ray_surface_hit(const RayCaster& rc, const Region* r, bool ceiling, double fall, double dx, double dy,
                              double from, double to) {
  const RayView& v = rc.view;
  auto gap = [&](double t) {
    double z = v.eye - fall * t;
    double h = rc.height(r, ceiling, v.x + dx * t, v.y + dy * t);
    return ceiling ? h - z : z - h;
  };
  if (!std::isfinite(to)) to = from + 4096;
  const int steps = 48;
  double prev_t = from, prev_g = gap(from);
  if (prev_g <= 0) return from;
  for (int i = 1; i <= steps; ++i) {
    double t = from + (to - from) * i / steps;
    double g = gap(t);
    if (g <= 0) {
      double lo = prev_t, hi = t;
      for (int k = 0; k < 40; ++k) {
        double mid = (lo + hi) / 2;
        (gap(mid) <= 0 ? hi : lo) = mid;
      }
      return hi;
    }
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

// What one pixel of the view shows.
inline RaySeen ray_cast(const RayCaster& rc, const std::vector<RayCrossing>& crossings, int column, int row) {
  const RayView& v = rc.view;
  double q = ray_column_side(v, column);
  double fall = ray_row_fall(v, row);
  double dx = rc.cos_a - q * rc.sin_a, dy = rc.sin_a + q * rc.cos_a;
  auto z_at = [&](double t) { return v.eye - fall * t; };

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
    double f = fall > 0 ? ray_surface_hit(rc, layer, false, fall, dx, dy, from, to) : -1;
    double c = fall < 0 ? ray_surface_hit(rc, layer, true, fall, dx, dy, from, to) : -1;
    if (f < 0 && c < 0) return false;
    solid = ray_surface(layer, f >= 0 ? false : true);
    solid_depth = f >= 0 ? f : c;
    hiding_depth = to;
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
    auto wall_hit = [&] {
      solid = RaySeen{};
      solid.kind = (w->texture && (w->texture->flags & TEX_SKY)) ? RaySeen::SKY : RaySeen::WALL;
      solid.object = w;
      solid_depth = hiding_depth = x.depth;
      done = true;
    };
    if (w->flags & OBJ_FENCE) {
      double floor = rc.height(layer, false, px, py);
      double bottom = floor + std::max(-ray_units(w->position), 0.0);
      double top = std::min(floor + ray_units(w->size_y) - ray_units(w->position), rc.height(layer, true, px, py));
      if (z >= bottom && z <= top) {
        wall_hit();
        break;
      }
    }
    if ((w->flags & OBJ_CURTAIN) || !far) {
      wall_hit();
      break;
    }
    const Region* next = nullptr;
    for (const Region* l : ray_layers(far))
      if (z >= rc.height(l, false, px, py) && z <= rc.height(l, true, px, py)) next = l;
    if (!next) {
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
