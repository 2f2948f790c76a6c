// The height queries that every reader of the world shares: the region
// stacks, the slope rule of lifted floors and ceilings, the orientation and
// wall-order tests (shared with the software renderer's column sort), the
// segment test of the path finder, the region under a point, the stack walk by
// height and the player's floor and ceiling skills. They read the records and
// write nothing but the FLOOR_HGT, CEIL_HGT, SLOPE_* and WDIST_* cells.
#pragma once
#include <cstdint>
#include <vector>

#include "core/fixcell.h"
#include "core/types.h"
#include "world/records/world.h"

// The head of the region's stack: the region itself when it is not stacked;
// null for no region.
Region* world_stack_head(Region* region);
const Region* world_stack_head(const Region* region);

// trunc(sqrt(s / 1024) x 1024): the length whose Fixed square is s; 0 for s
// of 0 or below.
int64_t move_fixed_sqrt(int64_t s);

// The start point of the wall-order test: the mover's start, or the camera
// while the renderer sorts its columns.
extern Fixed move_start_x, move_start_y;

// Which side of the line a-b the point c lies on: -1, 0 or 1.
int move_orientation(Fixed ax, Fixed ay, Fixed bx, Fixed by, Fixed cx, Fixed cy);
// 1 when the candidate wall lies nearer to the start point than the best wall.
int move_wall_nearer(const WorldObject* best, const WorldObject* candidate);
// 1 when the segment from a to b crosses the wall.
int move_segment_crosses_wall(Fixed ax, Fixed ay, Fixed bx, Fixed by, const WorldObject* wall);

// The region that holds the point, found from the nearest walls above and below
// it over all walls of the world; null when they do not agree.
Region* world_region_at_point(Fixed x, Fixed y);

// The slope rule of lifted floors and ceilings, for every body, thing and
// picture of them. A region's lift at a point: the heights (z) of the nearest
// walls above and below it, each taken at the point's x, interpolated along
// y; 0 without a lift flag or with a wall missing.
Fixed world_slope_offset_at(Fixed x, Fixed y, const Region* region);
// A region stack's walls laid in strips along x for the rule above: each
// strip holds, in the order the rule walks them, the walls whose x range
// reaches into it, sorted along y, so that a look-up reads the few walls
// that can be nearest above and below its point. Valid while no wall of the stack moves or changes its regions.
struct WorldSlopeIndex {
  const Region* head = nullptr;  // the stack head whose walls it holds
  // The walls' vertex heights lie on one plane (within 4/1024): the rule's
  // surface is that plane, up to its own rounding.
  bool plane = false;
  int64_t first_x = 0, last_x = -1, width = 1;  // strip k: x from first_x + k x width
  std::vector<uint32_t> starts;                 // strip k's walls: entries[starts[k] .. starts[k + 1])
  // A strip's walls sorted by the least y of their lines over the strip's
  // x, then by the rule's order (their place among the strip's walls).
  struct Entry {
    const WorldObject* wall;
    int64_t low;
    uint32_t order;
    Fixed x1, y1, x2, y2;  // its ends, read without going through the wall
  };
  std::vector<Entry> entries;
  std::vector<int64_t> spread;  // strip k: the most a line's y varies over its x
  // The stack's walls and their ends as the index was built from them.
  struct Wall {
    const WorldObject* wall;
    Fixed x1, y1, z1, x2, y2, z2;
  };
  bool built = false;
  std::vector<Wall> ends, seen_scratch;
};
// Builds the index of the region's stack, or keeps it when it was built from
// the same walls with the same ends (one walk over them).
void world_slope_index_build(WorldSlopeIndex* index, const Region* region);
// world_slope_offset_at through an index of the region's stack (the whole
// walk for a region of another stack): the same offset.
Fixed world_slope_offset_indexed(const WorldSlopeIndex& index, Fixed x, Fixed y, const Region* region);
// The lift on a wall (or any line from vertex a to vertex b) at its point
// (x, y): the two heights interpolated at x as the rule above takes a wall's
// height, or at y for a line that runs more along y than along x. Where a
// region's rule reaches its walls it meets this.
Fixed world_lift_along(const Vertex* a, const Vertex* b, Fixed x, Fixed y);
// The slope rule's steps, for every reader of the rule: rounded(a x b) x
// 1024 / c for coordinate differences (up to 33 bits each, whose product can
// pass 64 bits), saturated; c is nonzero.
inline int64_t world_slope_ratio(int64_t a, int64_t b, int64_t c) {
  if (b == 0) return 0;
  constexpr int64_t kSmall = int64_t{1} << 31;
  if (a > -kSmall && a < kSmall && b > -kSmall && b < kSmall) return fix_div_trunc(fix_round_half_up(a * b) * 1024, c);
  __int128 p = (static_cast<__int128>(a) * b + 512) >> 10;
  __int128 q = p * 1024 / c;
  return q > INT64_MAX / 4 ? INT64_MAX / 4 : q < INT64_MIN / 4 ? INT64_MIN / 4 : static_cast<int64_t>(q);
}
// -4..4 become -4 (negative) or 4, so that nothing divides by a near-zero value.
inline int64_t world_slope_away_from_zero(int64_t v) {
  if (v >= -4 && v <= 4) return v < 0 ? -4 : 4;
  return v;
}
// The y at x of the line through (x1, y1) and (x2, y2); with z for y, a
// wall's height at x.
inline int64_t world_slope_line_at(int64_t x1, int64_t y1, int64_t x2, int64_t y2, Fixed x) {
  return y1 - world_slope_ratio(x1 - x, y2 - y1, world_slope_away_from_zero(x2 - x1));
}
// The height between the walls above (offset e > 0, height z_above) and
// below (offset f <= 0, height z_below) the point.
inline Fixed world_slope_between(int64_t e, int64_t f, int64_t z_above, int64_t z_below) {
  return fix_saturate32(z_below - world_slope_ratio(f, z_above - z_below, world_slope_away_from_zero(e - f)));
}
// 1 when the region's floor (ceiling 0) or ceiling (1) is raised by its lift
// (FLOOR_ASCEND, CEIL_ASCEND), -1 when lowered (FLOOR_DESCEND, CEIL_DESCEND),
// else 0; 0 for no region. Inline, as the object heights of every tick take it.
inline int world_lift_sign(const Region* region, int ceiling) {
  if (!region) return 0;
  uint32_t up = ceiling ? REGION_CEIL_ASCEND : REGION_FLOOR_ASCEND;
  uint32_t down = ceiling ? REGION_CEIL_DESCEND : REGION_FLOOR_DESCEND;
  return (region->flags & up) ? 1 : (region->flags & down) ? -1 : 0;
}
// The region's floor or ceiling with a lift added by that sign.
inline int64_t world_lifted_height(const Region* region, int ceiling, int64_t lift) {
  if (!region) return 0;
  return int64_t{ceiling ? region->ceil_hgt : region->floor_hgt} + world_lift_sign(region, ceiling) * lift;
}
// The region's floor or ceiling at a map point, lifted by its rule there.
Fixed world_surface_height_at(const Region* region, int ceiling, Fixed x, Fixed y);
// The same offset; also sets the WDIST_* and SLOPE_* skills.
Fixed world_region_slopes_at(Fixed x, Fixed y, const Region* region);
// The region of the region's stack that holds height z at the point.
Region* world_stack_region_at_height(Region* region, Fixed x, Fixed y, Fixed z);
// FLOOR_HGT and CEIL_HGT for the player's point in the region; gives the
// slope offset there (0 for no region).
Fixed world_update_floor_ceil(Region* region);
