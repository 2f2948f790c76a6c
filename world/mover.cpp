// The collision mover.
#include "world/mover.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/fixcell.h"
#include "core/options.h"
#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"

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

namespace {

// A move in progress: what the tries and passes of one move_body call share
// besides the mover state above. move_body starts it afresh.
struct MoveInProgress {
  // The body: its top, radius and height, and whether it passes PASSABLE walls.
  Fixed z = 0, width = 0, size = 0;
  bool master = false;
  // The try: half size of the box around the target that can hold anything
  // the path touches, and the squared length of the path.
  int64_t box = 0;
  int64_t path_p2 = 0;
  // The last corner, thing or player found: where the path meets it (the
  // contact), the contact minus the obstacle's centre, the squared distances
  // contact-obstacle and start-obstacle, and the squared collision radius.
  // The contact is the target, but for a wall end that the path passes by.
  int64_t contact_x = 0, contact_y = 0;
  int64_t obstacle_x = 0, obstacle_y = 0, obstacle_d2 = 0, obstacle_s2 = 0, obstacle_r2 = 0;
  // The region the body really is in at the target: the far region of the
  // last opening the path crossed, else the region the step started in. A hop
  // into the region behind an opening the target is merely near widens the
  // walls tested, but the body stays on its own side.
  Region* crossed_region = nullptr;
  // Over all passes of one try: the wall end nearest its contact with the
  // path, within the width, and the nearest wall whose line is within the
  // clearance.
  WorldObject* corner_wall = nullptr;
  const Vertex* corner = nullptr;
  int64_t corner_d2 = 0, corner_contact_x = 0, corner_contact_y = 0;
  WorldObject* near_wall = nullptr;
  // In one pass: the nearest opening the path crosses, and an opening whose
  // line is within the clearance of the target, with the regions behind them.
  WorldObject* portal = nullptr;
  Region* portal_far = nullptr;
  WorldObject* fallback = nullptr;
  Region* fallback_region = nullptr;
  // What stopped the pass.
  MoveResult result = MOVE_FREE;
};
MoveInProgress current_move;

std::vector<WorldObject*> visited;

// (dx * dx >> 10) + (dy * dy >> 10), taken without overflow.
int64_t squared(int64_t dx, int64_t dy) {
  uint64_t ax = static_cast<uint64_t>(fix_abs64(dx)), ay = static_cast<uint64_t>(fix_abs64(dy));
  if ((ax | ay) >> 32) return INT64_MAX;  // only script values this far off reach here
  uint64_t s = (ax * ax >> 10) + (ay * ay >> 10);
  return s > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(s);
}

bool is_actor(const WorldObject* o) { return (o->flags & OBJ_ACTOR) != 0; }

bool mover_is_master() { return !move_current_actor || (move_current_actor->flags & OBJ_MASTER); }

// A master crossing a one-region passable wall or a free opening marks it for
// the per-tick update, which runs its IF_NEAR action.
void mark_crossed(WorldObject* wall) {
  if (wall->if_near && (wall->dist == 0 || !(wall->state2 & OBJ_S2_NEAR))) wall->state2 |= OBJ_S2_CROSSED;
}

// The cross product of (v2 - v1) and (p - v1) in Fixed.
int64_t cross_from(const Vertex* v1, const Vertex* v2, int64_t px, int64_t py) {
  int64_t ux = int64_t(v2->x) - v1->x, uy = int64_t(v2->y) - v1->y;
  return fix_mul_round_half_up_wide(ux, py - v1->y) - fix_mul_round_half_up_wide(uy, px - v1->x);
}

// The sign of the cross product of (v2 - v1) and (p - v1), taken exactly, as
// -1, 0 or 1.
int64_t exact_cross(const Vertex* v1, const Vertex* v2, int64_t px, int64_t py) {
  __int128 c = static_cast<__int128>(int64_t(v2->x) - v1->x) * (py - v1->y) -
               static_cast<__int128>(int64_t(v2->y) - v1->y) * (px - v1->x);
  return c > 0 ? 1 : c < 0 ? -1 : 0;
}

// The side of a wall the body starts on, as move_orientation (start, vertex 2,
// vertex 1) gives it: below 1 the wall's left region lies behind the body.
struct WallSide {
  int side;
  bool decides_crossing;  // the -FWALL rule also decided whether the path crosses
  bool crossing;
};

// Three rules decide the side; where a later one applies, it wins:
// 1. the orientation of the start against the wall;
// 2. a start exactly on the wall's line counts as on the side opposite the
//    target's, so that the wall stands between the body and its target and a
//    body that crosses an opening from its line is found beyond it;
// 3. with -FWALL, a start on the line within the rounding (a cross product
//    within -1023..1023) and a target clearly off it: the target's side
//    decides as in 2, and the path crosses the wall when the start projects
//    into it.
WallSide wall_side(const Vertex* v1, const Vertex* v2) {
  WallSide s{move_orientation(move_start_x, move_start_y, v2->x, v2->y, v1->x, v1->y), false, false};
  if (exact_cross(v1, v2, move_start_x, move_start_y) == 0) {
    int64_t target = exact_cross(v1, v2, move_target_x, move_target_y);
    if (target != 0) s.side = target > 0 ? -1 : 1;
  }
  if (opt.fix_wall) {
    int64_t start_cross = cross_from(v1, v2, move_start_x, move_start_y);
    int64_t target_cross = cross_from(v1, v2, move_target_x, move_target_y);
    if (start_cross >= -1023 && start_cross <= 1023 && (target_cross < -1023 || target_cross > 1023)) {
      s.side = target_cross > 0 ? -1 : 1;
      s.decides_crossing = true;
      int64_t ux = int64_t(v2->x) - v1->x, uy = int64_t(v2->y) - v1->y;
      int64_t dot = fix_mul_round_half_up_wide(int64_t(move_start_x) - v1->x, ux) +
                    fix_mul_round_half_up_wide(int64_t(move_start_y) - v1->y, uy);
      s.crossing = dot >= 0 && dot <= squared(ux, uy);
    }
  }
  return s;
}

// Where the path meets a wall end at (ex, ey): the point of the path nearest
// it, or the target when the target or the start lies within the width of it.
// A body is kept out of the width of a wall end along the whole of its path,
// so that no step, however long, carries it past the ends of an opening
// narrower than itself; a step that ends near an end slides on from its
// target, and one that starts near it is judged by its target alone.
void corner_contact(const MoveInProgress* m, int64_t ex, int64_t ey, int64_t* cx, int64_t* cy) {
  *cx = move_target_x;
  *cy = move_target_y;
  const int64_t w2 = squared(m->width, 0);
  if (squared(*cx - ex, *cy - ey) < w2 || squared(int64_t(move_start_x) - ex, int64_t(move_start_y) - ey) < w2) return;
  int64_t vx = int64_t(move_target_x) - move_start_x, vy = int64_t(move_target_y) - move_start_y;
  __int128 along = static_cast<__int128>(ex - move_start_x) * vx + static_cast<__int128>(ey - move_start_y) * vy;
  __int128 length2 = static_cast<__int128>(vx) * vx + static_cast<__int128>(vy) * vy;
  if (along > 0 && along < length2) {
    *cx = move_start_x + static_cast<int64_t>(vx * along / length2);
    *cy = move_start_y + static_cast<int64_t>(vy * along / length2);
  }
}

enum class Verdict { Next, Result };

Verdict test_wall(MoveInProgress* m, WorldObject* w) {
  const Vertex* v1 = w->vertex1;
  const Vertex* v2 = w->vertex2;
  const Fixed box = static_cast<Fixed>(m->box);
  if (move_box_outcode(v1->x, v1->y, box) & move_box_outcode(v2->x, v2->y, box)) {
    move_visit(w);
    return Verdict::Next;
  }
  if ((w->flags & OBJ_PASSABLE) && w->region == w->left) {
    if (m->master) {
      if (move_segment_crosses_path(v1->x, v1->y, v2->x, v2->y)) mark_crossed(w);
      move_visit(w);
      return Verdict::Next;
    }
    if (!(w->flags & OBJ_IMPASSABLE)) {
      move_visit(w);
      return Verdict::Next;
    }
  }

  WallSide side = wall_side(v1, v2);
  Region* back = side.side < 1 ? w->left : w->region;
  Region* far_side = side.side < 1 ? w->region : w->left;
  if (!back || back != world_stack_head(move_walk_region)) return Verdict::Next;

  bool crossing =
      side.decides_crossing ? side.crossing : move_segment_crosses_path(v1->x, v1->y, v2->x, v2->y) != 0;
  // A step along an axis whose target lies in the walk region is taken not to
  // cross (a wall inside one region, above all). Only a step no longer than
  // the body is let off so: a longer one would leap a wall whole, where the
  // wall's line could not hold the body within its width on either side.
  if (crossing && m->path_p2 <= squared(2 * int64_t(m->width), 0)) {
    int64_t vx = int64_t(move_target_x) - move_start_x, vy = int64_t(move_target_y) - move_start_y;
    if ((fix_abs64(vx) <= 101 || fix_abs64(vy) <= 101) &&
        world_region_at_point(move_target_x, move_target_y) == move_walk_region)
      crossing = false;
  }

  Region* far = far_side;
  bool blocks = move_wall_blocks(w, back, &far, m->z, m->master) != 0;
  if (blocks && crossing) {
    move_hit_object = w;
    m->result = MOVE_WALL;
    return Verdict::Result;
  }
  if (blocks) {
    for (const Vertex* end : {v1, v2}) {
      if (move_box_outcode(end->x, end->y, box)) continue;
      int64_t cx, cy;
      corner_contact(m, end->x, end->y, &cx, &cy);
      int64_t d2 = squared(cx - end->x, cy - end->y);
      int64_t limit = m->corner ? m->corner_d2 : squared(m->width, 0);
      if (d2 < limit) {
        m->corner = end;
        m->corner_wall = w;
        m->corner_d2 = d2;
        m->corner_contact_x = cx;
        m->corner_contact_y = cy;
      }
    }
  } else if (crossing) {
    if (!m->portal || move_wall_nearer(m->portal, w)) {
      m->portal = w;
      m->portal_far = far;
    }
    if (m->master) mark_crossed(w);
    return Verdict::Next;
  }

  // The target's distance from the wall's line.
  if (w->length >= 1) {
    int64_t d = fix_abs64(cross_from(v1, v2, move_target_x, move_target_y)) * 1024 / w->length;
    if (d <= move_clearance) {
      if (!blocks) {
        m->fallback = w;
        m->fallback_region = far;
      } else {
        int64_t reach = squared(w->length, 0);
        if (squared(int64_t(move_target_x) - v1->x, int64_t(move_target_y) - v1->y) <= reach &&
            squared(int64_t(move_target_x) - v2->x, int64_t(move_target_y) - v2->y) <= reach) {
          m->near_wall = w;
          move_clearance = static_cast<Fixed>(d);
        }
      }
      return Verdict::Next;
    }
  }
  move_visit(w);
  return Verdict::Next;
}

Verdict test_thing(MoveInProgress* m, WorldObject* o) {
  if (o == move_current_actor || move_skip_things || o->region != move_walk_region || !o->vertex1) return Verdict::Next;
  bool counts = !(o->flags & (OBJ_PASSABLE | OBJ_INVISIBLE)) || ((o->flags & OBJ_IMPASSABLE) && !m->master);
  if (!counts) return Verdict::Next;
  move_visit(o);
  int64_t half = o->size_x / 2;
  if (o->texture && (o->texture->flags & TEX_MODEL)) half = half * 3 / 4;
  const Vertex* v = o->vertex1;
  if (move_box_outcode(v->x, v->y, fix_saturate32(m->box + half))) return Verdict::Next;
  int64_t bottom = int64_t(v->z) + o->height;
  if (bottom > m->z || bottom + o->size_y < int64_t(m->z) - m->size) return Verdict::Next;
  Fixed w = fix_cell(is_actor(o) ? vm_skill_actor_width : vm_skill_thing_width);
  int64_t radius = fix_mul_round_half_up_wide(half, w) + m->width;
  int64_t r2 = squared(radius, 0);
  int64_t ox = int64_t(move_target_x) - v->x, oy = int64_t(move_target_y) - v->y;
  int64_t d2 = squared(ox, oy);
  int64_t s2 = squared(int64_t(move_start_x) - v->x, int64_t(move_start_y) - v->y);
  m->obstacle_x = ox, m->obstacle_y = oy, m->obstacle_d2 = d2, m->obstacle_s2 = s2, m->obstacle_r2 = r2;
  if (d2 < r2) {
    move_hit_object = o;
    m->result = (d2 < s2 && s2 < m->path_p2) ? MOVE_THING_PATH : MOVE_THING;
    return Verdict::Result;
  }
  bool through = s2 < r2 ? d2 < m->path_p2
                         : d2 < m->path_p2 && s2 < m->path_p2 && move_box_crosses_path(v->x, v->y, fix_saturate32(half));
  if (through) {
    move_hit_object = o;
    m->result = MOVE_THING_PATH;
    return Verdict::Result;
  }
  return Verdict::Next;
}

}  // namespace

