// Where the ray of a view column meets a wall.
#include "render_sw/wall_ray.h"

#include <algorithm>

#include "core/fixcell.h"
#include "render_sw/sw.h"
#include "world/records/heights.h"
#include "world/records/world.h"

SwWallCrossing sw_wall_crossing(const WorldObject* wall, int32_t column) {
  const Vertex* v1 = wall->vertex1;
  const Vertex* v2 = wall->vertex2;
  if (!v1 || !v2 || column < 0 || column >= sw_setup.view_cols) return {0, 1};
  // The ray runs sigma / 2^29 to the side per unit of depth; the wall from
  // (d1, s1) to (d2, s2) in view space.
  __int128 sigma = -static_cast<__int128>(sw_col_slope[column + 1]);
  __int128 d1 = v1->view_depth, s1 = v1->view_side, d2 = v2->view_depth, s2 = v2->view_side;
  SwWallCrossing c{sigma * d1 - (s1 << 29), ((s2 - s1) << 29) - sigma * (d2 - d1)};
  if (c.den == 0) c.den = 1;
  return c;
}

namespace {
// The share of the way from the wall's first vertex to its second where the
// column's ray meets it, kept between 0 and 1: num / den, den above 0.
SwWallCrossing share_at(const WorldObject* wall, int32_t column) {
  SwWallCrossing c = sw_wall_crossing(wall, column);
  if (c.den < 0) c.num = -c.num, c.den = -c.den;
  c.num = std::clamp<__int128>(c.num, 0, c.den);
  return c;
}
int64_t at_share(const SwWallCrossing& c, int64_t a, int64_t b) {
  return a == b ? a : a + static_cast<int64_t>(static_cast<__int128>(b - a) * c.num / c.den);
}
}  // namespace

void sw_wall_point_at(const WorldObject* wall, int32_t column, Fixed* x, Fixed* y) {
  const Vertex* v1 = wall->vertex1;
  const Vertex* v2 = wall->vertex2;
  if (!v1 || !v2) {
    *x = v1 ? v1->x : 0, *y = v1 ? v1->y : 0;
    return;
  }
  SwWallCrossing c = share_at(wall, column);
  *x = static_cast<Fixed>(at_share(c, v1->x, v2->x));
  *y = static_cast<Fixed>(at_share(c, v1->y, v2->y));
}

int64_t sw_wall_lift_at(const WorldObject* wall, int32_t column) {
  if (!wall->vertex1 || !wall->vertex2) return 0;
  Fixed x, y;
  sw_wall_point_at(wall, column, &x, &y);
  return world_lift_along(wall->vertex1, wall->vertex2, x, y);
}

int64_t sw_wall_depth_at(const WorldObject* wall, int32_t column) {
  if (!wall->vertex1 || !wall->vertex2) return 0;
  return at_share(share_at(wall, column), wall->vertex1->view_depth, wall->vertex2->view_depth);
}

void sw_ray_point_at(int32_t column, int64_t depth, Fixed* x, Fixed* y) {
  // The ray runs sigma / 2^29 to the side per unit of depth, as the walls'
  // crossings take it; view space turned back into the map.
  __int128 sigma = column >= 0 && column < sw_setup.view_cols ? -static_cast<__int128>(sw_col_slope[column + 1]) : 0;
  __int128 side = (sigma * depth) >> 29;
  __int128 c = sw_setup.cos, s = sw_setup.sin;
  __int128 norm = c * c + s * s;
  if (norm == 0) norm = 1;
  *x = fix_saturate32_wide(sw_setup.cam_x + (c * depth - s * side) * 1024 / norm);
  *y = fix_saturate32_wide(sw_setup.cam_y + (s * depth + c * side) * 1024 / norm);
}
