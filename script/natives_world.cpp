// The world natives: hits and explosions, placing things, moving a region's
// contents, the MY and THERE walks, the TEXT lists, SET_ALL, the screen
// graphics items and the small device natives (BEEP, STOP_DEMO, FADE_PAL).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/clock.h"
#include "core/fixcell.h"
#include "core/fixmath.h"
#include "core/input/input.h"
#include "core/options.h"
#include "core/platform/plat_sys.h"
#include "core/types.h"
#include "render_sw/automap.h"
#include "render_sw/palette.h"
#include "render_sw/pick.h"
#include "render_sw/sw.h"
#include "render_sw/text.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/geometry.h"
#include "world/map.h"
#include "world/mover.h"
#include "world/path.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/texture.h"

// Carries out script instructions that act on the loaded world, its texts, the screen graphics and
// small devices. The natives take two 64-bit values, which hold either a Fixed number or a
// pointer, and return 0; what they find out goes into skill cells and into shared variables such
// as vm_hit, vm_my and vm_there. Hits pick their targets from the world's object list or the
// screen, store distance and strength, and then start the target's if_hit action. Placing and
// moving change coordinates first and then recompute what depends on them, with marks on vertices
// so that walls sharing one do not move it twice. Sums are formed in 64 or 128 bits and saturated
// when stored back into a Fixed.
int32_t vm_gfx_error = 0;

namespace {

// 1.0 as a Fixed, which has 10 fraction bits. It is 64 bits wide so that products with it are
// widened too.
constexpr int64_t kOne = 1024;
// A full turn in Fixed radians: 2 x pi x 1024 is 6433.98, cut to 6433.
constexpr int64_t kTurn = 6433;
constexpr int64_t kTurnsUp = 823424;  // 128 turns: keeps the sum positive before the modulo
// A distance whose squares sum past 32 bits.
constexpr Fixed kFarDistance = 1482910;

// A plain reinterpretation without any check: a script value of 0 becomes a null pointer, which
// the callers have to test for.
template <typename T>
T* as(int64_t value) {
  return reinterpret_cast<T*>(static_cast<intptr_t>(value));
}

// A divisor taken from a script value: -4..4 become -4 or 4 of its sign, 4 for 0.
int64_t safe_divisor(int64_t d) {
  if (d >= -4 && d <= 4) return d < 0 ? -4 : 4;
  return d;
}

// The root rounded down. The double result can be off by one through rounding, and the two loops
// correct it either way; 15 gives 3 and 16 gives 4.
uint64_t isqrt(uint64_t n) {
  auto r = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (r * r > n) --r;
  while ((r + 1) * (r + 1) <= n) ++r;
  return r;
}

// The sum of the squared distances (each taken >> 10), or -1 past 32 bits.
int64_t squares(int64_t dx, int64_t dy) {
  // Coordinates 2^32 apart square past 64 bits.
  __int128 sum = ((static_cast<__int128>(dx) * dx) >> 10) + ((static_cast<__int128>(dy) * dy) >> 10);
  return sum > INT32_MAX ? -1 : static_cast<int64_t>(sum);
}

// The Fixed distance from the player to (x, y).
Fixed player_distance(Fixed x, Fixed y) {
  // The cells are widened before the subtraction, because the difference of two Fixed coordinates
  // can pass 32 bits.
  int64_t sum = squares(int64_t{fix_cell(vm_skill_player_x)} - x, int64_t{fix_cell(vm_skill_player_y)} - y);
  // The constant is also the root of the largest sum that fits, so distances level off here
  // instead of jumping.
  if (sum < 0) return kFarDistance;
  // The sum is a Fixed, and shifting it by 10 more bits before the root makes the root a Fixed as
  // well. For offsets 3072 and 4096 the sum is 9216 + 16384 = 25600, and the root of 25600 << 10
  // is 5120, which is 5.0.
  return static_cast<Fixed>(isqrt(static_cast<uint64_t>(sum) << 10));
}

// Objects (regions) of one name share one name text, so the pointers tell
// them apart; the text itself may be gone once the level's symbols were swept.
bool same_name(const char* a, const char* b) { return a == b; }

// Accepts a null object and one without an action. Callers store the result cells and vm_hit
// beforehand, so that the action finds them.
void run_if_hit(WorldObject* o) {
  if (o && o->if_hit) sched_run_action_with(o, nullptr, o->if_hit);
}

// Brings an angle into 0..6432, provided it is not below -128 turns. -1 becomes 823423, and the
// modulo leaves 6432.
int64_t angle_of(int64_t a) { return (a + kTurnsUp) % kTurn; }

}  // namespace

namespace {

// round((1024 - d x 1024 / R) x SHOOT_FAC / 1024), taken in 128 bits: a far
// distance over a small range times a big factor passes 64 bits.
Fixed strength_over(int64_t d, int64_t range) {
  // The share falls from 1024 at distance 0 to 0 at the range and is negative beyond it. With d
  // 256000, a range of 512000 and a factor of 1024, the share is 512 and so is the result.
  __int128 share = kOne - static_cast<__int128>(d) * kOne / safe_divisor(range);
  __int128 v = (share * fix_cell(vm_skill_shoot_fac, 1024) + 512) >> 10;
  return fix_saturate32_wide(v);
}

}  // namespace

