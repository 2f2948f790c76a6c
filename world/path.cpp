#include "world/path.h"

#include "world/world.h"

MoveResult move_trace_line(Fixed, Fixed, Fixed, Fixed, Fixed, int32_t, int32_t) { return MOVE_FREE; }
int move_follow_walls(Way*, WorldObject*, Region*, const WorldObject*, int32_t) { return -1; }
Fixed move_find_way(Way*, const WorldObject*) { return 0; }
