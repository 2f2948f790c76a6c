// Lifted floors and ceilings (FLOOR_ASCEND, FLOOR_DESCEND, CEIL_ASCEND,
// CEIL_DESCEND) in the software view: the surface along the ray of a view
// column from where the ray enters a region to where it leaves it through a
// wall, the crest in front of the wall that hides what lies behind it, and
// the surface drawn edge-on with the wall's record, column by column.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "render_sw/records.h"

// Starts a view's lifted surfaces: the look-ups of the slope rule below are
// built anew, once for each region stack the view reads, as the world stands
// now.
void sw_part_begin_view();
// The world's slope rule for the view: a region's lift at a map point
// (world_slope_offset_at) and its floor (ceiling 0) or ceiling (1) there
// (world_surface_height_at), read through the view's index of its stack's
// walls.
Fixed sw_part_lift_at(const Region* region, Fixed x, Fixed y);
Fixed sw_part_surface_at(const Region* region, int ceiling, Fixed x, Fixed y);
// A region's floor (ceiling 0) or ceiling (1) where the ray of a view column
// meets a wall of it: lifted by the wall's lift there.
int64_t sw_part_height_at(const Region* region, int ceiling, const WorldObject* wall, int32_t column);
// A point of a view column's ray on a lifted floor or ceiling: its view
// depth, its map point and the surface's height there.
struct SwPartPoint {
  int64_t depth, z;
  Fixed x, y;
};
// The 22.10 row where the column's ray at a point's depth meets its height;
// the eye's own point lies past the view's bottom (a floor, ceiling 0) or
// top (a ceiling, 1).
int64_t sw_part_row(const SwPartPoint& point, int ceiling);
// Where the ray of a view column entered a region before a record of it: at
// the nearest wall into the region among `before` and the records in front
// of it, or at the eye's own point; the region's floor or ceiling there.
SwPartPoint sw_part_enter(const DrawRecord* before, const Region* region, int ceiling, int32_t column);
// Where the ray of a view column leaves a region through a wall of it; the
// region's floor or ceiling there. Worked out once a view.
SwPartPoint sw_part_leave(const WorldObject* wall, const Region* region, int ceiling, int32_t column);
// A region's lifted floor or ceiling along the ray of a view column from
// `enter` to `leave`, as the world's rule gives it: the ends of straight
// pieces each within a quarter row of the rule, nearest first, `enter` first
// and `leave` last (one piece where the stack's walls lie on one plane);
// their number, 2 to SW_PART_MAX_POINTS.
constexpr int SW_PART_MAX_POINTS = 257;
int sw_part_profile(const Region* region, int ceiling, SwPartPoint enter, SwPartPoint leave,
                    SwPartPoint out[SW_PART_MAX_POINTS]);
// The crests of the near region's lifted floor and ceiling in front of the
// entry's wall at the scanned column: the highest (lowest) row of the
// surface's inner points on the ray, each of which a piece drawn toward it
// reaches. `before` is the column's last record so far.
void sw_part_settle_crests(WallEntry* e, const WorldObject* o, const Region* near, const DrawRecord* before);
// The same crests of a region's lifted floor and ceiling on the scanned
// column's ray from where it entered the region to the view depth `depth`:
// what stands there is hidden below (above) them. INT32_MAX and INT32_MIN
// for none.
void sw_part_crests_before(const Region* region, const DrawRecord* before, int64_t depth, int32_t crest[2]);

// Rows of a record's floor part (ceiling 0) or ceiling part (ceiling 1): the
// record's open interval below the near floor row (above the near ceiling
// row), or below (above) the surface's crest in front of the wall where that
// lies higher (lower); 0 when empty.
int sw_part_row_range(const DrawRecord* record, int ceiling, int64_t* top, int64_t* bottom);
// Texture coordinates (16.16) of a region's floor or ceiling along the ray of
// a view column: u = u0 + du x depth / 1024 and v = v0 + dv x depth / 1024,
// in the flats' mapping (FLOOR_ANGLE about GENIUS, offsets, scales).
struct PartTexture {
  int64_t u0, du, v0, dv;
};
PartTexture sw_part_texture_offset(const Region* region, int ceiling, int32_t column);
// A region's floor or ceiling seen edge-on in one column: at most 4000 rows
// of the record's part rows, in perspective, lit like a flat, at the heights
// the region's slope rule gives along the column's ray.
void sw_draw_floor_column(const DrawRecord* record, Region* region);
void sw_draw_ceiling_column(const DrawRecord* record, Region* region);
// Every lifted floor or ceiling part a record shows.
void sw_draw_part_columns(const DrawRecord* record);