// Beyond the range the result is negative for a positive factor; the caller decides what that
// means, and vm_shoot turns it into 0.
Fixed vm_strength(Fixed d) { return strength_over(d, fix_cell(vm_skill_shoot_range, 512000)); }

void vm_set_inv_dist(Fixed d) {
  // 1048576 is 1.0 squared in Fixed, so the quotient is the Fixed reciprocal: 2048 (2.0) gives 512
  // (0.5). Distances from -4 to 4 take the value at 4, which is 262144, with their sign; 0 counts
  // as positive.
  int64_t inv = (d >= -4 && d <= 4) ? (d < 0 ? -262144 : 262144) : 1048576 / int64_t{d};
  fix_cell_set_saturated(vm_skill_inv_dist, inv);
  fix_cell_set_saturated(vm_skill_minv_dist, -inv);
}

// ---- Hits -------------------------------------------------------------------

int64_t vm_push(int64_t r, int64_t) {
  Fixed range = static_cast<Fixed>(r);
  // Both distances start at the range and keep it when nothing is in reach.
  fix_cell_set_saturated(vm_skill_hit_dist, range);
  fix_cell_set_saturated(vm_skill_hit_mindist, range);
  vm_hit = nullptr;
  Fixed best_distance = range;
  WorldObject* best = nullptr;
  for (WorldObject* o = world_objects; o; o = o->next) {
    // An object exactly at the range is not hit, and of two equally near ones the earlier in the
    // list wins, since a later one has to be strictly nearer.
    if (!o->if_hit || !(o->flags & OBJ_VISIBLE) || o->distance >= best_distance) continue;
    best = o;
    best_distance = o->distance;
    fix_cell_set_saturated(vm_skill_hit_dist, best_distance);
  }
  if (!best) {
    fix_cell_set_saturated(vm_skill_result, 0);
    return 0;
  }
  vm_hit = best;
  fix_cell_set_saturated(vm_skill_hit_mindist, best->distance);
  // Falls linearly with the distance and, unlike vm_strength, takes no shoot factor: distance 256
  // with a range of 1024 gives 1024 - 256 = 768.
  fix_cell_set_saturated(vm_skill_result, kOne - int64_t{best->distance} * kOne / safe_divisor(range));
  run_if_hit(best);
  return 0;
}

int64_t vm_shoot(int64_t, int64_t) {
  int64_t half_w = fix_cell(input_skill_screen_width) / 2, half_h = fix_cell(input_skill_screen_hgt) / 2;
  // A shoot_x of -1.0 is the left edge, 0 the middle and 1.0 the right edge. On a screen 320.0
  // wide, 0 gives pixel 160.
  int64_t x = fix_round_half_up((int64_t{fix_cell(vm_skill_shoot_x)} + kOne) * half_w) / kOne;
  // Turned round because screen rows count downwards: a shoot_y of 1.0 gives row 0.
  int64_t y = fix_round_half_up((kOne - int64_t{fix_cell(vm_skill_shoot_y)}) * half_h) / kOne;
  // The position comes from script values and may be far off the screen, so it is clamped before
  // it is narrowed to 32 bits.
  WorldObject* o = pick_world_at(static_cast<int32_t>(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                                 static_cast<int32_t>(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX)),
                                 fix_cell(vm_skill_shoot_range, 512000));
  vm_hit = o;
  // Read after the pick, so that a distance the pick stored is the one used. The inverse distance
  // is refreshed from it even when no object was picked.
  Fixed distance = fix_cell(vm_skill_hit_dist);
  if (distance != 0) vm_set_inv_dist(distance);
  if (!o) return 0;
  Fixed s = vm_strength(distance);
  if (s < 0) {
    fix_cell_set_saturated(vm_skill_result, 0);
    return 0;
  }
  fix_cell_set_saturated(vm_skill_result, s);
  // A strength of exactly 0 is stored as the result but starts no action.
  if (s > 0 && o->if_hit) {
    o->result = s;
    run_if_hit(o);
  }
  return 0;
}

