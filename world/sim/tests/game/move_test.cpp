// The player's tick and the actors' steering.
#include "script/base/records.h"
#include "world/records/world.h"
#include "world/sim/move.h"

#include <cstring>
#include <string>

#include "world/geometry.h"
#include "world/mover.h"
#include "world/sim/tick.h"
#include "world/tests/game/motion_fixture.h"

namespace {

// Two rooms side by side, joined by an open wall at x = 32; a way round the
// west room.
const char* kMoveMap =
    "VERTEX 0 0; VERTEX 32 0; VERTEX 32 32; VERTEX 0 32; VERTEX 64 0; VERTEX 64 32;"
    "REGION west 0 16; REGION east 0 16;"
    "WALL w 0 1 west west; WALL w 2 3 west west; WALL w 3 0 west west;"
    "WALL door 1 2 west east;"
    "WALL w 1 4 east east; WALL w 4 5 east east; WALL w 5 2 east east;"
    "ACTOR a 4 4 0 west;"
    "THING post 56 24 0 east;"
    "PLAYER_START 16 16 0 west;"
    "WAY round 4 4 28 4 28 28 4 28;";

const char* kMoveScript =
    "SKILL hits { VAL 0; }\n"
    "SKILL log { VAL 0; }\n"
    "SKILL arrivals { VAL 0; }\n"
    "ACTION arrived { ADD arrivals, 1; }\n"
    "SKILL nudge { VAL 0.08; }\n"
    "/* the goal steps on by the nudge, within reach, three times */\n"
    "ACTION nudged {\n"
    "  ADD arrivals, 1;\n"
    "  IF (arrivals < 4) {\n"
    "    RULE post.X = post.X + nudge;\n"
    "    RULE a.TARGET_X = a.TARGET_X + nudge;\n"
    "  }\n"
    "}\n"
    "ACTION dived { ADD hits, 1; }\n"
    "ACTION left { RULE log = log * 10 + 1; }\n"
    "ACTION entered { RULE log = log * 10 + 2; }\n"
    "REGION west { FLOOR_TEX plain; CEIL_TEX plain; IF_LEAVE left; }\n"
    "REGION east { FLOOR_TEX plain; CEIL_TEX plain; IF_ENTER entered; }\n"
    "ACTOR a { TEXTURE plain; WAY round; SPEED 100; FLAGS FAR; }\n";

class Movement : public MotionWorld {
 protected:
  void SetUp() override {
    MotionWorld::SetUp();
    load(kMoveMap, kMoveScript);
    a = actor("a");
    ASSERT_NE(a, nullptr);
    skill("PLAYER_Z") = 4 * 1024;
  }
  WorldObject* a = nullptr;
};

TEST_F(Movement, AWayWithNegativeSpeedRunsBackwardAndWraps) {
  a->speed = -100 * 1024;
  struct {
    Fixed x, y;
  } expected[] = {{4, 4}, {4, 28}, {28, 28}, {28, 4}, {4, 4}, {4, 28}};
  // The first tick arrives at the first point, where the actor stands.
  for (const auto& p : expected) {
    move_actor_to_target(a);
    EXPECT_EQ(x_of(a), p.x * 1024);
    EXPECT_EQ(y_of(a), p.y * 1024);
  }
}

TEST_F(Movement, AWayWithPositiveSpeedRunsForward) {
  a->speed = 512;  // half a unit a tick still advances at each point
  move_actor_to_target(a);
  EXPECT_EQ(a->waypoint, 2048);
  a->speed = 100 * 1024;
  move_actor_to_target(a);
  EXPECT_EQ(x_of(a), 28 * 1024);
  EXPECT_EQ(y_of(a), 4 * 1024);
  EXPECT_EQ(a->angle, 0) << "faces east";
  EXPECT_TRUE(a->state2 & OBJ_S2_ARRIVED);
}

TEST_F(Movement, WayPointsOutOfRangeStartAtAnEnd) {
  a->waypoint = 99 * 1024;
  a->speed = -1;
  move_actor_to_target(a);
  EXPECT_EQ(a->last_waypoint, 4 * 1024);
  a->waypoint = -5;
  a->speed = 1;
  move_actor_to_target(a);
  EXPECT_EQ(a->last_waypoint, 1024);
  a->target_way->point_count = 0;
  Fixed x = x_of(a);
  move_actor_to_target(a);
  EXPECT_EQ(x_of(a), x) << "a way without points: nothing";
}

// FIND_WAY refills a way with fewer points while an actor walks it: the way
// point it heads for lies past the new last point and is checked again, and
// the actor starts over at the first point.
TEST_F(Movement, AWayThatShrinksUnderTheActorStartsOverAtItsFirstPoint) {
  a->speed = 1024;
  a->waypoint = 4 * 1024;
  move_actor_to_target(a);
  EXPECT_EQ(a->target_y, 28 * 1024) << "on the way to the fourth point";
  Way* way = a->target_way;
  move_points_clear(way);
  ASSERT_NE(move_points_append(way, 20 * 1024, 12 * 1024), nullptr);
  ASSERT_NE(move_points_append(way, 24 * 1024, 12 * 1024), nullptr);
  move_actor_to_target(a);
  EXPECT_EQ(a->waypoint, 1024);
  EXPECT_EQ(a->target_x, 20 * 1024);
  EXPECT_EQ(a->target_y, 12 * 1024);
}

// IF_ARRIVED runs once when an actor reaches its point or its target thing,
// not again for every tick it stands there or closes the last bit of the way;
// an actor whose target lies within reach (0.1 units) when it starts arrives
// too, and one standing on its target has nowhere to go.
TEST_F(Movement, IfArrivedRunsOnceOnArrival) {
  constexpr Fixed U = 1024;
  WorldObject* post = object("post");
  ASSERT_NE(post, nullptr);
  struct Course {
    const char* what;
    Fixed from_x, from_y, to_x, to_y, speed;
    Fixed arrivals;
  };
  const Course courses[] = {
      // 72 units (x plus y) at two units a tick: there after 36 ticks.
      {"lands on the target", 4 * U, 4 * U, 56 * U, 24 * U, 2 * U, U},
      // 10.05 units at one a tick: 0.05 short after ten ticks, there after eleven.
      {"comes within reach short of it", 4 * U, 4 * U, 14 * U + 51, 4 * U, U, U},
      {"starts within reach", 10 * U, 10 * U, 10 * U + 51, 10 * U, U, U},
      {"stands on it", 10 * U, 10 * U, 10 * U, 10 * U, U, 0},
  };
  for (int32_t mode : {TM_POINT, TM_OBJECT}) {
    for (const Course& c : courses) {
      SCOPED_TRACE(std::string(mode == TM_POINT ? "point: " : "object: ") + c.what);
      a->vertex1->x = c.from_x;
      a->vertex1->y = c.from_y;
      post->vertex1->x = c.to_x;
      post->vertex1->y = c.to_y;
      skill("arrivals") = 0;
      a->target_mode = mode;
      a->target_object = post;
      a->target_x = c.to_x;
      a->target_y = c.to_y;
      a->speed = c.speed;
      a->if_arrived = static_cast<ScriptAction*>(sym_get_object("arrived", SYM_ACTION));
      for (int tick = 0; tick < 60; ++tick) world_tick_objects();
      EXPECT_EQ(x_of(a), c.to_x);
      EXPECT_EQ(y_of(a), c.to_y);
      EXPECT_EQ(skill("arrivals"), c.arrivals);
    }
  }
}

// An actor that has reached its goal is away from it once the goal moves, be
// it by much less than the reach and whether the actor stood on the goal or
// stopped short of it within reach: IF_ARRIVED, which moves the goal on by
// the nudge, runs again each time the actor gets there, at every speed. The
// fourth arrival moves the goal no more: four arrivals in all, and the actor
// ends at the goal three nudges on from where it began, or short of it by
// less than 512 / 61 units at 0.06 a tick, where its step rounds to nothing.
TEST_F(Movement, AGoalMovedWithinReachIsArrivedAtAgainAtEverySpeed) {
  constexpr Fixed U = 1024;
  WorldObject* post = object("post");
  ASSERT_NE(post, nullptr);
  const Fixed speeds[] = {61, 307, 717};  // 0.06, 0.3 and 0.7 a tick
  const Fixed nudges[] = {10, 81};        // 0.01 and 0.08
  for (int32_t mode : {TM_POINT, TM_OBJECT}) {
    for (Fixed speed : speeds) {
      for (Fixed nudge : nudges) {
        SCOPED_TRACE(std::string(mode == TM_POINT ? "point" : "object") + ", speed " + std::to_string(speed) +
                     ", nudge " + std::to_string(nudge));
        a->vertex1->x = 10 * U;
        a->vertex1->y = 10 * U;
        post->vertex1->x = 13 * U;
        post->vertex1->y = 10 * U;
        skill("arrivals") = 0;
        skill("nudge") = nudge;
        a->state4 = 0;
        a->target_mode = mode;
        a->target_object = post;
        a->target_x = 13 * U;
        a->target_y = 10 * U;
        a->speed = speed;
        a->if_arrived = static_cast<ScriptAction*>(sym_get_object("nudged", SYM_ACTION));
        for (int tick = 0; tick < 120; ++tick) world_tick_objects();
        EXPECT_EQ(skill("arrivals"), 4 * U);
        EXPECT_EQ(post->vertex1->x, 13 * U + 3 * nudge);
        EXPECT_GE(x_of(a), post->vertex1->x - (speed == 61 ? 8 : 0));
        EXPECT_LE(x_of(a), post->vertex1->x);
        EXPECT_EQ(y_of(a), 10 * U);
      }
    }
  }
}

TEST_F(Movement, AnActorMovedWithoutCareKeepsItsRegion) {
  a->target_mode = TM_POINT;
  a->target_x = 48 * 1024;
  a->target_y = 4 * 1024;
  move_actor_to_target(a);
  EXPECT_EQ(x_of(a), 48 * 1024);
  EXPECT_EQ(a->region, region("west"));
  EXPECT_TRUE(a->state2 & OBJ_S2_ARRIVED);
  move_actor_to_target(a);
  EXPECT_FALSE(a->state2 & OBJ_S2_ARRIVED) << "standing on the point is no new arrival";
}

TEST_F(Movement, FollowStepsUpToThePlayerAndNotPast) {
  a->target_mode = TM_FOLLOW;
  a->speed = 5 * 1024;
  move_actor_to_target(a);
  // (4, 4) toward (16, 16): 5 units shared equally between x and y.
  EXPECT_EQ(x_of(a), 4 * 1024 + 2560);
  EXPECT_EQ(y_of(a), 4 * 1024 + 2560);
  EXPECT_EQ(a->angle, 804) << "faces the player";
  EXPECT_EQ(a->target_x, 16 * 1024);
  for (int i = 0; i < 5; ++i) move_actor_to_target(a);
  EXPECT_EQ(x_of(a), 16 * 1024);
  EXPECT_EQ(y_of(a), 16 * 1024);
  EXPECT_FALSE(a->state2 & OBJ_S2_ARRIVED) << "following has no arrival";
}

TEST_F(Movement, TurnsAreLimitedByAspeed) {
  a->target_mode = TM_POINT;
  a->target_x = 4 * 1024;
  a->target_y = 28 * 1024;  // due north: 1608
  a->speed = 1;
  a->aspeed = 500 * 1024;  // 500 units a tick: limited to the wanted angle
  a->state1 |= OBJ_S1_TURN;
  move_actor_to_target(a);
  EXPECT_EQ(a->angle, 1608);
  EXPECT_FALSE(a->state1 & OBJ_S1_TURN);

  a->angle = 0;
  a->aspeed = 300;
  a->state1 |= OBJ_S1_TURN;
  move_actor_to_target(a);
  EXPECT_EQ(a->angle, 300);
  EXPECT_TRUE(a->state1 & OBJ_S1_TURN) << "still turning";
}

TEST_F(Movement, SkippedTicksAreMadeUpLater) {
  a->flags = (a->flags & ~OBJ_FAR) | OBJ_LIBER;  // updated, but neither CLIPPED nor FAR
  a->target_mode = TM_POINT;
  a->target_x = 28 * 1024;
  a->target_y = 4 * 1024;
  a->speed = 1024;
  skill("SKIP_FRAMES") = 2 * 1024;
  world_tick_objects();
  world_tick_objects();
  EXPECT_EQ(x_of(a), 4 * 1024) << "two ticks skipped";
  EXPECT_EQ(a->skipped_ticks, 2);
  world_tick_objects();
  EXPECT_EQ(x_of(a), 7 * 1024) << "the third moves three ticks' way";
  EXPECT_EQ(a->skipped_ticks, 0);
}

TEST_F(Movement, HoldActorsAreHeldForOneTick) {
  a->target_mode = TM_HOLD;
  world_tick_objects();
  EXPECT_EQ(world_held_actor, a);
  a->target_mode = TM_POINT;
  world_tick_objects();
  EXPECT_EQ(world_held_actor, nullptr);
}

TEST_F(Movement, BadActorValuesNeitherTrapNorOverflow) {
  a->target_mode = TM_POINT;
  a->target_x = INT32_MAX;
  a->target_y = INT32_MIN;
  a->speed = INT32_MAX;
  a->aspeed = INT32_MIN;
  a->vspeed = INT32_MAX;
  skill("SKIP_FRAMES") = INT32_MIN;
  for (int i = 0; i < 3; ++i) move_actor_to_target(a);
  a->target_mode = TM_STICK;
  a->target_x = INT32_MAX;  // REL_ANGLE
  a->target_y = INT32_MAX;  // REL_DIST
  move_actor_to_target(a);
  a->target_mode = TM_OBJECT;
  a->target_object = nullptr;
  move_actor_to_target(a);
  a->target_mode = 77;
  move_actor_to_target(a);

  // A careful actor without a region stays where it is.
  a->target_mode = TM_POINT;
  a->target_x = a->target_y = 8 * 1024;
  a->speed = 1024;
  a->flags |= OBJ_CAREFULLY;
  a->region = nullptr;
  Fixed x = x_of(a), y = y_of(a);
  move_actor_to_target(a);
  EXPECT_EQ(x_of(a), x);
  EXPECT_EQ(y_of(a), y);
  EXPECT_EQ(a->region, nullptr);
}

TEST_F(Movement, CarefulActorsChangeRegionsAndMastersRunTheirActions) {
  a->target_mode = TM_POINT;
  a->target_x = 48 * 1024;
  a->target_y = 4 * 1024;
  a->flags |= OBJ_CAREFULLY;
  a->size_y = 4 * 1024;  // a body of no height could step onto no floor
  a->speed = 8 * 1024;
  for (int i = 0; i < 8; ++i) move_actor_to_target(a);
  EXPECT_EQ(x_of(a), 48 * 1024);
  EXPECT_EQ(a->region, region("east"));
  EXPECT_EQ(skill("log"), 0) << "only a MASTER runs the region actions";

  a->flags |= OBJ_MASTER;
  a->target_x = 16 * 1024;
  for (int i = 0; i < 8; ++i) move_actor_to_target(a);
  EXPECT_EQ(a->region, region("west"));
  a->target_x = 48 * 1024;
  for (int i = 0; i < 8; ++i) move_actor_to_target(a);
  EXPECT_EQ(a->region, region("east"));
  EXPECT_EQ(skill("log") / 1024, 12) << "east has no IF_LEAVE, west no IF_ENTER";
}

TEST_F(Movement, ACarefulActorStopsAtAWall) {
  a->target_mode = TM_POINT;
  a->target_x = 4 * 1024;
  a->target_y = -40 * 1024;
  a->flags |= OBJ_CAREFULLY;
  a->speed = 2 * 1024;
  for (int i = 0; i < 10; ++i) move_actor_to_target(a);
  EXPECT_GT(y_of(a), 0);
  EXPECT_EQ(a->region, region("west"));
}

// ---- The player ----

TEST_F(Movement, WalkingIntoAWallBouncesAndStops) {
  skill("PLAYER_Y") = 31 * 1024;
  skill("PLAYER_LAST_Y") = 31 * 1024;
  skill("PLAYER_VY") = 2048;
  world_tick_player();
  EXPECT_LT(skill("PLAYER_Y"), 32 * 1024 - skill("PLAYER_WIDTH") + 52);
  EXPECT_LT(skill("IMPACT_VY"), 0);
  EXPECT_EQ(skill("BOUNCE_VX"), 0);
  EXPECT_EQ(skill("BOUNCE_VY"), -2 * 2048) << "the speed into the wall, reflected";
  EXPECT_EQ(world_player_region, region("west"));
}

TEST_F(Movement, WalkingThroughTheOpenWallChangesTheRegion) {
  skill("PLAYER_X") = skill("PLAYER_LAST_X") = 30 * 1024;
  skill("PLAYER_VX") = 4096;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_X"), 34 * 1024);
  EXPECT_EQ(world_player_region, region("east"));
  EXPECT_TRUE(region("east")->flags & REGION_HERE);
  EXPECT_FALSE(region("west")->flags & REGION_HERE);
  world_tick_objects();
  EXPECT_EQ(skill("log") / 1024, 12) << "the west's IF_LEAVE, then the east's IF_ENTER";
}

TEST_F(Movement, TheStepMeasureIgnoresJumps) {
  skill("PLAYER_LAST_X") = 16 * 1024 - 3 * 1024;
  world_tick_player();
  EXPECT_EQ(skill("STEP_DIST"), 3 * 1024);
  EXPECT_EQ(skill("STEPS"), 3 * 1024);
  EXPECT_EQ(skill("MOVE_ANGLE"), 0);
  EXPECT_EQ(skill("PLAYER_LAST_X"), 16 * 1024);

  skill("PLAYER_LAST_X") = 16 * 1024 - 20 * 1024;
  world_tick_player();
  EXPECT_EQ(skill("STEP_DIST"), 0) << "20 units is a jump, not a step";
  EXPECT_EQ(skill("DELTA_ANGLE"), 0);
  EXPECT_EQ(skill("STEPS"), 3 * 1024);
}

TEST_F(Movement, MotionBlurSwallowsSmallMoves) {
  skill("MOTION_BLUR") = 1024;
  skill("PLAYER_VX") = 70;
  skill("PLAYER_COS") = 1024;
  skill("PLAYER_SIN") = 0;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_SPEED"), 0);
  EXPECT_EQ(skill("PLAYER_X"), 16 * 1024);
  skill("MOTION_BLUR") = 0;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_SPEED"), 70);
  EXPECT_EQ(skill("ACCELERATION"), 70);
}

TEST_F(Movement, TurningWrapsRoundAndSmallTurnsBlur) {
  skill("PLAYER_VROT") = -100;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_ANGLE"), 6433 - 100);
  skill("MOTION_BLUR") = 1024;
  skill("PLAYER_VROT") = 15;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_ANGLE"), 6433 - 100);
  skill("FORCE_ROT") = 1;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_ANGLE"), 6433 - 85);
}

TEST_F(Movement, TheEyeStaysBetweenFloorAndCeiling) {
  skill("PLAYER_Z") = -5 * 1024;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_Z"), 358);
  EXPECT_EQ(skill("IMPACT_VZ"), 5 * 1024 + 358);
  EXPECT_EQ(skill("FLOOR_HGT"), 0);
  EXPECT_EQ(skill("CEIL_HGT"), 16 * 1024);
  EXPECT_EQ(skill("PLAYER_HGT"), 358 - skill("PLAYER_SIZE"));

  skill("IMPACT_VZ") = 0;
  skill("PLAYER_Z") = 40 * 1024;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_Z"), 16 * 1024 - 358);
  EXPECT_EQ(skill("IMPACT_VZ"), 16 * 1024 - 358 - 40 * 1024);
}

TEST_F(Movement, ARegionWithIfDiveIsMarkedInstead) {
  Region* west = region("west");
  ScriptAction* dived = nullptr;
  for (ScriptAction* s = qsc_action_list; s; s = s->next)
    if (s->name && std::strcmp(s->name, "dived") == 0) dived = s;
  ASSERT_NE(dived, nullptr);
  west->if_dive = dived;
  skill("PLAYER_Z") = 0;  // exactly on the floor: no dive
  world_tick_player();
  EXPECT_FALSE(west->state & REGION_STATE_DIVE);
  EXPECT_EQ(world_player_region, west);
  skill("PLAYER_Z") = -1024;
  world_tick_player();
  EXPECT_TRUE(west->state & REGION_STATE_DIVE);
  EXPECT_EQ(skill("PLAYER_Z"), -1024) << "not held up";
  world_tick_objects();
  EXPECT_EQ(skill("hits"), 1024);
  EXPECT_FALSE(west->state & REGION_STATE_DIVE);
}

TEST_F(Movement, AResetRequestPutsTheEyeOnTheFloor) {
  skill("PLAYER_Z") = 9 * 1024;
  world_request_player_z_reset();
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_Z"), skill("PLAYER_SIZE"));
}

TEST_F(Movement, RecordWritesThePositionEachTick) {
  skill("RECORD") = 1024;
  skill("PLAYER_ANGLE") = 512;
  testing::internal::CaptureStderr();
  world_tick_player();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "16.000 16.000 4.000 0.500 0.000\n");
}

