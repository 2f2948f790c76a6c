/*
 * Ranks two walls by nearness to the global start point purely from the sides on which that point
 * and the walls' ends fall, computing no distance, so a start_side kept in WallEnds holds only
 * while move_start_x and move_start_y stay unchanged.
 */
#include "world/records/wall_order.h"

#include "world/records/heights.h"
#include "world/records/world.h"

WallEnds move_wall_ends(const WorldObject* wall) {
  return {wall->vertex1->x, wall->vertex1->y, wall->vertex2->x, wall->vertex2->y, MOVE_SIDE_UNKNOWN};
}

int move_ends_start_side(const WallEnds& l) {
  return move_orientation(l.x1, l.y1, move_start_x, move_start_y, l.x2, l.y2);
}

int move_ends_nearer(const WallEnds& b, const WallEnds& c) {
  int f = b.start_side != MOVE_SIDE_UNKNOWN ? b.start_side : move_ends_start_side(b);
  int g = move_orientation(b.x1, b.y1, c.x1, c.y1, b.x2, b.y2);
  int h = move_orientation(b.x1, b.y1, c.x2, c.y2, b.x2, b.y2);
  if (f == g && g == h) return 1;
  // An end the walls share: the candidate's other end decides.
  auto at = [](Fixed x, Fixed y, Fixed px, Fixed py) { return x == px && y == py; };
  if (at(c.x1, c.y1, b.x1, b.y1) || at(c.x1, c.y1, b.x2, b.y2)) return f == h;
  if (at(c.x2, c.y2, b.x1, b.y1) || at(c.x2, c.y2, b.x2, b.y2)) return f == g;
  if (f != g && f != h) return 0;
  int k = c.start_side != MOVE_SIDE_UNKNOWN ? c.start_side : move_ends_start_side(c);
  // Here the best wall's line separates the candidate's ends, so the candidate's own line decides:
  // it loses only when start point and best wall share one side.
  return (k != move_orientation(c.x1, c.y1, b.x1, b.y1, c.x2, c.y2) ||
          k != move_orientation(c.x1, c.y1, b.x2, b.y2, c.x2, c.y2))
             ? 1
             : 0;
}
