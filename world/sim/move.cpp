/*
 * Moves the player and the actors for one tick, with distances, angles and factors held as
 * integers in which 1024 stands for 1.0. The player's tick first measures the step made since the
 * last tick, derives the walk, wave and sound cycles from it, then moves the body and settles it
 * between floor and ceiling, changing the region of the stack where needed. Actors are steered to
 * a target point by their mode and then either placed there directly or sent through the collision
 * mover. Both paths read the mover's results from globals such as move_hit_object and move_end_x,
 * so these must be used before another body moves. Most results leave through script skill cells,
 * written with saturation.
 */
#include "world/sim/move.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/audio/sound.h"
#include "core/fixcell.h"
#include "core/fixmath.h"
#include "core/input/input.h"
#include "core/loop_calls.h"
#include "core/msg.h"
#include "core/options.h"
#include "render_sw/sw.h"
#include "render_sw/visibility.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/sched.h"
#include "world/geometry.h"
#include "world/mover.h"
#include "world/object_sound.h"
#include "world/records/heights.h"
#include "world/records/world.h"


namespace {

// The engine loop's interpolation marks around an actor's move through the
// mover (nothing when no loop runs).
void interp_mark(WorldObject* actor) {
  if (eng_loop_calls().interp_mark) eng_loop_calls().interp_mark(actor);
}
void interp_shift(WorldObject* actor) {
  if (eng_loop_calls().interp_shift) eng_loop_calls().interp_shift(actor);
}

// What the player's tick keeps from one tick to the next.
struct PlayerMotion {
  // Set by world_request_player_z_reset and cleared by the next tick that gets past the move mode
  // test.
  bool z_reset_pending = false;
  // False means that the next tick starts a new stride, which is the moment a footstep may sound.
  bool walking = false;
  int64_t walked = 0;       // distance walked since the last footstep
  int64_t walk_time = 0;
  int64_t wave_time = 0;
  int32_t balance = 512;    // footstep balance; changes sign at each step
  int32_t floor_voice = -1; // voice of the floor sound
  Fixed last_speed = 0;     // PLAYER_SPEED of the last tick
};
PlayerMotion motion;

constexpr int32_t kHalfTurn = 3216;
constexpr Fixed kMargin = 358;  // 0.35 units between the eye and floor or ceiling

bool texture_has(const Texture* t, uint32_t bits) { return t && (t->flags & bits); }

// A null action is skipped, so callers can hand over an optional action field unchecked.
void run_with(WorldObject* my, Region* there, ScriptAction* action) {
  if (action) sched_run_action_with(my, there, action);
}

// The cell's skill record (for the MAX of PLAYER_DEPTH); null when the cell is
// not a script skill's.
const Skill* skill_of_cell(const Fixed* cell) {
  if (!cell) return nullptr;
  // A cell is the val field inside its skill record, so the record is found by comparing addresses
  // along the whole list.
  for (const Skill* s = world_skills; s; s = s->next)
    if (&s->val == cell) return s;
  return nullptr;
}

// The region must have a floor texture, as it is used without a test; callers check that first.
// They pass mode 1 for looping floors and 0 for a single footstep.
void play_floor_sound(const Region* region, int32_t mode) {
  const Texture* floor = region->floor_tex;
  motion.floor_voice = snd_play_sound(floor->sound, floor->svol, world_floor_voice(region), motion.balance, mode);
}

// The player enters another region of the stack.
void enter_region(Region* region) {
  // Nothing happens for null or for the region the player is already in. Otherwise REGION_HERE
  // moves along with world_player_region, so the two must be changed together.
  if (!region || region == world_player_region) return;
  if (world_player_region) world_player_region->flags &= ~REGION_HERE;
  region->flags |= REGION_HERE | REGION_VISIBLE;
  world_player_region = region;
}

// Works on the floor and ceiling cells, so world_update_floor_ceil must have run for the player's
// region first. It clamps the eye, then looks up the stack, then down; each change of region
// refreshes the cells again for what follows.
void keep_between_floor_and_ceiling() {
  Region* r = world_player_region;
  if (!r) return;
  int64_t z = fix_cell(vm_skill_player_z);
  int64_t floor = fix_cell(vm_skill_floor_hgt), ceil = fix_cell(vm_skill_ceil_hgt);
  // The first test also asks for room under the ceiling, so in a space lower than two margins the
  // ceiling decides. With the floor at 0 and the eye at 200, the eye is raised to 358 and 158 is
  // added to IMPACT_VZ.
  if (z < ceil - kMargin && z <= floor + kMargin) {
    // A region with if_dive does not hold the eye up: it may sink through the floor, which is what
    // lets the step down the stack below happen.
    if (r->if_dive) {
      if (z < floor) r->state |= REGION_STATE_DIVE;
    } else {
      fix_cell_add_saturated(vm_skill_impact_vz, floor + kMargin - z);
      fix_cell_set_saturated(vm_skill_player_z, floor + kMargin);
    }
  } else if (z >= ceil - kMargin) {
    if (r->if_arise) {
      if (z > ceil) r->state |= REGION_STATE_ARISE;
    } else {
      fix_cell_add_saturated(vm_skill_impact_vz, ceil - kMargin - z);
      fix_cell_set_saturated(vm_skill_player_z, ceil - kMargin);
    }
  }
  // Read again because the clamp above may have moved the eye.
  z = fix_cell(vm_skill_player_z);

  // Up the stack: into the region whose floor is this region's ceiling.
  if (z > ceil && r->if_arise && r->top) {
    // Walks down from the top of the stack. Regions whose floor is higher than this ceiling are
    // passed over; the first that is not higher ends the search, and it is entered only if the
    // heights are equal.
    for (Region* q = r->top; q && q != r; q = q->below) {
      if (q->floor_hgt > r->ceil_hgt) continue;
      if (q->floor_hgt == r->ceil_hgt) {
        enter_region(q);
        world_update_floor_ceil(q);
      }
      break;
    }
    // The rest must work from the region just entered, not the one the eye came from.
    r = world_player_region;
  }

  // Down the stack.
  fix_cell_set_saturated(vm_skill_player_depth, 0);
  Region* below = r->below;
  // Only a region that joins this one without a gap counts as lying below; otherwise PLAYER_DEPTH
  // stays 0.
  if (below && below->ceil_hgt == r->floor_hgt) {
    int64_t below_floor = world_surface_height_at(below, 0, fix_cell(vm_skill_player_x), fix_cell(vm_skill_player_y));
    int64_t depth = int64_t{fix_cell(vm_skill_floor_hgt)} - below_floor;
    const Skill* s = skill_of_cell(vm_skill_player_depth);
    // A MAX of 0 sets no limit. With the surface at 0, the lower floor at -5120 and a MAX of 3072,
    // the depth of 5120 becomes 3072.
    if (s && s->max != 0 && depth > s->max) depth = s->max;
    fix_cell_set_saturated(vm_skill_player_depth, depth);
    if (r->if_dive && z < fix_cell(vm_skill_floor_hgt)) {
      enter_region(below);
      world_update_floor_ceil(below);
      // The depth belonged to the region above. If the new region has another one beneath it, the
      // next tick measures that.
      fix_cell_set_saturated(vm_skill_player_depth, 0);
    }
  }
}

}  // namespace

