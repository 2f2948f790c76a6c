/*
 * Moves the world on by one tick: regions first, then objects in list order, each running the
 * script actions its state bits call for. world_tick_objects() calls world_tick_regions() itself.
 * MOVE_MODE sets how much runs: at 0 animation, steering and pending state bits still do, above 0
 * come region changes, DO and near/far, above 512 EACH_TICK. Actions find their subject through
 * the shared vm_my and vm_there.
 */
#include "world/sim/tick.h"

#include <cstdint>
#include <span>
#include <vector>

#include "core/audio/sound.h"
#include "core/fixcell.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/object_sound.h"
#include "world/records/world.h"
#include "world/sim/move.h"
#include "world/texture.h"

namespace {

Fixed move_mode() { return fix_cell(vm_skill_move_mode, 1024); }

// Runs an action with MY and THERE set; MY and THERE are set again for the next one.
void run(WorldObject* my, Region* there, ScriptAction* action) {
  if (!action) return;
  vm_my = my;
  vm_there = there;
  vm_run_action(action);
}

// EACH_TICK actions run with the scheduler's per-tick flag set.
void run_each_tick(WorldObject* my, Region* there, ScriptAction* action) {
  if (!action) return;
  // The old value is put back rather than 0, so a flag already set by a caller survives.
  int32_t saved = sched_tick_flag;
  sched_tick_flag = 1;
  run(my, there, action);
  sched_tick_flag = saved;
}

bool has_sloop(const Texture* t) { return t && (t->flags & TEX_SLOOP); }

// Runs if_near and if_far once per crossing, with OBJ_S2_NEAR holding the side. Entering needs
// both distance and the height gap g below dist; leaving needs the larger above it. At exactly
// dist nothing changes: with dist 2048, distance 1000 and g 2048, a near object stays near and
// another stays out.
void update_near_far(WorldObject* o) {
  int64_t g = 0;
  if ((o->flags & OBJ_THING) && o->vertex1) {
    // Gap from the player's z to the object's middle, in 64 bits so the sums cannot overflow: z
    // 1024, height 512 and size_y 2048 put the middle at 2560, so a player at 3072 gives 512.
    g = int64_t{fix_cell(vm_skill_player_z)} - (int64_t{o->vertex1->z} + o->height + o->size_y / 2);
    if (g < 0) g = -g;
  }
  if (o->state2 & OBJ_S2_NEAR) {
    int64_t farther = o->distance > g ? o->distance : g;
    if (o->dist < farther) {
      run(o, o->region, o->if_far);
      o->state2 &= ~OBJ_S2_NEAR;
    }
  } else if (o->distance < o->dist && g < o->dist) {
    run(o, o->region, o->if_near);
    o->state2 |= OBJ_S2_NEAR;
  }
  // Coming into view runs if_near whatever the distance; going out of view clears the bit, so the
  // next sighting runs it again.
  if (o->flags & OBJ_SENSITIVE) {
    if (o->flags & OBJ_VISIBLE) {
      if (!(o->state1 & OBJ_S1_SENSITIVE_SEEN)) {
        run(o, o->region, o->if_near);
        o->state1 |= OBJ_S1_SENSITIVE_SEEN;
      }
    } else {
      o->state1 &= ~OBJ_S1_SENSITIVE_SEEN;
    }
  }
}

constexpr size_t kObjectsAhead = 16;
std::vector<WorldObject*> walk_ahead;

void animate_object(WorldObject* o) {
  Texture* t = o->texture;
  if (!t || !(t->flag_bytes[0] & 0xE0)) return;
  if (!(o->flags & (OBJ_FAR | OBJ_LIBER | OBJ_VISIBLE)) && !o->each_cycle && !(t->flags & (TEX_SLOOP | TEX_HAS_SOUND)))
    return;
  int wrapped = 0;
  if (t->cycles > 1) wrapped = obj_texture_animate_step(o, t, 0);
  if (has_sloop(t)) world_play_object_sound(o, nullptr, 0);
  if ((o->flags & OBJ_VISIBLE) && !(t->flags & TEX_NO_SIDE_FRAME)) obj_select_side_frame(o);
  if (wrapped) run(o, o->region, o->each_cycle);
}

}  // namespace

