// Player and actor movement: the player's tick (turn, step measure, walk and
// wave cycles, footsteps, vertical and horizontal speeds, bounce and impact,
// floor and ceiling, stacks), the actors' steering by target mode and the
// careful actors' steps through the collision mover.
#pragma once
#include <cstdint>

#include "core/types.h"

struct WorldObject;

// The TARGET field of an actor.
enum TargetMode : int32_t {
  TM_NONE = 0,      // no TARGET: stands where it is
  TM_FOLLOW = 1,    // the player
  TM_REPEL = 2,     // the player mirrored through the actor
  TM_HOLD = 3,      // does not move; drawn at the player
  TM_STRAIGHT = 4,  // BULLET, STRAIGHT: on along ANGLE
  TM_MOVE = 5,      // on along ANGLE
  TM_STICK = 8,     // REL_ANGLE and REL_DIST from the player
  TM_WAY = 9,       // the current point of the target Way
  TM_OBJECT = 10,   // the target object
  TM_POINT = 11,    // TARGET_X, TARGET_Y
};

// The HOLD actor of this tick, or null; the renderers draw it at the player.
extern WorldObject* world_held_actor;

// Once per tick after the game command and the look steps.
void world_tick_player();
// The next player tick puts PLAYER_Z on the region's floor plus PLAYER_SIZE.
// A new level also forgets the held actor and the walk and wave state.
void world_request_player_z_reset();
// Forgets the held actor and the walk and wave state, and any eye reset still
// to come: the player's tick as it is before any level started.
void world_forget_player_motion();
// Moves the player by the vector through the collision mover.
void move_player_step(Fixed dx, Fixed dy);
// Steers an actor by its target mode (the per-tick object update).
void move_actor_to_target(WorldObject* actor);
// Moves a CAREFULLY actor through the mover and runs its region, arrival and touch actions.
void move_actor_step(Fixed dx, Fixed dy, Fixed dz, WorldObject* actor);
