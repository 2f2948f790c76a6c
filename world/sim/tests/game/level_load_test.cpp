// Level load, change and reload: what each keeps and what it drops.
#include <string>
#include <vector>

#include "core/audio/sound.h"
#include "script/base/defines.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/stringdef.h"
#include "script/base/symbols.h"
#include "script/vm.h"
#include "world/geometry.h"
#include "world/names.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

class Level : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    write("game.qsc", "// a script\n");
    write("one.qlv", "VERTEX 0 0; REGION Old 0 8; PLAYER_START 1 1 0 0;");
    write("two.qlv", "VERTEX 5 5; VERTEX 6 6; REGION New 0 4; REGION New2 0 4; PLAYER_START 2 3 0 1;");
    std::snprintf(eng_script_name, sizeof eng_script_name, "game.qsc");
  }
  // A level as start-up leaves it: the map read and linked.
  void start_level(const char* map) {
    std::snprintf(level_map_name, sizeof level_map_name, "%s", map);
    ASSERT_EQ(map_load(map), 0);
    level_link_world();
  }
  static Skill* skill(const char* name, uint8_t flags, Fixed value) {
    EXPECT_EQ(obj_define_skill(name), 0);
    obj_current_skill->flags = flags;
    obj_current_skill->val = value;
    return obj_current_skill;
  }
  static Skill* find_skill(const char* name) {
    Symbol* s = sym_lookup_typed(name, SYM_SKILL);
    return s ? static_cast<Skill*>(s->object) : nullptr;
  }
  // A level that fails only for want of a palette (the test script has none)
  // or of a video mode (tests run without a window) has been built.
  static void expect_built(int result) { EXPECT_TRUE(result == -1 || result == -5) << result; }
};

TEST_F(Level, ChangeToAMissingMapKeepsTheRunningLevel) {
  start_level("one.qlv");
  Skill* s = skill("score", 0, 7);
  uint32_t generation = world_generation;
  Region* old = region("Old");
  EXPECT_EQ(level_change("none.qlv"), -3);
  EXPECT_EQ(level_change(nullptr), 0);
  EXPECT_EQ(world_generation, generation);
  EXPECT_EQ(region("Old"), old);
  EXPECT_EQ(count(world_vertices), 1);
  EXPECT_STREQ(level_map_name, "one.qlv");
  EXPECT_EQ(find_skill("score"), s);
}

TEST_F(Level, ChangeReplacesTheMapAndKeepsSkills) {
  start_level("one.qlv");
  skill("score", 0, 7);
  skill("lives", SKILL_GLOBAL | SKILL_LOCAL, 3);
  uint32_t generation = world_generation;
  expect_built(level_change("two.qlv"));
  EXPECT_EQ(world_generation, generation + 1);
  // Only the new map's regions, numbered from 0 again in the freed world (the
  // level's symbols are swept once it is built, so they are checked by index).
  EXPECT_EQ(count(world_regions), 2);
  ASSERT_NE(obj_region_by_index(0), nullptr);
  EXPECT_EQ(obj_region_by_index(0)->ceil_hgt, 4 << 10);
  EXPECT_EQ(count(world_vertices), 2);
  EXPECT_EQ(world_vertices->number, 1);
  EXPECT_EQ(player_x, 2 << 10);
  EXPECT_EQ(world_player_region, obj_region_by_index(1));
  EXPECT_STREQ(level_map_name, "two.qlv");
  ASSERT_NE(find_skill("score"), nullptr);
  EXPECT_EQ(find_skill("score")->val, 7);
  EXPECT_EQ(find_skill("lives")->val, 3);
  EXPECT_EQ(world_load_mode & (WORLD_LOAD_CHANGE | WORLD_LOAD_RECOMPILE), 0);
}

