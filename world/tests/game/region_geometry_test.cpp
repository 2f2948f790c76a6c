// The region under a point, the segment test, object heights at link time,
// region shifts with their per-tick marks, and way point lists.
#include "world/records/heights.h"
#include "world/records/world.h"
#include "world/tests/game/mover_level.h"

namespace {

class RegionGeometry : public MoverWorld {
 protected:
  // Rooms A (0..8 x 0..8) and B (8..16 x 0..8) side by side; the wall between
  // them has A on its left.
  void two_rooms() {
    a = region("a", 0, 8 * U);
    b = region("b", 0, 8 * U);
    Vertex* p00 = vertex(0, 0);
    Vertex* p80 = vertex(8 * U, 0);
    Vertex* p160 = vertex(16 * U, 0);
    Vertex* p168 = vertex(16 * U, 8 * U);
    Vertex* p88 = vertex(8 * U, 8 * U);
    Vertex* p08 = vertex(0, 8 * U);
    wall(p00, p80, a, a);
    shared = wall(p80, p88, a, b);
    wall(p88, p08, a, a);
    wall(p08, p00, a, a);
    wall(p80, p160, b, b);
    wall(p160, p168, b, b);
    wall(p168, p88, b, b);
    link();
  }
  Region *a = nullptr, *b = nullptr;
  WorldObject* shared = nullptr;
};

TEST_F(RegionGeometry, RegionAtAPoint) {
  two_rooms();
  struct Row {
    Fixed x, y;
    Region* expected;
  };
  for (Row row : {Row{4 * U, 4 * U, a}, Row{12 * U, 4 * U, b}, Row{20 * U, 4 * U, nullptr},
                  Row{4 * U, 9 * U, nullptr}, Row{4 * U, -1, nullptr},
                  // On the vertical line through the ends at x 8 the walls
                  // ending there count on one side only.
                  Row{8 * U, 4 * U, a}, Row{8 * U + 1, 4 * U, b}, Row{8 * U - 1, 4 * U, a}}) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y);
    EXPECT_EQ(world_region_at_point(row.x, row.y), row.expected);
  }
  EXPECT_EQ(world_region_at_point(INT32_MAX, INT32_MIN), nullptr);
}

TEST_F(RegionGeometry, SegmentAgainstWall) {
  Region* r = region("r", 0, 8 * U);
  WorldObject* w = wall(vertex(4 * U, 0), vertex(4 * U, 8 * U), r, r);
  struct Row {
    Fixed ax, ay, bx, by;
    int crosses;
  };
  for (Row row : {Row{0, 4 * U, 8 * U, 4 * U, 1}, Row{8 * U, 4 * U, 0, 4 * U, 1}, Row{0, 4 * U, 3 * U, 4 * U, 0},
                  Row{0, 9 * U, 8 * U, 9 * U, 0}, Row{0, 0, 0, 8 * U, 0} /* parallel */,
                  Row{4 * U, 4 * U, 4 * U, 4 * U, 0} /* no segment */})
    EXPECT_EQ(move_segment_crosses_wall(row.ax, row.ay, row.bx, row.by, w), row.crosses)
        << row.ax << "," << row.ay << " " << row.bx << "," << row.by;
  EXPECT_EQ(move_segment_crosses_wall(0, 0, 8 * U, 8 * U, nullptr), 0);
}

TEST_F(RegionGeometry, ThingsTakeTheirHeightsAtLinkTime) {
  // A stack: a gallery (floor 4, ceiling 10) over a hall (floor 0, ceiling 3).
  Region* gallery = region("gallery", 4 * U, 10 * U);
  Region* hall = region("hall", 0, 3 * U);
  gallery->below = hall;
  box(0, 0, 8 * U, 8 * U, gallery);
  WorldObject* sinks = thing(2 * U, 2 * U, gallery, U, U, OBJ_GROUND);
  sinks->height = 2 * U;  // below the hall's ceiling
  WorldObject* stays = thing(3 * U, 2 * U, gallery, U, U, OBJ_GROUND);
  stays->height = 5 * U;
  WorldObject* lamp = thing(4 * U, 2 * U, gallery, U, 2 * U, OBJ_CANDELABER);
  WorldObject* crate = thing(5 * U, 2 * U, gallery, U, U);
  link();
  EXPECT_EQ(sinks->region, hall);
  EXPECT_EQ(sinks->vertex1->z, 0);
  EXPECT_EQ(sinks->floor_hgt, 0) << "the floor slot holds the hall's floor";
  EXPECT_EQ(stays->region, gallery);
  EXPECT_EQ(stays->floor_hgt, 4 * U);
  EXPECT_EQ(lamp->vertex1->z, 8 * U) << "hangs from the ceiling";
  EXPECT_EQ(crate->vertex1->z, 4 * U);
  for (WorldObject* o : {sinks, stays, lamp, crate}) EXPECT_TRUE(o->flags & OBJ_SAVE);
}

