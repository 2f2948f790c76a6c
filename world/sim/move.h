// Player and actor movement: the player's tick (turn, step measure, walk and
// wave cycles, footsteps, vertical and horizontal speeds, bounce and impact,
// floor and ceiling, stacks), the actors' steering by target mode and the
// careful actors' steps through the collision mover.
#pragma once
#include <cstdint>

#include "core/types.h"
#include "world/records/world.h"  // TargetMode, world_held_actor

struct WorldObject;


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