int move_wall_blocks(const WorldObject* w, const Region* back, Region** far_out, Fixed z, int master) {
  if (w->flags & (OBJ_PASSABLE | OBJ_INVISIBLE)) {
    if (master || !(w->flags & OBJ_IMPASSABLE)) return 0;
  }
  Region* far = *far_out;
  if (!far) return 1;
  bool one_region = far == back;
  // A body crossing a wall meets the far side's lift at the wall's mean
  // height, wherever along the wall it crosses.
  int64_t mean_z = (int64_t(w->vertex1->z) + w->vertex2->z) / 2;
  if (far->below && far->top == far) {
    // Enter the lowest part of the far stack whose ceiling the body's top reaches.
    Region* entered = far;
    int steps = 0;
    for (Region* q = far; q && steps < WORLD_REGION_TABLE_SIZE; q = q->below, ++steps)
      if (world_lifted_height(q, 1, mean_z) >= z) entered = q;
    far = entered;
    *far_out = far;
  }
  int64_t floor = world_lifted_height(far, 0, mean_z);
  int64_t ceil = world_lifted_height(far, 1, mean_z);
  if (w->flags & OBJ_FENCE) {
    int64_t rise = int64_t(w->size_y) - w->position;
    if (rise > 0 && (w->position >= 0 || floor - w->position < z)) floor += rise;
  }
  if (one_region && !(w->flags & OBJ_FENCE)) return 1;
  if ((w->flags & (OBJ_CURTAIN | OBJ_IMPASSABLE)) && !((w->flags & OBJ_PASSABLE) && master)) return 1;
  if (floor >= ceil || floor >= move_step_limit || z >= ceil) return 1;
  return 0;
}

