// The per-tick update: region changes, MOVE_MODE gates, near and far, and the
// texture animation step.
#include "world/sim/tick.h"

#include "world/records/world.h"
#include "world/tests/game/motion_fixture.h"

namespace {

// Two rooms side by side; "t" stands in the west one. Each action adds its
// own digit to the log, so the log shows what ran and in which order.
const char* kTickMap =
    "VERTEX 0 0; VERTEX 32 0; VERTEX 32 32; VERTEX 0 32; VERTEX 64 0; VERTEX 64 32;"
    "REGION west 0 16; REGION east 0 16;"
    "WALL w 0 1 west west; WALL w 2 3 west west; WALL w 3 0 west west;"
    "WALL door 1 2 west east;"
    "WALL w 1 4 east east; WALL w 4 5 east east; WALL w 5 2 east east;"
    "THING t 8 8 0 west;"
    "PLAYER_START 4 4 0 west;";

// Read the log from left to right: near followed by arrived gives 0 * 10 + 3 = 3, then 3 * 10 + 5
// = 35. The thing has FLAGS FAR, so it is updated at any distance until a test clears the bit.
const char* kTickScript =
    "SKILL log { VAL 0; }\n"
    "ACTION leave { RULE log = log * 10 + 1; }\n"
    "ACTION enter { RULE log = log * 10 + 2; }\n"
    "ACTION near { RULE log = log * 10 + 3; }\n"
    "ACTION far { RULE log = log * 10 + 4; }\n"
    "ACTION arrived { RULE log = log * 10 + 5; }\n"
    "ACTION tick { RULE log = log * 10 + 6; }\n"
    "ACTION once { RULE log = log * 10 + 7; }\n"
    "REGION west { FLOOR_TEX plain; CEIL_TEX plain; IF_LEAVE leave; }\n"
    "REGION east { FLOOR_TEX plain; CEIL_TEX plain; IF_ENTER enter; }\n"
    "THING t { TEXTURE plain; DIST 10; IF_NEAR near; IF_FAR far; IF_ARRIVED arrived; EACH_TICK tick; FLAGS FAR; }\n";

class WorldTick : public MotionWorld {
 protected:
  void SetUp() override {
    MotionWorld::SetUp();
    load(kTickMap, kTickScript);
    t = object("t");
    ASSERT_NE(t, nullptr);
    // Far beyond the thing's DIST of 10, so the near action waits until a test brings the distance
    // down.
    t->distance = 1000 * 1024;
  }
  // Skills hold 1024 for each unit; the division leaves the plain digits.
  Fixed log() { return skill("log") / 1024; }
  WorldObject* t = nullptr;
};

TEST_F(WorldTick, LeavingRunsBeforeEnteringInTheSameTick) {
  // Without FAR the thing is not updated, which keeps the 6 of its EACH_TICK out of the log.
  t->flags &= ~OBJ_FAR;
  world_player_region = region("east");
  world_tick_objects();
  EXPECT_EQ(log(), 12);
  // The tick records the region it has dealt with, which is why the next one sees no change.
  EXPECT_EQ(world_prev_player_region, region("east"));
  world_tick_objects();
  EXPECT_EQ(log(), 12) << "no second change";
}

TEST_F(WorldTick, MoveModeGatesTheActions) {
  Region* west = region("west");
  // DO holds one waiting action, and running it empties the slot, as checked further down.
  west->do_action = west->if_leave;
  t->state2 |= OBJ_S2_CROSSED | OBJ_S2_ARRIVED;
  t->distance = 5 * 1024;
  skill("PLAYER_Z") = 2 * 1024;

  // At 0 the crossed and arrived actions run; DO waits; no EACH_TICK, near or far.
  skill("MOVE_MODE") = 0;
  world_player_region = region("east");
  world_tick_objects();
  // The crossed mark runs the IF_NEAR action, 3, and arrived adds 5. The player has changed region
  // as well, but no 1 or 2 shows, and the next tick does not make up for it.
  EXPECT_EQ(log(), 35);
  EXPECT_NE(west->do_action, nullptr);
  EXPECT_FALSE(t->state2 & OBJ_S2_NEAR);

  // At 0.5 DO and near run, EACH_TICK not yet.
  skill("log") = 0;
  skill("MOVE_MODE") = 512;
  world_tick_objects();
  EXPECT_EQ(log(), 13) << "DO (the leave action), then near";
  EXPECT_EQ(west->do_action, nullptr);
  EXPECT_TRUE(t->state2 & OBJ_S2_NEAR);

  skill("log") = 0;
  // One step above 0.5 is enough for EACH_TICK. The thing is already marked near, so no 3 comes
  // with it.
  skill("MOVE_MODE") = 513;
  world_tick_objects();
  EXPECT_EQ(log(), 6);

  // Below 0 nothing runs.
  skill("log") = 0;
  skill("MOVE_MODE") = -1;
  // At 0 this mark would log a 3, so an empty log shows that the negative mode holds it back.
  t->state2 |= OBJ_S2_CROSSED;
  world_tick_objects();
  EXPECT_EQ(log(), 0);
}

TEST_F(WorldTick, NearAndFarCountTheHeightAboveTheThing) {
  skill("MOVE_MODE") = 256;  // near and far, no EACH_TICK
  t->distance = 5 * 1024;
  skill("PLAYER_Z") = 20 * 1024;
  world_tick_objects();
  EXPECT_EQ(log(), 0) << "20 units up stays far";
  // The thing is 5 away on the plane and its DIST is 10: a height of 20 kept it far, and 3 brings
  // it near.
  skill("PLAYER_Z") = 3 * 1024;
  world_tick_objects();
  EXPECT_EQ(log(), 3);
  world_tick_objects();
  EXPECT_EQ(log(), 3) << "near only once";
  // Now 11 on the plane alone is past DIST, so the far action adds its 4 to the 3.
  t->distance = 11 * 1024;
  world_tick_objects();
  EXPECT_EQ(log(), 34);
}

TEST_F(WorldTick, ObjectsOutOfRangeOrFrozenAreNotUpdated) {
  t->state2 |= OBJ_S2_ARRIVED;
  t->flags &= ~OBJ_FAR;
  world_tick_objects();
  EXPECT_EQ(log(), 0) << "neither FAR, LIBER nor CLIPPED";
  t->flags |= OBJ_CLIPPED | OBJ_INVISIBLE;
  world_tick_objects();
  EXPECT_EQ(log(), 0) << "INVISIBLE freezes";
  t->flags &= ~OBJ_INVISIBLE;
  t->flags |= OBJ_BERKELEY;
  t->dist = 10 * 1024;
  // Exactly at DIST already counts as out of range for an unseen BERKELEY object.
  t->distance = 10 * 1024;
  world_tick_objects();
  EXPECT_EQ(log(), 0) << "BERKELEY, unseen and at its DIST";
  t->flags |= OBJ_VISIBLE;
  world_tick_objects();
  // The arrived mark set at the start outlived the skipped ticks: it gives 5 now, and EACH_TICK
  // adds 6.
  EXPECT_EQ(log(), 56);
}

TEST_F(WorldTick, ASilentOneCycleTextureIsLeftAlone) {
  Texture tex{};
  tex.cycles = 1;
  tex.flags = TEX_MULTI;
  t->texture = &tex;
  // Arbitrary values, which an animation step would change.
  t->cycle = 7;
  t->countdown = 9;
  skill("MOVE_MODE") = 0;
  world_tick_objects();
  EXPECT_EQ(t->cycle, 7);
  EXPECT_EQ(t->countdown, 9);
  // The texture is a local, so the thing must let go of it before the test ends.
  t->texture = nullptr;
}

TEST_F(WorldTick, NothingHappensWithoutAMap) {
  world_has_map = 0;
  world_player_region = region("east");
  world_tick_objects();
  EXPECT_EQ(log(), 0);
  // The previous region stays as it was, so the tick leaves before it even records the change.
  EXPECT_EQ(world_prev_player_region, region("west"));
}

}  // namespace
