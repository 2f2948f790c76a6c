// The line trace (SHOOT's line of sight) and the path finder around walls.
#include <cmath>
#include <vector>

#include "world/path.h"
#include "world/records/heights.h"
#include "world/records/wall_grid.h"
#include "world/records/world.h"
#include "world/tests/game/mover_level.h"

namespace {

class Path : public MoverWorld {
 protected:
  void trace_from(Fixed x, Fixed y, Region* r) {
    move_start_x = x;
    move_start_y = y;
    move_walk_region = r;
    move_step_limit = 2048;
    move_current_actor = nullptr;
    move_hit_object = nullptr;
  }
  // Room 0..16 x 0..16 with a solid pillar at 7..9 x 5..11.
  Region* room_with_pillar() {
    Region* r = region("hall", 0, 8 * U);
    box(0, 0, 16 * U, 16 * U, r);
    box(7 * U, 5 * U, 9 * U, 11 * U, r);
    return r;
  }
};

TEST_F(Path, ALineHopsThroughAnOpeningAndStopsAtWalls) {
  Region* a = region("a", 0, 8 * U);
  Region* b = region("b", 0, 8 * U);
  Vertex* o1 = vertex(8 * U, 2 * U);
  Vertex* o2 = vertex(8 * U, 6 * U);
  wall(vertex(0, 0), vertex(8 * U, 0), a, a);
  wall(vertex(8 * U, 0), o1, a, a);
  WorldObject* door = wall(o1, o2, a, b);
  WorldObject* side = wall(o2, vertex(8 * U, 8 * U), a, a);
  wall(vertex(8 * U, 0), vertex(16 * U, 0), b, b);
  wall(vertex(16 * U, 0), vertex(16 * U, 8 * U), b, b);
  WorldObject* crate = thing(12 * U, 6 * U, b, 2 * U, 4 * U);
  link();

  trace_from(4 * U, 4 * U, a);
  EXPECT_EQ(move_trace_line(12 * U, 3 * U, 4 * U, 204, 204, 15, 0), MOVE_FREE);
  EXPECT_EQ(move_walk_region, b) << "one hop through the doorway";
  EXPECT_TRUE(door->flags & OBJ_VISITED);
  move_visited_clear();

  trace_from(4 * U, 4 * U, a);
  EXPECT_EQ(move_trace_line(12 * U, 10 * U, 4 * U, 204, 204, 15, 0), MOVE_WALL);
  EXPECT_EQ(move_hit_object, side);
  move_visited_clear();

  // A thing on the line blocks it, unless the path finder asks.
  trace_from(4 * U, 4 * U, a);
  EXPECT_EQ(move_trace_line(14 * U, 6 * U, 4 * U, 204, 204, 15, 0), MOVE_THING);
  EXPECT_EQ(move_hit_object, crate);
  move_visited_clear();
  trace_from(4 * U, 4 * U, a);
  EXPECT_EQ(move_trace_line(14 * U, 6 * U, 4 * U, 204, 204, 15, 1), MOVE_FREE);
  move_visited_clear();

  // No hop allowed: the line gives up at the doorway.
  trace_from(4 * U, 4 * U, a);
  EXPECT_EQ(move_trace_line(12 * U, 3 * U, 4 * U, 204, 204, 1, 0), MOVE_GIVE_UP);
  move_visited_clear();
  for (WorldObject* o = world_objects; o; o = o->next) EXPECT_FALSE(o->flags & OBJ_VISITED);
}

// A field of 20 x 20 pillars, each 2 units square at 8 units apart; the
// line of sight meets only the walls near it. Each pillar's walls run south,
// east, north and west, so of the two walls a line across a pillar crosses
// the east one comes first in the lists and stops it.
TEST_F(Path, ALineAcrossAFieldOfPillarsStopsAtThePillarInItsWay) {
  constexpr int kPillars = 20;
  Region* r = region("field", 0, 8 * U);
  box(0, 0, 8 * kPillars * U, 8 * kPillars * U, r);
  std::vector<WorldObject*> east_walls;
  for (int i = 0; i < kPillars; ++i)
    for (int j = 0; j < kPillars; ++j) {
      Fixed x = (8 * i + 4) * U, y = (8 * j + 4) * U;
      Vertex* c[4] = {vertex(x, y), vertex(x + 2 * U, y), vertex(x + 2 * U, y + 2 * U), vertex(x, y + 2 * U)};
      for (int k = 0; k < 4; ++k) {
        WorldObject* w = wall(c[k], c[(k + 1) % 4], r, r);
        if (k == 1) east_walls.push_back(w);
      }
    }
  WorldObject* crate = thing((8 * 11 + 2) * U, (8 * 7 + 1) * U, r, 2 * U, 4 * U);
  link();
  auto pillar = [&](int i, int j) { return east_walls[size_t(i * kPillars + j)]; };
  struct Line {
    Fixed x0, y0, x1, y1;
    MoveResult result;
    const WorldObject* hit;
  };
  const Line lines[] = {
      {(8 * 3 + 1) * U, (8 * 5 + 5) * U, (8 * 3 + 9) * U, (8 * 5 + 5) * U, MOVE_WALL, pillar(3, 5)},
      {(8 * 3 + 9) * U, (8 * 5 + 5) * U, (8 * 3 + 1) * U, (8 * 5 + 5) * U, MOVE_WALL, pillar(3, 5)},
      {(8 * 3 + 1) * U, (8 * 5 + 1) * U, (8 * 3 + 9) * U, (8 * 5 + 1) * U, MOVE_FREE, nullptr},  // along a lane
      {(8 * 9 + 5) * U, (8 * 2 + 1) * U, (8 * 9 + 5) * U, (8 * 2 + 7) * U, MOVE_WALL, nullptr},  // north across
      {(8 * 10 + 1) * U, (8 * 7 + 1) * U, (8 * 12 + 1) * U, (8 * 7 + 1) * U, MOVE_THING, crate},
  };
  auto trace_all = [&](const char* when) {
    SCOPED_TRACE(when);
    for (const Line& l : lines) {
      trace_from(l.x0, l.y0, r);
      EXPECT_EQ(move_trace_line(l.x1, l.y1, 4 * U, 204, 204, 15, 0), l.result) << l.x0 << "," << l.y0;
      if (l.hit) {
        EXPECT_EQ(move_hit_object, l.hit);
      }
      if (l.result == MOVE_WALL && !l.hit) {
        // Crossing pillar (9, 2) northwards: its south wall, the first it has.
        ASSERT_NE(move_hit_object, nullptr);
        EXPECT_EQ(move_hit_object->vertex1->y, (8 * 2 + 4) * U);
        EXPECT_EQ(move_hit_object->vertex1->x, (8 * 9 + 4) * U);
      }
      move_visited_clear();
    }
  };
  trace_all("linked");

  // The way round pillar (3, 5) follows its corners on one side, as round the
  // single pillar of a room.
  WorldObject* goal = thing((8 * 4) * U, (8 * 5 + 5) * U, r, U, U);
  link();
  world_player_region = r;
  player_x = (8 * 3 + 1) * U;
  player_y = (8 * 5 + 5) * U;
  Way way{};
  testing::internal::CaptureStderr();
  EXPECT_GT(move_find_way(&way, goal), 0);
  testing::internal::GetCapturedStderr();
  ASSERT_GE(way.point_count, 4);
  EXPECT_EQ(way.points[1].x, (8 * 3 + 4) * U);
  EXPECT_EQ(way.points[2].x, (8 * 3 + 6) * U);
  EXPECT_EQ(way.points[1].y, way.points[2].y);
  EXPECT_TRUE(way.points[1].y == (8 * 5 + 4) * U || way.points[1].y == (8 * 5 + 6) * U) << way.points[1].y;
  EXPECT_EQ(way.points[way.point_count - 1].x, goal->vertex1->x);
  for (int i = 1; i < way.point_count; ++i)
    for (WorldObject* o = world_objects; o; o = o->next)
      if (!(o->flags & OBJ_THING)) {
        bool corner = (o->vertex1->x == way.points[i - 1].x && o->vertex1->y == way.points[i - 1].y) ||
                      (o->vertex2->x == way.points[i - 1].x && o->vertex2->y == way.points[i - 1].y) ||
                      (o->vertex1->x == way.points[i].x && o->vertex1->y == way.points[i].y) ||
                      (o->vertex2->x == way.points[i].x && o->vertex2->y == way.points[i].y);
        if (!corner) {
          EXPECT_EQ(move_segment_crosses_wall(way.points[i - 1].x, way.points[i - 1].y, way.points[i].x, way.points[i].y, o), 0)
              << "leg " << i;
        }
      }
  move_points_clear(&way);

  // A pillar moved into the lane south of it stops the line along the lane.
  WorldObject* moved = pillar(6, 5);
  for (WorldObject* o = world_objects; o; o = o->next)
    if (!(o->flags & OBJ_THING) && o->vertex1->x >= (8 * 6 + 4) * U && o->vertex1->x <= (8 * 6 + 6) * U &&
        o->vertex1->y >= (8 * 5 + 4) * U && o->vertex1->y <= (8 * 5 + 6) * U)
      o->vertex1->y -= 4 * U;
  move_grid_walls_moved();
  trace_from((8 * 6 + 1) * U, (8 * 5 + 1) * U, r);
  EXPECT_EQ(move_trace_line((8 * 6 + 9) * U, (8 * 5 + 1) * U, 4 * U, 204, 204, 15, 0), MOVE_WALL);
  EXPECT_EQ(move_hit_object, moved);
  move_visited_clear();
  trace_all("a pillar moved");
}

TEST_F(Path, AClearLineGivesTheStartEachRoundAndTheTarget) {
  Region* r = region("hall", 0, 8 * U);
  box(0, 0, 16 * U, 16 * U, r);
  WorldObject* goal = thing(12 * U, 11 * U, r, U, U);
  link();
  world_player_region = r;
  player_x = 4 * U;
  player_y = 5 * U;
  Way way{};
  EXPECT_EQ(move_find_way(&way, goal), 10 * U);
  ASSERT_EQ(way.point_count, 33);
  for (int i = 0; i < 32; ++i) {
    EXPECT_EQ(way.points[i].x, 4 * U);
    EXPECT_EQ(way.points[i].y, 5 * U);
  }
  EXPECT_EQ(way.points[32].x, 12 * U);
  EXPECT_EQ(way.points[32].y, 11 * U);
  move_points_clear(&way);
  EXPECT_EQ(move_find_way(&way, nullptr), 0);
  EXPECT_EQ(way.point_count, 0);
  EXPECT_EQ(move_find_way(nullptr, goal), 0);
}

TEST_F(Path, BehindAPillarTheWayFollowsItsWalls) {
  Region* r = room_with_pillar();
  WorldObject* goal = thing(12 * U, 8 * U, r, U, U);
  link();
  world_player_region = r;
  player_x = 4 * U;
  player_y = 8 * U;
  Way way{};
  testing::internal::CaptureStderr();
  Fixed length = move_find_way(&way, goal);
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(console, "\nFOLLOW_WALLS reg hall mode 0\nFOLLOW_WALLS reg hall mode 1");
  ASSERT_GE(way.point_count, 4);
  // Round the pillar's corners on one side to the first one that sees the goal.
  EXPECT_EQ(way.points[0].x, 4 * U);
  EXPECT_EQ(way.points[1].x, 7 * U);
  EXPECT_EQ(way.points[2].x, 9 * U);
  EXPECT_EQ(way.points[1].y, way.points[2].y);
  EXPECT_TRUE(way.points[1].y == 5 * U || way.points[1].y == 11 * U) << way.points[1].y;
  EXPECT_EQ(way.points[way.point_count - 1].x, 12 * U);
  // No leg passes through the pillar, and the length adds up the legs.
  double expected = 0;
  for (int i = 1; i < way.point_count; ++i) {
    const WayPoint& p = way.points[i - 1];
    const WayPoint& q = way.points[i];
    expected += std::hypot(double(q.x - p.x), double(q.y - p.y));
    for (WorldObject* o = world_objects; o; o = o->next) {
      bool pillar = !(o->flags & OBJ_THING) && o->vertex1->x >= 7 * U && o->vertex1->x <= 9 * U &&
                    o->vertex1->y >= 5 * U && o->vertex1->y <= 11 * U && o->vertex2->x >= 7 * U &&
                    o->vertex2->x <= 9 * U;
      if (pillar) {
        EXPECT_EQ(move_segment_crosses_wall(p.x, p.y, q.x, q.y, o), 0) << "leg " << i;
      }
    }
  }
  EXPECT_NEAR(length, expected, 2 * way.point_count);
  move_points_clear(&way);
}

// Of the two ways round the pillar, each round keeps the longer, the one that
// follows the walls from the blocking wall's first end on a tie. The west wall
// runs from (7, 11) to (7, 5); from (4, 7) the way by (7, 11) is 5 + 2 long
// and the one by (7, 5) is 3.61 + 2; from (4, 9) the other way about.
TEST_F(Path, EachRoundKeepsTheLongerWayRound) {
  struct Row {
    Fixed player_y, corner_y;
  };
  for (Row row : {Row{7 * U, 11 * U}, Row{8 * U, 11 * U}, Row{9 * U, 5 * U}}) {
    SCOPED_TRACE(row.player_y);
    clear_world();
    world_has_map = 1;
    Region* r = room_with_pillar();
    WorldObject* goal = thing(12 * U, 8 * U, r, U, U);
    link();
    world_player_region = r;
    player_x = 4 * U;
    player_y = row.player_y;
    Way way{};
    testing::internal::CaptureStderr();
    Fixed length = move_find_way(&way, goal);
    testing::internal::GetCapturedStderr();
    ASSERT_EQ(way.point_count, 3 + 31 + 1) << "the first round's three points, the corner once a round, the goal";
    EXPECT_EQ(way.points[1].x, 7 * U);
    EXPECT_EQ(way.points[1].y, row.corner_y);
    EXPECT_EQ(way.points[2].x, 9 * U);
    EXPECT_EQ(way.points[2].y, row.corner_y);
    const double to_corner = std::hypot(3.0, (row.corner_y - row.player_y) / 1024.0);
    const double to_goal = std::hypot(3.0, (row.corner_y - 8 * U) / 1024.0);
    EXPECT_NEAR(length / 1024.0, to_corner + 2 + to_goal, 0.01);
    move_points_clear(&way);
  }
}

TEST_F(Path, FollowingWallsEndsWhereTheChainEnds) {
  Region* r = region("hall", 0, 8 * U);
  box(0, 0, 16 * U, 16 * U, r);
  WorldObject* lone = wall(vertex(6 * U, 4 * U), vertex(6 * U, 12 * U), r, r);
  WorldObject* goal = thing(12 * U, 8 * U, r, U, U);
  link();
  Way points{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(move_follow_walls(&points, lone, r, goal, 1), -1) << "no wall continues a lone wall";
  EXPECT_EQ(move_follow_walls(nullptr, lone, r, goal, 0), -1);
  EXPECT_EQ(move_follow_walls(&points, nullptr, r, goal, 0), -1);
  lone->left = nullptr;
  EXPECT_EQ(move_follow_walls(&points, lone, r, goal, 0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\nFOLLOW_WALLS reg hall mode 1\nFOLLOW_WALLS reg NULL mode 0");
  EXPECT_EQ(points.point_count, 0);

  // The same wall between the player and the goal: both ways round it are
  // followed, each with its line, and as neither chain goes on the path
  // finder fails.
  lone->left = r;
  world_player_region = r;
  player_x = 2 * U;
  player_y = 8 * U;
  Way way{};
  testing::internal::CaptureStderr();
  EXPECT_EQ(move_find_way(&way, goal), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nFOLLOW_WALLS reg hall mode 0\nFOLLOW_WALLS reg hall mode 1");
  move_points_clear(&way);
  move_points_clear(&points);
}

}  // namespace
