// Walking through doorways: two rooms side by side joined by an opening, the
// player and a careful actor pushed through and back at several speeds and
// angles. After every tick the region the body is filed under must be the
// room whose rectangle holds its point (a plain point-in-rectangle model of
// the map, kept apart from the map code), and the body never leaves the map.
#include <cmath>
#include <cstdio>
#include <string>

#include "core/options.h"
#include "world/herecheck.h"
#include "world/mover.h"
#include "world/records/world.h"
#include "world/sim/move.h"
#include "world/tests/doorway_map.h"
#include "world/tests/game/motion_fixture.h"

namespace {

constexpr Fixed U = 1024;

const char* kDoorwayScript =
    "REGION west { FLOOR_TEX plain; CEIL_TEX plain; }\n"
    "REGION east { FLOOR_TEX plain; CEIL_TEX plain; }\n"
    "ACTOR walker { TEXTURE plain; FLAGS CAREFULLY; }\n";

class Doorway : public MotionWorld {
 protected:
  void build(const Layout& l) {
    layout = l;
    load(doorway_map(l), kDoorwayScript);
    west = region("west");
    east = region("east");
    walker = actor("walker");
    ASSERT_TRUE(west && east && walker);
    walker->size_x = 2 * U;
    walker->size_y = 4 * U;
    world_request_player_z_reset();
  }
  void TearDown() override {
    opt.herecheck_threshold = 0;
    herecheck_reset_for_test();
    MotionWorld::TearDown();
  }

  // The room whose rectangle holds the point; null on the line between the
  // rooms (either answer is right there) or outside both.
  const Region* model_region(Fixed x, Fixed y, bool* on_line) const {
    const int64_t w = int64_t{layout.west_width} * U, e = w + int64_t{layout.east_width} * U;
    *on_line = x == w;
    if (y <= 0 || y >= kDoorwayHeight * U || x <= 0 || x >= e) return nullptr;
    if (x < w) return west;
    if (x > w) return east;
    return nullptr;
  }

  // Checks the body's point against its region: inside the map, and in the
  // room it is filed under.
  void check(const char* who, Fixed x, Fixed y, const Region* filed, int tick) {
    bool on_line = false;
    const Region* expected = model_region(x, y, &on_line);
    if (on_line) return;
    ASSERT_NE(expected, nullptr) << who << " left the map at tick " << tick << ": (" << x / 1024.0 << ", "
                                 << y / 1024.0 << ")";
    EXPECT_EQ(filed, expected) << who << " at tick " << tick << ": (" << x / 1024.0 << ", " << y / 1024.0
                               << ") is filed under " << (filed ? filed->name : "none");
  }

