// SHIFT and FIND_WAY as a script runs them.
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/geometry.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

// Compiles a small script over a one-room map and runs its actions directly, to check that SHIFT
// moves wall corners and that FIND_WAY fills a way and leaves its length in RESULT. The fixture
// loads the map, then the script, then links the two, and fails if an error was counted on the
// way. No tick runs here, so the tests clear the move marks and set the player's region and
// position by hand.
const char* kWayScript =
    "SKILL found { }\n"
    "/* the platform slides two units east a tick */\n"
    "ACTION slide { SHIFT Hall, 2, 0; }\n"
    "ACTION seek {\n"
    "  FIND_WAY route, chest;  // the way from the player to the chest\n"
    "  SET found, RESULT;\n"
    "}\n";

const char* kWayMap =
    "VERTEX 0 0; VERTEX 16 0; VERTEX 16 16; VERTEX 0 16;\n"
    "REGION Hall 0 8;\n"
    "WALL s 1 0 Hall Hall; WALL e 2 1 Hall Hall; WALL n 3 2 Hall Hall; WALL w 0 3 Hall Hall;\n"
    "THING chest 12 11 0 Hall;\n"
    "WAY route 1 1 2 2;\n"
    "PLAYER_START 4 5 0 0;\n";

class ScriptedMoves : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("game.qsc", kWayScript);
    write("one.qlv", kWayMap);
    ASSERT_EQ(map_load("one.qlv"), 0);
    qsc_register_builtin_synonyms();
    vm_register_predefined_skills();
    qsc_parse_internal_script();
    qsc_parse_file("game.qsc");
    level_link_world();
    char reports[2000];
    msg_list_reports(reports, sizeof reports);
    ASSERT_EQ(msg_error_count, 0) << reports;
  }
  void TearDown() override {
    move_marks_clear_for_tick();
    sched_reset();
    sched_clear_slots();
    LevelWorld::TearDown();
  }
  static void run(const char* name) { vm_run_action(static_cast<ScriptAction*>(sym_get_object(name, SYM_ACTION))); }
};

TEST_F(ScriptedMoves, ShiftMovesTheRegionsWalls) {
  Vertex* corner = object("e")->vertex1;
  Fixed x = corner->x;
  run("slide");
  EXPECT_EQ(corner->x, x + 2 * 1024);
  run("slide");
  EXPECT_EQ(corner->x, x + 2 * 1024) << "once a tick";
  // A region already shifted stays put until the marks are cleared, which stands for the next
  // tick; the third run then gives 2 + 2 = 4 units.
  move_marks_clear_for_tick();
  run("slide");
  EXPECT_EQ(corner->x, x + 4 * 1024);
}

TEST_F(ScriptedMoves, FindWayFillsTheWayAndGivesItsLength) {
  world_player_region = region("Hall");
  // The script's own PLAYER_X and PLAYER_Y.
  *vm_skill_player_x = 4 * 1024;
  *vm_skill_player_y = 5 * 1024;
  run("seek");
  auto* way = static_cast<Way*>(sym_get_object("route", SYM_WAY));
  ASSERT_NE(way, nullptr);
  EXPECT_EQ(way->point_count, 33);
  // From (4, 5) to (12, 11) the legs are 8 and 6, so the straight way is 10 long, kept as 10 *
  // 1024.
  EXPECT_EQ(static_cast<Skill*>(sym_get_object("found", SYM_SKILL))->val, 10 * 1024);
}

}  // namespace