TEST_F(Movement, NothingMovesBelowHalfMoveMode) {
  skill("MOVE_MODE") = 511;
  skill("PLAYER_VROT") = 1024;
  world_tick_player();
  EXPECT_EQ(skill("PLAYER_ANGLE"), 0);
}

}  // namespace

namespace {

// The demo's hall as the demo ships it, with its guard on his way and the
// player walking a fixed course: two runs of the same course give the same
// positions tick by tick, and the player stays inside the hall's walls.
class DemoHall : public MotionWorld {
 protected:
  std::vector<Fixed> walk_course() {
    std::string map = read(std::string(VELMOR_SOURCE_DIR) + "/demo/src/HALL.QLV");
    EXPECT_FALSE(map.empty());
    load(map,
         "ACTOR guard { TEXTURE plain; WAY patrol; SPEED 0.5; FLAGS LIBER, CAREFULLY; }\n"
         "THING statue { TEXTURE plain; FLAGS PASSABLE; }\n");
    WorldObject* guard = object("guard");
    EXPECT_NE(guard, nullptr);
    if (!guard) return {};
    guard->size_y = 4 * 1024;
    world_request_player_z_reset();  // as a level load asks
    std::vector<Fixed> trace;
    for (int tick = 0; tick < 400; ++tick) {
      skill("PLAYER_VX") = tick < 200 ? 700 : -300;
      skill("PLAYER_VY") = (tick / 50) % 2 ? 900 : -900;
      skill("PLAYER_VROT") = 30;
      world_tick_objects();
      world_tick_player();
      for (Fixed v : {skill("PLAYER_X"), skill("PLAYER_Y"), skill("PLAYER_Z"), skill("PLAYER_ANGLE"),
                      guard->vertex1->x, guard->vertex1->y})
        trace.push_back(v);
    }
    return trace;
  }
  static std::string read(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string s;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) s.append(buffer, n);
    std::fclose(f);
    return s;
  }
};

TEST_F(DemoHall, TheSameCourseGivesTheSameTrace) {
  std::vector<Fixed> first = walk_course();
  ASSERT_EQ(first.size(), 400u * 6);
  clear_world();
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  std::vector<Fixed> second = walk_course();
  EXPECT_EQ(first, second);
  for (size_t i = 0; i < first.size(); i += 6) {
    EXPECT_GT(first[i], 0);
    EXPECT_LT(first[i], 96 * 1024);  // the alcove reaches x = 96
    EXPECT_GT(first[i + 1], 0);
    EXPECT_LT(first[i + 1], 64 * 1024);
  }
  EXPECT_NE(first[4], first[first.size() - 2]) << "the guard walked";
}

}  // namespace