void world_forget_player_motion() {
  motion = PlayerMotion{};
  world_held_actor = nullptr;
}

void world_request_player_z_reset() {
  // This must come first: it replaces the whole motion record and would wipe out the flag set
  // next.
  world_forget_player_motion();
  motion.z_reset_pending = true;
}

// The stages depend on their order. The step is measured before this tick's move, so STEP_DIST,
// REAL_SPEED and the walk cycle describe the way covered since the previous measurement, including
// any change of position made in between by other code.
void world_tick_player() {
  if (!world_has_map || fix_cell(vm_skill_move_mode, 1024) <= 511) return;
  // The time factor that scales speeds to this tick: at 1024 a speed passes unchanged, at 512 half
  // of it is applied.
  int64_t a = fix_cell(input_skill_time_corr);
  Region* region = world_player_region;

  // 1. A new level puts the eye on the floor.
  if (motion.z_reset_pending) {
    motion.z_reset_pending = false;
    if (region) fix_cell_set_saturated(vm_skill_player_z, int64_t{region->floor_hgt} + fix_cell(vm_skill_player_size));
  }

  // 2. Turn.
  int64_t b = fix_mul_round_half_up(fix_cell(vm_skill_player_vrot), a);
  // With motion blur on and no forced turn, a turn of 15 or less is dropped. A PLAYER_VROT of 20
  // at a factor of 512 gives 10, and the angle stays as it is.
  if (!(fix_cell(vm_skill_motion_blur) != 0 && fix_cell(input_skill_force_rot) == 0 && fix_abs64(b) <= 15))
    fix_cell_set_saturated(input_skill_player_angle, move_angle_normalised(int64_t{fix_cell(input_skill_player_angle)} + b));

  // 3. The last step.
  int64_t px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y);
  int64_t lx = fix_cell(vm_skill_player_last_x), ly = fix_cell(vm_skill_player_last_y);
  int64_t sdx = lx - px, sdy = ly - py;
  // Beyond 2^24 either way the squares would not fit; such a jump is no step.
  bool jumped = fix_abs64(sdx) > (int64_t{1} << 24) || fix_abs64(sdy) > (int64_t{1} << 24);
  int64_t s = jumped ? INT64_MAX : ((sdx * sdx) >> 10) + ((sdy * sdy) >> 10);
  // 102400 is 100 square units, a step of 10 units. Anything longer counts as 0, so a player set
  // down elsewhere adds nothing to STEPS or to the walk cycle. INT64_MAX from a jump fails the
  // same test.
  int64_t step = s >= 1 && s <= 102400 ? move_fixed_sqrt(s) : 0;
  fix_cell_set_saturated(vm_skill_step_dist, step);
  Fixed move_angle = move_angle_normalised(fix_atan2(fix_saturate32(px - lx), fix_saturate32(py - ly), 0));
  fix_cell_set_saturated(vm_skill_move_angle, move_angle);
  // Without a step the move angle has no meaning, so the difference is given as 0.
  fix_cell_set_saturated(vm_skill_delta_angle,
                         step ? move_angle_short_way(int64_t{fix_cell(input_skill_player_angle)} - move_angle) : 0);
  fix_cell_add_saturated(vm_skill_steps, step);
  fix_cell_set_saturated(vm_skill_real_speed, fix_mul_round_half_up(fix_cell(vm_skill_time_fac), step));
  // Stored even after a jump, so that the next tick measures from the new place.
  fix_cell_set_saturated(vm_skill_player_last_x, px);
  fix_cell_set_saturated(vm_skill_player_last_y, py);

  // 4. The looping floor sound.
  const Texture* floor = region ? region->floor_tex : nullptr;
  bool floor_loops = floor && floor->sound && texture_has(floor, TEX_SLOOP);
  if (floor_loops) play_floor_sound(region, 1);

  // 5. The walk cycle.
  motion.walk_time += a;
  // A stride lasts until the distance walked reaches WALK_PERIOD. The tick that reaches it only
  // ends the stride and leaves WALK alone; the following tick starts the next one from 0.
  if (motion.walking) {
    motion.walked += step;
    int64_t period = fix_cell(vm_skill_walk_period);
    if (motion.walked >= period) {
      motion.walking = false;
    } else {
      int64_t p = period >= -4 && period <= 4 ? (period < 0 ? -4 : 4) : period;
      // WALK goes from 1024 down to -1024 and back over one stride. Halfway, with 512 walked of a
      // period of 1024, the angle is 1608, a quarter turn, whose sine of about 1024 gives 1024 -
      // 2048 = -1024.
      int64_t angle = fix_mul_round_half_up(motion.walked, kHalfTurn) * 1024 / p;
      fix_cell_set_saturated(vm_skill_walk, 1024 - 2 * int64_t{fix_sin(fix_saturate32(angle))});
    }
  } else {
    // A footstep needs a player who is moving, less than one unit off the ground, on a floor whose
    // sound does not loop. The stride begins even when no step is heard.
    if ((fix_cell(vm_skill_player_vx) != 0 || fix_cell(vm_skill_player_vy) != 0) &&
        fix_cell(vm_skill_player_hgt) < 1024 && floor && floor->sound && !texture_has(floor, TEX_SLOOP)) {
      motion.balance = -motion.balance;
      play_floor_sound(region, 0);
    }
    motion.walking = true;
    motion.walked = 0;
    motion.walk_time = 0;
  }

  // 6. The wave.
  motion.wave_time += a;
  int64_t v = fix_cell(vm_skill_wave_period);
  if (motion.wave_time >= v) {
    // One period is taken off rather than setting the time to 0, so the remainder carries over and
    // the wave keeps its phase.
    motion.wave_time -= v;
    if (fix_cell(vm_skill_real_speed) >= 5 && floor_loops && fix_cell(vm_skill_player_hgt) < 1024)
      play_floor_sound(region, 1);
  }
  // A period of 0 or below would leave the time growing; keep it bounded.
  if (motion.wave_time > INT32_MAX || motion.wave_time < INT32_MIN) motion.wave_time = 0;
  // Dividing by the period makes one full period come to 6433, about two half turns. For periods
  // from -4 to 4 the result for 4 or -4 is used, which also avoids a division by zero.
  int64_t w = fix_abs64(v) > 4 ? 6587392 / v : (v < 0 ? -1646848 : 1646848);
  fix_cell_set_saturated(vm_skill_wave, fix_sin(fix_saturate32(fix_mul_round_half_up(w, motion.wave_time))));

  // 7. Vertical speed.
  if (opt.fix_vz)
    fix_cell_add_saturated(vm_skill_player_z, fix_mul_round_half_up(fix_cell(vm_skill_player_vz), a) * opt.vz_scale / 100);
  else
    fix_cell_add_saturated(vm_skill_player_z, fix_mul_round_half_up(fix_cell(vm_skill_player_vz), a > 4096 ? a : 4096));

  // 8. Horizontal speed.
  int64_t vx = fix_cell(vm_skill_player_vx), vy = fix_cell(vm_skill_player_vy);
  int64_t mx = fix_mul_round_half_up(a, vx), my = fix_mul_round_half_up(a, vy);
  // With motion blur on and neither strafe nor ahead forced, a move of at most 71 on both axes is
  // treated as standing still. A speed of 100 at a factor of 512 gives 50 and is dropped.
  if (fix_cell(vm_skill_motion_blur) == 0 || fix_cell(input_skill_force_strafe) != 0 ||
      fix_cell(input_skill_force_ahead) != 0 || fix_abs64(mx) > 71 || fix_abs64(my) > 71) {
    // The velocity projected on the direction held in PLAYER_COS and PLAYER_SIN: positive ahead,
    // negative backwards, near 0 for a pure sidestep.
    fix_cell_set_saturated(vm_skill_player_speed, fix_mul_round_half_up(fix_cell(vm_skill_player_cos), vx) +
                                                      fix_mul_round_half_up(vy, fix_cell(vm_skill_player_sin)));
  } else {
    fix_cell_set_saturated(vm_skill_player_speed, 0);
    // Cleared together with PLAYER_SPEED so that the suppressed move reports an acceleration of 0
    // and not a sudden braking.
    motion.last_speed = 0;
    mx = my = 0;
  }

  // 9. The move.
  move_player_step(fix_saturate32(mx), fix_saturate32(my));
  fix_cell_set_saturated(
      vm_skill_acceleration,
      fix_mul_round_half_up(fix_cell(vm_skill_time_fac),
                            fix_saturate32(int64_t{fix_cell(vm_skill_player_speed)} - motion.last_speed)));
  motion.last_speed = fix_cell(vm_skill_player_speed);

  // 10. What the player ran into.
  if (WorldObject* hit = move_hit_object) {
    fix_cell_set_saturated(vm_skill_last_touched, (hit->flags & OBJ_THING) ? 2048 : 1024);
    // An object with a dist of 0 reacts on each tick it is hit. One with a dist reacts only while
    // it is not yet marked as near.
    if (hit->if_near && (hit->dist == 0 || !(hit->state2 & OBJ_S2_NEAR)) && fix_cell(vm_skill_move_mode, 1024) > 0)
      run_with(hit, nullptr, hit->if_near);
  }

  // 11.-13. Floor and ceiling, and the stack.
  world_update_floor_ceil(world_player_region);
  keep_between_floor_and_ceiling();
  // The height of the feet above the floor. With the floor at 2048, a size of 5120 and the eye at
  // 7168 it is 0, and it turns negative when the eye sinks lower.
  fix_cell_set_saturated(vm_skill_player_hgt, int64_t{fix_cell(vm_skill_player_z)} - fix_cell(vm_skill_player_size) -
                                                  fix_cell(vm_skill_floor_hgt));

  // 14. The position record.
  if (fix_cell(vm_skill_record) > 0)
    msg_printf("%.3f %.3f %.3f %.3f %.3f\n", fix_cell(vm_skill_player_x) / 1024.0, fix_cell(vm_skill_player_y) / 1024.0,
               fix_cell(vm_skill_player_z) / 1024.0, fix_cell(input_skill_player_angle) / 1024.0,
               fix_cell(input_skill_player_tilt) / 1024.0);
}

