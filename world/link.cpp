// Level linking.
#include "world/link.h"

#include <unordered_map>
#include <vector>

#include "core/msg.h"
#include "script/base/skill_cells.h"
#include "world/define.h"
#include "world/geometry.h"
#include "world/mover.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"

namespace {

constexpr Fixed kMaxClipDist = 0x3ffffff;

void widen_bounds(const Vertex* v) {
  if (!v) return;
  if (vm_skill_map_minx && v->x < *vm_skill_map_minx) *vm_skill_map_minx = v->x;
  if (vm_skill_map_miny && v->y < *vm_skill_map_miny) *vm_skill_map_miny = v->y;
  if (vm_skill_map_maxx && v->x > *vm_skill_map_maxx) *vm_skill_map_maxx = v->x;
  if (vm_skill_map_maxy && v->y > *vm_skill_map_maxy) *vm_skill_map_maxy = v->y;
}

// Takes the region out of the list (it is the head after obj_region_new) and
// puts it right after q.
void move_after(Region* region, Region* q) {
  Region** link = &world_regions;
  while (*link && *link != region) link = &(*link)->next;
  if (*link) *link = region->next;
  region->next = q->next;
  q->next = region;
  obj_region_list_changed();
}

// Drops a region that obj_region_new made but could not enter in the table.
void drop_new_region(Region* region) {
  Region** link = &world_regions;
  while (*link && *link != region) link = &(*link)->next;
  if (*link) *link = region->next;
  if (world_first_region == region) world_first_region = nullptr;
  if (world_last_region_index > 0) --world_last_region_index;
  mem_free(region);
  obj_region_list_changed();
}

bool is_thing(const WorldObject* o) { return (o->flags & (OBJ_THING | OBJ_ACTOR)) == OBJ_THING; }
bool is_actor(const WorldObject* o) { return (o->flags & (OBJ_THING | OBJ_ACTOR)) == (OBJ_THING | OBJ_ACTOR); }

}  // namespace

int level_break_stack_cycles() {
  // 1 on the chain being walked, 2 known to end.
  std::unordered_map<const Region*, uint8_t> state;
  std::vector<Region*> path;
  int cut = 0;
  for (Region* start = world_regions; start; start = start->next) {
    if (state[start]) continue;
    path.clear();
    Region* r = start;
    while (r) {
      state[r] = 1;
      path.push_back(r);
      Region* below = r->below;
      if (!below) break;
      uint8_t s = state[below];
      if (s == 2) break;
      if (s == 1) {
        // A stack that comes back to itself has no bottom: the link that closes
        // the ring is cut.
        msg_report_error("the regions BELOW %s come back to it, so that stack has no bottom",
                         r->name ? r->name : "a region");
        r->below = nullptr;
        ++cut;
        break;
      }
      r = below;
    }
    for (Region* p : path) state[p] = 2;
  }
  return cut;
}

void level_unshare_stacked_regions() {
  // How many regions name each region as BELOW.
  std::unordered_map<const Region*, int> below_refs;
  for (Region* r = world_regions; r; r = r->next)
    if (r->below) ++below_refs[r->below];
  for (Region* start = world_regions; start; start = start->next) {
    Region* q = start;
    while (q->below && below_refs[q->below] > 1) {
      Region* r = q->below;
      Region* copy;
      int result = obj_region_new(&copy);
      if (result < 0) {
        // No index is left for a copy: the stacks stay shared.
        if (copy) drop_new_region(copy);
        return;
      }
      int32_t index = copy->index;
      Region* next = copy->next;
      *copy = *r;
      copy->index = index;
      copy->next = next;
      move_after(copy, q);
      --below_refs[r];
      below_refs[copy] = 1;
      if (copy->below) ++below_refs[copy->below];
      q->below = copy;
      q = copy;
    }
  }
}

void level_link_world() {
  if (!world_has_map) return;
  level_break_stack_cycles();
  level_unshare_stacked_regions();

  // Regions, list order, and the same-name links (the next region further
  // down the list with the same name).
  std::vector<Region*> regions;
  for (Region* r = world_regions; r; r = r->next) regions.push_back(r);
  std::unordered_map<const char*, Region*> next_of_name;
  for (size_t i = regions.size(); i-- > 0;) {
    Region* r = regions[i];
    r->top = nullptr;
    r->stack_index = 0;
    r->same_name = nullptr;
    r->right_list = nullptr;
    r->left_list = nullptr;
    if (r->name) {
      Region*& next = next_of_name[r->name];
      r->same_name = next;
      next = r;
    }
  }

  // Stack heads: a region with a BELOW region that nobody has as BELOW.
  for (Region* r : regions) {
    if (!r->below) r->top = r;
    else r->below->top = r->below;
  }
  size_t limit = regions.size();
  for (Region* r : regions) {
    if (!r->top) {
      r->top = r;
      r->stack_index = 1;
      int32_t index = 2;
      size_t steps = 0;
      for (Region* p = r->below; p && steps < limit; p = p->below, ++steps) {
        p->top = r;
        p->stack_index = index++;
      }
    }
    if (r->clip_dist > kMaxClipDist) r->clip_dist = kMaxClipDist;
  }

  int actors = 0;
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (is_thing(o)) {
      if (o->region && o->region->top) {
        Region* head = o->region->top;
        o->right_link = head->right_list;
        head->right_list = o;
      }
    } else if (obj_is_wall(o)) {
      if (o->region && o->region->top) o->region = o->region->top;
      if (o->left && o->left->top) o->left = o->left->top;
      Region* right = o->region;
      Region* left = o->left;
      if (right) {
        o->right_link = right->right_list;
        right->right_list = o;
      }
      if (left) {
        o->left_link = left->left_list;
        left->left_list = o;
      }
      if (right && left && right->name == left->name && right->ceil_hgt == left->ceil_hgt &&
          right->floor_hgt == left->floor_hgt && !(o->flags & OBJ_FENCE) &&
          (right == left || !(right->flags & REGION_SAVE)))
        o->flags |= OBJ_CURTAIN;
    } else if (is_actor(o) && actors < WORLD_MAX_ACTORS) {
      world_actors[actors++] = o;
    }
    if (!(o->flags & OBJ_INVISIBLE)) {
      widen_bounds(o->vertex1);
      if (obj_is_wall(o)) widen_bounds(o->vertex2);
    }
  }
  for (int i = actors; i <= WORLD_MAX_ACTORS; ++i) world_actors[i] = nullptr;

  // The grids first: the heights of things on lifted floors look up the walls around them.
  move_grid_build();
  for (WorldObject* o = world_objects; o; o = o->next) world_update_object_heights(o, 0);
  move_visited_reserve(world_object_count + 1);
}

void world_check_objects() {
  for (WorldObject* o = world_objects; o; o = o->next) {
    if (!o->texture)
      msg_report_error("%s of the map has no TEXTURE: no WALL, THING or ACTOR block of its name gives one",
                       o->name ? o->name : "an object");
    if (world_has_map) {
      // A thing needs its region; a wall both of its regions.
      bool wall = !(o->flags & OBJ_THING);
      if (!o->region || (wall && !o->left)) {
        const char* name = o->name ? o->name : "";
        if (wall)
          msg_report_error("the wall %s lacks a region on one of its sides", name);
        else
          msg_report_error("the %s %s stands in no region", (o->flags & OBJ_ACTOR) ? "actor" : "thing", name);
      }
    }
  }
}