int move_box_outcode(Fixed x, Fixed y, Fixed h) {
  int64_t tx = move_target_x, ty = move_target_y;
  int code = 0;
  if (x < tx - h) code |= 1;
  if (x > tx + h) code |= 2;
  if (y < ty - h) code |= 4;
  if (y > ty + h) code |= 8;
  return code;
}

int move_box_crosses_path(Fixed x, Fixed y, Fixed h) {
  const Fixed xs[4] = {fix_saturate32(int64_t(x) + h), fix_saturate32(int64_t(x) - h), fix_saturate32(int64_t(x) - h),
                       fix_saturate32(int64_t(x) + h)};
  const Fixed ys[4] = {fix_saturate32(int64_t(y) + h), fix_saturate32(int64_t(y) + h), fix_saturate32(int64_t(y) - h),
                       fix_saturate32(int64_t(y) - h)};
  int first = move_orientation(move_start_x, move_start_y, move_target_x, move_target_y, xs[0], ys[0]);
  for (int i = 1; i < 4; ++i)
    if (move_orientation(move_start_x, move_start_y, move_target_x, move_target_y, xs[i], ys[i]) != first) return 1;
  return first == 0 ? 1 : 0;
}

int move_segment_crosses_path(Fixed x1, Fixed y1, Fixed x2, Fixed y2) {
  int64_t rx = int64_t(move_target_x) - move_start_x, ry = int64_t(move_target_y) - move_start_y;
  int64_t sx = int64_t(x2) - x1, sy = int64_t(y2) - y1;
  int64_t denom = fix_mul_round_half_up_wide(rx, sy) - fix_mul_round_half_up_wide(ry, sx);
  if (denom == 0) return 0;
  int64_t qx = int64_t(x1) - move_start_x, qy = int64_t(y1) - move_start_y;
  int64_t t = fix_mul_round_half_up_wide(qx, sy) - fix_mul_round_half_up_wide(qy, sx);  // along the path
  int64_t u = fix_mul_round_half_up_wide(qx, ry) - fix_mul_round_half_up_wide(qy, rx);  // along the segment
  if (denom < 0) denom = -denom, t = -t, u = -u;
  return (t >= 0 && t <= denom && u >= 0 && u <= denom) ? 1 : 0;
}