int64_t vm_shoot_at(int64_t object, int64_t) {
  auto* o = as<WorldObject>(object);
  if (!o) return 0;
  // The cells are cleared first, so each early return below reports a miss: no strength and no
  // distance.
  vm_hit = nullptr;
  fix_cell_set_saturated(vm_skill_result, 0);
  fix_cell_set_saturated(vm_skill_hit_dist, 0);
  move_current_actor = o;
  if (!o->vertex1) return 0;
  Fixed px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y);
  Fixed ox = o->vertex1->x, oy = o->vertex1->y;
  // The direction from the object to the player, brought into one turn so that the sector test can
  // compare it.
  int64_t angle = angle_of(fix_atan2(fix_saturate32(int64_t{px} - ox), fix_saturate32(int64_t{py} - oy), 0));
  fix_cell_set_saturated(vm_skill_shoot_angle, angle);

  int64_t c = o->vertex1->view_dist & SW_BEYOND;
  if (c > fix_cell(vm_skill_shoot_range, 512000)) return 0;
  if (world_player_region && c > world_player_region->clip_dist) return 0;
  // The clip distance of the object's own region counts just for objects without a target mode or
  // with OBJ_CAREFULLY.
  if ((o->target_mode == TM_NONE || (o->flags & OBJ_CAREFULLY)) && o->region && c > o->region->clip_dist) return 0;

  int64_t sector = fix_cell(vm_skill_shoot_sector);
  // The sector is the full width of a cone around the object's angle. 0, negative values and a
  // full turn or more switch the test off.
  if (sector >= 1 && sector <= kTurn - 1) {
    int64_t low = int64_t{o->angle} - sector / 2, high = int64_t{o->angle} + sector / 2;
    bool within = false;
    // The cone may reach across angle 0, so the direction is also tried one turn lower and one
    // turn higher. For an object angle of 100 and a sector of 1000 the cone is -400..600;
    // direction 6200 falls inside as 6200 - 6433 = -233.
    for (int64_t turn = -kTurn; turn <= kTurn; turn += kTurn)
      if (angle + turn >= low && angle + turn <= high) within = true;
    if (!within) return 0;
  }

  int64_t half = o->size_y / 2;
  // The line's height is the middle of the object when shoot_y is 0; 1.0 raises it by half the
  // object's size and -1.0 lowers it by as much.
  int64_t h = int64_t{o->vertex1->z} + o->height + half + fix_round_half_up(half * fix_cell(vm_skill_shoot_y));
  // The trace takes its start, region, step limit and visited marks from shared state, so these
  // must be set before the call. The marks are cleared right after it, so they do not carry over
  // into the next trace.
  move_start_x = ox;
  move_start_y = oy;
  move_walk_region = o->region;
  move_step_limit = fix_saturate32(h + fix_cell(vm_skill_actor_climb, 1126));
  move_visit(o);
  MoveResult result = move_trace_line(px, py, fix_saturate32(h), 204, 204, 15, 0);
  move_visited_clear();
  if (result == MOVE_FREE) {
    fix_cell_set_saturated(vm_skill_hit_dist, o->distance);
    vm_set_inv_dist(o->distance);
    fix_cell_set_saturated(vm_skill_result, vm_strength(o->distance));
  } else if (result != MOVE_GIVE_UP) {
    fix_cell_set_saturated(vm_skill_result, 0);
    fix_cell_set_saturated(vm_skill_hit_dist, 0);
  }
  return 0;
}

namespace {

// The sum of the distances along x and y, without a root: offsets of 3 and 4 give 7, not 5.
int64_t city_block(const Vertex* a, const Vertex* b) {
  return std::abs(int64_t{a->x} - b->x) + std::abs(int64_t{a->y} - b->y);
}

// How far d lies outside a box reaching half to either side, 0 inside it. d -700 with half 200
// gives 500.
int64_t box_part(int64_t d, int64_t half) { return std::max<int64_t>(0, std::abs(d) - half); }

}  // namespace

int64_t vm_explode(int64_t object, int64_t) {
  auto* o = as<WorldObject>(object);
  if (!o || !o->vertex1) return 0;
  move_current_actor = o;
  uint32_t fragile = o->flags & OBJ_FRAGILE;
  // The loop looks for fragile objects, so the exploding one drops the flag to avoid hitting
  // itself. It gets the flag back after the loop, if it had it.
  o->flags &= ~OBJ_FRAGILE;
  vm_hit = nullptr;
  int64_t range = fix_cell(vm_skill_shoot_range, 512000);
  int64_t centre = int64_t{o->vertex1->z} + o->height + o->size_y / 2;
  int64_t nearest = -1, nearest_far_end = 0;
  for (WorldObject* q = world_objects; q; q = q->next) {
    if (!q->if_hit || !(q->flags & OBJ_FRAGILE) || (q->flags & OBJ_INVISIBLE) || !q->vertex1) continue;
    int64_t u, far_end = 0;
    bool wall = !(q->flags & OBJ_THING);
    if (wall) {
      if (!q->vertex2) continue;
      // A wall counts as near as its nearer end. The farther end is kept to settle ties.
      int64_t a = city_block(o->vertex1, q->vertex1), b = city_block(o->vertex1, q->vertex2);
      u = std::min(a, b);
      far_end = std::max(a, b);
    } else {
      int64_t half_x = q->size_x / 2;
      int64_t dz = centre - (int64_t{q->vertex1->z} + q->height + q->size_y / 2);
      // Distance to a thing is measured to its box, so an explosion inside the box has distance 0.
      // size_x serves for both x and y.
      u = box_part(int64_t{o->vertex1->x} - q->vertex1->x, half_x) +
          box_part(int64_t{o->vertex1->y} - q->vertex1->y, half_x) + box_part(dz, q->size_y / 2);
    }
    if (u >= range) continue;
    int64_t s = strength_over(u, range);
    // Within the range the share is above 0, so a negative strength comes from a negative shoot
    // factor.
    if (s < 0) continue;
    // Walls that meet in a corner can be equally near through it; the one whose other end is
    // closer then counts as the nearest.
    bool nearer = nearest < 0 || u < nearest || (u == nearest && wall && far_end < nearest_far_end);
    if (nearer) {
      nearest = u;
      nearest_far_end = far_end;
      vm_hit = q;
    }
    // Result and distance are rewritten for each target just before its action starts, whereas
    // vm_hit stays with the nearest target found so far.
    fix_cell_set_saturated(vm_skill_result, s);
    q->result = fix_saturate32(s);
    fix_cell_set_saturated(vm_skill_hit_dist, u);
    run_if_hit(q);
  }
  o->flags |= fragile;
  fix_cell_set_saturated(vm_skill_hit_mindist, nearest < 0 ? 0 : nearest);
  // After the loop the result and distance cells describe the exploding object as seen from the
  // player, no longer the last target.
  Fixed d = o->distance;
  if (d >= range) {
    fix_cell_set_saturated(vm_skill_result, 0);
    fix_cell_set_saturated(vm_skill_hit_dist, 0);
  } else {
    fix_cell_set_saturated(vm_skill_hit_dist, d);
    vm_set_inv_dist(d);
    fix_cell_set_saturated(vm_skill_result, vm_strength(d));
  }
  return 0;
}