void move_player_step(Fixed dx, Fixed dy) {
  // Null stands for the player; move_actor_step sets its own actor here before it calls the same
  // mover.
  move_current_actor = nullptr;
  Region* region = world_player_region;
  int64_t px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y);
  Region* end =
      move_body(fix_saturate32(px), fix_saturate32(py), dx, dy, region, fix_cell(vm_skill_player_z),
                fix_cell(vm_skill_player_width), fix_cell(vm_skill_player_size), fix_cell(vm_skill_player_climb));
  int64_t ex = move_end_x, ey = move_end_y;
  // The impact is the part of the wish that was not fulfilled, added to what is already in the
  // cell. Asked for 500 and moved 300, it adds -200.
  fix_cell_add_saturated(vm_skill_impact_vx, (ex - px) - dx);
  fix_cell_add_saturated(vm_skill_impact_vy, (ey - py) - dy);

  // The bounce off a wall; a wall of no length gives none.
  const WorldObject* hit = move_hit_object;
  int64_t bounce_x = 0, bounce_y = 0;
  if (hit && obj_is_placed_wall(hit) && hit->length > 0) {
    const Vertex* v1 = hit->vertex1;
    const Vertex* v2 = hit->vertex2;
    // A unit vector along the wall; a LENGTH that no longer fits the vertices
    // must not make the products below overflow.
    constexpr int64_t kLimit = int64_t{1} << 20;
    int64_t l = std::clamp<int64_t>((int64_t{v2->x} - v1->x) * 1024 / hit->length, -kLimit, kLimit);
    int64_t m = std::clamp<int64_t>((int64_t{v1->y} - v2->y) * 1024 / hit->length, -kLimit, kLimit);
    if (move_orientation(fix_saturate32(ex), fix_saturate32(ey), v2->x, v2->y, v1->x, v1->y) < 1) {
      l = -l;
      m = -m;
    }
    // The pair (m, l) is the normal of the wall, and o the negated speed along it. Twice o times
    // the normal is what must be added to the velocity to mirror it. For a wall along x, l is 1024
    // and m is 0: a PLAYER_VY of -300 gives o = 300 and a bounce of 600, so the sum is 300.
    int64_t o = fix_mul_round_half_up(l, -int64_t{fix_cell(vm_skill_player_vy)}) +
                fix_mul_round_half_up(m, -int64_t{fix_cell(vm_skill_player_vx)});
    bounce_x = fix_mul_round_half_up(2 * o, m);
    bounce_y = fix_mul_round_half_up(2 * o, l);
  }
  fix_cell_set_saturated(vm_skill_bounce_vx, bounce_x);
  fix_cell_set_saturated(vm_skill_bounce_vy, bounce_y);

  if (region) region->flags &= ~REGION_HERE;
  fix_cell_set_saturated(vm_skill_player_x, ex);
  fix_cell_set_saturated(vm_skill_player_y, ey);
  if (end) {
    end->flags |= REGION_HERE | REGION_VISIBLE;
    world_player_region = end;
  }

  // The region under the point, when the stack the mover ended in disagrees
  // with it all round. The points around lie at the body's width (16 units at
  // most), which the mover keeps clear of walls, so that a narrow room is
  // found as well as a wide one.
  if (opt.fix_wall && end) {
    Region* found = world_region_at_point(fix_saturate32(ex), fix_saturate32(ey));
    Region* head = world_stack_head(end);
    if (found && found != head) {
      constexpr int64_t kMostAround = 16 * 1024;
      const int64_t around = std::clamp<int64_t>(fix_abs64(fix_cell(vm_skill_player_width)), 1, kMostAround);
      // One differing point is enough to keep the mover's answer, so a player close to a border is
      // not thrown into the neighbouring region.
      bool agree = world_region_at_point(fix_saturate32(ex + around), fix_saturate32(ey)) == found &&
                   world_region_at_point(fix_saturate32(ex - around), fix_saturate32(ey)) == found &&
                   world_region_at_point(fix_saturate32(ex), fix_saturate32(ey + around)) == found &&
                   world_region_at_point(fix_saturate32(ex), fix_saturate32(ey - around)) == found;
      if (agree)
        enter_region(
            world_stack_region_at_height(found, fix_saturate32(ex), fix_saturate32(ey), fix_cell(vm_skill_player_z)));
    }
  }
}

