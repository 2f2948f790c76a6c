// Geometry and heights of regions and objects.
#pragma once

struct WorldObject;

// Sets the object's heights from its region (things sink through stacks,
// walls get their stack mark, z slope and side lights); shifting is 1 after a
// region shift.
void world_update_object_heights(WorldObject* object, int shifting);
