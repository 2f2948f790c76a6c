// The height queries that every reader of the world shares: region stacks,
// lifted and sloped surfaces, the orientation and wall-order tests, the region
// under a point and the player's floor and ceiling skills. They read the
// records and write only skill cells.
#include "world/records/heights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/fixcell.h"
#include "script/base/skill_cells.h"
#include "world/records/wall_grid.h"
#include "world/records/wall_order.h"
#include "world/records/world.h"

Fixed move_start_x = 0, move_start_y = 0;

Region* world_stack_head(Region* region) { return region && region->top ? region->top : region; }
const Region* world_stack_head(const Region* region) { return region && region->top ? region->top : region; }

int64_t move_fixed_sqrt(int64_t s) {
  if (s <= 0) return 0;
  return static_cast<int64_t>(std::sqrt(static_cast<double>(s) / 1024.0) * 1024.0);
}

namespace {

bool negative_product(int64_t a, int64_t b) { return a != 0 && b != 0 && ((a < 0) != (b < 0)); }

constexpr uint32_t kLifts = REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND | REGION_CEIL_ASCEND | REGION_CEIL_DESCEND;


// A wall straddles x when its two ends lie on different sides of it (the end
// exactly at x counts on the right).
bool straddles(int64_t a, int64_t b) { return (a < 0) != (b < 0); }

// The y of the wall's line at x, which never falls as x grows for a wall
// that runs right (never rises for one that runs left): the rounded ratio
// keeps the order of its numerators.
int64_t line_y_at(const WorldObject* w, Fixed x) {
  return world_slope_line_at(w->vertex1->x, w->vertex1->y, w->vertex2->x, w->vertex2->y, x);
}
int64_t line_y_at(const WorldSlopeIndex::Entry& e, Fixed x) { return world_slope_line_at(e.x1, e.y1, e.x2, e.y2, x); }
// Offset along y of the wall's line at x from the point (positive: above it).
int64_t offset_above(const WorldObject* w, Fixed x, Fixed y) { return line_y_at(w, x) - y; }
// The heights (z) of the line from a to b interpolated at x, and at y:
// every wall's height in the slope rule.
int64_t height_at_x(const Vertex* a, const Vertex* b, Fixed x) {
  return fix_saturate32(world_slope_line_at(a->x, a->z, b->x, b->z, x));
}
int64_t height_at_y(const Vertex* a, const Vertex* b, Fixed y) {
  int64_t y1 = a->y, z1 = a->z, y2 = b->y, z2 = b->z;
  int64_t dy = world_slope_away_from_zero(y2 - y1);
  return fix_saturate32(z1 - world_slope_ratio(y1 - y, z2 - z1, dy));
}
int64_t offset_right(const WorldObject* w, Fixed x, Fixed y) {
  int64_t x1 = w->vertex1->x, y1 = w->vertex1->y, x2 = w->vertex2->x, y2 = w->vertex2->y;
  int64_t dy = world_slope_away_from_zero(y2 - y1);
  return world_slope_away_from_zero(x1 - x - world_slope_ratio(y1 - y, x2 - x1, dy));
}

// Calls f for every wall of the two lists of the region's stack head.
template <typename F>
void for_each_stack_wall(const Region* region, F f) {
  const Region* head = world_stack_head(region);
  for (const WorldObject* o = head->left_list; o; o = o->left_link)
    if (obj_is_placed_wall(o)) f(o);
  for (const WorldObject* o = head->right_list; o; o = o->right_link)
    if (obj_is_placed_wall(o)) f(o);
}

struct Bracket {
  bool above = false, below = false;
  int64_t e = 0, f = 0;            // offsets of the wall above (e > 0) and below (f <= 0)
  int64_t z_above = 0, z_below = 0;
};

// The nearest walls above and below the point among those the walker gives
// (an index's strip of the stack head's walls, in the order of its lists).
template <typename Walls>
Bracket bracket_along_y_of(Walls walls, Fixed x, Fixed y) {
  Bracket b;
  walls([&](const WorldObject* w) {
    if (!straddles(int64_t(w->vertex1->x) - x, int64_t(w->vertex2->x) - x)) return;
    int64_t h = offset_above(w, x, y);
    if (h > 0) {
      if (!b.above || h < b.e) b.above = true, b.e = h, b.z_above = height_at_x(w->vertex1, w->vertex2, x);
    } else if (!b.below || h > b.f) {
      b.below = true, b.f = h, b.z_below = height_at_x(w->vertex1, w->vertex2, x);
    }
  });
  return b;
}

// The walls of the region's stack head just above and just below the point,
// through the stack's wall grid: what the walker above finds over all of them.
Bracket bracket_along_y(const Region* region, Fixed x, Fixed y) {
  WallsAround around = move_grid_walls_around(world_stack_head(region), WallLine::AlongY, x, y, 0, offset_above);
  Bracket b;
  if (const WorldObject* w = around.greater)
    b.above = true, b.e = around.greater_offset, b.z_above = height_at_x(w->vertex1, w->vertex2, x);
  if (const WorldObject* w = around.lesser)
    b.below = true, b.f = around.lesser_offset, b.z_below = height_at_x(w->vertex1, w->vertex2, x);
  return b;
}

Fixed interpolate(const Bracket& b) { return world_slope_between(b.e, b.f, b.z_above, b.z_below); }

}  // namespace

