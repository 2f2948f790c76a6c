// The line of sight and the path finder.
#include "world/path.h"

#include <algorithm>
#include <cstdlib>

#include "core/fixcell.h"
#include "core/msg.h"
#include "script/base/skill_cells.h"
#include "world/geometry.h"
#include "world/records/heights.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"

namespace {

bool at(const Vertex* v, Fixed x, Fixed y) { return v->x == x && v->y == y; }
// Ends match by pointer or by map position, so walls that hold separate vertices at one place
// still join; z is not compared.
bool same_point(const Vertex* a, const Vertex* b) { return a == b || (a->x == b->x && a->y == b->y); }

// Calls f for the objects of the stack head's lists in their order, left
// list first, leaving out (through the wall grid) only walls whose ends'
// box does not meet the square of half size h around (x, y). f must not pick
// from the grids itself.
template <typename F>
void for_each_near(const Region* head, int64_t x, int64_t y, int64_t h, F f) {
  MoveGridPick pick;
  // When the grid gives no pick, the full lists are walked, so f must cope with walls far from the
  // square.
  if (move_grid_pick(head, x, y, h, &pick)) {
    for (WorldObject* o : pick.left) f(o);
    for (WorldObject* o : pick.right) f(o);
    return;
  }
  for (WorldObject* o = head->left_list; o; o = o->left_link) f(o);
  for (WorldObject* o = head->right_list; o; o = o->right_link) f(o);
}

// The same for the objects that a segment from a to b could cross.
template <typename F>
void for_each_near_segment(const Region* head, int64_t ax, int64_t ay, int64_t bx, int64_t by, F f) {
  // Half the longer side, plus 1 for what the integer halving drops. From (0,0) to (5,2) the
  // centre is (2,1) and h is 3, which spans x from -1 to 5; with h 2 the end at x 5 would fall
  // outside.
  int64_t h = std::max(std::llabs(bx - ax), std::llabs(by - ay)) / 2 + 1;
  for_each_near(head, ax + (bx - ax) / 2, ay + (by - ay) / 2, h, f);
}

}  // namespace

