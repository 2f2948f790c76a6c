// The per-tick update of regions, walls, things and actors: their event
// actions (gated by MOVE_MODE), the actors' steering, the near/far and
// SENSITIVE states and the texture animations.
#pragma once

// Nothing without a map or with MOVE_MODE below 0. Updates the regions first.
void world_tick_objects();
// The player's region change (IF_LEAVE, IF_ENTER, ambient sounds), then every
// region's IF_ARISE, IF_DIVE, DO, EACH_TICK and floor and ceiling animation.
void world_tick_regions();