Fixed world_lift_along(const Vertex* a, const Vertex* b, Fixed x, Fixed y) {
  if (!a) return 0;
  if (!b) return a->z;
  // Along the longer axis: by x a line that runs along y would be read
  // through a width of a few 1/1024.
  int64_t dx = int64_t(b->x) - a->x, dy = int64_t(b->y) - a->y;
  return static_cast<Fixed>(std::llabs(dx) >= std::llabs(dy) ? height_at_x(a, b, x) : height_at_y(a, b, y));
}

Fixed world_surface_height_at(const Region* region, int ceiling, Fixed x, Fixed y) {
  if (!region) return 0;
  return fix_saturate32(world_lifted_height(region, ceiling, world_slope_offset_at(x, y, region)));
}

int move_orientation(Fixed ax, Fixed ay, Fixed bx, Fixed by, Fixed cx, Fixed cy) {
  int64_t ux = int64_t(bx) - ax, uy = int64_t(by) - ay;
  int64_t vx = int64_t(cx) - ax, vy = int64_t(cy) - ay;
  bool left_neg = negative_product(uy, vx), right_neg = negative_product(ux, vy);
  if (!left_neg && right_neg) return 1;
  if (left_neg && !right_neg) return -1;
  // The whole products: their low 32 bits alone wrap for walls longer than
  // about 1448 units.
  __int128 p = (static_cast<__int128>(ux) * vy) >> 10;
  __int128 q = (static_cast<__int128>(uy) * vx) >> 10;
  if (p < q) return 1;
  if (p > q) return -1;
  if (((vx < 0) != (vy < 0)) || ((ux < 0) != (uy < 0))) return -1;
  auto square = [](int64_t a) { return (static_cast<__int128>(a) * a) >> 10; };
  return (square(vx) + square(ux) < square(vy) + square(uy)) ? 1 : 0;
}

int move_wall_nearer(const WorldObject* best, const WorldObject* candidate) {
  if (!best->vertex1 || !best->vertex2 || !candidate->vertex1 || !candidate->vertex2) return 0;
  return move_ends_nearer(move_wall_ends(best), move_wall_ends(candidate));
}

Fixed world_slope_offset_at(Fixed x, Fixed y, const Region* region) {
  if (!region || !(region->flags & kLifts)) return 0;
  Bracket b = bracket_along_y(region, x, y);
  return (b.above && b.below) ? interpolate(b) : 0;
}

namespace {

// Whether the vertex heights of the walls lie on one plane: within
// kPlaneSlack of the plane through three of them, the first, the one
// farthest from it and the one farthest off the line through those two.
constexpr int64_t kPlaneSlack = 4;
bool walls_on_one_plane(const std::vector<const WorldObject*>& walls) {
  if (walls.empty()) return false;
  const Vertex* p = walls[0]->vertex1;
  auto each_vertex = [&](auto f) {
    for (const WorldObject* w : walls) f(w->vertex1), f(w->vertex2);
  };
  const Vertex* q = p;
  __int128 far = 0;
  each_vertex([&](const Vertex* v) {
    __int128 dx = int64_t{v->x} - p->x, dy = int64_t{v->y} - p->y;
    if (dx * dx + dy * dy > far) far = dx * dx + dy * dy, q = v;
  });
  const __int128 ux = int64_t{q->x} - p->x, uy = int64_t{q->y} - p->y, uz = int64_t{q->z} - p->z;
  const Vertex* r = p;
  __int128 off = 0;
  each_vertex([&](const Vertex* v) {
    __int128 c = ux * (int64_t{v->y} - p->y) - uy * (int64_t{v->x} - p->x);
    if ((c < 0 ? -c : c) > off) off = c < 0 ? -c : c, r = v;
  });
  // Points along one line leave the plane open.
  if (off == 0) return false;
  const __int128 vx = int64_t{r->x} - p->x, vy = int64_t{r->y} - p->y, vz = int64_t{r->z} - p->z;
  // The plane's normal (nx, ny, nz), nz the cross product in the map.
  const __int128 nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
  const __int128 slack = kPlaneSlack * (nz < 0 ? -nz : nz);
  bool on = true;
  each_vertex([&](const Vertex* v) {
    __int128 d = nx * (int64_t{v->x} - p->x) + ny * (int64_t{v->y} - p->y) + nz * (int64_t{v->z} - p->z);
    on = on && d <= slack && d >= -slack;
  });
  return on;
}

}  // namespace