// Each pass searches one region stack. A blocking wall or thing ends the trace at once; otherwise
// the nearest open wall on the line becomes the portal, and the next pass goes on in the region
// behind it. The start point stays put throughout, so visited marks made in one pass hold for the
// later ones.
MoveResult move_trace_line(Fixed x, Fixed y, Fixed z, Fixed extent, Fixed height, int32_t max_hops, int32_t mode) {
  move_target_x = x;
  move_target_y = y;
  // The sum of both axis distances is never less than the longer one, so a box of this half size
  // around the target also holds the start: from (0,0) to (300,400) it is 700. The sum is taken in
  // 64 bits and saturated, since it can exceed a Fixed.
  int64_t reach = fix_abs64(int64_t(x) - move_start_x) + fix_abs64(int64_t(y) - move_start_y);
  if (reach < extent) reach = extent;
  Fixed box = fix_saturate32(reach);
  // With no current actor the trace counts as a master's. OBJ_IMPASSABLE makes a passable or
  // invisible thing block only actors without OBJ_MASTER.
  bool master = !move_current_actor || (move_current_actor->flags & OBJ_MASTER);

  auto test_thing = [&](WorldObject* o) {
    if (mode == 1 || o == move_current_actor || o->region != move_walk_region || !o->vertex1) return false;
    if ((o->flags & (OBJ_PASSABLE | OBJ_INVISIBLE)) && (master || !(o->flags & OBJ_IMPASSABLE))) return false;
    int64_t half = o->size_x / 2;
    const Vertex* v = o->vertex1;
    // The box grows by half the thing's width, so a thing centred just outside it but reaching in
    // is still tested.
    if (move_box_outcode(v->x, v->y, fix_saturate32(box + half))) return false;
    int64_t bottom = int64_t(v->z) + o->height;
    // The thing must overlap the band from z - height to z. With z 1000 and height 204 the band
    // starts at 796, so a thing from 500 to 700 lies below it and is passed by.
    if (bottom > z || bottom + o->size_y < int64_t(z) - height) return false;
    if (!move_box_crosses_path(v->x, v->y, fix_saturate32(half))) return false;
    move_hit_object = o;
    return true;
  };

  for (int32_t pass = 0; pass < max_hops; ++pass) {
    // An open wall with no region behind it leads here, and the line counts as free.
    if (!move_walk_region) return MOVE_FREE;
    Region* head = move_walk_region->top;
    WorldObject* portal = nullptr;
    Region* portal_far = nullptr;
    auto test_wall = [&](WorldObject* w) {
      const Vertex* v1 = w->vertex1;
      const Vertex* v2 = w->vertex2;
      // The path finder's later rounds start on a wall's vertex, and the walls meeting there would
      // otherwise stop the line at its own start.
      if (mode == 1 && (at(v1, move_start_x, move_start_y) || at(v2, move_start_x, move_start_y))) return false;
      if (move_box_outcode(v1->x, v1->y, box) & move_box_outcode(v2->x, v2->y, box)) {
        move_visit(w);
        return false;
      }
      // The side the start lies on decides which region is near. Seen from (0,0), a wall from
      // (10,-10) to (10,10) gives 1, so back is w->region and far is w->left.
      int side = move_orientation(move_start_x, move_start_y, v2->x, v2->y, v1->x, v1->y);
      Region* back = side < 1 ? w->left : w->region;
      Region* far = side < 1 ? w->region : w->left;
      // Left unmarked on purpose of the walk: a later pass may reach the stack on this wall's near
      // side and must then test it.
      if (!back || back != head) return false;
      if (!move_segment_crosses_path(v1->x, v1->y, v2->x, v2->y)) {
        move_visit(w);
        return false;
      }
      // Settled before move_wall_blocks, which receives far by address. A wall with one region on
      // both sides can block but never serves as a portal.
      bool one_region = far == back;
      if (move_wall_blocks(w, back, &far, z, master)) {
        move_hit_object = w;
        return true;
      }
      if (!one_region && (!portal || move_wall_nearer(portal, w))) {
        portal = w;
        portal_far = far;
      }
      return false;
    };
    auto from_left = [&](WorldObject* o) {
      return !(o->flags & OBJ_VISITED) && obj_is_placed_wall(o) && test_wall(o) ? MOVE_WALL : MOVE_FREE;
    };
    auto from_right = [&](WorldObject* o) {
      if (o->flags & OBJ_VISITED) return MOVE_FREE;
      if (obj_is_placed_wall(o)) return test_wall(o) ? MOVE_WALL : MOVE_FREE;
      return (o->flags & OBJ_THING) && test_thing(o) ? MOVE_THING : MOVE_FREE;
    };
    // The grid leaves out only walls whose ends lie in one zone outside the
    // box, which test_wall passes by, and keeps the lists' order.
    MoveGridPick pick;
    if (head && move_grid_pick(head, move_target_x, move_target_y, box, &pick)) {
      for (WorldObject* o : pick.left)
        if (from_left(o) != MOVE_FREE) return MOVE_WALL;
      for (WorldObject* o : pick.right)
        if (MoveResult r = from_right(o); r != MOVE_FREE) return r;
    } else if (head) {
      for (WorldObject* o = head->left_list; o; o = o->left_link)
        if (from_left(o) != MOVE_FREE) return MOVE_WALL;
      for (WorldObject* o = head->right_list; o; o = o->right_link)
        if (MoveResult r = from_right(o); r != MOVE_FREE) return r;
    }
    // The actor table ends at its first null entry. Actors are tested before the hop, while
    // move_walk_region is still the region they are compared with.
    for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i)
      if (!(world_actors[i]->flags & OBJ_VISITED) && test_thing(world_actors[i])) return MOVE_THING;
    if (!portal) return MOVE_FREE;
    // Marked so that later passes skip the wall just crossed.
    move_visit(portal);
    move_walk_region = portal_far;
  }
  return MOVE_GIVE_UP;
}