// A map that exists but holds nothing would start the level without its map.
TEST_F(Level, AnEmptyMapIsAnErrorThatNamesIt) {
  start_level("one.qlv");
  write("empty.qlv", "");
  EXPECT_EQ(level_change("empty.qlv"), -5);
  ASSERT_EQ(msg_error_count, 1);
  EXPECT_STREQ(msg_stored_report(0)->file, "empty.qlv");
  EXPECT_STREQ(msg_stored_report(0)->text, "missing or empty file");
}

TEST_F(Level, ChangeToABadMapFails) {
  start_level("one.qlv");
  write("bad.qlv", "VERTEX 0 0; WALL w 0 3 A A;");
  EXPECT_EQ(level_change("bad.qlv"), -5);
  // One fault, one count, and the list shows it.
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(msg_report_count(), 1);
  // A map whose walls no script gives a texture fails the post-load checks.
  write("bare.qlv", "VERTEX 0 0; VERTEX 1 0; REGION A 0 1; WALL w 0 1 A A;");
  EXPECT_EQ(level_change("bare.qlv"), -5);
}

TEST_F(Level, LoadOfAMissingScriptOrMapChangesNothing) {
  start_level("one.qlv");
  uint32_t generation = world_generation;
  EXPECT_EQ(level_load("nothere.qsc", nullptr, nullptr, LEVEL_LOAD_LEVEL), -3);
  EXPECT_EQ(level_load("game.qsc", "nothere.qlv", nullptr, LEVEL_LOAD_LEVEL), -3);
  EXPECT_EQ(world_generation, generation);
  EXPECT_NE(region("Old"), nullptr);
  EXPECT_STREQ(eng_script_name, "game.qsc");
}

// A level of an archive that cannot be opened is read from the running
// archive, and the game keeps that archive's name: its saves name the one
// they were made with.
TEST_F(Level, AnArchiveThatCannotBeOpenedLeavesTheRunningOnesName) {
  start_level("one.qlv");
  eng_archive_name[0] = 0;
  expect_built(level_load("game.qsc", nullptr, "GONE.QAR", LEVEL_LOAD_LEVEL));
  EXPECT_STREQ(eng_archive_name, "");
}

TEST_F(Level, LoadKeepsOnlyTheSkillsItsFlagsKeep) {
  struct Case {
    int32_t flags;
    const char* survivors;
  };
  const Case cases[] = {
      {LEVEL_LOAD_LEVEL, "global"},
      {LEVEL_LOAD_SAVE, "local"},
  };
  for (const Case& c : cases) {
    clear_world();
    start_level("one.qlv");
    skill("plain", 0, 1);
    skill("global", SKILL_GLOBAL, 2);
    skill("local", SKILL_LOCAL, 3);
    skill("both", SKILL_GLOBAL | SKILL_LOCAL, 4);
    uint32_t generation = world_generation;
    int result = level_load("game.qsc", "two.qlv", nullptr, c.flags);
    char reports[2048];
    msg_list_reports(reports, sizeof reports);
    expect_built(result);
    EXPECT_EQ(msg_error_count, result == -1 ? 1 : 0) << reports;
    EXPECT_EQ(world_generation, generation + 1);
    std::string kept;
    for (const char* name : {"plain", "global", "local", "both"})
      if (find_skill(name)) kept += name;
    EXPECT_EQ(kept, c.survivors) << c.flags;
    Skill* s = find_skill(c.survivors);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->val, std::string(c.survivors) == "global" ? 2 : 3);
    EXPECT_EQ(world_load_mode, (~c.flags) & WORLD_LOAD_KEEP_LOCAL);
    EXPECT_STREQ(level_map_name, "two.qlv");
    ASSERT_EQ(count(world_regions), 2);
    EXPECT_EQ(world_regions->ceil_hgt, 4 << 10);
  }
}

TEST_F(Level, LoadWithoutAMapNameReadsNoMap) {
  start_level("one.qlv");
  expect_built(level_load("game.qsc", nullptr, nullptr, LEVEL_LOAD_LEVEL));
  EXPECT_EQ(world_has_map, 0);
  EXPECT_EQ(world_regions, nullptr);
  EXPECT_STREQ(level_map_name, "");
}