void world_slope_index_build(WorldSlopeIndex* index, const Region* region) {
  const Region* head = region ? world_stack_head(region) : nullptr;
  // The walls in the order the rule walks them, with their ends as they
  // stand: an index built from the same is kept.
  std::vector<WorldSlopeIndex::Wall>& seen = index->seen_scratch;
  seen.clear();
  if (head)
    for_each_stack_wall(head, [&](const WorldObject* w) {
      seen.push_back({w, w->vertex1->x, w->vertex1->y, w->vertex1->z, w->vertex2->x, w->vertex2->y, w->vertex2->z});
    });
  auto same = [](const WorldSlopeIndex::Wall& a, const WorldSlopeIndex::Wall& b) {
    return a.wall == b.wall && a.x1 == b.x1 && a.y1 == b.y1 && a.z1 == b.z1 && a.x2 == b.x2 && a.y2 == b.y2 &&
           a.z2 == b.z2;
  };
  if (index->built && head == index->head && seen.size() == index->ends.size() &&
      std::equal(seen.begin(), seen.end(), index->ends.begin(), same))
    return;
  index->ends.swap(seen);
  index->built = true;
  index->head = head;
  index->plane = false;
  index->first_x = 0;
  index->last_x = -1;
  index->width = 1;
  index->starts.clear();
  index->entries.clear();
  index->spread.clear();
  if (!head) return;
  // Laid in strips: a wall straddles x for x in (its smaller x, its larger
  // x], so a wall along y straddles none.
  std::vector<const WorldObject*> walls;
  walls.reserve(index->ends.size());
  for (const WorldSlopeIndex::Wall& e : index->ends) walls.push_back(e.wall);
  index->plane = walls_on_one_plane(walls);
  int64_t first = INT64_MAX, last = INT64_MIN, count = 0;
  for (const WorldObject* w : walls) {
    int64_t lo = std::min(w->vertex1->x, w->vertex2->x), hi = std::max(w->vertex1->x, w->vertex2->x);
    if (lo == hi) continue;
    first = std::min(first, lo + 1);
    last = std::max(last, hi);
    ++count;
  }
  if (!count) return;
  // About one strip a wall, fewer where long walls would fill too many of
  // them: the strips hold at most eight times the walls, and one strip
  // holds them all.
  int64_t range = last - first + 1;
  int64_t strips = std::min<int64_t>(count, int64_t{1} << 16), width = range;
  for (;; strips = std::max<int64_t>(strips / 2, 1)) {
    width = (range + strips - 1) / strips;
    int64_t entries = 0;
    for (const WorldObject* w : walls) {
      int64_t lo = std::min(w->vertex1->x, w->vertex2->x), hi = std::max(w->vertex1->x, w->vertex2->x);
      if (lo != hi) entries += (hi - first) / width - (lo + 1 - first) / width + 1;
    }
    if (entries <= 8 * count || strips == 1) break;
  }
  index->first_x = first;
  index->last_x = last;
  index->width = width;
  size_t strip_count = static_cast<size_t>((range - 1) / width) + 1;
  index->starts.assign(strip_count + 1, 0);
  index->spread.assign(strip_count, 0);
  // Counted, then filled strip by strip in the rule's order.
  auto each_strip = [&](auto f) {
    for (const WorldObject* w : walls) {
      int64_t lo = std::min(w->vertex1->x, w->vertex2->x), hi = std::max(w->vertex1->x, w->vertex2->x);
      if (lo == hi) continue;
      for (int64_t k = (lo + 1 - first) / width, end = (hi - first) / width; k <= end; ++k) f(k, w, lo, hi);
    }
  };
  each_strip([&](int64_t k, const WorldObject*, int64_t, int64_t) { ++index->starts[static_cast<size_t>(k) + 1]; });
  for (size_t k = 1; k < index->starts.size(); ++k) index->starts[k] += index->starts[k - 1];
  index->entries.resize(index->starts.back());
  std::vector<uint32_t> next(index->starts.begin(), index->starts.end() - 1);
  // Each wall with the least y its line takes where it straddles the
  // strip's x, which it takes at one end of them: the most any line's y
  // varies there bounds where a strip's walls can lie at a point's x.
  each_strip([&](int64_t k, const WorldObject* w, int64_t lo, int64_t hi) {
    size_t at = static_cast<size_t>(k);
    uint32_t slot = next[at]++;
    int64_t from = std::max(lo + 1, first + k * width), to = std::min(hi, first + (k + 1) * width - 1);
    int64_t a = line_y_at(w, static_cast<Fixed>(from)), b = line_y_at(w, static_cast<Fixed>(to));
    index->entries[slot] = {w, std::min(a, b), slot - index->starts[at], w->vertex1->x, w->vertex1->y,
                            w->vertex2->x, w->vertex2->y};
    index->spread[at] = std::max(index->spread[at], a > b ? a - b : b - a);
  });
  for (size_t k = 0; k < strip_count; ++k)
    std::sort(index->entries.begin() + index->starts[k], index->entries.begin() + index->starts[k + 1],
              [](const WorldSlopeIndex::Entry& p, const WorldSlopeIndex::Entry& q) {
                return p.low != q.low ? p.low < q.low : p.order < q.order;
              });
}

