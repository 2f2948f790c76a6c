// Lines through the map: the line of sight and the path finder around walls.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "world/mover.h"

struct WorldObject;
struct Region;
struct Way;

// Traces the line from the mover's start point to (x, y) at height z through
// regions; extent is the least half size of its box, height the vertical reach
// below z. Mode 1 (the path finder) ignores things and walls ending at the start.
// The caller sets the start point, walk region, step limit and current actor,
// and clears the visited marks afterwards. MOVE_FREE, MOVE_WALL (move_hit_object
// is the wall), MOVE_THING or MOVE_GIVE_UP.
MoveResult move_trace_line(Fixed x, Fixed y, Fixed z, Fixed extent, Fixed height, int32_t max_hops, int32_t mode);
// Follows the chain of walls from the wall in the direction (1: toward vertex 2,
// 0: toward vertex 1), appending the vertices to points, until one sees the
// target: 0; -1 when the chain ends, after 8192 steps or for a missing argument.
int move_follow_walls(Way* points, WorldObject* wall, Region* region, const WorldObject* target, int32_t direction);
// Fills the way with a path from the player to the target; gives its length
// (0 on failure).
Fixed move_find_way(Way* way, const WorldObject* target);