// ---- Placing ----------------------------------------------------------------

int64_t vm_shake(int64_t object, int64_t) {
  auto* o = as<WorldObject>(object);
  if (!o || !o->vertex1) return 0;
  // Recomputes what follows from coordinates that were already changed; the position itself is not
  // moved here.
  sw_transform_vertex(o->vertex1);
  o->distance = player_distance(o->vertex1->x, o->vertex1->y);
  if (!(o->flags & OBJ_THING)) {
    if (o->vertex2) {
      sw_transform_vertex(o->vertex2);
      o->length = map_wall_length(o->vertex1->x, o->vertex1->y, o->vertex2->x, o->vertex2->y);
    }
    const Texture* t = o->texture;
    // The length must be up to date by now, because the wall's texture width is its length times
    // the texture's scale.
    if (t) o->size_x = fix_saturate32(fix_round_half_up(int64_t{t->scale_x} * o->length));
    // Without a texture or with a zero scale the wall keeps its height.
    if (t && t->scale_y != 0 && o->bitmap)
      o->size_y = fix_saturate32((int64_t{o->bitmap->height} * kOne - 1) * kOne / t->scale_y);
    if (o->region) world_update_object_heights(o, 0);
  } else {
    o->skipped_ticks = 0;
    if (!o->region)
      o->region = world_region_at_point(o->vertex1->x, o->vertex1->y);
    else
      world_update_object_heights(o, 0);
  }
  return 0;
}

// Does the same as SHAKE: the script has set the new position, and what is left is to recompute
// the values that depend on it.
int64_t vm_place(int64_t object, int64_t) { return vm_shake(object, 0); }

int64_t vm_locate_player(int64_t, int64_t) {
  // The mark comes off the old region before the search. If the point lies in no region, the old
  // one stays current and is marked again below.
  if (world_player_region) world_player_region->flags &= ~REGION_HERE;
  Fixed px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y);
  if (Region* r = world_region_at_point(px, py)) {
    // Regions can be stacked over the same ground, so the player's height picks the level. Without
    // a match the region found by x and y is used.
    Region* at = world_stack_region_at_height(r, px, py, fix_cell(vm_skill_player_z));
    world_player_region = at ? at : r;
  }
  if (!world_player_region) return 0;
  world_player_region->flags |= REGION_HERE | REGION_VISIBLE;
  world_update_floor_ceil(world_player_region);
  return 0;
}

int64_t vm_locate_thing(int64_t object, int64_t) {
  auto* o = as<WorldObject>(object);
  if (!o || !o->vertex1) return 0;
  // Outside the regions the search finds nothing and the object keeps the region it had.
  if (Region* r = world_region_at_point(o->vertex1->x, o->vertex1->y)) o->region = r;
  return vm_shake(object, 0);
}

int64_t vm_drop(int64_t object, int64_t) {
  auto* o = as<WorldObject>(object);
  if (!o || !o->vertex1) return 0;
  int64_t c, s;
  // With the mouse mode on, the object is dropped in the direction of the mouse angle, otherwise
  // in the player's viewing direction.
  if (fix_cell(input_skill_mouse_mode) > 0) {
    c = fix_cos(fix_cell(vm_skill_mouse_angle));
    s = fix_sin(fix_cell(vm_skill_mouse_angle));
  } else {
    c = fix_cell(vm_skill_player_cos);
    s = fix_cell(vm_skill_player_sin);
  }
  o->vertex1->x = fix_saturate32(int64_t{fix_cell(vm_skill_player_x)} + fix_round_half_up(int64_t{o->dist} * c));
  o->vertex1->y = fix_saturate32(int64_t{fix_cell(vm_skill_player_y)} + fix_round_half_up(int64_t{o->dist} * s));
  ++vm_place_serial;
  // Set before vm_shake, which keeps a region it finds and works out the object's heights with it.
  o->region = world_player_region;
  return vm_shake(object, 0);
}