Fixed world_slope_offset_indexed(const WorldSlopeIndex& index, Fixed x, Fixed y, const Region* region) {
  if (!region || !(region->flags & kLifts)) return 0;
  if (world_stack_head(region) != index.head) return world_slope_offset_at(x, y, region);
  if (index.entries.empty() || x < index.first_x || x > index.last_x) return 0;
  size_t k = static_cast<size_t>((int64_t{x} - index.first_x) / index.width);
  using Entry = WorldSlopeIndex::Entry;
  const Entry* from = index.entries.data() + index.starts[k];
  const Entry* to = index.entries.data() + index.starts[k + 1];
  const int64_t spread = index.spread[k];
  // The walk keeps the nearest wall above (offset > 0) and below (<= 0),
  // the first in its order among equals; with the strip's walls sorted by
  // their least y, the search starts where they can be near the point and
  // ends where none further on can be nearer.
  auto low_above = [](const Entry& e, int64_t v) { return e.low <= v; };
  const Entry* above = nullptr;
  int64_t above_y = 0;
  for (const Entry* e = std::partition_point(from, to, [&](const Entry& q) { return low_above(q, y - spread); });
       e != to && !(above && e->low > above_y); ++e) {
    if (!straddles(int64_t(e->x1) - x, int64_t(e->x2) - x)) continue;
    int64_t v = line_y_at(*e, x);
    if (v > y && (!above || v < above_y || (v == above_y && e->order < above->order))) above = e, above_y = v;
  }
  const Entry* below = nullptr;
  int64_t below_y = 0;
  for (const Entry* e = std::partition_point(from, to, [&](const Entry& q) { return low_above(q, y); });
       e != from && !(below && e[-1].low + spread < below_y); --e) {
    const Entry& c = e[-1];
    if (!straddles(int64_t(c.x1) - x, int64_t(c.x2) - x)) continue;
    int64_t v = line_y_at(c, x);
    if (v <= y && (!below || v > below_y || (v == below_y && c.order < below->order))) below = &c, below_y = v;
  }
  if (!above || !below) return 0;
  Bracket b;
  b.above = b.below = true;
  b.e = above_y - y, b.f = below_y - y;
  b.z_above = height_at_x(above->wall->vertex1, above->wall->vertex2, x);
  b.z_below = height_at_x(below->wall->vertex1, below->wall->vertex2, x);
  return interpolate(b);
}

