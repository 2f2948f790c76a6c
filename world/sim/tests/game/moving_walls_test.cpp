// Walls that scripts move: a body meets them where they stand now, in a hall
// whose many walls the mover finds through the hall's grid.
#include <functional>
#include <string>
#include <utility>

#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/geometry.h"
#include "world/mover.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

constexpr Fixed kUnit = 1024;

// A hall of 64 x 64 units with 25 pillars of two units in its upper half
// (rows at y = 40, 45, ... 60) and a door (a wall with the hall on both sides)
// standing in its east end; the lane along y = 15 is free.
std::string hall_map() {
  std::string map = "VERTEX 0 0; VERTEX 64 0; VERTEX 64 64; VERTEX 0 64;\n";
  map += "VERTEX 60 10; VERTEX 60 20;\n";  // the door's ends: vertices 4 and 5
  for (int i = 0; i < 25; ++i) {
    int x = 6 + 10 * (i % 5), y = 40 + 5 * (i / 5);
    for (auto [dx, dy] : {std::pair{0, 0}, {2, 0}, {2, 2}, {0, 2}})
      map += "VERTEX " + std::to_string(x + dx) + " " + std::to_string(y + dy) + ";\n";
  }
  map += "REGION Hall 0 8;\nREGION Stone 0 0;\n";
  map += "WALL rim 1 0 Hall Hall; WALL rim 2 1 Hall Hall; WALL rim 3 2 Hall Hall; WALL rim 0 3 Hall Hall;\n";
  map += "WALL door 4 5 Hall Hall;\n";
  for (int i = 0; i < 25; ++i)
    for (int k = 0; k < 4; ++k)
      map += "WALL post " + std::to_string(6 + 4 * i + k) + " " + std::to_string(6 + 4 * i + (k + 1) % 4) + " Stone Hall;\n";
  map += "PLAYER_START 2 15 0 Hall;\n";
  return map;
}

// The door comes to x = 30 across the lane; the pillars come down 36 units,
// their third row onto the lane (y 14 to 16), the rows beside it clear of it.
const char* kScript =
    "ACTION close_door { SET door.X1, 30; SET door.X2, 30; }\n"
    "ACTION go_close { BRANCH close_door; }\n"
    "ACTION drop_posts { SHIFT Stone, 0, -36; }\n";

class MovingWalls : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("hall.qlv", hall_map());
    write("game.qsc", kScript);
  }
  // The level as it starts, every case afresh.
  void load() {
    move_marks_clear_for_tick();
    clear_world();
    ASSERT_EQ(map_load("hall.qlv"), 0);
    qsc_register_builtin_synonyms();
    vm_register_predefined_skills();
    qsc_parse_internal_script();
    qsc_parse_file("game.qsc");
    level_link_world();
    char reports[2000];
    msg_list_reports(reports, sizeof reports);
    ASSERT_EQ(msg_error_count, 0) << reports;
    hall = region("Hall");
  }
  void TearDown() override {
    move_marks_clear_for_tick();
    sched_reset();
    sched_clear_slots();
    LevelWorld::TearDown();
  }
  static void run(const char* name) { vm_run_action(static_cast<ScriptAction*>(sym_get_object(name, SYM_ACTION))); }
  // The player's body (radius 1.2 units) walks east along the lane from x.
  static Fixed walk_east(Region* r, Fixed x, Fixed dx) {
    move_current_actor = nullptr;
    move_body(x, 15 * kUnit, dx, 0, r, 3584, kWidth, 3584, 2048);
    return move_end_x;
  }
  static constexpr Fixed kWidth = 1228;
  Region* hall = nullptr;
};

TEST_F(MovingWalls, ABodyMeetsWallsWhereScriptsMovedThem) {
  struct Case {
    const char* why;
    Fixed from;
    std::function<void()> move;
    Fixed face;  // the x of the face the body runs into
  };
  const Case cases[] = {
      {"the door set across the lane by its vertices", 27 * kUnit, [] { run("close_door"); }, 30 * kUnit},
      {"the door set by an action a run branched to", 27 * kUnit, [] { run("go_close"); }, 30 * kUnit},
      {"the pillars shifted onto the lane", 2 * kUnit + kUnit / 2, [] { run("drop_posts"); }, 6 * kUnit},
      {"the pillars shifted by the engine, outside a script", 2 * kUnit + kUnit / 2,
       [] { world_shift_region_contents(region("Stone"), 0, -36 * kUnit); }, 6 * kUnit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    load();
    // The walk crosses nothing first; the grid is made and used.
    EXPECT_EQ(walk_east(hall, c.from, 5 * kUnit / 2), c.from + 5 * kUnit / 2);
    c.move();
    Fixed end = walk_east(hall, c.from, 5 * kUnit / 2);
    EXPECT_LE(end + kWidth, c.face) << "the body's width keeps it off the wall's face";
    EXPECT_GT(end, c.from) << "it comes up to the wall";
    EXPECT_NE(move_hit_object, nullptr);
    if (!move_hit_object) continue;
    EXPECT_EQ(move_hit_object->vertex1->x, c.face);
    EXPECT_EQ(move_hit_object->vertex2->x, c.face);
  }
}

}  // namespace