int64_t vm_target_stick(int64_t object, int64_t) {
  auto* o = as<WorldObject>(object);
  if (!o || !o->vertex1) return 0;
  int64_t dx = int64_t{o->vertex1->x} - fix_cell(vm_skill_player_x);
  int64_t dy = int64_t{o->vertex1->y} - fix_cell(vm_skill_player_y);
  // In this mode the target fields hold no point: target_x is the bearing relative to the player's
  // angle and target_y the distance. The difference is not brought into one turn, so it may be
  // negative.
  o->target_x = fix_saturate32(fix_atan2(fix_saturate32(dx), fix_saturate32(dy), 0) -
                               int64_t{fix_cell(input_skill_player_angle)});
  o->target_mode = TM_STICK;
  int64_t sum = squares(dx, dy);
  // INT32_MIN marks a distance too large for squares(), which no real root can be.
  o->target_y = sum < 0 ? INT32_MIN : static_cast<Fixed>(isqrt(static_cast<uint64_t>(sum) << 10));
  return 0;
}

// ---- Moving a region's contents -----------------------------------------------

namespace {

// Calls fn for every object of the region: its walls and things, then the
// actors standing in it.
template <typename Fn>
void each_content(Region* r, Fn fn) {
  // The wall and thing lists live on the stack head.
  Region* head = world_stack_head(r);
  // Things are taken from the right list alone and actors from their own table, so neither is
  // visited twice. A wall with this region on both sides can turn up in both lists, which is why
  // callers mark the vertices they change.
  for (WorldObject* o = head->right_list; o; o = o->right_link)
    if (!(o->flags & OBJ_ACTOR)) fn(o);
  for (WorldObject* o = head->left_list; o; o = o->left_link)
    if (!(o->flags & OBJ_ACTOR) && !(o->flags & OBJ_THING)) fn(o);
  // The actor table ends at its first null entry. Actors are compared with the region itself, not
  // with the stack head.
  for (int i = 0; i < WORLD_MAX_ACTORS && world_actors[i]; ++i)
    if (world_actors[i]->region == r) fn(world_actors[i]);
}

void settle(WorldObject* o) { world_update_object_heights(o, 1); }

// Changes a vertex's z once a tick.
template <typename Fn>
void change_z(Vertex* v, uint32_t mark, Fn fn) {
  // Neighbouring walls share vertices; without the mark, a shared corner would be changed once for
  // each wall.
  if (move_mark_vertex(v, mark)) v->z = fix_saturate32(fn(int64_t{v->z}));
}

template <typename Fn>
void change_heights(Region* r, uint32_t mark, Fn fn) {
  each_content(r, [&](WorldObject* o) {
    // A thing on the ground carries its change in height, another one in its vertex's z. Walls
    // change at both ends.
    if (o->flags & OBJ_THING) {
      if (o->flags & OBJ_GROUND)
        o->height = fix_saturate32(fn(int64_t{o->height}));
      else if (o->vertex1)
        o->vertex1->z = fix_saturate32(fn(int64_t{o->vertex1->z}));
    } else {
      change_z(o->vertex1, mark, fn);
      change_z(o->vertex2, mark, fn);
    }
    settle(o);
  });
}

}  // namespace

int64_t vm_lift(int64_t region, int64_t dz) {
  auto* r = as<Region>(region);
  if (!r) return 0;
  // Cut to a Fixed first and then widened again, so that adding it to a height cannot overflow
  // before the saturation.
  int64_t by = static_cast<Fixed>(dz);
  change_heights(r, VERTEX_LIFTED, [by](int64_t v) { return v + by; });
  return 0;
}

int64_t vm_tilt(int64_t region, int64_t f) {
  auto* r = as<Region>(region);
  if (!r) return 0;
  int64_t factor = static_cast<Fixed>(f);
  // Scales the heights instead of shifting them: a factor of 1024 leaves them alone, and 2048
  // turns 512 into 1024.
  change_heights(r, VERTEX_TILTED, [factor](int64_t v) { return fix_round_half_up(factor * v); });
  return 0;
}

