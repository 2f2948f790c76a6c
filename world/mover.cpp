#include "world/mover.h"

#include "world/geometry.h"
#include "world/world.h"

Fixed move_target_x = 0, move_target_y = 0;
Fixed move_step_limit = 0;
Region* move_walk_region = nullptr;
WorldObject* move_current_actor = nullptr;
WorldObject* move_hit_object = nullptr;
int32_t move_touched_player = 0;
int32_t move_hopped = 0;
int32_t move_skip_things = 0;
Fixed move_clearance = 0;
Fixed move_end_x = 0, move_end_y = 0;
Region* move_end_region = nullptr;

Region* move_body(Fixed x, Fixed y, Fixed, Fixed, Region* region, Fixed, Fixed, Fixed, Fixed) {
  move_end_x = x;
  move_end_y = y;
  move_end_region = region;
  return region;
}

MoveResult move_collide_step(Fixed, Fixed, Fixed, Fixed, Fixed, int32_t) { return MOVE_FREE; }
int move_box_outcode(Fixed, Fixed, Fixed) { return 0; }
int move_box_crosses_path(Fixed, Fixed, Fixed) { return 0; }
int move_segment_crosses_path(Fixed, Fixed, Fixed, Fixed) { return 0; }
void move_visit(WorldObject* object) { object->flags |= OBJ_VISITED; }
void move_visited_clear() {}
void move_visited_reserve(int32_t) {}