namespace {
// Set by move_actor_step: the step hit an object or was clamped in height.
bool actor_step_hit = false;
}  // namespace

// First chooses a target point by mode, then works out the new position and the height change m,
// and last applies them with or without the mover. Returning early leaves the actor where it is.
void move_actor_to_target(WorldObject* actor) {
  if (!actor || !actor->vertex1) return;
  if (actor->target_mode == TM_HOLD) {
    world_held_actor = actor;
    return;
  }
  if (fix_cell(vm_skill_move_mode, 1024) <= 1023) return;

  // Actors far from the camera skip ticks and catch up later.
  uint32_t f = actor->flags;
  int32_t skip = fix_cell(vm_skill_skip_frames, 5120) / 1024;
  // Skipping applies to actors neither clipped nor far, and to clipped ones that are neither
  // visible nor far and lie beyond 20 units or their own dist, whichever is greater. Once the
  // count reaches the limit the actor moves in any case.
  if (actor->skipped_ticks < skip) {
    bool clipped = f & OBJ_CLIPPED, far = f & OBJ_FAR, visible = f & OBJ_VISIBLE;
    if ((!clipped && !far) ||
        (clipped && !visible && !far && actor->distance > (actor->dist > 20480 ? actor->dist : 20480))) {
      ++actor->skipped_ticks;
      return;
    }
  }
  if (actor->speed == 0 && actor->vspeed == 0 && actor->aspeed == 0) return;

  vm_my = actor;
  vm_there = actor->region;
  Vertex* vertex = actor->vertex1;
  int64_t x = vertex->x, y = vertex->y, z = vertex->z;
  int64_t px = fix_cell(vm_skill_player_x), py = fix_cell(vm_skill_player_y);
  int64_t tx = x, ty = y, m = 0;
  int32_t mode = actor->target_mode;
  switch (mode) {
    case TM_FOLLOW:
      actor->state1 |= OBJ_S1_TURN;
      tx = px;
      ty = py;
      actor->target_x = fix_saturate32(tx);
      actor->target_y = fix_saturate32(ty);
      // The wish is to bring the middle of the actor to the height of the player's eye. Without a
      // VSPEED the height is left alone.
      if (actor->vspeed) m = fix_cell(vm_skill_player_z) - (int64_t{actor->height} + z + actor->size_y / 2);
      break;
    case TM_REPEL:
      actor->state1 |= OBJ_S1_TURN;
      // The player's position mirrored through the actor: with the actor at 10 and the player at 8
      // the target is 12, straight away from the player.
      tx = 2 * x - px;
      ty = 2 * y - py;
      break;
    case TM_STRAIGHT:
    case TM_MOVE:
      break;
    case TM_STICK: {
      // In this mode target_x holds an angle relative to the player's view and target_y a
      // distance, not a position.
      Fixed angle = fix_saturate32(int64_t{fix_cell(input_skill_player_angle)} + actor->target_x);
      tx = px + fix_mul_round_half_up(fix_cos(angle), actor->target_y);
      ty = py + fix_mul_round_half_up(actor->target_y, fix_sin(angle));
      break;
    }
    case TM_WAY: {
      const Way* way = actor->target_way;
      if (!way || way->point_count <= 0 || !way->points) return;
      // The range is checked every tick: FIND_WAY may have refilled the way
      // with fewer points since WAYPOINT was last set.
      int64_t last = int64_t{way->point_count} * 1024;
      // Waypoints count from 1 in steps of 1024. A way of 3 points accepts 1024 to 4095, and 2048
      // selects index 1. Without this range the array access below would leave the points.
      bool outside = actor->waypoint < 1024 || actor->waypoint >= last + 1024;
      if (actor->waypoint != actor->last_waypoint || outside) {
        if (outside) actor->waypoint = actor->speed < 0 ? fix_saturate32(last) : 1024;
        actor->state1 |= OBJ_S1_TURN;
        actor->last_waypoint = actor->waypoint;
      }
      const WayPoint& p = way->points[actor->waypoint / 1024 - 1];
      tx = p.x;
      ty = p.y;
      actor->target_x = p.x;
      actor->target_y = p.y;
      break;
    }
    case TM_OBJECT: {
      const WorldObject* t = actor->target_object;
      if (!t || !t->vertex1) return;
      tx = t->vertex1->x;
      ty = t->vertex1->y;
      if (actor->vspeed && (t->flags & OBJ_THING))
        m = int64_t{t->height} + t->vertex1->z - actor->height - z;
      // Only a target that is an actor makes this one turn again each tick; for others a turn must
      // have been asked for elsewhere.
      if (t->flags & OBJ_ACTOR) actor->state1 |= OBJ_S1_TURN;
      actor->target_x = fix_saturate32(tx);
      actor->target_y = fix_saturate32(ty);
      break;
    }
    case TM_POINT:
      tx = actor->target_x;
      ty = actor->target_y;
      break;
    default:
      return;
  }

  // The mark from an earlier arrival lasts only until the next tick that really steers the actor.
  actor->state2 &= ~OBJ_S2_ARRIVED;
  actor->flags |= OBJ_MOVED;
  int64_t speed = actor->speed, vspeed = actor->vspeed;
  if (actor->skipped_ticks > 0) {
    int64_t c = actor->skipped_ticks;
    actor->skipped_ticks = 0;
    // The skipped ticks are made up in one step: after 3 skipped ticks a speed of 512 becomes
    // 2048.
    speed = fix_saturate32(speed * (c + 1));
    vspeed = fix_saturate32(vspeed * (c + 1));
  }

  int64_t tc = fix_cell(input_skill_time_corr);
  int64_t d = fix_saturate32(fix_mul_round_half_up(tc, speed));
  int64_t nx = x, ny = y;
  // These modes have no target: they go along the actor's own angle and never pass through the
  // arrival test.
  if (mode == TM_STRAIGHT || mode == TM_MOVE) {
    nx = x + fix_mul_round_half_up(d, fix_cos(actor->angle));
    ny = y + fix_mul_round_half_up(d, fix_sin(actor->angle));
    m = fix_mul_round_half_up(d, vspeed);
  } else {
    // The step towards a target uses the size of the speed only. A negative speed does not drive
    // the actor away; on a way it reverses the order of the points.
    int64_t ex = tx - x, ey = ty - y, ad = fix_abs64(d);
    if (ex != 0 || ey != 0) {
      if (actor->state1 & OBJ_S1_TURN) {
        Fixed wanted = move_angle_normalised(fix_atan2(fix_saturate32(ex), fix_saturate32(ey), actor->angle));
        // Turning by degrees needs an ASPEED and one of these flags; otherwise the actor faces the
        // target at once. The step does not wait for the turn and heads for the target from the
        // start.
        if (actor->aspeed != 0 && (f & (OBJ_FAR | OBJ_LIBER | OBJ_VISIBLE))) {
          int64_t limit = fix_mul_round_half_up(actor->aspeed, tc);
          if (limit < 2) limit = 2;
          int64_t diff = move_angle_short_way(int64_t{wanted} - actor->angle);
          // The last part of the turn is taken exactly, so the angle cannot swing past its goal.
          // With a limit of 100 a difference of 250 is closed in three ticks: 100, 100 and 50.
          if (fix_abs64(diff) <= limit) {
            actor->angle = wanted;
            actor->state1 &= ~OBJ_S1_TURN;
          } else {
            actor->angle = move_angle_normalised(int64_t{actor->angle} + (diff < 0 ? -limit : limit));
          }
        } else {
          actor->angle = wanted;
          actor->state1 &= ~OBJ_S1_TURN;
        }
      }
      // The step is shared out by the sum of both distances, not by the straight line. For 3072
      // and 1024 to go and a step of 1024, the shares are 768 and 256, so diagonal movement is
      // slower than movement along an axis.
      int64_t u = fix_abs64(ex) + fix_abs64(ey);
      // The products pass 64 bits for targets across the whole map.
      auto share = [&](int64_t e) {
        return static_cast<int64_t>(((static_cast<__int128>(e) * ad + 512) >> 10) * 1024 / u);
      };
      int64_t sx = share(ex), sy = share(ey);
      // Neither axis may pass the target, or a fast actor would swing back and forth around it.
      if (fix_abs64(sx) > fix_abs64(ex)) sx = ex;
      if (fix_abs64(sy) > fix_abs64(ey)) sy = ey;
      nx = x + sx;
      ny = y + sy;
    }
    // Arrival: within reach (0.1 units) of the target after the step. A WAY
    // actor goes on to the next point, also from a point it stands on. An
    // object or point actor arrives whenever it gets within reach of a target
    // it was not within reach of after its last step: one that moved is
    // another target, however near, at any speed. The tick that closes, from
    // within reach, the last bit of the way to the same target is no new
    // arrival; one that stands on its target does not move and arrives nowhere.
    constexpr int64_t kReach = 101;
    bool within = fix_abs64(tx - nx) + fix_abs64(ty - ny) <= kReach;
    if (mode == TM_WAY && within) {
      const Way* way = actor->target_way;
      int64_t last = int64_t{way->point_count} * 1024;
      if (actor->speed > 0) {
        // The way is a ring: after 3072 on a way of 3 points comes 1024 again, and backwards 1024
        // is followed by 3072. last_waypoint is left alone, so the next tick notices the change
        // and starts a turn.
        int64_t next = int64_t{actor->waypoint} + 1024;
        actor->waypoint = fix_saturate32(next > last ? 1024 : next);
      } else if (actor->speed < 0) {
        int64_t next = int64_t{actor->waypoint} - 1024;
        actor->waypoint = fix_saturate32(next < 1024 ? last : next);
      }
      actor->state2 |= OBJ_S2_ARRIVED;
    } else if (mode == TM_OBJECT || mode == TM_POINT) {
      bool moving = ex != 0 || ey != 0;
      bool reached = (actor->state4 & OBJ_S4_WITHIN_REACH) && actor->reach_x == tx && actor->reach_y == ty;
      if (moving && within && !reached) actor->state2 |= OBJ_S2_ARRIVED;
      if (within) {
        actor->state4 |= OBJ_S4_WITHIN_REACH;
        actor->reach_x = fix_saturate32(tx);
        actor->reach_y = fix_saturate32(ty);
      } else {
        actor->state4 &= ~OBJ_S4_WITHIN_REACH;
      }
    }
    // The vertical wish, limited by VSPEED.
    if (m > 102) {
      // Rising is limited by VSPEED only from 1024 up; below that the horizontal step is the
      // limit. With a VSPEED of 512 and a step of 800, a wish of 3000 becomes 800, while a wish of
      // -3000 becomes -512. Wishes within 102 either way become 0.
      int64_t top = vspeed >= 1024 ? vspeed : ad;
      if (m > top) m = top;
    } else if (m < -102) {
      if (m < -fix_abs64(vspeed)) m = -fix_abs64(vspeed);
    } else {
      m = 0;
    }
  }

  // Must come before the position changes; the matching interp_shift follows the change, here for
  // direct moves and in move_actor_step for those through the mover.
  interp_mark(actor);
  if (f & OBJ_CAREFULLY) {
    move_actor_step(fix_saturate32(nx - x), fix_saturate32(ny - y), fix_saturate32(m), actor);
    if (mode == TM_STRAIGHT && actor_step_hit && actor->if_hit) {
      actor->result = 1024;
      run_with(actor, actor->region, actor->if_hit);
    }
  } else {
    // Without OBJ_CAREFULLY there is no collision and no floor test, and the actor's region is not
    // updated.
    vertex->x = fix_saturate32(nx);
    vertex->y = fix_saturate32(ny);
    actor->height = fix_saturate32(int64_t{actor->height} + m);
    interp_shift(actor);
  }

  sw_transform_vertex(vertex);
}

