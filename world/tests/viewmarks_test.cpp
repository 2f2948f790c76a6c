// The view marks of the tick: DISTANCE, CLIPPED and VISIBLE from the
// player's own position, and PLAYER_SIN and PLAYER_COS from its own angle.
// The expected marks are worked by hand from the map below: a hall with a
// raised block in it, the player looking east.
#include "core/options.h"
#include "world/move.h"
#include "world/viewmarks.h"
#include "world/tests/motion_fixture.h"

namespace {

constexpr Fixed U = 1024;

// A hall of 64 x 32 units; a block from x 12 to 16 and y 12 to 16 whose
// floor meets its ceiling, so nothing is seen through it.
const char* kMap =
    "VERTEX 0 0; VERTEX 64 0; VERTEX 64 32; VERTEX 0 32;"
    "VERTEX 12 12; VERTEX 16 12; VERTEX 16 16; VERTEX 12 16;"
    "REGION hall 0 16; REGION block 8 8;"
    "WALL w 0 1 hall hall; WALL w 1 2 hall hall; WALL w 2 3 hall hall; WALL w 3 0 hall hall;"
    "WALL south 4 5 block hall; WALL east 5 6 block hall; WALL north 6 7 block hall; WALL west 7 4 block hall;"
    "THING ahead 24 18 0 hall;"     // over the block's top edge: in sight
    "THING hidden 24 14 0 hall;"    // behind the block
    "THING behind 1 16 0 hall;"     // behind the camera
    "THING aside 6 28 0 hall;"      // outside the arc
    "THING far 60 30 0 hall;"       // beyond the clip distance
    "ACTOR held 8 18 0 hall;"       // a HOLD actor is never in range
    "PLAYER_START 4 16 0 hall;";

const char* kScript =
    "THING ahead { TEXTURE plain; }\n"
    "ACTOR held { TEXTURE plain; }\n";

class ViewMarks : public MotionWorld {
 protected:
  void SetUp() override {
    MotionWorld::SetUp();
    load(kMap, kScript);
    world_player_region = region("hall");
    region("hall")->clip_dist = 40 * U;
    skill("PLAYER_X") = 4 * U;
    skill("PLAYER_Y") = 16 * U;
    skill("PLAYER_ANGLE") = 0;
    object("held")->target_mode = TM_HOLD;
    deterministic = 1;
  }
  void TearDown() override {
    deterministic = 0;
    MotionWorld::TearDown();
  }
  static bool clipped(const char* name) { return (object(name)->flags & OBJ_CLIPPED) != 0; }
  static bool visible(const char* name) { return (object(name)->flags & OBJ_VISIBLE) != 0; }
};

TEST_F(ViewMarks, ThingsAreMarkedByWhatTheCameraSees) {
  // Marks the renderer left from another camera go.
  object("behind")->flags |= OBJ_VISIBLE | OBJ_CLIPPED;
  object("far")->flags |= OBJ_CLIPPED;
  object("ahead")->distance = 7;
  world_refresh_view_marks();

  struct Row {
    const char* name;
    Fixed distance;
    bool clipped, visible;
  };
  for (Row row : {Row{"ahead", 22 * U, true, true}, Row{"hidden", 22 * U, true, false},
                  Row{"behind", 3 * U, true, false}, Row{"aside", 14 * U, true, false},
                  Row{"far", 0x3FFFFFF, false, false}, Row{"held", 6 * U, false, false}}) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(object(row.name)->distance, row.distance);
    EXPECT_EQ(clipped(row.name), row.clipped);
    EXPECT_EQ(visible(row.name), row.visible);
  }
  EXPECT_EQ(skill("PLAYER_COS"), 1024);
  EXPECT_EQ(skill("PLAYER_SIN"), 0);
}

TEST_F(ViewMarks, AStepShowsOnlyWhereTheEyeReachesIt) {
  world_refresh_view_marks();
  // The block's west face looks at the camera; its east face lies behind the
  // block itself; the hall's own walls have no step to show.
  EXPECT_TRUE(visible("west"));
  EXPECT_FALSE(visible("east"));
  EXPECT_TRUE(clipped("east"));
  EXPECT_FALSE(visible("w"));
  EXPECT_EQ(object("west")->distance, 8 * U) << "the nearer end, (12, 16)";
}

TEST_F(ViewMarks, TurningAndMovingTheCameraMovesTheMarks) {
  // Facing north from (4, 16): the thing aside comes into view.
  skill("PLAYER_ANGLE") = 1608;
  world_refresh_view_marks();
  EXPECT_TRUE(visible("aside"));
  EXPECT_FALSE(visible("ahead"));
  EXPECT_EQ(skill("PLAYER_SIN"), 1024);
  EXPECT_EQ(skill("PLAYER_COS"), 1) << "the CORDIC cosine of 1608";
  // East again, from past the block: the hidden thing shows.
  skill("PLAYER_ANGLE") = 0;
  skill("PLAYER_X") = 18 * U;
  world_refresh_view_marks();
  EXPECT_TRUE(visible("hidden"));
  EXPECT_EQ(object("hidden")->distance, 6 * U + 2 * U);
}

}  // namespace
