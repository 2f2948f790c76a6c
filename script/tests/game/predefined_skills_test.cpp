// The predefined skills and the built-in synonyms.
#include <iterator>
#include <set>
#include <string>

#include "core/input/input.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/expr.h"
#include "script/predefined.h"
#include "script/tests/game/compiler_fixture.h"
#include "world/records/world.h"

namespace {

using Predefined = CompilerTest;

// The cast holds only because the lookup asks for SYM_SKILL; the symbol kind and the record type
// have to change together. Tests check the result against nullptr for names that may be absent.
Skill* named_skill(const char* name) { return static_cast<Skill*>(sym_get_object(name, SYM_SKILL)); }

// A set drops repeats, so its size matches the table's only while each name occurs once. A
// repeated name would tie two engine cells to one record and let the later row's default win or
// lose by order.
TEST_F(Predefined, SkillsAreBoundToTheEngineCells) {
  std::set<std::string> names;
  for (const PredefinedSkill& row : vm_predefined_skill_table) names.insert(row.name);
  EXPECT_EQ(names.size(), std::size(vm_predefined_skill_table)) << "no name twice";

  ASSERT_EQ(vm_register_predefined_skills(), 0);
  EXPECT_EQ(msg_error_count, 0);
  // Every row's cell is the one skill of its name.
  for (const PredefinedSkill& row : vm_predefined_skill_table) {
    Skill* s = named_skill(row.name);
    ASSERT_NE(s, nullptr) << row.name;
    // row.cell is the address of an engine pointer. After registration that pointer must hold the
    // address of the record's own val, so that a script's write and the engine's read meet in one
    // place.
    EXPECT_EQ(*row.cell, &s->val) << row.name;
    // Only the read-only bit is compared; the other flags of a record may differ from its row.
    EXPECT_EQ(s->flags & SKILL_READONLY, row.flags & SKILL_READONLY) << row.name;
  }
  Skill* time_corr = named_skill("TIME_CORR");
  ASSERT_NE(time_corr, nullptr);
  EXPECT_EQ(time_corr->val, 1024);
  EXPECT_TRUE(time_corr->flags & SKILL_READONLY);
  // Input and the expression code each keep a pointer of their own, and both must lead to this one
  // value.
  EXPECT_EQ(input_skill_time_corr, &time_corr->val);
  EXPECT_EQ(expr_time_corr_cell, &time_corr->val);
  Skill* move_mode = named_skill("MOVE_MODE");
  ASSERT_NE(move_mode, nullptr);
  EXPECT_FALSE(move_mode->flags & SKILL_READONLY);
  EXPECT_EQ(named_skill("NODE")->val, net_node_start);
  // Skill values are fixed point with 1024 for 1.0: pi x 1024 is 3216.99, cut to 3216.
  EXPECT_EQ(named_skill("PI")->val, 3216);
  EXPECT_EQ(vm_skill_aspect, &named_skill("ASPECT")->val);
}

// Code that reads skills without the script's records (a drawing test) runs on
// cells bound to storage: each cell of its own at its row's slot with the
// row's default; the cells that input and the palettes own are left alone.
TEST_F(Predefined, CellsBindToStorageWithoutTheirRecords) {
  // Taken before the binding, so that the check further down can prove the pointer did not move.
  Fixed* tilt = input_skill_player_tilt;
  Fixed storage[VM_PREDEFINED_SKILLS];
  // -7 is none of the defaults checked here, so a slot that still holds it was not written.
  for (Fixed& v : storage) v = -7;
  vm_bind_skill_cells(storage);
  // Storage follows the order of vm_predefined_skill_names, so the index of a name is also the
  // index of its slot.
  auto slot = [&](const char* name) -> Fixed* {
    for (int i = 0; i < VM_PREDEFINED_SKILLS; ++i)
      if (std::string(vm_predefined_skill_names[i]) == name) return &storage[i];
    return nullptr;
  };
  struct Case {
    const char* name;
    Fixed* cell;
    Fixed value;
  };
  // The cell pointers are copied when this list is built, so it has to come after the binding. The
  // values are fixed point: 3584 is 3.5 x 1024 and 1024000 is 1000 x 1024.
  for (const Case& c : {Case{"PLAYER_SIZE", vm_skill_player_size, 3584}, Case{"DARK_DIST", vm_skill_dark_dist, 1024000},
                        Case{"ASPECT", vm_skill_aspect, 1024}, Case{"PI", vm_skill_pi, 3216},
                        Case{"HALF_PI", vm_skill_half_pi, 1608}}) {
    ASSERT_NE(slot(c.name), nullptr) << c.name;
    EXPECT_EQ(c.cell, slot(c.name)) << c.name;
    EXPECT_EQ(*slot(c.name), c.value) << c.name;
  }
  EXPECT_EQ(input_skill_player_tilt, tilt);
  EXPECT_EQ(*slot("PLAYER_TILT"), -7);

  // The registration points them at the records again.
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  // Storage is a local array, so the cells must be back on the records before the test returns;
  // otherwise they would point into a dead stack frame.
  EXPECT_EQ(vm_skill_player_size, &named_skill("PLAYER_SIZE")->val);
}

TEST_F(Predefined, LevelLoadsKeepOrResetThem) {
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  Skill* local = named_skill("PLAYER_SIZE");
  Skill* other = named_skill("WALK_TIME");
  // The flag is set on the record itself, and each later registration has to respect it without
  // resetting it.
  local->flags |= SKILL_LOCAL;
  local->val = 1;
  other->val = 2;

  world_load_mode = WORLD_LOAD_CHANGE;
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  EXPECT_EQ(other->val, 2) << "a level change keeps every value";

  // Both values survived the level change, so this pass starts from 1 and 2. Only the record
  // without SKILL_LOCAL returns to its default, 4096, which is 4.0.
  world_load_mode = WORLD_LOAD_KEEP_LOCAL;
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  EXPECT_EQ(local->val, 1) << "LOCAL keeps its value";
  EXPECT_EQ(other->val, 4096) << "the others go back to their defaults";
  EXPECT_EQ(msg_error_count, 0) << "existing skills are reused without a count";
}

TEST_F(Predefined, BuiltinSynonymsAndTheirCells) {
  ASSERT_EQ(qsc_register_builtin_synonyms(), 1);
  int count = 0;
  for (Synonym* s = qsc_synonym_list; s; s = s->next) ++count;
  EXPECT_EQ(count, 20);
  auto* here = static_cast<Synonym*>(sym_get_object("HERE", SYM_SYNONYM));
  auto* region1 = static_cast<Synonym*>(sym_get_object("REGION1", SYM_SYNONYM));
  ASSERT_NE(here, nullptr);
  ASSERT_NE(region1, nullptr);
  // HERE looks straight through to the engine's own variable and so follows the player without any
  // update, while REGION1 points at the cell inside its own record.
  EXPECT_EQ(here->cell, reinterpret_cast<void**>(&world_player_region));
  EXPECT_EQ(here->kind, static_cast<int32_t>(SYM_REGION));
  EXPECT_EQ(region1->cell, &region1->own_cell);
  EXPECT_EQ(*region1->cell, nullptr) << "REGION1 starts empty";

  // Defined twice: an error, except while the world is reloaded.
  EXPECT_EQ(qsc_register_builtin_synonyms(), -1);
  EXPECT_EQ(msg_error_count, 1);
  // The count has to go back to zero here, or the error provoked above would be taken for one from
  // the reload.
  reset_reports();
  world_load_mode = WORLD_LOAD_RELOAD;
  EXPECT_EQ(qsc_register_builtin_synonyms(), 1);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Predefined, SynonymBlocks) {
  EXPECT_EQ(parse("SYNONYM s { TYPE ACTION; DEFAULT go; }"), 0);
  EXPECT_EQ(msg_error_count, 0);
  auto* s = static_cast<Synonym*>(sym_get_object("s", SYM_SYNONYM));
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->kind, static_cast<int32_t>(SYM_ACTION));
  EXPECT_EQ(s->own_cell, qsc_get_action("go"));

  // The last entry is a fault only because the block parsed above has already defined s, so that
  // parse must stay in front of the loop.
  const char* const bad[] = {
      "SYNONYM u { DEFAULT x; }",          // no TYPE yet
      "SYNONYM v { TYPE SOUND; }",         // no such TYPE word
      "SYNONYM w { COLOR 3; }",            // no such statement
      "SYNONYM y { }",                     // never typed
      "SYNONYM s { TYPE ACTION; }",        // defined twice
  };
  for (const char* script : bad) {
    reset_reports();
    parse(script);
    // One fault may bring further reports after it, so only a lower bound is checked.
    EXPECT_GE(msg_error_count, 1) << script;
  }
}

}  // namespace