TEST_F(Level, ReloadKeepsTheWorldRecords) {
  start_level("one.qlv");
  Region* old = region("Old");
  Vertex* v = world_vertices;
  uint32_t generation = world_generation;
  ASSERT_TRUE(move_mark_vertex(v, VERTEX_LIFTED));  // a lift moved it in the tick before the reload
  EXPECT_EQ(level_reload_world("game.qsc"), 1);
  EXPECT_EQ(world_generation, generation + 1) << "every resource was read again";
  move_marks_clear_for_tick();
  EXPECT_TRUE(move_mark_vertex(v, VERTEX_LIFTED)) << "the vertex can move again in the next tick";
  EXPECT_EQ(region("Old"), old);
  EXPECT_EQ(world_vertices, v);
  EXPECT_EQ(world_load_mode, WORLD_LOAD_RELOAD);
}

TEST_F(Level, StartPlayerAndResetState) {
  start_level("one.qlv");
  Fixed last_x = 0, last_y = 0;
  vm_skill_player_last_x = &last_x;
  vm_skill_player_last_y = &last_y;
  player_x = 5000;
  player_y = 6000;
  level_start_player();
  EXPECT_EQ(last_x, 5000);
  EXPECT_EQ(last_y, 6000);
  EXPECT_EQ(world_prev_player_region, world_player_region);
  vm_skill_player_last_x = vm_skill_player_last_y = nullptr;

  msg_report_error(0);
  WorldObject actor{};
  net_player_actors[2] = &actor;
  level_reset_engine_state();
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(msg_report_count(), 0);
  EXPECT_EQ(net_player_actors[2], nullptr);
  EXPECT_EQ(obj_region_by_index(0), nullptr);
}

TEST_F(Level, WithoutAPaletteActivationFailsWithAReport) {
  level_reset_start_state();
  EXPECT_EQ(level_first_palette(), nullptr);
  EXPECT_EQ(level_activate_first_palette(), 0);
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(Level, TheFirstPaletteIsTheOldest) {
  ASSERT_EQ(obj_define_palette("first"), 0);
  Palette* first = obj_current_palette;
  ASSERT_EQ(obj_define_palette("second"), 0);
  level_reset_start_state();
  EXPECT_EQ(level_first_palette(), first);
  // The instance sweep clears the names that lived in the symbols.
  EXPECT_EQ(level_clear_instance_links(), 0);
  EXPECT_EQ(first->name, nullptr);
  EXPECT_EQ(level_first_palette(), first);
}

// Walls, things and actors keep their names through the sweep: the save game
// and the natives still read them.
TEST_F(Level, ObjectsKeepTheirNamesThroughTheInstanceSweep) {
  ASSERT_EQ(obj_define_object("door", SYM_WALL), 0);
  WorldObject* door = obj_current_object;
  ASSERT_EQ(obj_define_object("guard", SYM_THING), 0);
  WorldObject* guard = obj_current_object;
  EXPECT_EQ(level_clear_instance_links(), 0);
  EXPECT_EQ(sym_lookup_typed("door", SYM_WALL), nullptr) << "the symbol is swept";
  ASSERT_NE(door->name, nullptr);
  EXPECT_STREQ(door->name, "door");
  ASSERT_NE(guard->name, nullptr);
  EXPECT_STREQ(guard->name, "guard");
  // A second sweep keeps them too (the copies are copied again).
  EXPECT_EQ(level_clear_instance_links(), 0);
  EXPECT_STREQ(door->name, "door");
}

// Objects of one definition share one name text, before the sweep and after.
TEST_F(Level, ObjectsOfOneNameShareTheNameTheyKeep) {
  char shared[] = "crate", own[] = "crate";
  const char* first = world_name_keep(shared);
  const char* second = world_name_keep(shared);
  const char* other = world_name_keep(own);
  EXPECT_STREQ(first, "crate");
  EXPECT_EQ(first, second) << "one definition, one name";
  EXPECT_NE(first, other) << "another definition of the same text keeps its own";
  EXPECT_NE(first, shared) << "a copy, not the swept text";
  // Thousands of definitions (so that the table of them grows): each keeps
  // its one copy.
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("w" + std::to_string(i));
  std::vector<const char*> kept;
  for (const std::string& t : texts) kept.push_back(world_name_keep(t.c_str()));
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_EQ(world_name_keep(texts[i].c_str()), kept[i]) << texts[i];
    ASSERT_STREQ(kept[i], texts[i].c_str());
  }
  EXPECT_EQ(world_name_keep(shared), first);
  EXPECT_EQ(level_clear_instance_links(), 0);
  EXPECT_STREQ(first, "crate");
  EXPECT_STREQ(kept[4999], "w4999");
}

}  // namespace