int64_t vm_rotate(int64_t region, int64_t a) {
  auto* r = as<Region>(region);
  // The region turns around its genius object, so without one, or without its vertex, there is
  // nothing to turn about.
  if (!r || !r->genius || !r->genius->vertex1) return 0;
  Fixed angle = static_cast<Fixed>(a);
  int64_t s, c;
  if (opt.deterministic) {
    // The integer rotation of the deterministic maths, scaled from 16.16 to 2^29.
    int32_t s16, c16;
    fix_cordic_sin_cos_16(angle, &s16, &c16);
    // 2^16 x 8192 is 2^29, the scale that the shifts in turn() take off again.
    s = int64_t{s16} * 8192;
    c = int64_t{c16} * 8192;
  } else {
    // A Fixed angle divided by 1024 is in radians. 536870912 is 2^29, so both branches give the
    // same scale.
    double radians = static_cast<double>(angle) / kOne;
    s = static_cast<int64_t>(std::sin(radians) * 536870912.0);
    c = static_cast<int64_t>(std::cos(radians) * 536870912.0);
  }
  WorldObject* pivot = r->genius;
  int64_t px = pivot->vertex1->x, py = pivot->vertex1->y;
  // The mark also guards the angle, so a second call in the same tick does not turn the pivot
  // object again.
  if (move_mark_vertex(pivot->vertex1, VERTEX_ROTATED))
    pivot->angle = static_cast<Fixed>(angle_of(int64_t{angle} + pivot->angle));
  // Turns a point around the pivot. Both offsets are read before either coordinate is overwritten.
  // For a quarter turn s is 2^29 and c is 0, so an offset of (1024, 0) becomes (0, 1024).
  auto turn = [&](int64_t* x, int64_t* y) {
    int64_t dx = *x - px, dy = *y - py;
    *x = ((c * dx) >> 29) + px - ((s * dy) >> 29);
    *y = ((c * dy) >> 29) + ((s * dx) >> 29) + py;
  };
  auto turn_vertex = [&](Vertex* v) {
    if (!move_mark_vertex(v, VERTEX_ROTATED)) return;
    int64_t x = v->x, y = v->y;
    turn(&x, &y);
    v->x = fix_saturate32(x);
    v->y = fix_saturate32(y);
  };
  each_content(r, [&](WorldObject* o) {
    turn_vertex(o->vertex1);
    // Things have their position in vertex1 alone, while a wall needs both ends turned.
    if (!(o->flags & OBJ_THING)) turn_vertex(o->vertex2);
    settle(o);
  });
  // A sticky region takes the player standing in it along, both position and viewing angle. No
  // vertex mark limits this part, so it happens on each call.
  if (r == world_player_region && (r->flags & REGION_STICKY)) {
    int64_t x = fix_cell(vm_skill_player_x), y = fix_cell(vm_skill_player_y);
    turn(&x, &y);
    fix_cell_set_saturated(vm_skill_player_x, x);
    fix_cell_set_saturated(vm_skill_player_y, y);
    fix_cell_set_saturated(input_skill_player_angle, angle_of(int64_t{angle} + fix_cell(input_skill_player_angle)));
  }
  return 0;
}

// ---- MY and THERE -------------------------------------------------------------

namespace {

// The next object after from (wrapping to the list start, ending at from
// itself) that matches; null when none does.
template <typename T, typename Match>
T* next_wrapping(T* head, T* from, Match match) {
  // Two passes: from the successor to the end of the list, then from the head up to and including
  // the start. The start is tested before the loop stops, so it is returned when it is the sole
  // match.
  for (T* o = from->next; o; o = o->next)
    if (match(o)) return o;
  for (T* o = head; o; o = o->next) {
    if (match(o)) return o;
    if (o == from) break;
  }
  return nullptr;
}

}  // namespace

int64_t vm_next_my(int64_t, int64_t) {
  WorldObject* my = vm_my;
  if (!my) return 0;
  // The object matches its own name, so one without namesakes stays selected.
  vm_my = next_wrapping(world_objects, my, [my](WorldObject* o) { return same_name(o->name, my->name); });
  return 0;
}

int64_t vm_next_there(int64_t, int64_t) {
  Region* there = vm_there;
  if (!there) return 0;
  vm_there = next_wrapping(world_regions, there, [there](Region* r) { return same_name(r->name, there->name); });
  return 0;
}

int64_t vm_next_my_there(int64_t, int64_t) {
  WorldObject* my = vm_my;
  if (!my) return 0;
  // Walks by region instead of by name: the next object that has the same region pointer as the
  // current one.
  vm_my = next_wrapping(world_objects, my, [my](WorldObject* o) { return o->region == my->region; });
  return 0;
}

// ---- TEXT lists ---------------------------------------------------------------

// A TEXT bound to a data view shows the view's lines from the index on.
void vm_select_list_element(ScreenText* t, int32_t n) {
  // n is a Fixed that counts from 1.0. 2560 (2.5) selects strings[1], and the index keeps its
  // fraction. Values below 1.0 or past the last string change nothing.
  if (!t || !t->strings || n < FIXED_ONE || (n >> 10) > t->string_count) return;
  t->index = n;
  if (t->dataview) scr_text_visible_lines(t);
  else t->current = t->strings[(n >> 10) - 1];
}

void vm_replace_list_element(ScreenText* t, StringDef* s) {
  if (!t || !t->strings) return;
  // The index counts from 1.0, so 3072 replaces strings[2].
  int64_t i = t->index / kOne;
  if (i < 1 || i > t->string_count) return;
  t->strings[i - 1] = s;
  t->current = s;
}

