// Placeholder for object heights: objects keep the heights the map gave them.
// The orientation, wall-order, slope and stack functions are complete.
#include "world/geometry.h"

#include <cstdlib>

#include "script/predefined.h"
#include "world/world.h"

Fixed move_start_x = 0, move_start_y = 0;

void world_update_object_heights(WorldObject*, int) {}

namespace {

Fixed get(const Fixed* cell) { return cell ? *cell : 0; }
void put(Fixed* cell, Fixed v) {
  if (cell) *cell = v;
}
Fixed clamp32(int64_t v) {
  return static_cast<Fixed>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}
int64_t rounded(int64_t p) { return (p + 512) >> 10; }
// -4..4 become -4 (negative) or 4, so that nothing divides by a near-zero value.
int64_t away_from_zero(int64_t v) {
  if (v >= -4 && v <= 4) return v < 0 ? -4 : 4;
  return v;
}
bool negative_product(int64_t a, int64_t b) { return a != 0 && b != 0 && ((a < 0) != (b < 0)); }

bool same_vertex(const Vertex* a, const Vertex* b) {
  return a == b || (a && b && a->x == b->x && a->y == b->y);
}

constexpr uint32_t kLifts = REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND | REGION_CEIL_ASCEND | REGION_CEIL_DESCEND;

bool is_wall(const WorldObject* o) { return !(o->flags & OBJ_THING) && o->vertex1 && o->vertex2; }

// A wall straddles x when its two ends lie on different sides of it (the end
// exactly at x counts on the right).
bool straddles(int64_t a, int64_t b) { return (a < 0) != (b < 0); }

// Offset along y of the wall's line at x from the point (positive: above it).
int64_t offset_above(const WorldObject* w, Fixed x, Fixed y) {
  int64_t x1 = w->vertex1->x, y1 = w->vertex1->y, x2 = w->vertex2->x, y2 = w->vertex2->y;
  int64_t dx = away_from_zero(x2 - x1);
  return y1 - y - rounded((x1 - x) * (y2 - y1)) * 1024 / dx;
}
int64_t height_at_x(const WorldObject* w, Fixed x) {
  int64_t x1 = w->vertex1->x, z1 = w->vertex1->z, x2 = w->vertex2->x, z2 = w->vertex2->z;
  int64_t dx = away_from_zero(x2 - x1);
  return z1 - rounded((x1 - x) * (z2 - z1)) * 1024 / dx;
}
int64_t offset_right(const WorldObject* w, Fixed x, Fixed y) {
  int64_t x1 = w->vertex1->x, y1 = w->vertex1->y, x2 = w->vertex2->x, y2 = w->vertex2->y;
  int64_t dy = away_from_zero(y2 - y1);
  return away_from_zero(x1 - x - rounded((y1 - y) * (x2 - x1)) * 1024 / dy);
}
int64_t height_at_y(const WorldObject* w, Fixed y) {
  int64_t y1 = w->vertex1->y, z1 = w->vertex1->z, y2 = w->vertex2->y, z2 = w->vertex2->z;
  int64_t dy = away_from_zero(y2 - y1);
  return z1 - rounded((y1 - y) * (z2 - z1)) * 1024 / dy;
}

// Calls f for every wall of the two lists of the region's stack head.
template <typename F>
void for_each_stack_wall(const Region* region, F f) {
  const Region* head = region->top ? region->top : region;
  for (const WorldObject* o = head->left_list; o; o = o->left_link)
    if (is_wall(o)) f(o);
  for (const WorldObject* o = head->right_list; o; o = o->right_link)
    if (is_wall(o)) f(o);
}

struct Bracket {
  bool above = false, below = false;
  int64_t e = 0, f = 0;            // offsets of the wall above (e > 0) and below (f <= 0)
  int64_t z_above = 0, z_below = 0;
};

Bracket bracket_along_y(const Region* region, Fixed x, Fixed y) {
  Bracket b;
  for_each_stack_wall(region, [&](const WorldObject* w) {
    if (!straddles(int64_t(w->vertex1->x) - x, int64_t(w->vertex2->x) - x)) return;
    int64_t h = offset_above(w, x, y);
    if (h > 0) {
      if (!b.above || h < b.e) b.above = true, b.e = h, b.z_above = height_at_x(w, x);
    } else if (!b.below || h > b.f) {
      b.below = true, b.f = h, b.z_below = height_at_x(w, x);
    }
  });
  return b;
}

Fixed interpolate(const Bracket& b) {
  return clamp32(b.z_below - rounded(b.f * (b.z_above - b.z_below)) * 1024 / away_from_zero(b.e - b.f));
}

}  // namespace

