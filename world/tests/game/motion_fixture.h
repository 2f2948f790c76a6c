// A small level built from a text map and a script, with every predefined
// skill bound to its record, for the world tick and the movement tests.
#pragma once
#include <string>
#include <vector>

#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/sched.h"
#include "script/tests/script_text.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

class MotionWorld : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
  }
  void TearDown() override {
    for (ScriptAction*& slot : sched_key_actions) slot = nullptr;
    for (ScriptAction*& slot : sched_each_tick_actions) slot = nullptr;
    sched_start_action = nullptr;
    LevelWorld::TearDown();
    // The skill records are gone: no cell may point into them.
    for (const PredefinedSkill& row : vm_predefined_skill_table) *row.cell = nullptr;
  }

  // Reads the map, compiles the script over it and links the level.
  void load(const std::string& map, const std::string& script) {
    write("t.qlv", map);
    ASSERT_EQ(map_load("t.qlv"), 0);
    // Every object block needs a texture.
    ScriptText text("BMAP pic, <PIC.PCX>; TEXTURE plain { BMAPS pic; }\n" + script);
    world_load_mode = WORLD_LOAD_SKIP_DATA;  // no picture is read
    int parsed = qsc_parse_text(text.data(), text.length());
    world_load_mode = 0;
    if (parsed != 0 || msg_error_count != 0) msg_print_reports();
    ASSERT_EQ(parsed, 0);
    ASSERT_EQ(msg_error_count, 0);
    level_link_world();
    level_start_player();
  }

  static Fixed& skill(const char* name) {
    Fixed* cell = vm_skill_cell(name);
    EXPECT_NE(cell, nullptr) << name;
    static Fixed none;
    return cell ? *cell : none;
  }
  static WorldObject* actor(const char* name) { return object(name); }
  static Fixed x_of(const WorldObject* o) { return o->vertex1->x; }
  static Fixed y_of(const WorldObject* o) { return o->vertex1->y; }
};