int64_t vm_find(int64_t text, int64_t string) {
  auto* t = as<ScreenText>(text);
  auto* s = as<StringDef>(string);
  // A list with fewer than two strings is not searched, and the result cell then keeps its old
  // value.
  if (!t || !s || !s->text || !t->font || !t->strings || t->string_count < 2) return 0;
  if (t->index / kOne < 1 || t->index / kOne > t->string_count) return 0;
  vm_select_list_element(t, t->index);
  int64_t height = t->font->cell_h;
  size_t wanted = std::strlen(s->text);
  int64_t lines = 0;
  // -1.0 stands for not found. Being negative, it also lets the loop take the first match and no
  // later one.
  int64_t found = -kOne;
  t->lines = 0;
  t->size_y = 0;
  for (int32_t i = 1; i <= t->string_count; ++i) {
    const StringDef* e = t->strings[i - 1];
    // A slot without a STRING has no text and no lines.
    if (!e || !e->text) continue;
    // Compares just as many characters as the wanted text has, ignoring case, so the beginning of
    // an entry is enough.
    if (found < 0 && strncasecmp(e->text, s->text, wanted) == 0) {
      found = int64_t{i} * kOne;
      // The offset is the height of the lines before the match: a cell height of 8 with three
      // lines above gives 8 x 3072 = 24576, or 24.0.
      t->offset_y = fix_saturate32(height * lines);
    }
    // Counting goes on after a match, because the total is needed for the text's full height.
    lines += int64_t{e->line_count} * kOne;
  }
  t->lines = fix_saturate32(lines);
  t->size_y = fix_saturate32(height * lines);
  fix_cell_set_saturated(vm_skill_result, found);
  if (found > 0) vm_select_list_element(t, static_cast<Fixed>(found));
  return 0;
}

// ---- SET_ALL ------------------------------------------------------------------

namespace {

// Stores a SET's value into the record's field when the field lies inside it.
void store_field(void* record, size_t size, int64_t offset, int32_t value, int64_t pointer, bool wide) {
  size_t width = wide ? sizeof pointer : sizeof value;
  // The whole width has to fit, not just the first byte. Negative offsets are sorted out first, so
  // the unsigned sum cannot wrap.
  if (offset < 0 || static_cast<uint64_t>(offset) + width > size) return;
  char* at = static_cast<char*>(record) + offset;
  if (wide)
    std::memcpy(at, &pointer, width);
  else
    std::memcpy(at, &value, width);
}

}  // namespace

void vm_set_object_flag(WorldObject* o, uint32_t mask, bool set) {
  if (!o) return;
  // Taken before the change, because heights are converted just when the ground flag really flips;
  // setting it twice must not add z twice.
  bool was_set = (o->flags & mask) != 0;
  if (set)
    o->flags |= mask;
  else
    o->flags &= ~mask;
  bool ground = mask == OBJ_GROUND && (o->flags & OBJ_THING) && o->vertex1;
  if (!ground || was_set == set) return;
  if (set) {
    // The absolute height stays the same: with z 300 and height 100, height becomes 400 and z 0.
    o->height = fix_saturate32(int64_t{o->height} + o->vertex1->z);
    o->vertex1->z = 0;
    return;
  }
  // Runs with the flag already cleared and before the subtraction, which then makes height
  // relative to the vertex's z.
  world_update_object_heights(o, 0);
  o->height = fix_saturate32(int64_t{o->height} - o->vertex1->z);
}

void vm_set_object_texture(void* object, int64_t texture, int64_t keep) {
  obj_set_texture(static_cast<WorldObject*>(object), as<Texture>(texture), static_cast<int>(keep));
}

void vm_set_floor_texture(void* region, int64_t texture, int64_t keep) {
  obj_region_set_floor_texture(static_cast<Region*>(region), as<Texture>(texture), static_cast<int>(keep));
}

void vm_set_ceil_texture(void* region, int64_t texture, int64_t keep) {
  obj_region_set_ceil_texture(static_cast<Region*>(region), as<Texture>(texture), static_cast<int>(keep));
}

void vm_set_all_objects(WorldObject* definition, int64_t field, int32_t value, int64_t pointer, int32_t opcode,
                        int64_t fn_or_mask, int wide) {
  if (!definition) return;
  for (WorldObject* o = world_objects; o; o = o->next) {
    // Applies the change to the objects of the list that share the definition's name; the
    // definition itself is touched just when it is in the list.
    if (!same_name(o->name, definition->name)) continue;
    switch (opcode) {
      case OP_SET:
        store_field(o, sizeof *o, field, value, pointer, wide != 0);
        break;
      case OP_SET_VIA_SETTER:
        obj_set_texture(o, as<Texture>(pointer), 0);
        break;
      case OP_SET_FLAG:
      case OP_RESET_FLAG:
        // Goes through the flag function rather than setting the bit directly, so that a change of
        // the ground flag converts the heights as well.
        vm_set_object_flag(o, static_cast<uint32_t>(fn_or_mask), opcode == OP_SET_FLAG);
        break;
      case OP_SET_TARGET_WAY:
        o->target = as<void>(pointer);
        o->left_light = -1024;
        o->waypoint = 1024;
        o->target_mode = TM_WAY;
        break;
      case OP_SET_TARGET_OBJECT:
        o->state1 |= OBJ_S1_TURN;
        o->target_mode = TM_OBJECT;
        o->target = as<void>(pointer);
        break;
      case OP_SET_TARGET_BY_SETTER:
        // Here the parameter is the address of a native, called with the object and 0, whereas the
        // flag opcodes use it as a bit mask.
        if (fn_or_mask) reinterpret_cast<VmNative>(fn_or_mask)(static_cast<int64_t>(reinterpret_cast<intptr_t>(o)), 0);
        break;
      case OP_SET_TARGET_POINT:
        o->state1 |= OBJ_S1_TURN;
        o->target_mode = TM_POINT;
        break;
      default:
        break;
    }
  }
}