namespace {

TEST_F(Level, TheCommandLineStringDefinesNamesForTheNewScript) {
  char text[] = "-d FAST -u SLOW x";
  StringDef line{};
  line.text = text;
  qsc_add_define("SLOW", "1", DEFINE_KIND_LOCKED);
  level_command_line = &line;
  expect_built(level_load("game.qsc", "two.qlv", nullptr, LEVEL_LOAD_LEVEL));
  ASSERT_NE(qsc_is_defined("FAST"), nullptr);
  // The name stands for itself, so the script's word FAST stays FAST.
  EXPECT_STREQ(qsc_is_defined("FAST"), "FAST");
  EXPECT_EQ(qsc_is_defined("SLOW"), nullptr);
  EXPECT_EQ(qsc_is_defined("x"), nullptr);
  level_command_line = nullptr;
}

// The release prints the script's EXIT text once, and no engine cell keeps a
// record it freed: a LEVEL after it must not read the old COMMAND_LINE.
TEST_F(Level, ReleasePrintsTheExitTextAndForgetsEngineCells) {
  start_level("one.qlv");
  StringDef line{};
  char text[] = "-d FAST";
  line.text = text;
  static WorldObject thing{};
  static Region hall{};
  level_command_line = &line;
  vm_hit = vm_touched = &thing;
  vm_touch_reg = &hall;
  vm_my = &thing;
  vm_there = &hall;
  vm_exit_text = "Thanks for playing";
  testing::internal::CaptureStderr();
  world_release(WORLD_RELEASE_OBJECTS);
  world_release(WORLD_RELEASE_OBJECTS);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "\nThanks for playing");
  EXPECT_EQ(vm_exit_text, nullptr);
  EXPECT_EQ(level_command_line, nullptr);
  EXPECT_EQ(vm_hit, nullptr);
  EXPECT_EQ(vm_touched, nullptr);
  EXPECT_EQ(vm_touch_reg, nullptr);
  EXPECT_EQ(vm_my, nullptr);
  EXPECT_EQ(vm_there, nullptr);
  static SoundDef song{};
  snd_requested_song = &song;
  world_release(WORLD_RELEASE_RESOURCES);
  EXPECT_EQ(snd_requested_song, nullptr) << "the song to restart went with the sounds";
  expect_built(level_load("game.qsc", "two.qlv", nullptr, LEVEL_LOAD_LEVEL));
  EXPECT_EQ(qsc_is_defined("FAST"), nullptr);
}

TEST_F(Level, ReleasedSkillsLeaveNoEngineCellBehind) {
  expect_built(level_load("game.qsc", "two.qlv", nullptr, LEVEL_LOAD_LEVEL));
  ASSERT_NE(vm_skill_player_x, nullptr);
  EXPECT_NE(vm_skill_player_x, &player_x);  // bound to the PLAYER_X skill
  world_release(WORLD_RELEASE_ALL);
  EXPECT_EQ(vm_skill_player_x, nullptr);
  EXPECT_EQ(vm_skill_map_minx, nullptr);
}

}  // namespace
