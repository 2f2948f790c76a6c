// The view marks of the tick. The per-tick update reads what the camera sees
// of every object: its DISTANCE, whether it lies within drawing range
// (CLIPPED) and whether it shows (VISIBLE), and the view's PLAYER_SIN and
// PLAYER_COS. The renderer writes them while it draws, once a frame and from
// the interpolated camera; in deterministic mode the frame refreshes them at
// the start of every tick from the tick's own positions instead, so that the
// game runs the same at every frame rate.
#pragma once

// Sets DISTANCE, CLIPPED and VISIBLE of every wall, thing and actor and the
// PLAYER_SIN, PLAYER_MSIN and PLAYER_COS skills as the camera at the player's
// position, angle and region sees them. Distances and cut-offs follow the
// renderer's projection; a thing is VISIBLE when it is within range, in front
// of the camera, inside the view's arc and in sight (no wall without an
// opening stands on the line from the camera to it), and a wall when one of
// its steps is, at the middle of its part in view. Nothing without a map or a
// player region.
void world_refresh_view_marks();
