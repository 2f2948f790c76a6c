// Where the ray of a view column meets a wall: the share of the way along
// it, the map point, the wall's lift there and the view depth.
#pragma once
#include <cstdint>

#include "core/types.h"

struct WorldObject;

// Where the ray of a view column meets a wall's line: the share num / den of
// the way from its first vertex to its second (den is never 0).
struct SwWallCrossing {
  __int128 num, den;
};
SwWallCrossing sw_wall_crossing(const WorldObject* wall, int32_t column);
// The map point where the ray of a view column meets a wall, kept between
// its ends.
void sw_wall_point_at(const WorldObject* wall, int32_t column, Fixed* x, Fixed* y);
// The lift of a wall at a view column: the world's lift along the wall at
// that point.
int64_t sw_wall_lift_at(const WorldObject* wall, int32_t column);
// The view depth where the ray of a view column meets a wall, kept between
// its ends' depths.
int64_t sw_wall_depth_at(const WorldObject* wall, int32_t column);
// The map point on the ray of a view column at a view depth.
void sw_ray_point_at(int32_t column, int64_t depth, Fixed* x, Fixed* y);
