// Heights of objects, the shift of a region's contents with its per-tick
// movement marks, and the point lists of ways; the height queries they build
// on are world/records/heights.h.
#pragma once
#include <cstdint>
#include <vector>

#include "core/types.h"
#include "world/records/world.h"

struct WorldObject;
struct Region;
struct Vertex;
struct Way;
struct WayPoint;

// An angle taken into 0..6432 as (angle + 128 turns) mod 6433.
constexpr Fixed move_angle_normalised(int64_t angle) {
  int64_t v = (angle + 823424) % 6433;
  return static_cast<Fixed>(v < 0 ? v + 6433 : v);
}
// A normalised angle taken into -3216..3216: the shorter way round.
constexpr Fixed move_angle_short_way(int64_t angle) {
  Fixed a = move_angle_normalised(angle);
  return a > 3216 ? a - 6433 : a;
}

// Sets the object's heights from its region (things sink through stacks,
// walls get their stack mark, z slope and side lights); shifting is 1 after a
// region shift.
void world_update_object_heights(WorldObject* object, int shifting);

// Moves the walls, things and actors of the region by (dx, dy) (each vertex
// once per tick), updates their heights and carries a STICKY player along.
void world_shift_region_contents(Region* region, Fixed dx, Fixed dy);
// Clears the marks of the vertices moved since the last tick began; the tick
// calls it first, so that a region shifted every tick moves every tick.
void move_marks_clear_for_tick();
// Marks the vertex moved in this tick by one kind of region move (a VERTEX_*
// move mark); false when it already carries that mark or is null.
bool move_mark_vertex(Vertex* vertex, uint32_t mark);

// Point lists of a way.
void move_points_clear(Way* way);
// Appends (x, y); gives the new array, or null (the way unchanged) when out of memory.
WayPoint* move_points_append(Way* way, Fixed x, Fixed y);
// The summed length of the way's legs; leaves its last leg as the mover's start
// and target points.
Fixed move_points_length(Way* way);
// Appends the other way's points; gives the new array, or null (the way unchanged).
WayPoint* move_points_concat(Way* way, const Way* other);