void move_visit(WorldObject* object) {
  if (object->flags & OBJ_VISITED) return;
  object->flags |= OBJ_VISITED;
  visited.push_back(object);
}

void move_visited_clear() {
  for (WorldObject* o : visited) o->flags &= ~OBJ_VISITED;
  visited.clear();
}

void move_visited_reserve(int32_t count) {
  if (count > 0 && visited.capacity() < size_t(count)) visited.reserve(size_t(count));
}

MoveResult move_collide_step(Fixed tx, Fixed ty, Fixed z, Fixed width, Fixed size, int32_t max_hops) {
  MoveInProgress* m = &current_move;
  move_target_x = tx;
  move_target_y = ty;
  int64_t vx = int64_t(tx) - move_start_x, vy = int64_t(ty) - move_start_y;
  m->z = z;
  m->width = width;
  m->size = size;
  m->master = mover_is_master();
  m->path_p2 = squared(vx, vy);
  m->contact_x = tx;
  m->contact_y = ty;
  m->box = fix_abs64(vx) + fix_abs64(vy) + width;
  if (m->box > INT32_MAX) m->box = INT32_MAX;
  move_clearance = width;

  if (move_current_actor && !(move_current_actor->flags & OBJ_PASSABLE)) {
    int64_t px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y), pz = fix_cell(vm_skill_player_z);
    int64_t player_width = fix_cell(vm_skill_player_width);
    if (!move_box_outcode(static_cast<Fixed>(px), static_cast<Fixed>(py), fix_saturate32(m->box + player_width)) &&
        int64_t(z) - size < pz && pz - fix_cell(vm_skill_player_size) < z &&
        fix_abs64(px - move_start_x) + fix_abs64(py - move_start_y) >= fix_abs64(px - tx) + fix_abs64(py - ty)) {
      int64_t reach = player_width + width;
      if (move_box_crosses_path(static_cast<Fixed>(px), static_cast<Fixed>(py), fix_saturate32(reach)))
        return MOVE_TOUCH_PLAYER_PATH;
      m->obstacle_x = tx - px;
      m->obstacle_y = ty - py;
      m->obstacle_d2 = squared(m->obstacle_x, m->obstacle_y);
      m->obstacle_r2 = squared(reach, 0);
      if (m->obstacle_d2 < m->obstacle_r2) {
        m->obstacle_s2 = squared(int64_t(move_start_x) - px, int64_t(move_start_y) - py);
        return MOVE_TOUCH_PLAYER;
      }
    }
  }

  m->corner_wall = nullptr;
  m->corner = nullptr;
  m->corner_d2 = 0;
  m->near_wall = nullptr;
  m->crossed_region = move_walk_region;
  for (int32_t pass = 0;; ++pass) {
    if (pass >= max_hops) return MOVE_GIVE_UP;
    if (!move_walk_region) break;
    m->portal = m->fallback = nullptr;
    m->portal_far = m->fallback_region = nullptr;
    m->result = MOVE_FREE;
    // The head's left list holds walls, its right list walls and things. The
    // grid leaves out only walls whose ends lie in one zone outside the box,
    // which the walk would pass by, and keeps the lists' order.
    Region* head = world_stack_head(move_walk_region);
    auto from_left = [m](WorldObject* o) {
      return !(o->flags & OBJ_VISITED) && obj_is_placed_wall(o) && test_wall(m, o) == Verdict::Result;
    };
    auto from_right = [m](WorldObject* o) {
      if (o->flags & OBJ_VISITED) return false;
      Verdict v = obj_is_placed_wall(o)    ? test_wall(m, o)
                  : (o->flags & OBJ_THING) ? test_thing(m, o)
                                           : Verdict::Next;
      return v == Verdict::Result;
    };
    MoveGridPick pick;
    if (move_grid_pick(head, move_target_x, move_target_y, m->box, &pick)) {
      for (WorldObject* o : pick.left)
        if (from_left(o)) return m->result;
      for (WorldObject* o : pick.right)
        if (from_right(o)) return m->result;
    } else {
      for (WorldObject* o = head->left_list; o; o = o->left_link)
        if (from_left(o)) return m->result;
      for (WorldObject* o = head->right_list; o; o = o->right_link)
        if (from_right(o)) return m->result;
    }
    for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i) {
      WorldObject* a = world_actors[i];
      if (a->flags & OBJ_VISITED) continue;
      if (test_thing(m, a) == Verdict::Result) return m->result;
    }
    WorldObject* hop = m->portal ? m->portal : m->fallback;
    Region* into = m->portal ? m->portal_far : m->fallback_region;
    if (!hop || !into) break;
    move_visit(hop);
    move_walk_region = into;
    if (m->portal) m->crossed_region = into;
    move_hopped = 1;
  }

  if (m->corner) {
    move_hit_object = m->corner_wall;
    m->contact_x = m->corner_contact_x;
    m->contact_y = m->corner_contact_y;
    m->obstacle_x = m->contact_x - m->corner->x;
    m->obstacle_y = m->contact_y - m->corner->y;
    m->obstacle_s2 = squared(int64_t(move_start_x) - m->corner->x, int64_t(move_start_y) - m->corner->y);
    m->obstacle_d2 = m->corner_d2;
    m->obstacle_r2 = squared(width, 0);
    return MOVE_CORNER;
  }
  if (m->near_wall) {
    move_hit_object = m->near_wall;
    return MOVE_NEAR_WALL;
  }
  return MOVE_FREE;
}