void world_tick_regions() {
  Fixed mode = move_mode();
  Region* here = world_player_region;
  Region* old = world_prev_player_region;
  if (mode > 0 && here && old && here != old) {
    if (has_sloop(old->ceil_tex)) world_stop_voice(world_ceiling_voice(old));
    if (has_sloop(old->floor_tex)) world_stop_voice(world_floor_voice(old));
    run(nullptr, old, old->if_leave);
    run(nullptr, here, here->if_enter);
  }
  // Stored even when MOVE_MODE held the actions back, so a change made meanwhile is not reported
  // later.
  world_prev_player_region = here;
  if (here && has_sloop(here->ceil_tex) && here->ceil_tex->sound)
    snd_play_sound(here->ceil_tex->sound, here->ceil_tex->svol, world_ceiling_voice(here), 0, 1);

  for (Region* r = world_regions; r; r = r->next) {
    if (r->state & REGION_STATE_ARISE) {
      run(nullptr, r, r->if_arise);
      r->state &= ~REGION_STATE_ARISE;
    }
    if (r->state & REGION_STATE_DIVE) {
      run(nullptr, r, r->if_dive);
      r->state &= ~REGION_STATE_DIVE;
    }
    bool waiting = false;
    // A DO action waits in its slot until MOVE_MODE is above 0, runs once and is cleared.
    if (ScriptAction* action = r->do_action) {
      if (mode > 0) {
        run(nullptr, r, action);
        r->do_action = nullptr;
      } else {
        waiting = true;
      }
    }
    if (!waiting && mode > 512) run_each_tick(nullptr, r, r->each_tick);
    // Both textures step, but a wrap of either or both runs each_cycle just once.
    int wrapped = 0;
    if (r->ceil_tex && r->ceil_tex->cycles > 1) wrapped |= obj_texture_animate_step(r, r->ceil_tex, 2);
    if (r->floor_tex && r->floor_tex->cycles > 1) wrapped |= obj_texture_animate_step(r, r->floor_tex, 1);
    if (wrapped) run(nullptr, r, r->each_cycle);
  }
}

void world_tick_objects() {
  if (!world_has_map) return;
  Fixed mode = move_mode();
  if (mode < 0) return;
  world_held_actor = nullptr;
  world_tick_regions();

  // The walk follows the links, whatever the actions change on the way; a
  // copy of the list as it stood asks for the objects a few places ahead
  // before they are needed, while the walk still meets them in its order.
  std::span<WorldObject* const> order = obj_objects_last_first();
  walk_ahead.assign(order.begin(), order.end());
  size_t left = walk_ahead.size();
  for (WorldObject* o = world_objects; o; o = o->next) {
    // The copy is last first, so it is read from its end: with 20 objects the first match leaves
    // 19 and prefetches index 3, sixteen places on. A mismatch means the list changed, and
    // prefetching stops for this tick; the walk itself is unaffected.
    if (left > 0 && walk_ahead[left - 1] == o) {
      --left;
      if (left >= kObjectsAhead) {
        const WorldObject* ahead = walk_ahead[left - kObjectsAhead];
        __builtin_prefetch(&ahead->flags);
        __builtin_prefetch(&ahead->texture);
        __builtin_prefetch(&ahead->if_near);
      }
    } else {
      left = 0;
    }
    if (!(o->flags & (OBJ_FAR | OBJ_LIBER | OBJ_CLIPPED))) {
      // Out of the tick (beyond its clip distance) an object is out of hearing
      // too: a looping voice would otherwise go on for ever.
      world_stop_object_sound(o);
      continue;
    }
    // Handled before the frozen test, so a frozen object still gets this if_near.
    if (o->state2 & OBJ_S2_CROSSED) {
      run(o, o->region, o->if_near);
      o->state2 &= ~OBJ_S2_CROSSED;
    }
    bool frozen = (o->flags & OBJ_INVISIBLE) ||
                  ((o->flags & OBJ_BERKELEY) && !(o->flags & OBJ_VISIBLE) && o->distance >= o->dist);
    if (frozen) {
      world_stop_object_sound(o);
      continue;
    }
    // Steering precedes the arrival test, so an arrival flagged during the move runs if_arrived
    // this tick.
    if ((o->flags & OBJ_ACTOR) && o->target_mode) move_actor_to_target(o);
    if (o->state2 & OBJ_S2_ARRIVED) {
      run(o, o->region, o->if_arrived);
      o->state2 &= ~OBJ_S2_ARRIVED;
    }
    if (mode > 512) run_each_tick(o, o->region, o->each_tick);
    if (mode > 0) update_near_far(o);
    animate_object(o);
  }
  // run() leaves its last subject set; clearing it keeps later scripts from seeing this walk's
  // object.
  vm_my = nullptr;
  vm_there = nullptr;
}
