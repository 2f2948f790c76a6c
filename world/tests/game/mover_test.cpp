// The collision mover: the tried vector, walls head-on and nearly touched,
// things slid round, corners, steps, lintels, fences, stacks, portals and the
// marks of passable walls, and walks at gaps at every speed.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "core/options.h"

#include "script/base/skill_cells.h"
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/tests/game/mover_level.h"

namespace {

class Mover : public MoverWorld {
 protected:
  // Room 0..16 x 0..16, floor 0, ceiling 8.
  Region* room() {
    Region* r = region("room", 0, 8 * U);
    box(0, 0, 16 * U, 16 * U, r);
    return r;
  }
  static int64_t dist2(Fixed ax, Fixed ay, Fixed bx, Fixed by) {
    int64_t dx = int64_t(ax) - bx, dy = int64_t(ay) - by;
    return (dx * dx >> 10) + (dy * dy >> 10);
  }
};

TEST_F(Mover, SmallMovesAreWidenedToFourAndNoMoveKeepsTheStart) {
  Region* r = room();
  link();
  struct Row {
    Fixed dx, dy, tried_x, tried_y;
  };
  for (Row row : {Row{1, 0, 4, 4}, Row{0, 2, 4, 2}, Row{-2, -3, -4, -4}, Row{5, 2, 5, 4}, Row{0, 0, 0, 0},
                  Row{300, -200, 300, -200}}) {
    SCOPED_TRACE(testing::Message() << row.dx << "," << row.dy);
    EXPECT_EQ(move_player(r, 8 * U, 8 * U, row.dx, row.dy), r);
    EXPECT_EQ(move_end_x, 8 * U + row.tried_x);
    EXPECT_EQ(move_end_y, 8 * U + row.tried_y);
    EXPECT_EQ(move_end_region, r);
  }
}

TEST_F(Mover, WalkingIntoAWallHalvesTheMoveUntilItFitsOrStays) {
  Region* r = room();
  link();
  // Two units a tick toward the wall at x 16: the half step still ends short of
  // the wall by more than the width.
  move_player(r, 12 * U, 8 * U, 5 * U, 0);
  EXPECT_EQ(move_end_region, r);
  EXPECT_LT(move_end_x, 16 * U - player_width);
  EXPECT_GT(move_end_x, 12 * U);
  // Four halvings of the step still cross it (the body stands 0.05 from it):
  // the body stays where it was.
  move_player(r, 16 * U - 51, 8 * U, U, 0);
  EXPECT_EQ(move_end_x, 16 * U - 51);
  EXPECT_EQ(move_end_y, 8 * U);
  EXPECT_EQ(move_end_region, r);
  // So far that four halvings still cross it: the body stays where it was.
  move_player(r, 8 * U, 8 * U, 200 * U, 0);
  EXPECT_EQ(move_end_x, 8 * U);
  EXPECT_EQ(move_end_y, 8 * U);
  EXPECT_EQ(move_end_region, r);
}

// Very long walls: the player walks at a slant into a wall in the middle of
// it and slides along, keeping its width from it. Along the x axis the whole
// x speed goes on (0.68 a tick); along a wall at 45 degrees the part along the
// wall of (0.68, 0.1), about 0.29 in x a tick.
TEST_F(Mover, TheBodySlidesAlongAVeryLongWall) {
  struct Row {
    bool slanted;
    int64_t length;  // units
    int64_t least_x;  // x moved in 30 ticks, at least
  };
  for (Row row : {Row{false, 3000, 20000}, Row{false, 100000, 20000}, Row{false, 1900000, 20000},
                  Row{true, 3000, 8500}, Row{true, 1000000, 8500}, Row{true, 1400000, 8500}}) {
    SCOPED_TRACE(testing::Message() << (row.slanted ? "slanted " : "straight ") << row.length);
    clear_world();
    world_has_map = 1;
    Region* r = region("hall", 0, 8 * U);
    const Fixed l = static_cast<Fixed>(row.length * U);
    int64_t x, y, dx, dy;
    if (row.slanted) {
      WorldBuilder::room({vertex(0, 0), vertex(l, 0), vertex(0, l)}, r);
      x = y = l / 2 - 3 * U;
      dx = 700, dy = 100;
    } else {
      box(0, 0, l, 100 * U, r);
      x = l / 2, y = 96 * U;
      dx = dy = 700;
    }
    link();
    const int64_t x0 = x;
    for (int tick = 0; tick < 30; ++tick) {
      move_player(r, static_cast<Fixed>(x), static_cast<Fixed>(y), static_cast<Fixed>(dx), static_cast<Fixed>(dy));
      x = move_end_x;
      y = move_end_y;
    }
    EXPECT_GE(x - x0, row.least_x);
    const double gap = row.slanted ? (double(l) - x - y) / std::sqrt(2.0) : 100.0 * U - y;
    EXPECT_GT(gap, player_width);
  }
}

TEST_F(Mover, ATargetNearAWallLineIsPushedJustBeyondTheWidth) {
  Region* r = room();
  link();
  // The target lies 0.02 units from the wall at x 16, one step (shorter than
  // the half width) from a start within the width of it.
  Fixed target_x = 16 * U - 20;
  move_player(r, target_x - U, 8 * U, U, 0);
  EXPECT_NEAR(move_end_x, 16 * U - player_width - 51, 2);
  EXPECT_NEAR(move_end_y, 8 * U, 4) << "the pushed vector is tried as at least 4 across";
  // The same from the wall at y 0, moving diagonally: only the distance from
  // the line is corrected.
  move_player(r, 8 * U, U + 20, 512, -U);
  EXPECT_NEAR(move_end_y, player_width + 51, 2);
  EXPECT_NEAR(move_end_x, 8 * U + 512, 2);
}

TEST_F(Mover, ThePlayerSlidesRoundAThing) {
  Region* r = room();
  WorldObject* post = thing(12 * U, 8 * U, r, 2 * U, 4 * U);
  link();
  // Radius: SIZE_X / 2 x THING_WIDTH + the player's width.
  int64_t radius = 1 * U + player_width;
  int64_t r2 = radius * radius >> 10;
  Fixed start_y = 8 * U + 512;
  move_player(r, 8 * U, start_y, 2000, 0);
  EXPECT_EQ(move_end_region, r);
  EXPECT_NEAR(double(dist2(move_end_x, move_end_y, 12 * U, 8 * U)), double(r2 + 102), 40.0);
  EXPECT_GT(move_end_y, start_y) << "pushed away from the centre, to the side it passed on";
  EXPECT_EQ(move_hit_object, post);
  // A passable thing is walked through.
  post->flags |= OBJ_PASSABLE;
  move_player(r, 8 * U, start_y, 2000, 0);
  EXPECT_EQ(move_end_x, 8 * U + 2000);
}

TEST_F(Mover, APathThroughAThingIsRefused) {
  Region* r = room();
  thing(10 * U, 8 * U, r, 1 * U, 4 * U);
  link();
  // From one side of it to the other in one tick.
  move_player(r, 6 * U, 8 * U, 8 * U, 0);
  EXPECT_TRUE(move_end_x < 10 * U - player_width || move_end_x == 6 * U) << move_end_x;
}

TEST_F(Mover, AWallEndIsKeptAtTheWidth) {
  Region* r = room();
  // A free-standing wall from (12, 8) up to (12, 16).
  wall(vertex(12 * U, 8 * U), vertex(12 * U, 16 * U), r, r);
  link();
  // Aim just below its end.
  move_player(r, 10 * U, 6 * U, 2 * U, 1536);
  EXPECT_EQ(move_end_region, r);
  EXPECT_GE(dist2(move_end_x, move_end_y, 12 * U, 8 * U), int64_t(player_width) * player_width >> 10);
}

// Room A (0..8 x 0..8, floor 0) opens at x 8 (y 2..6) into room B (8..16 x 0..8).
class Opening : public Mover {
 protected:
  void build(Fixed b_floor, Fixed b_ceil, uint32_t opening_flags = 0) {
    a = region("a", 0, 8 * U);
    b = region("b", b_floor, b_ceil);
    Vertex* a0 = vertex(0, 0);
    Vertex* a1 = vertex(8 * U, 0);
    Vertex* o1 = vertex(8 * U, 2 * U);
    Vertex* o2 = vertex(8 * U, 6 * U);
    Vertex* a2 = vertex(8 * U, 8 * U);
    Vertex* a3 = vertex(0, 8 * U);
    wall(a0, a1, a, a);
    wall(a1, o1, a, a);
    door = wall(o1, o2, a, b, opening_flags);
    wall(o2, a2, a, a);
    wall(a2, a3, a, a);
    wall(a3, a0, a, a);
    Vertex* b1 = vertex(16 * U, 0);
    Vertex* b2 = vertex(16 * U, 8 * U);
    wall(a1, b1, b, b);
    wall(b1, b2, b, b);
    wall(b2, a2, b, b);
    wall(a2, o2, b, b);
    wall(o1, a1, b, b);
    link();
  }
  Region *a = nullptr, *b = nullptr;
  WorldObject* door = nullptr;
};

TEST_F(Opening, StepsLintelsAndBarriers) {
  struct Row {
    Fixed floor, ceil;
    uint32_t flags;
    bool passes;
    const char* why;
  };
  for (Row row : {Row{0, 8 * U, 0, true, "level"}, Row{2047, 8 * U, 0, true, "a step within PLAYER_CLIMB"},
                  Row{2048, 8 * U, 0, false, "a step of PLAYER_CLIMB"},
                  Row{0, 3584, 0, false, "a lintel at eye height"}, Row{0, 3585, 0, true, "a lintel just above"},
                  Row{4 * U, 4 * U, 0, false, "no gap"}, Row{0, 8 * U, OBJ_IMPASSABLE, false, "IMPASSABLE"},
                  Row{0, 8 * U, OBJ_CURTAIN, false, "CURTAIN"},
                  Row{0, 3 * U, OBJ_PASSABLE, true, "PASSABLE for the player"}}) {
    SCOPED_TRACE(row.why);
    clear_world();
    world_has_map = 1;
    build(row.floor, row.ceil, row.flags);
    move_player(a, 6 * U, 4 * U, 4 * U, 0);
    if (row.passes) {
      EXPECT_EQ(move_end_region, b);
      EXPECT_EQ(move_end_x, 10 * U);
      EXPECT_EQ(move_hopped, 1);
    } else {
      EXPECT_EQ(move_end_region, a);
      EXPECT_LT(move_end_x, 8 * U);
    }
  }
}

TEST_F(Opening, AFenceBlocksByItsHeight) {
  for (auto [height, passes] : {std::pair{1 * U, true}, std::pair{3 * U, false}}) {
    SCOPED_TRACE(height);
    clear_world();
    world_has_map = 1;
    a = region("a", 0, 8 * U);
    box(0, 0, 16 * U, 8 * U, a);
    WorldObject* fence = wall(vertex(8 * U, 0), vertex(8 * U, 8 * U), a, a, OBJ_FENCE);
    fence->size_y = height;
    link();
    // (Straight along an axis a wall inside one region is not tested.)
    move_player(a, 6 * U, 4 * U, 4 * U, U);
    EXPECT_EQ(move_end_x == 10 * U, passes) << move_end_x;
  }
}

TEST_F(Opening, AStackIsEnteredAtThePartThatHoldsTheBody) {
  // B is a stack: an upper deck (floor 4.5, ceiling 8) over a low passage
  // (floor 0, ceiling 4).
  struct Row {
    Fixed z;
    bool upper;
  };
  for (Row row : {Row{3584, false}, Row{4 * U + 3584, true}}) {
    SCOPED_TRACE(row.z);
    clear_world();
    world_has_map = 1;
    Region* low = region("low", 0, 4 * U);
    build(4608, 8 * U);
    b->below = low;
    link();
    Region* from = a;
    if (row.upper) {
      // Standing on a raised floor in A.
      a->floor_hgt = 4 * U;
    }
    Region* end = move_body(6 * U, 4 * U, 4 * U, 0, from, row.z, player_width, player_size, player_climb);
    EXPECT_EQ(end, row.upper ? b : low);
    EXPECT_EQ(move_end_x, 10 * U);
  }
}

// Walks at gaps: a body of 2.4 across (PLAYER_WIDTH 1.2) is driven at one
// vector a tick at a gap in a wall, aimed at its middle, at many speeds,
// angles and start phases. It never passes a gap narrower than itself and
// always passes a wider one. The expected values come from a model of the
// map in doubles: which room's outline holds the body's point, how far the
// point lies from every solid wall, and how near each tick's path comes to
// the gap's ends.
struct Point {
  double x, y;
};
struct Segment {
  Point a, b;
};

// Even-odd rule: a ray from the point to the east crosses the outline an odd
// number of times.
bool inside_outline(const std::vector<Point>& outline, Point p) {
  bool in = false;
  for (size_t i = 0, j = outline.size() - 1; i < outline.size(); j = i++) {
    const Point& a = outline[i];
    const Point& b = outline[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y)) in = !in;
  }
  return in;
}

