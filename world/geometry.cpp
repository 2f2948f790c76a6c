// Object heights, region shifts and way point lists.
#include "world/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/fixcell.h"
#include "core/msg.h"
#include "script/base/skill_cells.h"
#include "world/mover.h"
#include "world/records/heights.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"
#include "world/texture.h"

// Things and walls take separate paths. A thing gets its vertex z and floor_hgt from its region,
// while a wall gets its stack mark, slope and side light. A thing that lacks a region or vertex1
// is still flagged OBJ_SAVE but keeps its old heights.
void world_update_object_heights(WorldObject* object, int shifting) {
  if (!object) return;
  if (object->flags & OBJ_THING) {
    object->flags |= OBJ_SAVE;
    Region* region = object->region;
    Vertex* v = object->vertex1;
    if (!region || !v) return;
    Fixed offset = 0;
    if (object->flags & OBJ_GROUND) {
      v->z = 0;
      if (!shifting && region->below) {
        // A thing placed on the ground of a stack sinks to the part that holds its height.
        Region* p = region;
        // Goes down while the thing's height lies under the ceiling of the part beneath. With
        // height 500 and unlifted ceilings of 2000, 1000 and 300, it moves into the 1000 part and
        // stays there, since 500 >= 300. The step bound ends the walk should the below links form
        // a ring.
        for (int steps = 0; p->below && steps < WORLD_REGION_TABLE_SIZE; ++steps) {
          Region* q = p->below;
          // The lift is q's, its sign that of the part above.
          int64_t ceil = q->ceil_hgt + world_lift_sign(p, 1) * int64_t{world_slope_offset_at(v->x, v->y, q)};
          if (object->height >= ceil) break;
          object->region = q;
          p = q;
        }
        region = object->region;
      }
      // Read from the final region, which the sinking above may have changed.
      offset = world_slope_offset_at(v->x, v->y, region);
    } else {
      offset = world_slope_offset_at(v->x, v->y, region);
      // A candelaber hangs: its z is the lifted ceiling less its own size_y. Other things stand on
      // the lifted floor.
      int64_t z = (object->flags & OBJ_CANDELABER) ? world_lifted_height(region, 1, offset) - object->size_y
                                                    : world_lifted_height(region, 0, offset);
      v->z = fix_saturate32(z);
    }
    object->floor_hgt = fix_saturate32(world_lifted_height(region, 0, offset));
    return;
  }
  // A shift leaves a wall's stack mark, slope and light as they were.
  if (shifting || !object->vertex1 || !object->vertex2) return;
  object->flags |= OBJ_SAVE;
  object->state2 &= static_cast<uint8_t>(~OBJ_S2_STACK_MISMATCH);
  const Region* right = object->region;
  const Region* left = object->left;
  if (right && left && right->below && left->below) {
    const Region* a = right->below;
    const Region* b = left->below;
    // Compares the two stacks level by level below their top parts. They mismatch when one ends
    // before the other or when the height ranges of a level lie apart. Ranges that just touch,
    // such as a floor of 1000 against a ceiling of 1000, still match.
    for (int steps = 0; steps < WORLD_REGION_TABLE_SIZE; ++steps) {
      if (!a || !b) {
        if (a || b) object->state2 |= OBJ_S2_STACK_MISMATCH;
        break;
      }
      if (a->floor_hgt > b->ceil_hgt || b->floor_hgt > a->ceil_hgt) {
        object->state2 |= OBJ_S2_STACK_MISMATCH;
        break;
      }
      a = a->below;
      b = b->below;
    }
  }
  // The slope is the rise in 1024ths of the length: a rise of 512 over a length of 2048 gives 256.
  // A wall of length 0 keeps its former slope.
  if (object->length > 0)
    object->slope = fix_saturate32((int64_t(object->vertex2->z) - object->vertex1->z) * 1024 / object->length);
  obj_wall_side_light(object);
}

namespace {

// The vertices moved by region shifts since the tick began, and the world they
// belong to (a release of the world makes the list stale).
std::vector<Vertex*> moved_vertices;
uint32_t moved_generation = 0;

void shift_vertex(Vertex* v, Fixed dx, Fixed dy) {
  // Walls can share a vertex, and one wall can be reached through both region lists; the mark lets
  // the first visit move it and turns the others away. A null vertex is turned away here too.
  if (!move_mark_vertex(v, VERTEX_SHIFTED)) return;
  // Unsigned addition wraps where signed overflow would be undefined.
  v->x = static_cast<Fixed>(static_cast<uint32_t>(v->x) + static_cast<uint32_t>(dx));
  v->y = static_cast<Fixed>(static_cast<uint32_t>(v->y) + static_cast<uint32_t>(dy));
}

void shift_object(WorldObject* o, Fixed dx, Fixed dy) {
  shift_vertex(o->vertex1, dx, dy);
  if (obj_is_placed_wall(o)) shift_vertex(o->vertex2, dx, dy);
  world_update_object_heights(o, 1);
}

}  // namespace