int move_orientation(Fixed ax, Fixed ay, Fixed bx, Fixed by, Fixed cx, Fixed cy) {
  int64_t ux = int64_t(bx) - ax, uy = int64_t(by) - ay;
  int64_t vx = int64_t(cx) - ax, vy = int64_t(cy) - ay;
  bool left_neg = negative_product(uy, vx), right_neg = negative_product(ux, vy);
  if (!left_neg && right_neg) return 1;
  if (left_neg && !right_neg) return -1;
  int32_t p = static_cast<int32_t>((ux * vy) >> 10);
  int32_t q = static_cast<int32_t>((uy * vx) >> 10);
  if (p < q) return 1;
  if (p > q) return -1;
  if (((vx < 0) != (vy < 0)) || ((ux < 0) != (uy < 0))) return -1;
  return ((vx * vx >> 10) + (ux * ux >> 10) < (vy * vy >> 10) + (uy * uy >> 10)) ? 1 : 0;
}

int move_wall_nearer(const WorldObject* best, const WorldObject* candidate) {
  const Vertex* b1 = best->vertex1;
  const Vertex* b2 = best->vertex2;
  const Vertex* c1 = candidate->vertex1;
  const Vertex* c2 = candidate->vertex2;
  if (!b1 || !b2 || !c1 || !c2) return 0;
  int f = move_orientation(b1->x, b1->y, move_start_x, move_start_y, b2->x, b2->y);
  int g = move_orientation(b1->x, b1->y, c1->x, c1->y, b2->x, b2->y);
  int h = move_orientation(b1->x, b1->y, c2->x, c2->y, b2->x, b2->y);
  if (f == g && g == h) return 1;
  if (same_vertex(c1, b1) || same_vertex(c1, b2)) return f == h;
  if (same_vertex(c2, b1) || same_vertex(c2, b2)) return f == g;
  if (f != g && f != h) return 0;
  int k = move_orientation(c1->x, c1->y, move_start_x, move_start_y, c2->x, c2->y);
  return (k != move_orientation(c1->x, c1->y, b1->x, b1->y, c2->x, c2->y) ||
          k != move_orientation(c1->x, c1->y, b2->x, b2->y, c2->x, c2->y))
             ? 1
             : 0;
}

Fixed world_slope_offset_at(Fixed x, Fixed y, const Region* region) {
  if (!region || !(region->flags & kLifts)) return 0;
  Bracket b = bracket_along_y(region, x, y);
  return (b.above && b.below) ? interpolate(b) : 0;
}