namespace {

// Walls longer than this (8192 units) get their push off the line taken whole.
constexpr int32_t kExactPushLength = 8192 * 1024;

// The vector a try takes: no shorter than 4 along x, nor than 4 across (4
// for 0) once x moves; a move straight along y goes 4 along x.
void tried_vector(int64_t vx, int64_t vy, int64_t* px, int64_t* py) {
  *px = *py = 0;
  if (vx != 0) {
    *px = (vx >= 4 || vx <= -4) ? vx : (vx < 0 ? -4 : 4);
    *py = (vy > 3 || vy < -3) ? vy : (vy < 0 ? -4 : 4);
  } else if (vy != 0) {
    *px = 4;
    *py = vy;
  }
}

void stay(Region* region) {
  move_end_x = move_start_x;
  move_end_y = move_start_y;
  move_end_region = region;
}

}  // namespace

Region* move_body(Fixed x, Fixed y, Fixed dx, Fixed dy, Region* region, Fixed z, Fixed width, Fixed size,
                  Fixed climb) {
  move_start_x = x;
  move_start_y = y;
  move_target_x = x;
  move_target_y = y;
  move_hit_object = nullptr;
  move_touched_player = 0;
  move_hopped = 0;
  move_skip_things = 0;
  move_clearance = width;
  MoveInProgress* m = &current_move;
  *m = MoveInProgress{};
  move_step_limit = fix_saturate32(std::min<int64_t>(z, int64_t(z) + climb - size));
  move_visited_reserve(world_object_count + 1);

  if (!region) {
    stay(nullptr);
    return nullptr;
  }
  int64_t vx = dx, vy = dy;
  for (int round = 0;; ++round) {
    move_walk_region = region;
    int64_t px, py;
    tried_vector(vx, vy, &px, &py);
    MoveResult u =
        move_collide_step(fix_saturate32(int64_t(x) + px), fix_saturate32(int64_t(y) + py), z, width, size, 10);
    move_visited_clear();
    if (u == MOVE_FREE) {
      move_end_x = move_target_x;
      move_end_y = move_target_y;
      move_end_region = m->crossed_region ? m->crossed_region : region;
      return move_end_region;
    }
    if (u == MOVE_GIVE_UP) {
      stay(region);
      return region;
    }
    int64_t hx = px / 2, hy = py / 2;
    bool early = round <= 2;
    switch (u) {
      case MOVE_NEAR_WALL: {
        const WorldObject* w = move_hit_object;
        int64_t nx = int64_t(w->vertex1->y) - w->vertex2->y, ny = int64_t(w->vertex2->x) - w->vertex1->x;
        if (move_orientation(move_start_x, move_start_y, w->vertex2->x, w->vertex2->y, w->vertex1->x, w->vertex1->y) <
            1)
          nx = -nx, ny = -ny;
        if (w->length > kExactPushLength) {
          // The scale below would lose the push to its rounding on a wall this
          // long: the same push, taken whole.
          int64_t push = int64_t(width) - move_clearance + 51;
          if (push > 0) {
            px += static_cast<int64_t>(static_cast<__int128>(push) * nx / w->length);
            py += static_cast<int64_t>(static_cast<__int128>(push) * ny / w->length);
          }
        } else if (w->length > 0) {
          // Push the target off the wall's line to 51/1024 beyond the body's width.
          int64_t k = ((int64_t(width) - move_clearance + 51) << 8) * 1024 / w->length;
          if (k > 0) {
            px += fix_mul_round_half_up_wide(k, nx) >> 8;
            py += fix_mul_round_half_up_wide(k, ny) >> 8;
          }
        }
        vx = early ? px : px / 2;
        vy = early ? py : py / 2;
        break;
      }
      case MOVE_WALL:
      case MOVE_THING_PATH:
      case MOVE_TOUCH_PLAYER_PATH:
        if (u == MOVE_TOUCH_PLAYER_PATH) move_touched_player = 1;
        if (round == 0) move_hit_object = nullptr;
        vx = hx;
        vy = hy;
        break;
      default: {  // MOVE_CORNER, MOVE_THING, MOVE_TOUCH_PLAYER
        if (u == MOVE_TOUCH_PLAYER) move_touched_player = 1;
        int64_t p2 = m->path_p2;
        if (m->contact_x != move_target_x || m->contact_y != move_target_y) {
          // The path passed by a wall end: it is taken up to where it came
          // nearest the end, and slides on from there.
          px = m->contact_x - move_start_x;
          py = m->contact_y - move_start_y;
          hx = px / 2;
          hy = py / 2;
          p2 = squared(px, py);
        }
        if (p2 < m->obstacle_s2) {
          // Slide the target out of the circle, radially from its centre.
          int64_t d2 = m->obstacle_d2 <= 4 && m->obstacle_d2 >= -4 ? (m->obstacle_d2 < 0 ? -4 : 4) : m->obstacle_d2;
          double ratio = double((static_cast<__int128>(m->obstacle_r2) + 102) * 1024 / d2) / 1024.0;
          int64_t grow = static_cast<int64_t>(std::sqrt(ratio > 0 ? ratio : 0) * 1024.0) - 1024;
          px += fix_mul_round_half_up_wide(m->obstacle_x, grow);
          py += fix_mul_round_half_up_wide(grow, m->obstacle_y);
          vx = early ? px : px / 2;
          vy = early ? py : py / 2;
        } else if (early) {
          vx = hx;
          vy = hy;
        } else if (m->obstacle_s2 < m->obstacle_d2) {
          move_skip_things = 1;
          vx = px;
          vy = py;
        } else {
          vx = hx / 2;
          vy = hy / 2;
        }
        break;
      }
    }
    if (round == 4) {
      stay(region);
      return region;
    }
    vx = fix_saturate32(vx);
    vy = fix_saturate32(vy);
  }
}