double distance_to_segment(Point p, Segment s) {
  double ux = s.b.x - s.a.x, uy = s.b.y - s.a.y;
  double l2 = ux * ux + uy * uy;
  double t = l2 > 0 ? ((p.x - s.a.x) * ux + (p.y - s.a.y) * uy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(p.x - s.a.x - t * ux, p.y - s.a.y - t * uy);
}

Point in_units(Fixed x, Fixed y) { return {x / 1024.0, y / 1024.0}; }

constexpr double kBody = 1.2;             // the body's half width, in units
constexpr double kRounding = 4 / 1024.0;  // what the mover's fixed-point rounding may take off it

// A hall x 0..200 cut across at y 150 by a wall with one gap in it, centred on
// x 100: the south room below, the north room above, each with its own walls
// along the divider, and an opening wall across the gap between them.
class Gap : public Mover {
 protected:
  void TearDown() override {
    opt.fix_wall = 0;
    Mover::TearDown();
  }
  void build(Fixed gap) {
    south = region("south", 0, 8 * U);
    north = region("north", 0, 8 * U);
    const Fixed west_end = 100 * U - gap / 2, east_end = west_end + gap;
    Vertex* sw = vertex(0, 0);
    Vertex* se = vertex(200 * U, 0);
    Vertex* me = vertex(200 * U, 150 * U);
    Vertex* mw = vertex(0, 150 * U);
    Vertex* ge = vertex(east_end, 150 * U);
    Vertex* gw = vertex(west_end, 150 * U);
    Vertex* ne = vertex(200 * U, 300 * U);
    Vertex* nw = vertex(0, 300 * U);
    wall(sw, se, south, south);
    wall(se, me, south, south);
    wall(me, ge, south, south);
    wall(ge, gw, south, north);
    wall(gw, mw, south, south);
    wall(mw, sw, south, south);
    wall(mw, gw, north, north);
    wall(ge, me, north, north);
    wall(me, ne, north, north);
    wall(ne, nw, north, north);
    wall(nw, mw, north, north);
    link();
    const Point sw_at = in_units(0, 0), se_at = in_units(200 * U, 0), me_at = in_units(200 * U, 150 * U),
                mw_at = in_units(0, 150 * U), ne_at = in_units(200 * U, 300 * U), nw_at = in_units(0, 300 * U);
    south_outline = {sw_at, se_at, me_at, mw_at};
    north_outline = {mw_at, me_at, ne_at, nw_at};
    gap_ends = {in_units(west_end, 150 * U), in_units(east_end, 150 * U)};
    solid = {{sw_at, se_at}, {se_at, ne_at},       {ne_at, nw_at},
             {nw_at, sw_at}, {mw_at, gap_ends[0]}, {gap_ends[1], me_at}};
  }
  // The room whose outline holds the point, by the model; null on the divider.
  Region* room_of(Point p) const {
    if (std::fabs(p.y - 150) < 1 / 1024.0) return nullptr;
    return inside_outline(south_outline, p) ? south : inside_outline(north_outline, p) ? north : nullptr;
  }
  // Walks the body from (x, y) by (dx, dy) a tick, checking each tick against
  // the model: "passed" when it reached the north room, "held" when it stayed
  // south, else what went wrong first.
  std::string walk(Fixed x, Fixed y, Fixed dx, Fixed dy, int ticks) {
    Region* r = south;
    bool passed = false;
    for (int tick = 0; tick < ticks; ++tick) {
      const Point from = in_units(x, y);
      r = move_player(r, x, y, dx, dy);
      x = move_end_x;
      y = move_end_y;
      const Point to = in_units(x, y);
      auto fault = [&](const std::string& what) {
        std::ostringstream m;
        m << "tick " << tick << " from " << from.x << "," << from.y << " to " << to.x << "," << to.y << ": " << what;
        return m.str();
      };
      Region* model = room_of(to);
      if (model && r != model) return fault(std::string("the mover files it under ") + (r ? r->name : "no region"));
      for (const Segment& s : solid)
        if (distance_to_segment(to, s) < kBody - kRounding) return fault("within the width of a wall");
      for (Point end : gap_ends)
        if (distance_to_segment(end, {from, to}) < kBody - kRounding) return fault("past a gap's end");
      passed |= model == north;
    }
    return passed ? "passed" : "held";
  }
  Region *south = nullptr, *north = nullptr;
  std::vector<Point> south_outline, north_outline, gap_ends;
  std::vector<Segment> solid;
};

TEST_F(Gap, ABodyNeverPassesAGapNarrowerThanItselfAndAlwaysAWiderOne) {
  player_width = 1229;  // 1.2 units
  const double gaps[] = {0.5, 2.2, 2.6};
  const double speeds[] = {0.2, 0.5, 1.0, 1.6, 2.0, 2.39, 3.0, 5.0, 10.0, 25.0, 80.0};  // units a tick
  const double slants[] = {0.0, 0.3, -0.55};  // radians off the straight line north
  const double phases[] = {0.0, 0.25, 0.5, 0.75};  // of a tick's step, added to a start 6 units off
  for (double gap : gaps) {
    const bool wider = gap > 2 * kBody;
    for (double speed : speeds) {
      for (double slant : slants) {
        for (double phase : phases) {
          SCOPED_TRACE(testing::Message() << "gap " << gap << ", " << speed << " a tick, slant " << slant
                                          << ", phase " << phase);
          clear_world();
          world_has_map = 1;
          build(static_cast<Fixed>(std::lround(gap * U)));
          const Fixed dx = static_cast<Fixed>(std::lround(speed * std::sin(slant) * U));
          const Fixed dy = static_cast<Fixed>(std::lround(speed * std::cos(slant) * U));
          const double off = 6 + phase * speed;
          Fixed x = static_cast<Fixed>(std::lround((100 - off * std::sin(slant)) * U));
          Fixed y = static_cast<Fixed>(std::lround((150 - off * std::cos(slant)) * U));
          EXPECT_EQ(walk(x, y, dx, dy, static_cast<int>(60 / speed) + 30), wider ? "passed" : "held");
        }
      }
    }
  }
}

// A thin wall inside one hall leaves a gap: the body is driven east at it, as
// by an EACH_TICK RULE PLAYER_VX, straight or at a slant, with and without
// -FWALL. It passes x 100 only through the gap, and only a gap wider than
// itself; slid off the gap's ends, a fast body is held by the wall beside it.
TEST_F(Gap, AThinWallWithAGapInOneHall) {
  player_width = 1229;
  struct Walk {
    double gap, speed, slant;
  };
  const Walk walks[] = {{0.5, 2.39, 0}, {0.5, 1.0, 0},  {0.5, 2.39, 0.3}, {0.5, 5, 0},   {0.5, 80, 0},
                        {2.2, 1.0, 0},  {2.2, 1.6, 0},  {2.2, 2.39, 0},   {2.2, 2.0, -0.3}, {2.2, 10, 0},
                        {2.6, 0.2, 0},  {2.6, 2.39, 0}, {2.6, 2.0, 0.3},  {2.6, 10, 0},  {2.6, 80, 0}};
  for (int32_t fwall : {0, 1}) {
    for (const Walk& w : walks) {
      for (double phase : {0.0, 0.25, 0.5, 0.75}) {
        SCOPED_TRACE(testing::Message() << "gap " << w.gap << ", " << w.speed << " a tick, slant " << w.slant
                                        << ", phase " << phase << (fwall ? ", -FWALL" : ""));
        clear_world();
        world_has_map = 1;
        opt.fix_wall = fwall;
        Region* hall = region("hall", 0, 8 * U);
        box(0, 0, 200 * U, 80 * U, hall);
        const Fixed gap = static_cast<Fixed>(std::lround(w.gap * U));
        wall(vertex(100 * U, 0), vertex(100 * U, 40 * U), hall, hall);
        wall(vertex(100 * U, 40 * U + gap), vertex(100 * U, 80 * U), hall, hall);
        link();
        const std::vector<Point> ends = {in_units(100 * U, 40 * U), in_units(100 * U, 40 * U + gap)};
        const double middle = 40 + w.gap / 2, off = 8.207 + phase * w.speed;
        const Fixed dx = static_cast<Fixed>(std::lround(w.speed * std::cos(w.slant) * U));
        const Fixed dy = static_cast<Fixed>(std::lround(w.speed * std::sin(w.slant) * U));
        Fixed x = static_cast<Fixed>(std::lround((100 - off * std::cos(w.slant)) * U));
        Fixed y = static_cast<Fixed>(std::lround((middle - off * std::sin(w.slant)) * U));
        std::string outcome = "held";
        for (int tick = 0; tick < static_cast<int>(40 / w.speed) + 30 && outcome == "held"; ++tick) {
          const Point from = in_units(x, y);
          move_player(hall, x, y, dx, dy);
          x = move_end_x;
          y = move_end_y;
          const Point to = in_units(x, y);
          for (Point end : ends)
            if (distance_to_segment(end, {from, to}) < kBody - kRounding)
              outcome = "past a gap's end at tick " + std::to_string(tick);
          if (outcome == "held" && to.x > 100) {
            const double crossed_y = from.y + (to.y - from.y) * (100 - from.x) / (to.x - from.x);
            outcome = crossed_y > ends[0].y && crossed_y < ends[1].y ? "passed" : "through the wall";
          }
        }
        EXPECT_EQ(outcome, w.gap > 2 * kBody ? "passed" : "held");
      }
    }
  }
}

TEST_F(Mover, ElevenPortalsInOneMoveAreTooMany) {
  // A corridor of cells 0.1 units long joined by openings, between two rooms
  // of four units; one step shorter than the body's half width crosses them.
  struct Row {
    int cells;
    bool gives_up;
  };
  for (Row row : {Row{6, false}, Row{12, true}}) {
    SCOPED_TRACE(row.cells);
    clear_world();
    world_has_map = 1;
    std::vector<Region*> cells;
    std::vector<Fixed> ends = {0};
    for (int i = 0; i < row.cells; ++i) {
      cells.push_back(region(("c" + std::to_string(i)).c_str(), 0, 8 * U));
      ends.push_back(i == 0 ? 4 * U : i + 1 < row.cells ? ends.back() + 102 : ends.back() + 4 * U);
    }
    for (int i = 0; i < row.cells; ++i) {
      Fixed x0 = ends[i], x1 = ends[i + 1];
      wall(vertex(x0, 0), vertex(x1, 0), cells[i], cells[i]);
      wall(vertex(x1, 4 * U), vertex(x0, 4 * U), cells[i], cells[i]);
      if (i + 1 < row.cells) wall(vertex(x1, 0), vertex(x1, 4 * U), cells[i], cells[i + 1]);
    }
    wall(vertex(0, 4 * U), vertex(0, 0), cells[0], cells[0]);
    wall(vertex(ends.back(), 0), vertex(ends.back(), 4 * U), cells.back(), cells.back());
    link();
    // From just before the first opening to just past the last one.
    Fixed start = 4 * U - 100;
    Fixed dx = ends[row.cells - 1] - start + 100;
    ASSERT_LT(dx, player_width);
    Region* end = move_player(cells[0], start, 2 * U, dx, 0);
    if (row.gives_up) {
      EXPECT_EQ(end, cells[0]);
      EXPECT_EQ(move_end_x, start);
    } else {
      EXPECT_EQ(end, cells.back());
      EXPECT_EQ(move_end_x, start + dx);
    }
  }
}

TEST_F(Mover, MastersMarkThePassableWallsTheyCross) {
  static int near_action;  // any action will do: only its presence is tested
  struct Row {
    bool actor, master;
    bool marked;
  };
  for (Row row : {Row{false, false, true}, Row{true, true, true}, Row{true, false, false}}) {
    SCOPED_TRACE(testing::Message() << row.actor << row.master);
    clear_world();
    world_has_map = 1;
    Region* r = room();
    WorldObject* line = wall(vertex(8 * U, 0), vertex(8 * U, 16 * U), r, r, OBJ_PASSABLE);
    line->if_near = reinterpret_cast<ScriptAction*>(&near_action);
    WorldObject* actor = thing(4 * U, 8 * U, r, 1 * U, 4 * U, OBJ_ACTOR | (row.master ? OBJ_MASTER : 0));
    link();
    move_current_actor = row.actor ? actor : nullptr;
    move_body(6 * U, 8 * U, 4 * U, 0, r, player_z, player_width, player_size, player_climb);
    EXPECT_EQ(move_end_x, 10 * U) << "the passable wall does not stop it";
    EXPECT_EQ((line->state2 & OBJ_S2_CROSSED) != 0, row.marked);
    // While the wall's IF_NEAR has run and it is still near, crossing again marks nothing.
    line->state2 = OBJ_S2_NEAR;
    line->dist = 5 * U;
    move_body(6 * U, 8 * U, 4 * U, 0, r, player_z, player_width, player_size, player_climb);
    EXPECT_FALSE(line->state2 & OBJ_S2_CROSSED);
  }
}

TEST_F(Mover, AnActorStopsAtThePlayerAndMarksTheTouch) {
  Region* r = room();
  WorldObject* actor = thing(4 * U, 8 * U, r, 1 * U, 4 * U, OBJ_ACTOR);
  link();
  player_x = 8 * U;
  player_y = 8 * U;
  vm_skill_player_x = &player_x;
  vm_skill_player_y = &player_y;
  move_current_actor = actor;
  // Up to the player: the target lies inside its circle.
  move_body(4 * U, 8 * U, 3 * U, 0, r, 4 * U, 512, 4 * U, 1126);
  EXPECT_EQ(move_touched_player, 1);
  EXPECT_LT(move_end_x, 8 * U - player_width);
  // A PASSABLE actor walks through.
  actor->flags |= OBJ_PASSABLE;
  move_body(4 * U, 8 * U, 3 * U, 0, r, 4 * U, 512, 4 * U, 1126);
  EXPECT_EQ(move_touched_player, 0);
  EXPECT_EQ(move_end_x, 7 * U);
}

TEST_F(Mover, BrokenMapsNeitherTrapNorHang) {
  Region* r = room();
  // A zero-length wall, coincident ends, a thing without a size.
  Vertex* v = vertex(8 * U, 10 * U);
  wall(v, v, r, r);
  wall(vertex(9 * U, 9 * U), vertex(9 * U, 9 * U, 1), r, r);
  thing(6 * U, 8 * U, r, 0, 0);
  link();
  for (auto [dx, dy] : {std::pair{U, 2 * U}, std::pair{-2 * U, 0}, std::pair{INT32_MAX, INT32_MIN},
                        std::pair{0, 3 * U}}) {
    Region* end = move_player(r, 8 * U, 8 * U, dx, dy);
    EXPECT_EQ(end, r);
    EXPECT_EQ(move_end_region, r);
  }
  // A body without a region stays where it is.
  EXPECT_EQ(move_player(nullptr, 8 * U, 8 * U, U, 0), nullptr);
  EXPECT_EQ(move_end_x, 8 * U);
  // No visited mark survives a call.
  for (WorldObject* o = world_objects; o; o = o->next) EXPECT_FALSE(o->flags & OBJ_VISITED);
}

TEST_F(Mover, PathHelpers) {
  move_start_x = 0;
  move_start_y = 0;
  move_target_x = 8 * U;
  move_target_y = 0;
  EXPECT_EQ(move_box_outcode(8 * U, 0, U), 0);
  EXPECT_EQ(move_box_outcode(6 * U, 0, U), 1);
  EXPECT_EQ(move_box_outcode(10 * U, 2 * U, U), 2 | 8);
  EXPECT_EQ(move_box_outcode(8 * U, -2 * U, U), 4);
  EXPECT_EQ(move_box_crosses_path(4 * U, 512, U), 1);
  EXPECT_EQ(move_box_crosses_path(4 * U, 2 * U, U), 0);
  struct Row {
    Fixed x1, y1, x2, y2;
    int crosses;
  };
  for (Row row : {Row{4 * U, -U, 4 * U, U, 1}, Row{4 * U, 0, 4 * U, U, 1} /* an end on the path */,
                  Row{8 * U, -U, 8 * U, U, 1} /* at the target */, Row{9 * U, -U, 9 * U, U, 0},
                  Row{0, 0, 8 * U, 0, 0} /* parallel */, Row{2 * U, U, 6 * U, 2 * U, 0}})
    EXPECT_EQ(move_segment_crosses_path(row.x1, row.y1, row.x2, row.y2), row.crosses) << row.x1 << "," << row.y1;
  // Far-apart coordinates whose products pass 64 bits.
  move_start_x = INT32_MIN;
  move_target_x = INT32_MAX;
  EXPECT_EQ(move_segment_crosses_path(0, INT32_MIN, 0, INT32_MAX), 1);
}

}  // namespace