TEST_F(RegionGeometry, WallsTakeSlopeAndStackMarks) {
  Region* left_top = region("lt", 4 * U, 8 * U);
  Region* left_low = region("ll", 0, 3 * U);
  Region* right_top = region("rt", 4 * U, 8 * U);
  Region* right_low = region("rl", 0, 3 * U);
  left_top->below = left_low;
  right_top->below = right_low;
  WorldObject* matching = wall(vertex(0, 0, 0), vertex(0, 4 * U, 2 * U), left_top, right_top);
  WorldObject* sloped_alone = wall(vertex(8 * U, 0), vertex(8 * U, 4 * U), left_low, left_low);
  link();
  EXPECT_FALSE(matching->state2 & OBJ_S2_STACK_MISMATCH);
  EXPECT_EQ(matching->slope, 512) << "two up over four";
  EXPECT_TRUE(matching->flags & OBJ_SAVE);
  EXPECT_EQ(sloped_alone->slope, 0);

  // A low part that does not meet the other side's, and a stack one part shorter.
  right_low->floor_hgt = 3584;
  right_low->ceil_hgt = 3900;
  link();
  EXPECT_TRUE(matching->state2 & OBJ_S2_STACK_MISMATCH);
  right_low->floor_hgt = 0;
  right_low->ceil_hgt = 3 * U;
  Region* deeper = region("deep", -4 * U, -U);
  right_low->below = deeper;
  link();
  EXPECT_TRUE(matching->state2 & OBJ_S2_STACK_MISMATCH);
}

TEST_F(RegionGeometry, AShiftMovesEachVertexOncePerTick) {
  two_rooms();
  WorldObject* crate = thing(4 * U, 4 * U, a, U, U);
  WorldObject* guard = thing(12 * U, 4 * U, b, U, U, OBJ_ACTOR);
  link();
  world_player_region = a;
  a->flags |= REGION_STICKY;
  player_x = 2 * U;
  player_y = 2 * U;
  Vertex* v = shared->vertex1;  // on the wall between A and B
  Fixed x0 = v->x;
  move_marks_clear_for_tick();

  // Both regions shift in one tick: the shared wall moves once.
  world_shift_region_contents(a, U, 0);
  world_shift_region_contents(b, U, 0);
  EXPECT_EQ(v->x, x0 + U);
  EXPECT_EQ(crate->vertex1->x, 5 * U);
  EXPECT_EQ(guard->vertex1->x, 13 * U);
  EXPECT_EQ(player_x, 3 * U) << "a STICKY region carries the player";

  // The next tick moves them again, whether or not a view came between.
  move_marks_clear_for_tick();
  world_shift_region_contents(a, U, -U);
  EXPECT_EQ(v->x, x0 + 2 * U);
  EXPECT_EQ(v->y, -U);
  EXPECT_EQ(crate->vertex1->x, 6 * U);
  EXPECT_EQ(guard->vertex1->x, 13 * U) << "B's actor stays";
  a->flags &= ~REGION_STICKY;
  world_shift_region_contents(a, 0, 0);
  EXPECT_EQ(player_x, 4 * U);

  // A released world leaves no stale marks behind.
  clear_world();
  move_marks_clear_for_tick();
  world_shift_region_contents(nullptr, U, U);
}

TEST_F(RegionGeometry, WayPointLists) {
  Way way{}, other{};
  EXPECT_EQ(move_points_length(&way), 0);
  ASSERT_NE(move_points_append(&way, 0, 0), nullptr);
  EXPECT_EQ(move_points_length(&way), 0) << "one point";
  move_points_append(&way, 3 * U, 4 * U);
  move_points_append(&other, 3 * U, 10 * U);
  move_points_append(&other, 3 * U, 12 * U);
  ASSERT_NE(move_points_concat(&way, &other), nullptr);
  ASSERT_EQ(way.point_count, 4);
  EXPECT_EQ(way.points[2].y, 10 * U);
  EXPECT_EQ(move_points_length(&way), 5 * U + 6 * U + 2 * U);
  EXPECT_EQ(move_start_y, 10 * U) << "the last leg is left as the mover's start and target";
  EXPECT_EQ(move_target_y, 12 * U);

  // Out of memory the way keeps its points.
  mem_fail_after(0);
  EXPECT_EQ(move_points_append(&way, 1, 1), nullptr);
  EXPECT_EQ(move_points_concat(&way, &other), nullptr);
  mem_fail_after(-1);
  EXPECT_EQ(way.point_count, 4);
  EXPECT_EQ(way.points[3].y, 12 * U);

  // Points far apart neither overflow nor go negative.
  Way wide{};
  move_points_append(&wide, INT32_MIN, INT32_MIN);
  move_points_append(&wide, INT32_MAX, INT32_MAX);
  EXPECT_EQ(move_points_length(&wide), INT32_MAX);
  for (Way* w : {&way, &other, &wide}) {
    move_points_clear(w);
    EXPECT_EQ(w->point_count, 0);
    EXPECT_EQ(w->points, nullptr);
  }
  msg_error_count = 0;
}

}  // namespace
