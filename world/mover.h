// The collision mover: moves the player or a careful actor through the map,
// keeping it out of walls, things, actors and the player, stepping up floors
// within its climb and hopping through the openings between regions.
#pragma once
#include <cstdint>

#include "core/types.h"

struct WorldObject;
struct Region;

enum MoveResult : int32_t {
  MOVE_FREE = 0,               // the target is reachable
  MOVE_WALL = 1,               // the path crosses a blocking wall
  MOVE_CORNER = 3,             // the target is within the body's width of a wall end
  MOVE_NEAR_WALL = 4,          // the target is within clearance of a blocking wall's line
  MOVE_THING = 5,              // the target lies inside a thing's circle
  MOVE_TOUCH_PLAYER = 6,       // an actor's target lies inside the player's circle
  MOVE_THING_PATH = 7,         // the path passes through a thing
  MOVE_TOUCH_PLAYER_PATH = 8,  // an actor's path crosses the player's square
  MOVE_GIVE_UP = 10,           // more hops than allowed
};

// Mover state. The start point is move_start_x/y (world/geometry.h).
extern Fixed move_target_x, move_target_y;  // the point tried in the current pass
extern Fixed move_step_limit;               // the highest floor the body may step onto
extern Region* move_walk_region;            // the region whose walls the pass tests
extern WorldObject* move_current_actor;     // the moving actor; null for the player
extern WorldObject* move_hit_object;        // the wall, thing or actor that stopped the last pass
extern int32_t move_touched_player;         // an actor's pass ran into the player
extern int32_t move_hopped;                 // a pass hopped into another region
extern int32_t move_skip_things;            // things and actors are ignored for the rest of the call
extern Fixed move_clearance;                // distance to the nearest wall line found within the width
extern Fixed move_end_x, move_end_y;        // where the last move_body call ended
extern Region* move_end_region;

// Moves a body from (x, y) by (dx, dy) in the region; z is its top, size its
// height, width its radius, climb the step it can take. Gives the end region
// (also move_end_region) and sets the end point.
Region* move_body(Fixed x, Fixed y, Fixed dx, Fixed dy, Region* region, Fixed z, Fixed width, Fixed size,
                  Fixed climb);
// One try of the path from the start to (tx, ty) in at most max_hops passes.
MoveResult move_collide_step(Fixed tx, Fixed ty, Fixed z, Fixed width, Fixed size, int32_t max_hops);

// Outside zones of the point around the target's square of half size h: bit 1
// left, 2 right, 4 below, 8 above; 0 inside.
int move_box_outcode(Fixed x, Fixed y, Fixed h);
// 1 when the line from the start to the target passes through the square of
// half size h around (x, y).
int move_box_crosses_path(Fixed x, Fixed y, Fixed h);
// 1 when the segment crosses the path from the start to the target (ends
// included, parallel segments excluded).
int move_segment_crosses_path(Fixed x1, Fixed y1, Fixed x2, Fixed y2);

// Whether the wall, crossed at height z from its back region, blocks the body:
// 1 when it does; 0 when it is open, with *far set to the region entered (the
// member of the far stack that holds z). master: the mover passes PASSABLE walls.
int move_wall_blocks(const WorldObject* wall, const Region* back, Region** far, Fixed z, int master);

// Marks the object OBJ_VISITED for the current pass.
void move_visit(WorldObject* object);
// Clears the OBJ_VISITED marks of the pass.
void move_visited_clear();
// Sizes the visited list for a world of count objects (the linker calls it;
// the mover grows it itself when the world grew since).
void move_visited_reserve(int32_t count);
