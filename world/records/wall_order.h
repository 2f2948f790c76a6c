// Which of two walls lies nearer to the start point of the wall-order test
// (the mover's start, or the camera while the renderer sorts its columns),
// on walls whose ends were taken once: a caller that compares one wall with
// many keeps its line and the side of it the start point lies on.
#pragma once
#include "core/types.h"

struct WorldObject;

// The side of a line not yet worked out.
constexpr int MOVE_SIDE_UNKNOWN = 2;

struct WallEnds {
  Fixed x1, y1, x2, y2;               // the wall's first and second end
  int start_side = MOVE_SIDE_UNKNOWN;  // move_orientation (end 1, start point, end 2)
};

// The wall's line, its start side unknown; the wall has both ends.
WallEnds move_wall_ends(const WorldObject* wall);
// move_orientation (end 1, start point, end 2) of the line.
int move_ends_start_side(const WallEnds& line);
// 1 when the candidate lies nearer to the start point than the best wall; a
// start side that is known is taken as it is.
int move_ends_nearer(const WallEnds& best, const WallEnds& candidate);
