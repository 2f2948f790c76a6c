// Where the walls of each region stack lie: for every stack head a grid of
// square cells over the walls of its two lists, so that the collision mover
// meets the few walls near a body's path instead of walking all of them.
//
// A pick gives, in the order of the lists, every wall whose ends' bounding box
// meets a square around the target, and every other object of the lists
// (things, objects that are no placed walls, walls too long for the cells,
// walls that moved since their cells were chosen): a wall left out has both
// ends in one zone outside the square, which the mover passes by unmarked.
//
// The grids are built when the level is linked (a stack of a few walls has
// none: its lists are walked), and the grid of all the world's walls when it
// is first needed. Scripts move walls (SHIFT, ROTATE, a
// vertex's X1 or Y2, a database piece BUILT in place): after
// move_grid_walls_moved, after the run of an action that names a coordinate,
// and in every pick while such a run is under way, each grid compares its
// walls with the places it filed them under before its next pick, and tests
// a wall that moved in every pick until it is filed again.
#pragma once
#include <cstdint>
#include <span>

struct Region;
struct WorldObject;

// Builds the grid of every stack head from the lists the linker just made.
void move_grid_build();
// Vertices of walls moved (a shift, a turn, a piece placed): the grids look again.
void move_grid_walls_moved();
// Drops every grid (they are built again at the next link).
void move_grid_clear();

struct MoveGridPick {
  std::span<WorldObject* const> left;   // from the head's left list, in its order
  std::span<WorldObject* const> right;  // from its right list, in its order
};

// The objects of the stack head's lists that a pass with the target (x, y) and
// the box of half size h must test. False when the head has no grid to pick
// from (the caller walks the lists). The spans hold until the next pick.
bool move_grid_pick(const Region* head, int64_t x, int64_t y, int64_t h, MoveGridPick* out);

// The nearest walls on either side of a point along a line through it: the
// line x = x0 with offsets along y (WallLine::AlongY), or y = y0 with offsets
// along x. A placed wall counts when its ends lie on different sides of the
// line (an end on the line counts on the greater side); offset(w, x0, y0)
// gives its signed offset from the point, which must lie within a unit of the
// span of its ends along the line. A wall whose offset is above `split` is on
// the greater side, where the least offset wins; the others are on the lesser
// side, where the greatest wins; between equal offsets the wall first in
// order wins. The walls are those of the stack head's left list, then its
// right list (head null: every object of world_objects in list order), so
// the result is what a walk of them in that order finds; the grids make it a
// walk of the cells near the point.
enum class WallLine { AlongY, AlongX };
struct WallsAround {
  const WorldObject* greater = nullptr;
  const WorldObject* lesser = nullptr;
  int64_t greater_offset = 0, lesser_offset = 0;
};
using WallOffset = int64_t (*)(const WorldObject* wall, int32_t x0, int32_t y0);
WallsAround move_grid_walls_around(const Region* head, WallLine line, int32_t x0, int32_t y0, int64_t split,
                                   WallOffset offset);