  Layout layout{};
  Region *west = nullptr, *east = nullptr;
  WorldObject* walker = nullptr;
};

struct Course {
  double speed;  // units per tick
  double angle;  // degrees from east
};

const Layout kLayouts[] = {
    {8, 8, 0.0}, {24, 64, 1.5}, {64, 200, -1.5}, {200, 24, 1.0}, {64, 32, 1.5},
};
const Course kCourses[] = {
    {0.3, 0.0}, {0.7, 0.0}, {1.9, 0.0}, {0.7, 30.0}, {0.7, -30.0}, {1.3, 60.0}, {0.45, -60.0}, {3.1, 10.0},
};

int ticks_for(double speed) {
  int n = static_cast<int>(std::ceil(10.0 / speed)) + 4;
  return n > 60 ? 60 : n;
}

TEST_F(Doorway, ThePlayerIsFiledUnderTheRoomItStandsIn) {
  opt.herecheck_threshold = 1;  // the position check reports the first lost tick
  for (const Layout& l : kLayouts) {
    for (const Course& c : kCourses) {
      SCOPED_TRACE(testing::Message() << "rooms " << l.west_width << " and " << l.east_width << ", floor "
                                      << l.east_floor << ", speed " << c.speed << " at " << c.angle);
      clear_world();
      ASSERT_EQ(vm_register_predefined_skills(), 0);
      build(l);
      herecheck_reset_for_test();
      const double rad = c.angle * M_PI / 180.0;
      const Fixed vx = static_cast<Fixed>(std::lround(c.speed * std::cos(rad) * U));
      const Fixed vy = static_cast<Fixed>(std::lround(c.speed * std::sin(rad) * U));
      // From 3 units west of the opening's middle, a step off the line.
      skill("PLAYER_X") = skill("PLAYER_LAST_X") = (l.west_width - 3) * U + 37;
      skill("PLAYER_Y") = skill("PLAYER_LAST_Y") = 12 * U + 11;
      world_player_region = west;
      const int n = ticks_for(c.speed);
      bool reached_east = false;
      for (int tick = 0; tick < 2 * n; ++tick) {
        const bool back = tick >= n;
        skill("PLAYER_VX") = back ? -vx : vx;
        skill("PLAYER_VY") = back ? -vy : vy;
        herecheck_before_step();
        world_tick_player();
        herecheck_after_step();
        check("the player", skill("PLAYER_X"), skill("PLAYER_Y"), world_player_region, tick);
        if (world_player_region == east) reached_east = true;
        if (HasFatalFailure()) return;
      }
      EXPECT_STREQ(herecheck_report_text(), "");
      if (c.angle == 0.0) {
        EXPECT_TRUE(reached_east) << "straight on, the opening lets the player through";
      }
    }
  }
}

TEST_F(Doorway, ACarefulActorIsFiledUnderTheRoomItStandsIn) {
  for (uint32_t master : {0u, OBJ_MASTER}) {
    for (const Layout& l : kLayouts) {
      for (const Course& c : kCourses) {
        SCOPED_TRACE(testing::Message() << (master ? "MASTER, " : "") << "rooms " << l.west_width << " and "
                                        << l.east_width << ", floor " << l.east_floor << ", speed " << c.speed
                                        << " at " << c.angle);
        clear_world();
        ASSERT_EQ(vm_register_predefined_skills(), 0);
        build(l);
        walker->flags |= master;
        const double rad = c.angle * M_PI / 180.0;
        const Fixed sx = (l.west_width - 3) * U + 37, sy = 12 * U + 11;
        walker->vertex1->x = sx;
        walker->vertex1->y = sy;
        walker->region = west;
        walker->target_mode = TM_POINT;
        walker->speed = static_cast<Fixed>(std::lround(c.speed * U));
        const Fixed tx = sx + static_cast<Fixed>(std::lround(12.0 * std::cos(rad) * U));
        const Fixed ty = sy + static_cast<Fixed>(std::lround(12.0 * std::sin(rad) * U));
        const int n = ticks_for(c.speed);
        for (int tick = 0; tick < 2 * n; ++tick) {
          const bool back = tick >= n;
          walker->target_x = back ? sx : tx;
          walker->target_y = back ? sy : ty;
          move_actor_to_target(walker);
          check("the actor", walker->vertex1->x, walker->vertex1->y, walker->region, tick);
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

// The room of 64 units and the step of 1.5 beyond it: walking east at 0.7 a
// tick, the player stays filed under the room while within its width of the
// opening, and leaves neither room through a wall when walking on and back.
TEST_F(Doorway, NearTheOpeningTheRoomStaysTheRoom) {
  build({64, 32, 1.5});
  skill("PLAYER_X") = skill("PLAYER_LAST_X") = static_cast<Fixed>(62.4 * U);
  skill("PLAYER_Y") = skill("PLAYER_LAST_Y") = 12 * U;
  world_player_region = west;
  skill("PLAYER_VX") = static_cast<Fixed>(0.7 * U);
  world_tick_player();  // to 63.1, within the width of the opening
  EXPECT_EQ(skill("PLAYER_X"), static_cast<Fixed>(62.4 * U) + static_cast<Fixed>(0.7 * U));
  EXPECT_EQ(world_player_region, west);
  world_tick_player();  // to 63.8
  EXPECT_EQ(world_player_region, west);
  world_tick_player();  // to 64.5, through the opening
  EXPECT_GT(skill("PLAYER_X"), 64 * U);
  EXPECT_EQ(world_player_region, east);
  for (int tick = 0; tick < 60; ++tick) world_tick_player();
  EXPECT_LT(skill("PLAYER_X"), 96 * U) << "the east wall holds";
  EXPECT_EQ(world_player_region, east);
  skill("PLAYER_VX") = -static_cast<Fixed>(0.7 * U);
  for (int tick = 0; tick < 140; ++tick) world_tick_player();
  EXPECT_GT(skill("PLAYER_X"), 0) << "the west wall holds";
  EXPECT_EQ(world_player_region, west);
}

// With -FWALL a body standing exactly on a wall's line counts as on the side
// away from its target: a step too high to climb holds it, an open doorway
// lets it through and files it under the room beyond.
TEST_F(Doorway, OnTheLineTheWallStandsBetweenTheBodyAndItsTarget) {
  opt.fix_wall = 1;
  struct Row {
    double east_floor;
    bool passes;
  };
  for (Row row : {Row{3.0, false}, Row{0.0, true}}) {
    SCOPED_TRACE(row.east_floor);
    clear_world();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    build({24, 24, row.east_floor});
    Region* end = move_body(24 * U, 12 * U, 700, 0, west, skill("PLAYER_SIZE"), skill("PLAYER_WIDTH"),
                            skill("PLAYER_SIZE"), skill("PLAYER_CLIMB"));
    if (row.passes) {
      EXPECT_EQ(end, east);
      EXPECT_EQ(move_end_x, 24 * U + 700);
    } else {
      EXPECT_EQ(end, west);
      EXPECT_LE(move_end_x, 24 * U);
    }
  }
  opt.fix_wall = 0;
}

// With -FWALL a player filed under the wrong room is put into the room its
// point lies in, also in a room narrower than 32 units.
TEST_F(Doorway, TheWrongRoomIsMendedInANarrowRoom) {
  for (int32_t fix : {0, 1}) {
    SCOPED_TRACE(fix);
    opt.fix_wall = fix;
    clear_world();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    build({8, 8, 0.0});
    skill("PLAYER_X") = skill("PLAYER_LAST_X") = 3 * U;
    skill("PLAYER_Y") = skill("PLAYER_LAST_Y") = 20 * U;
    world_player_region = east;
    skill("PLAYER_VX") = 300;
    world_tick_player();
    EXPECT_EQ(world_player_region, fix ? west : east);
  }
  opt.fix_wall = 0;
}

}  // namespace