Fixed world_region_slopes_at(Fixed x, Fixed y, const Region* region) {
  fix_cell_set(vm_skill_wdist_maxx, INT32_MAX);
  fix_cell_set(vm_skill_wdist_maxy, INT32_MAX);
  fix_cell_set(vm_skill_wdist_minx, INT32_MIN);
  fix_cell_set(vm_skill_wdist_miny, INT32_MIN);
  fix_cell_set(vm_skill_slope_x, 0);
  fix_cell_set(vm_skill_slope_y, 0);
  fix_cell_set(vm_skill_slope_ahead, 0);
  fix_cell_set(vm_skill_slope_side, 0);
  if (!region || !(region->flags & kLifts)) return 0;

  Bracket b = bracket_along_y(region, x, y);
  // The walls just right and just left of the point (an offset of 0 is on the right).
  WallsAround across = move_grid_walls_around(world_stack_head(region), WallLine::AlongX, x, y, -1, offset_right);
  bool right = across.greater != nullptr, left = across.lesser != nullptr;
  int64_t max_x = across.greater_offset, min_x = across.lesser_offset, z_right = 0, z_left = 0;
  if (right) z_right = height_at_y(across.greater->vertex1, across.greater->vertex2, y);
  if (left) z_left = height_at_y(across.lesser->vertex1, across.lesser->vertex2, y);
  if (b.above) fix_cell_set(vm_skill_wdist_maxy, fix_saturate32(b.e));
  if (b.below) fix_cell_set(vm_skill_wdist_miny, fix_saturate32(b.f));
  if (right) fix_cell_set(vm_skill_wdist_maxx, fix_saturate32(max_x));
  if (left) fix_cell_set(vm_skill_wdist_minx, fix_saturate32(min_x));
  if (!b.above || !b.below) return 0;

  Fixed offset = interpolate(b);
  uint32_t floor_lift = region->flags & (REGION_FLOOR_ASCEND | REGION_FLOOR_DESCEND);
  if (!floor_lift) return offset;
  int64_t slope_y = (b.z_above - b.z_below) * 1024 / world_slope_away_from_zero(b.e - b.f);
  slope_y *= world_lift_sign(region, 0);
  int64_t slope_x = 0;
  if (right && left) slope_x = (z_right - z_left) * 1024 / world_slope_away_from_zero(max_x - min_x);
  fix_cell_set(vm_skill_slope_y, fix_saturate32(slope_y));
  fix_cell_set(vm_skill_slope_x, fix_saturate32(slope_x));
  int64_t s = fix_cell(vm_skill_player_sin), c = fix_cell(vm_skill_player_cos);
  slope_y = fix_cell(vm_skill_slope_y);
  slope_x = fix_cell(vm_skill_slope_x);
  fix_cell_set(vm_skill_slope_ahead, fix_saturate32(fix_round_half_up(slope_y * s) + fix_round_half_up(slope_x * c)));
  fix_cell_set(vm_skill_slope_side, fix_saturate32(fix_round_half_up(c * slope_y) - fix_round_half_up(slope_x * s)));
  return offset;
}

Region* world_stack_region_at_height(Region* region, Fixed x, Fixed y, Fixed z) {
  // The linker breaks BELOW cycles; the bound only keeps a damaged chain finite.
  for (int steps = 0; region && region->below && steps < WORLD_REGION_TABLE_SIZE; ++steps) {
    Region* q = region->below;
    if (z >= world_surface_height_at(q, 1, x, y)) break;
    region = q;
  }
  return region;
}

Fixed world_update_floor_ceil(Region* region) {
  if (!region) return 0;
  int64_t floor = region->floor_hgt;
  if ((region->flags & REGION_BASE) && floor < fix_cell(vm_skill_floor_hgt)) floor = fix_cell(vm_skill_floor_hgt);
  Fixed c = world_region_slopes_at(fix_cell(vm_skill_player_x), fix_cell(vm_skill_player_y), region);
  floor += world_lift_sign(region, 0) * int64_t{c};
  int64_t ceil = world_lifted_height(region, 1, c);
  fix_cell_set(vm_skill_floor_hgt, fix_saturate32(floor));
  fix_cell_set(vm_skill_ceil_hgt, fix_saturate32(ceil));
  return c;
}

int move_segment_crosses_wall(Fixed ax, Fixed ay, Fixed bx, Fixed by, const WorldObject* wall) {
  if (!wall || !wall->vertex1 || !wall->vertex2) return 0;
  const Vertex* v1 = wall->vertex1;
  const Vertex* v2 = wall->vertex2;
  // Read as signed, the exclusive or is negative only when one orientation is -1
  // and the other is not.
  if ((move_orientation(ax, ay, bx, by, v1->x, v1->y) ^ move_orientation(ax, ay, bx, by, v2->x, v2->y)) >= 0)
    return 0;
  if ((move_orientation(v1->x, v1->y, v2->x, v2->y, ax, ay) ^ move_orientation(v1->x, v1->y, v2->x, v2->y, bx, by)) >=
      0)
    return 0;
  return (ax != bx || ay != by) ? 1 : 0;
}

Region* world_region_at_point(Fixed x, Fixed y) {
  // The walls of the whole world just above and just below the point.
  WallsAround around = move_grid_walls_around(nullptr, WallLine::AlongY, x, y, 0, offset_above);
  const WorldObject* above = around.greater;
  const WorldObject* below = around.lesser;
  if (!above || !below) return nullptr;
  Region* from_above = above->vertex2->x < above->vertex1->x ? above->region : above->left;
  Region* from_below = below->vertex2->x < below->vertex1->x ? below->left : below->region;
  return from_above == from_below ? from_above : nullptr;
}
