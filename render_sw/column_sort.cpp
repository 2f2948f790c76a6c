// The active list of the column scan and the view's drawing order.
#include "render_sw/column_sort.h"

#include <algorithm>

#include "core/fixcell.h"
#include "render_sw/lists.h"
#include "render_sw/scan.h"
#include "render_sw/sw.h"
#include "render_sw/wall_ray.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/wall_order.h"
#include "world/records/world.h"

namespace {

bool is_wall(const WallEntry* e) { return !(e->kind & SW_KIND_THING); }

bool ends_here(const WallEntry* e) { return sw_scan_col - sw_col_step <= e->end_col; }

// The thing lies on the camera's side of the wall's line.
bool thing_on_camera_side(const WallEntry* thing, const WallEntry* wall) {
  const Vertex* v1 = wall->object->vertex1;
  const Vertex* v2 = wall->object->vertex2;
  const Vertex* p = thing->object->vertex1;
  int cam = move_orientation(v2->x, v2->y, v1->x, v1->y, sw_view_point.x, sw_view_point.y);
  return move_orientation(v2->x, v2->y, v1->x, v1->y, p->x, p->y) == cam;
}

// The wall lies deeper than the thing's picture in every column both cover.
// Its line alone would put a thing behind it that stands beyond the line but
// beside the wall: the hidden far face of a pillar runs behind a thing in
// front of the pillar's near face whose centre lies beyond that far face's
// line.
bool wall_behind_thing(const WallEntry* thing, const WallEntry* wall) {
  int32_t first = std::min(thing->first_col, wall->first_col);
  int32_t last = std::max(thing->end_col, wall->end_col) + 1;
  if (last > first) return false;
  int64_t depth = thing->near_depth;
  return sw_wall_depth_at(wall->object, first) > depth && sw_wall_depth_at(wall->object, last) > depth;
}

// The thing stands in front of the wall: the wall lies behind it where both
// are seen, or the thing stands on the camera's side of the wall's line.
bool thing_before_wall(const WallEntry* thing, const WallEntry* wall) {
  return wall_behind_thing(thing, wall) || thing_on_camera_side(thing, wall);
}

bool wall_in_front(const WallEntry* e, const WallEntry* a, int64_t tolerance, bool first_column) {
  if (a->insert_col == sw_scan_col) {
    if (a->scale == e->scale) return e->scale_step > a->scale_step;
    if (first_column) return e->scale > a->scale;
    return move_ends_nearer(a->line, e->line) != 0;
  }
  int64_t d = int64_t{e->scale} - a->scale;
  if (d > tolerance) return true;
  if (fix_abs64(d) <= tolerance) return move_ends_nearer(a->line, e->line) != 0;
  return false;
}

bool thing_behind_wall(const WallEntry* thing, const WallEntry* wall) {
  if (thing->far_depth > wall->far_depth) return true;
  return !thing_before_wall(thing, wall);
}

void use_entry(WallEntry* e) {
  e->link = sw_entry_list;
  sw_entry_list = e;
}

// Places e in the drawing order just in front of `behind`, or, without one,
// behind everything (e then lies behind every active entry).
void order_in_front_of(WallEntry* e, WallEntry* behind) {
  if (!behind) {
    e->nearer = sw_draw_first;
    e->farther = nullptr;
    if (sw_draw_first) sw_draw_first->farther = e;
    sw_draw_first = e;
    return;
  }
  e->farther = behind;
  e->nearer = behind->nearer;
  if (behind->nearer) behind->nearer->farther = e;
  behind->nearer = e;
}

// Places e just behind `front`.
void order_behind(WallEntry* e, WallEntry* front) {
  if (front->farther) order_in_front_of(e, front->farther);
  else order_in_front_of(e, nullptr);
}

// Puts e into the active list at *link, and into the drawing order in front
// of the entry it goes before.
void insert_at(WallEntry** link, WallEntry* e) {
  e->next = *link;
  *link = e;
  order_in_front_of(e, e->next);
}

void insert_after(WallEntry* after, WallEntry* e) {
  e->next = after->next;
  after->next = e;
  order_behind(e, after);
}

void insert_thing(WallEntry* e) {
  WallEntry** link = &sw_active;
  for (WallEntry* a = *link; a; link = &a->next, a = *link) {
    if (!is_wall(a)) {
      if (e->scale >= a->scale) break;
    } else if (!ends_here(a) && a->far_depth >= e->far_depth &&
               (a->near_depth > e->near_depth || thing_before_wall(e, a))) {
      break;
    }
  }
  insert_at(link, e);
}

void insert_wall(WallEntry* e, bool first_column) {
  int64_t tolerance = e->scale < sw_max_scale ? std::max<int64_t>(16, fix_abs64(e->scale_step)) : 0;
  WallEntry** link = &sw_active;
  WallEntry** things_run = nullptr;  // where the run of things before the place began
  const WorldObject* previous = nullptr;
  for (WallEntry* a = *link; a; link = &a->next, a = *link) {
    if (!is_wall(a)) {
      if (!things_run) things_run = link;
      continue;
    }
    bool candidate = a->object != previous && !ends_here(a);
    previous = a->object;
    if (candidate && wall_in_front(e, a, tolerance, first_column)) break;
    things_run = nullptr;
  }
  if (things_run) {
    for (WallEntry** l = things_run; l != link; l = &(*l)->next)
      if (thing_behind_wall(*l, e)) {
        link = l;
        break;
      }
  }
  insert_at(link, e);
}

// Copies of a wall entry for the regions stacked below its far or near region.
void add_stack_copies(WallEntry* e) {
  Region* near = e->near_region;
  Region* far = e->far_region;
  if (!(far && far->below) && !(near && near->below)) return;
  bool mismatch = (e->object->state2 & OBJ_S2_STACK_MISMATCH) != 0;
  WallEntry* after = e;
  auto copy = [&](Region* n, Region* f) {
    WallEntry* c = sw_new_entry();
    if (!c) return false;
    *c = *e;
    c->near_region = n;
    c->far_region = f;
    c->stack_copy = 1;
    c->records = nullptr;
    insert_after(after, c);
    use_entry(c);
    after = c;
    return true;
  };
  int guard = 0;
  if (far && far->below) {
    e->kind |= SW_KIND_FAR_COPIES;
    Region* n = near;
    for (Region* q = far->below; q && guard < WORLD_REGION_TABLE_SIZE; q = q->below, ++guard) {
      if (n && n->below) n = n->below;
      if (!copy(mismatch ? &sw_abyss : n, q)) return;
    }
  } else if (near && near->below) {
    e->kind |= SW_KIND_NEAR_COPIES;
    Region* f = far;
    for (Region* q = near->below; q && guard < WORLD_REGION_TABLE_SIZE; q = q->below, ++guard) {
      if (f && f->below) f = f->below;
      if (!copy(q, mismatch ? &sw_abyss : f)) return;
    }
  }
}

}  // namespace

void sw_column_sort() {
  int32_t col = sw_scan_col;
  bool first_column = col == ((sw_setup.view_cols - 1) & ~(sw_col_step - 1));
  Fixed clipping = fix_cell(vm_skill_clipping);
  WallEntry* e = sw_col_start[col];
  // The entries that join at the next column and the next of this one are
  // asked for while this one is placed.
  if (col >= sw_col_step && sw_col_start[col - sw_col_step]) __builtin_prefetch(sw_col_start[col - sw_col_step]);
  while (e) {
    WallEntry* following = e->next;
    if (following) __builtin_prefetch(following);
    e->insert_col = col;
    e->next = nullptr;
    if (!is_wall(e)) {
      insert_thing(e);
      use_entry(e);
    } else {
      // The projection took the wall's regions, ends and FAR flag.
      bool dropped = !e->near_region || (clipping > 1023 && !e->far_wall && e->far_region &&
                                         (e->near_region->flags & SW_REGION_FAR) &&
                                         (e->far_region->flags & SW_REGION_FAR));
      if (!dropped) {
        insert_wall(e, first_column);
        use_entry(e);
        add_stack_copies(e);
      }
    }
    e = following;
  }
}