void vm_set_all_regions(Region* definition, int64_t field, int32_t value, int64_t pointer, int32_t opcode,
                        int64_t fn_or_mask, int wide) {
  if (!definition) return;
  for (Region* r = world_regions; r; r = r->next) {
    if (!same_name(r->name, definition->name)) continue;
    switch (opcode) {
      case OP_SET:
        store_field(r, sizeof *r, field, value, pointer, wide != 0);
        break;
      case OP_SET_VIA_SETTER:
        // Unlike for objects, the setter is passed in, because a region has more than one texture
        // to set, such as floor and ceiling.
        if (fn_or_mask) reinterpret_cast<VmSetter>(fn_or_mask)(r, pointer, 0);
        break;
      case OP_SET_FLAG:
        r->flags |= static_cast<uint32_t>(fn_or_mask);
        break;
      case OP_RESET_FLAG:
        r->flags &= ~static_cast<uint32_t>(fn_or_mask);
        break;
      default:
        break;
    }
  }
}

// ---- Screen graphics ----------------------------------------------------------

// No statement sets a current graphics panel, so there is never one to add to.
void vm_queue_line_item(Fixed, Fixed, Fixed, Fixed, int32_t, int32_t) { vm_gfx_error = 1; }

void vm_queue_text_item(Fixed, Fixed, int32_t length, const char*) {
  // An empty text adds no item and so raises no error. Nothing in this code sets the error back to
  // 0.
  if (length > 0) vm_gfx_error = 1;
}

void vm_map_to_screen(Fixed* x, Fixed* y) {
  // Runs before the two conversions, so that they use the automap's current transform. Either
  // pointer may be null.
  automap_draw(AUTOMAP_TRANSFORM);
  if (x) *x = automap_screen_x(*x);
  if (y) *y = automap_screen_y(*y);
}

int64_t vm_gfx_map(int64_t, int64_t) {
  // The map's lines are line items, which no graphics panel takes.
  if (automap_draw(AUTOMAP_GFX_LINES) > 0) vm_gfx_error = 1;
  return 0;
}

int64_t vm_gfx_clear(int64_t, int64_t) {
  // A nonzero answer counts as success: the result is 0 and the pen returns to the origin.
  // Otherwise the result is -1.0 and the pen stays where it was.
  if (plat_gfx_clear_stub() != 0) {
    fix_cell_set_saturated(vm_skill_result, 0);
    fix_cell_set_saturated(vm_skill_gfx_last_x, 0);
    fix_cell_set_saturated(vm_skill_gfx_last_y, 0);
  } else {
    fix_cell_set_saturated(vm_skill_result, -kOne);
  }
  return 0;
}

int64_t vm_gfx_print(int64_t, int64_t) { return 0; }

int64_t vm_gfx_lineto(int64_t x, int64_t y) {
  vm_queue_line_item(fix_cell(vm_skill_gfx_last_x), fix_cell(vm_skill_gfx_last_y), static_cast<Fixed>(x),
                     static_cast<Fixed>(y), 0, 1);
  // The end of this line becomes the start of the next, so successive calls form a chain. The pen
  // moves even though the line item itself raises the error.
  fix_cell_set_saturated(vm_skill_gfx_last_x, static_cast<Fixed>(x));
  fix_cell_set_saturated(vm_skill_gfx_last_y, static_cast<Fixed>(y));
  return 0;
}

// ---- Devices ------------------------------------------------------------------

int64_t vm_beep(int64_t, int64_t) {
  // Two tones, one after the other. The waits are busy, so the call holds up its caller for about
  // 266 ms.
  plat_speaker_tone(440);
  clock_busy_wait_ms(166);
  plat_speaker_tone(330);
  clock_busy_wait_ms(100);
  plat_speaker_off();
  return 0;
}

int64_t vm_stop_demo(int64_t, int64_t) {
  tape_stop();
  return 0;
}

int64_t vm_inflate(int64_t texture, int64_t force) {
  // The operand may be a Fixed such as 1024, so a value other than 0 is reduced to 1.
  if (auto* t = as<Texture>(texture)) obj_texture_build_text(t, force != 0 ? 1 : 0);
  return 0;
}

int64_t vm_fade_pal(int64_t palette, int64_t factor) {
  if (auto* p = as<Palette>(palette)) pal_select(p, static_cast<Fixed>(factor));
  return 0;
}