Fixed world_region_slopes_at(Fixed x, Fixed y, const Region* region) {
  put(vm_skill_wdist_maxx, INT32_MAX);
  put(vm_skill_wdist_maxy, INT32_MAX);
  put(vm_skill_wdist_minx, INT32_MIN);
  put(vm_skill_wdist_miny, INT32_MIN);
  put(vm_skill_slope_x, 0);
  put(vm_skill_slope_y, 0);
  put(vm_skill_slope_ahead, 0);
  put(vm_skill_slope_side, 0);
  if (!region || !(region->flags & kLifts)) return 0;

  Bracket b = bracket_along_y(region, x, y);
  bool right = false, left = false;
  int64_t max_x = 0, min_x = 0, z_right = 0, z_left = 0;
  for_each_stack_wall(region, [&](const WorldObject* w) {
    if (!straddles(int64_t(w->vertex1->y) - y, int64_t(w->vertex2->y) - y)) return;
    int64_t d = offset_right(w, x, y);
    if (d >= 0) {
      if (!right || d < max_x) right = true, max_x = d, z_right = height_at_y(w, y);
    } else if (!left || d > min_x) {
      left = true, min_x = d, z_left = height_at_y(w, y);
    }
  });
  if (b.above) put(vm_skill_wdist_maxy, clamp32(b.e));
  if (b.below) put(vm_skill_wdist_miny, clamp32(b.f));
  if (right) put(vm_skill_wdist_maxx, clamp32(max_x));
  if (left) put(vm_skill_wdist_minx, clamp32(min_x));
  if (!b.above || !b.below) return 0;

  Fixed offset = interpolate(b);
  uint32_t floor_lift = region->flags & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND);
  if (!floor_lift) return offset;
  int64_t slope_y = (b.z_above - b.z_below) * 1024 / away_from_zero(b.e - b.f);
  if (!(region->flags & REGION_FLOOR_ASCEND)) slope_y = -slope_y;
  int64_t slope_x = 0;
  if (right && left) slope_x = (z_right - z_left) * 1024 / away_from_zero(max_x - min_x);
  put(vm_skill_slope_y, clamp32(slope_y));
  put(vm_skill_slope_x, clamp32(slope_x));
  int64_t s = get(vm_skill_player_sin), c = get(vm_skill_player_cos);
  slope_y = get(vm_skill_slope_y);
  slope_x = get(vm_skill_slope_x);
  put(vm_skill_slope_ahead, clamp32(rounded(slope_y * s) + rounded(slope_x * c)));
  put(vm_skill_slope_side, clamp32(rounded(c * slope_y) - rounded(slope_x * s)));
  return offset;
}

Region* world_stack_region_at_height(Region* region, Fixed x, Fixed y, Fixed z) {
  // The linker breaks BELOW cycles; the bound only keeps a damaged chain finite.
  for (int steps = 0; region && region->below && steps < WORLD_REGION_TABLE_SIZE; ++steps) {
    Region* q = region->below;
    int64_t c = q->ceil_hgt;
    if (q->flags & REGION_CEIL_ASCEND) c += world_slope_offset_at(x, y, q);
    else if (q->flags & REGION_CEIL_DESCEND) c -= world_slope_offset_at(x, y, q);
    if (z >= c) break;
    region = q;
  }
  return region;
}

Fixed world_update_floor_ceil(Region* region) {
  if (!region) return 0;
  int64_t floor = region->floor_hgt;
  if ((region->flags & REGION_BASE) && floor < get(vm_skill_floor_hgt)) floor = get(vm_skill_floor_hgt);
  int64_t ceil = region->ceil_hgt;
  Fixed c = world_region_slopes_at(get(vm_skill_player_x), get(vm_skill_player_y), region);
  if (region->flags & REGION_FLOOR_ASCEND) floor += c;
  else if (region->flags & REGION_FLOOR_DESCEND) floor -= c;
  if (region->flags & REGION_CEIL_ASCEND) ceil += c;
  else if (region->flags & REGION_CEIL_DESCEND) ceil -= c;
  put(vm_skill_floor_hgt, clamp32(floor));
  put(vm_skill_ceil_hgt, clamp32(ceil));
  return c;
}

int move_segment_crosses_wall(Fixed, Fixed, Fixed, Fixed, const WorldObject*) { return 0; }
Region* world_region_at_point(Fixed, Fixed) { return nullptr; }
void world_shift_region_contents(Region*, Fixed, Fixed) {}
void move_marks_clear_for_tick() {}
void move_points_clear(Way*) {}
WayPoint* move_points_append(Way*, Fixed, Fixed) { return nullptr; }
Fixed move_points_length(Way*) { return 0; }
WayPoint* move_points_concat(Way*, const Way*) { return nullptr; }