void move_actor_step(Fixed dx, Fixed dy, Fixed dz, WorldObject* actor) {
  // Cleared before the early returns, so that a step not made cannot be taken for a hit by
  // move_actor_to_target.
  actor_step_hit = false;
  if (!actor || !actor->vertex1) return;
  Region* old = actor->region;
  // A body without a region stays where it is.
  if (!old) return;
  move_current_actor = actor;
  Vertex* vertex = actor->vertex1;
  int64_t x = vertex->x, y = vertex->y, z = vertex->z;
  // Half the body's width, scaled by ACTOR_WIDTH. A size_x of 4096 at 1024 gives 2048, and a model
  // texture reduces that to 1536.
  int64_t e = fix_mul_round_half_up(actor->size_x, fix_cell(vm_skill_actor_width, 1024)) >> 1;
  if (texture_has(actor->texture, TEX_MODEL)) e = e * 3 / 4;
  Region* end = move_body(vertex->x, vertex->y, dx, dy, old, fix_saturate32(z + actor->height + actor->size_y),
                          fix_saturate32(e), actor->size_y, fix_cell(vm_skill_actor_climb, 1126));
  if (!end) end = old;
  // The mover's results are globals, so they are copied before the actions below, which may cause
  // other moves.
  WorldObject* hit_object = move_hit_object;
  bool touched = move_touched_player != 0;
  fix_cell_set_saturated(vm_skill_actor_impact_vx, int64_t{move_end_x} - x - dx);
  fix_cell_set_saturated(vm_skill_actor_impact_vy, int64_t{move_end_y} - y - dy);
  vertex->x = move_end_x;
  vertex->y = move_end_y;

  // An actor that sticks to the player and is stopped hands its impact on to the player, including
  // the angle by which it was pushed away from its place in the view.
  if (actor->target_mode == TM_STICK && hit_object) {
    fix_cell_add_saturated(vm_skill_impact_vx, fix_cell(vm_skill_actor_impact_vx));
    fix_cell_add_saturated(vm_skill_impact_vy, fix_cell(vm_skill_actor_impact_vy));
    Fixed toward = fix_atan2(fix_saturate32(int64_t{vertex->x} - fix_cell(vm_skill_player_x)),
                             fix_saturate32(int64_t{vertex->y} - fix_cell(vm_skill_player_y)), 0);
    fix_cell_set_saturated(vm_skill_impact_vrot,
                           move_angle_short_way(int64_t{toward} - fix_cell(input_skill_player_angle) - actor->target_x));
  }

  // Floor and ceiling at the end point.
  int64_t offset = world_slope_offset_at(vertex->x, vertex->y, end);
  int64_t floor = world_lifted_height(end, 0, offset), ceil = world_lifted_height(end, 1, offset);
  actor->floor_hgt = fix_saturate32(floor);

  int64_t h = int64_t{actor->height} + dz, size = actor->size_y, impact = 0;
  bool clamped = false;
  // With OBJ_GROUND the height is measured on the same scale as floor and ceiling. Without it the
  // height counts from the floor, which is stored in the vertex, so the limits shift accordingly.
  if (actor->flags & OBJ_GROUND) {
    if (h < floor) {
      impact = floor - h;
      h = floor;
      clamped = true;
    } else if (h + size >= ceil) {
      // With the ceiling at 8192, a size of 3072 and a wish of 6000, the impact is -880 and the
      // height becomes 5120. Just touching the ceiling gives an impact of 0 and does not count as
      // clamped.
      impact = ceil - h - size;
      clamped = h + size > ceil;
      h = ceil - size;
    }
  } else {
    vertex->z = fix_saturate32(floor);
    if (opt.compat368z) {
      if (h < 0) {
        impact = -h;
        h = 0;
        clamped = true;
      } else if (floor + h + size >= ceil) {
        impact = ceil - floor - h - size;
        clamped = floor + h + size > ceil;
        h = ceil - floor - size;
      }
    }
  }
  actor->height = fix_saturate32(h);
  fix_cell_set_saturated(vm_skill_actor_impact_vz, impact);
  fix_cell_set_saturated(vm_skill_actor_floor_hgt, floor);
  fix_cell_set_saturated(vm_skill_actor_ceil_hgt, ceil);
  interp_shift(actor);

  int32_t mode = actor->target_mode;
  bool master = actor->flags & OBJ_MASTER;
  if (end != old) {
    // The leave action runs while the actor still belongs to the old region; the arrival and enter
    // actions find the new one already set.
    if (master) run_with(actor, old, old->if_leave);
    actor->region = end;
    if (mode == TM_FOLLOW || mode == TM_REPEL || mode == TM_STRAIGHT || mode == TM_MOVE)
      run_with(actor, end, actor->if_arrived);
    if (master) run_with(actor, end, end->if_enter);
  }
  // An actor bound for an object has also arrived when it bumps into it, since the collision may
  // keep it from ever coming within reach of the centre.
  if (mode == TM_OBJECT && hit_object && hit_object == actor->target_object) run_with(actor, end, actor->if_arrived);
  if (touched && actor->if_near && !(actor->dist != 0 && (actor->state2 & OBJ_S2_NEAR)))
    run_with(actor, end, actor->if_near);

  // Being stopped by floor or ceiling counts as a hit just like running into an object.
  actor_step_hit = hit_object != nullptr || clamped;
  if (actor_step_hit) {
    if (actor->flags & OBJ_SENSITIVE) run_with(actor, end, actor->if_hit);
    if (master && hit_object && hit_object->if_near &&
        !(hit_object->dist != 0 && (hit_object->state2 & OBJ_S2_NEAR)))
      run_with(hit_object, nullptr, hit_object->if_near);
  }
}
