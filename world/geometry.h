// Geometry and heights of regions and objects: the orientation and wall-order
// tests (shared with the software renderer's column sort), slope offsets of
// lifted floors and ceilings, the stack walk by height and the player's floor
// and ceiling skills.
#pragma once
#include <cstdint>

#include "core/types.h"

struct WorldObject;
struct Region;

// Sets the object's heights from its region (things sink through stacks,
// walls get their stack mark, z slope and side lights); shifting is 1 after a
// region shift.
void world_update_object_heights(WorldObject* object, int shifting);

// The start point of the wall-order test: the mover's start, or the camera
// while the renderer sorts its columns.
extern Fixed move_start_x, move_start_y;

// Which side of the line a-b the point c lies on: -1, 0 or 1.
int move_orientation(Fixed ax, Fixed ay, Fixed bx, Fixed by, Fixed cx, Fixed cy);
// 1 when the candidate wall lies nearer to the start point than the best wall.
int move_wall_nearer(const WorldObject* best, const WorldObject* candidate);

// Height offset of the region's lift at the point: the vertex heights of the
// nearest walls above and below it, interpolated along y; 0 without a lift.
Fixed world_slope_offset_at(Fixed x, Fixed y, const Region* region);
// The same offset; also sets the WDIST_* and SLOPE_* skills.
Fixed world_region_slopes_at(Fixed x, Fixed y, const Region* region);
// The region of the region's stack that holds height z at the point.
Region* world_stack_region_at_height(Region* region, Fixed x, Fixed y, Fixed z);
// FLOOR_HGT and CEIL_HGT for the player's point in the region; gives the
// slope offset there (0 for no region).
Fixed world_update_floor_ceil(Region* region);