int move_follow_walls(Way* points, WorldObject* wall, Region* region, const WorldObject* target, int32_t direction) {
  if (!points || !wall || !wall->vertex1 || !wall->vertex2) return -1;
  // The chain is followed in the region across the wall from the given one.
  Region* p = region == wall->region ? wall->left : wall->region;
  move_walk_region = region;
  msg_printf("\nFOLLOW_WALLS reg %s mode %d", p && p->name ? p->name : "NULL", direction);
  if (!p || !target || !target->vertex1) return -1;
  const Fixed goal_x = target->vertex1->x, goal_y = target->vertex1->y;
  const Vertex* q = direction == 1 ? wall->vertex2 : wall->vertex1;
  const WorldObject* current = wall;
  // The bound ends a closed ring of walls from which the target is never seen.
  for (int step = 0; step < 8192 && p->top; ++step) {
    const Region* head = p->top;
    const WorldObject* next = nullptr;
    auto consider = [&](const WorldObject* w) {
      // Where several walls meet at q, the last one in list order wins, so the order of the walk
      // matters.
      if (w != current && obj_is_placed_wall(w) && (same_point(w->vertex1, q) || same_point(w->vertex2, q))) next = w;
    };
    // A wall with an end at q has q in its ends' box.
    for_each_near(head, q->x, q->y, 0, consider);
    if (!next) return -1;
    // Added before the sight test, so on success the last point is the one that sees the target.
    // On failure the points gathered so far remain.
    if (!move_points_append(points, q->x, q->y)) return -1;
    bool blocked = false;
    auto blocks_sight = [&](const WorldObject* w) {
      // Walls that meet at q touch the sight line at its start and are no obstacle.
      if (blocked || !obj_is_placed_wall(w) || same_point(w->vertex1, q) || same_point(w->vertex2, q)) return;
      if (move_segment_crosses_wall(q->x, q->y, goal_x, goal_y, w)) blocked = true;
    };
    for_each_near_segment(head, q->x, q->y, goal_x, goal_y, blocks_sight);
    if (!blocked) return 0;
    current = next;
    // Steps to the far end of the next wall: with q at (5,0) and a wall from (0,0) to (5,0), q
    // becomes (0,0).
    q = same_point(next->vertex1, q) ? next->vertex2 : next->vertex1;
  }
  return -1;
}

Fixed move_find_way(Way* way, const WorldObject* target) {
  if (!way) return 0;
  move_points_clear(way);
  if (!target || !target->vertex1) return 0;
  const Fixed goal_x = target->vertex1->x, goal_y = target->vertex1->y;
  move_step_limit = fix_saturate32(int64_t(fix_cell(vm_skill_player_climb)) + fix_cell(vm_skill_player_z) -
                                   fix_cell(vm_skill_player_size));
  // These mover globals are shared and are not restored on return, so a later trace must set its
  // own.
  move_start_x = fix_cell(vm_skill_player_x);
  move_start_y = fix_cell(vm_skill_player_y);
  move_walk_region = world_player_region;
  move_current_actor = nullptr;

  Way a{}, b{};
  Fixed result = 0;
  bool failed = false;
  for (int round = 0; round < 32 && !failed; ++round) {
    move_points_append(&a, move_start_x, move_start_y);
    move_points_append(&b, move_start_x, move_start_y);
    // Marks left by another trace would hide walls from this one; the second clearing removes its
    // own.
    move_visited_clear();
    move_hit_object = nullptr;
    MoveResult r = move_trace_line(goal_x, goal_y, move_step_limit, 204, 204, 15, 1);
    move_visited_clear();
    if (r == MOVE_WALL && move_hit_object && move_walk_region) {
      // The trace may stop at any wall that the line crosses: follow the nearest.
      WorldObject* w = move_hit_object;
      if (const Region* head = move_walk_region->top) {
        auto refine = [&](WorldObject* c) {
          if (c != w && obj_is_placed_wall(c) && move_segment_crosses_wall(move_start_x, move_start_y, goal_x, goal_y, c) &&
              move_wall_nearer(w, c))
            w = c;
        };
        for_each_near_segment(head, move_start_x, move_start_y, goal_x, goal_y, refine);
      }
      // Both ways round are followed, each with its console line, before
      // either can end the search.
      Region* walk = move_walk_region;
      const int by_first_end = move_follow_walls(&b, w, walk, target, 0);
      const int by_second_end = move_follow_walls(&a, w, walk, target, 1);
      if (by_first_end < 0 || by_second_end < 0) failed = true;
    }
    if (!failed) {
      Fixed length_a = move_points_length(&a);
      Fixed length_b = move_points_length(&b);
      if (!move_points_concat(way, length_a > length_b ? &a : &b)) failed = true;
      if (way->points && way->point_count > 0) {
        // The next round traces from the last point reached.
        move_start_x = way->points[way->point_count - 1].x;
        move_start_y = way->points[way->point_count - 1].y;
      }
    }
    // Emptied after failed rounds too, so each round's lists begin at its own start.
    move_points_clear(&a);
    move_points_clear(&b);
  }
  // On failure the way keeps the points of earlier rounds; only the returned 0 tells the caller.
  if (failed) return 0;
  if (!move_points_append(way, goal_x, goal_y)) return 0;
  result = move_points_length(way);
  return result;
}