void world_shift_region_contents(Region* region, Fixed dx, Fixed dy) {
  if (!region) return;
  // The wall and thing lists hang on the top part of the stack, so a shift of a lower part moves
  // them as well. Actors are matched below by their exact region.
  if (Region* head = region->top) {
    for (WorldObject* o = head->left_list; o; o = o->left_link)
      if (obj_is_placed_wall(o)) shift_object(o, dx, dy);
    for (WorldObject* o = head->right_list; o; o = o->right_link) shift_object(o, dx, dy);
  }
  for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i)
    if (world_actors[i]->region == region) shift_object(world_actors[i], dx, dy);
  // The player has no vertex to mark, so its position cells are moved directly.
  if (region == world_player_region && (region->flags & REGION_STICKY)) {
    if (vm_skill_player_x) *vm_skill_player_x = static_cast<Fixed>(static_cast<uint32_t>(*vm_skill_player_x) + dx);
    if (vm_skill_player_y) *vm_skill_player_y = static_cast<Fixed>(static_cast<uint32_t>(*vm_skill_player_y) + dy);
  }
}

bool move_mark_vertex(Vertex* v, uint32_t mark) {
  if (!v || (v->view_dist & mark)) return false;
  // Pointers kept from a released world are dropped before they could be followed.
  if (moved_generation != world_generation) {
    moved_vertices.clear();
    moved_generation = world_generation;
  }
  // Room for the whole world's vertices is taken at once, which spares regrowing during a tick. A
  // vertex given two different marks is listed twice, which does no harm when the marks are
  // cleared.
  if (moved_vertices.capacity() < size_t(world_vertex_count) + 1) moved_vertices.reserve(size_t(world_vertex_count) + 1);
  moved_vertices.push_back(v);
  v->view_dist |= mark;
  move_grid_walls_moved();
  return true;
}

void move_marks_clear_for_tick() {
  // After a change of world the listed vertices may be gone, so the list is emptied without
  // touching them.
  if (moved_generation == world_generation)
    for (Vertex* v : moved_vertices) v->view_dist &= ~VERTEX_MOVE_MARKS;
  moved_vertices.clear();
  moved_generation = world_generation;
}

void move_points_clear(Way* way) {
  if (!way) return;
  way->points = mem_free(way->points);
  way->point_count = 0;
}

WayPoint* move_points_append(Way* way, Fixed x, Fixed y) {
  if (!way) return nullptr;
  // A null array counts as empty, whatever point_count says.
  int32_t count = way->points ? way->point_count : 0;
  auto* points = static_cast<WayPoint*>(mem_alloc(sizeof(WayPoint) * (size_t(count) + 1)));
  if (!points) return nullptr;
  for (int32_t i = 0; i < count; ++i) points[i] = way->points[i];
  points[count] = WayPoint{x, y};
  // The old array is freed after the copy has succeeded, so a failed allocation leaves the way
  // intact. Pointers into the old array are invalid from here on.
  mem_free(way->points);
  way->points = points;
  way->point_count = count + 1;
  return points;
}

Fixed move_points_length(Way* way) {
  // With fewer than two points there is no leg, and the mover's start and target points stay
  // untouched.
  if (!way || !way->points || way->point_count < 2) return 0;
  int64_t total = 0;
  for (int32_t i = 1; i < way->point_count; ++i) {
    const WayPoint& a = way->points[i - 1];
    const WayPoint& b = way->points[i];
    uint64_t dx = static_cast<uint64_t>(std::llabs(int64_t(b.x) - a.x));
    uint64_t dy = static_cast<uint64_t>(std::llabs(int64_t(b.y) - a.y));
    // Shifting each square by 10 keeps the sum in 1024ths: a leg of 3072 by 4096 gives 9216 +
    // 16384 = 25600, the square of 5 units. The largest 32-bit difference still squares within 64
    // bits.
    uint64_t squared = (dx * dx >> 10) + (dy * dy >> 10);
    total += move_fixed_sqrt(static_cast<int64_t>(squared));
  }
  move_start_x = way->points[way->point_count - 2].x;
  move_start_y = way->points[way->point_count - 2].y;
  move_target_x = way->points[way->point_count - 1].x;
  move_target_y = way->points[way->point_count - 1].y;
  return fix_saturate32(total);
}

WayPoint* move_points_concat(Way* way, const Way* other) {
  if (!way) return nullptr;
  int32_t count = way->points ? way->point_count : 0;
  int32_t more = other && other->points ? other->point_count : 0;
  // With nothing to append the present array is returned, which is null for an empty way, so null
  // does not always mean that memory ran out.
  if (more == 0) return way->points;
  auto* points = static_cast<WayPoint*>(mem_alloc(sizeof(WayPoint) * (size_t(count) + size_t(more))));
  if (!points) return nullptr;
  for (int32_t i = 0; i < count; ++i) points[i] = way->points[i];
  // The points are copied before the old array is freed, so a way can be appended to itself.
  for (int32_t i = 0; i < more; ++i) points[count + i] = other->points[i];
  mem_free(way->points);
  way->points = points;
  way->point_count = count + more;
  return points;
}
