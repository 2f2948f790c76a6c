// The collision mover: the tried vector, walls head-on and nearly touched,
// things slid round, corners, steps, lintels, fences, stacks, portals and the
// marks of passable walls.
#include <cmath>

#include "world/tests/mover_level.h"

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
  // A longer move is walked in steps of at most the half width: the body goes
  // as far as the wall lets it, and no farther along it than the steps' least
  // sideways try of 4/1024 each.
  move_player(r, 8 * U, 8 * U, 200 * U, 0);
  EXPECT_EQ(move_end_x, 16 * U - player_width - 51);
  EXPECT_LE(move_end_y - 8 * U, 4 * 8) << "eight steps to the wall";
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

// A divider across a hall, IMPASSABLE but for an opening: a body walks at it
// tick by tick, straight or at a slant through the opening's middle. It passes
// when the opening is wider than the body (twice PLAYER_WIDTH) and never when
// it is narrower, however fast it goes: a step longer than the body would
// otherwise leave it short of the opening on one tick and beyond the opening's
// ends on the next. A step no longer than the body is taken whole, as ever:
// at 1.1 a tick the corners hold it; between 1.1 and 2.4 it is the opening's
// width that decides (2 a tick slips through 2.1, as it always did).
class Divider : public Mover {
 protected:
  // South room y 0..16, north room y 16..32, x 0..32; the opening is centred
  // on x 16.
  void build(Fixed opening) {
    south = region("south", 0, 8 * U);
    north = region("north", 0, 8 * U);
    Fixed o1 = 16 * U - opening / 2, o2 = 16 * U + opening / 2;
    Vertex* s0 = vertex(0, 0);
    Vertex* s1 = vertex(32 * U, 0);
    Vertex* m1 = vertex(32 * U, 16 * U);
    Vertex* m0 = vertex(0, 16 * U);
    Vertex* n1 = vertex(32 * U, 32 * U);
    Vertex* n0 = vertex(0, 32 * U);
    Vertex* g1 = vertex(o1, 16 * U);
    Vertex* g2 = vertex(o2, 16 * U);
    wall(s0, s1, south, south);
    wall(s1, m1, south, south);
    wall(m0, s0, south, south);
    wall(m1, n1, north, north);
    wall(n1, n0, north, north);
    wall(n0, m0, north, north);
    // The divider, walked from east to west: south on its left.
    wall(m1, g2, south, north, OBJ_IMPASSABLE);
    wall(g2, g1, south, north);
    wall(g1, m0, south, north, OBJ_IMPASSABLE);
    link();
  }
  Region *south = nullptr, *north = nullptr;
};

TEST_F(Divider, ABodyPassesOnlyOpeningsWiderThanItself) {
  player_width = 1228;  // 1.199: the body is 2.4 wide
  struct Row {
    Fixed opening;
    bool passes;
  };
  const Row openings[] = {{1536, false}, {2150, false}, {2 * U + 512, true}, {4 * U, true}};
  const Fixed speeds[] = {1126, 2560, 2970, 5 * U, 9 * U};  // 1.1 to 9 units a tick
  const double slants[] = {0.0, 0.5};                          // radians off the straight line north
  for (const Row& row : openings) {
    for (Fixed speed : speeds) {
      for (double slant : slants) {
        SCOPED_TRACE(testing::Message() << "opening " << row.opening / 1024.0 << ", " << speed / 1024.0
                                        << " a tick, slant " << slant);
        clear_world();
        world_has_map = 1;
        build(row.opening);
        const Fixed dx = static_cast<Fixed>(std::lround(speed * std::sin(slant)));
        const Fixed dy = static_cast<Fixed>(std::lround(speed * std::cos(slant)));
        // Eight units before the divider on the line through the opening's middle.
        Fixed x = static_cast<Fixed>(16 * U - std::lround(8 * U * std::tan(slant))), y = 8 * U;
        Region* r = south;
        for (int tick = 0; tick < 40 && r == south; ++tick) {
          r = move_player(r, x, y, dx, dy);
          x = move_end_x;
          y = move_end_y;
        }
        EXPECT_EQ(r, row.passes ? north : south);
        EXPECT_EQ(y >= 16 * U, row.passes) << y / 1024.0;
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
