// An action's instruction list compiled again (a LEVEL of the same script, a
// SCAN while actions wait): what runs afterwards is the new list, and a parked
// action goes on at the same statement of it.
#include <string>

#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/parser.h"
#include "script/sched.h"
#include "script/vm.h"
#include "world/records/world.h"
#include "world/tests/game/level_fixture.h"

namespace {

class ActionLists : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    sched_reset();
    sched_clear_slots();
    vm_reset_state();
    std::snprintf(eng_script_name, sizeof eng_script_name, "GAME.QSC");
  }
  void TearDown() override {
    sched_reset();
    sched_clear_slots();
    vm_reset_state();
    LevelWorld::TearDown();
  }
  static Skill* skill_named(const char* name) { return static_cast<Skill*>(sym_get_object(name, SYM_SKILL)); }
  static ScriptAction* action_named(const char* name) {
    return static_cast<ScriptAction*>(sym_get_object(name, SYM_ACTION));
  }
  // A level as the start-up compiles it.
  static void compile(const char* script) {
    qsc_register_builtin_synonyms();
    ASSERT_EQ(vm_register_predefined_skills(), 0);
    ASSERT_EQ(qsc_parse_file(script), 0);
  }
  // The actions of the test's scripts: w waits between its two SETs, b sets at once.
  static std::string script(int w_then, int b_sets) {
    return "SKILL out { VAL 0; }\nSKILL other { VAL 0; }\nIF_START b;\n"
           "ACTION w {\n SET out, 1;\n WAIT 3;\n SET out, " +
           std::to_string(w_then) + ";\n}\nACTION b {\n SET other, " + std::to_string(b_sets) + ";\n}\n";
  }
};

TEST_F(ActionLists, ActionsCompiledAgainWhileOneWaitsRunTheirNewLists) {
  write("GAME.QSC", script(2, 3));
  compile("GAME.QSC");
  ScriptAction* w = action_named("w");
  ScriptAction* b = action_named("b");
  ASSERT_TRUE(w && b);
  vm_run_action(w);
  vm_run_action(b);
  EXPECT_EQ(skill_named("out")->val, 1 << 10);
  EXPECT_EQ(skill_named("other")->val, 3 << 10);

  // SCAN: the same records, each list built anew while w is parked at its WAIT.
  write("GAME.QSC", script(5, 7));
  ASSERT_EQ(level_reload_world("GAME.QSC"), 1);
  ASSERT_EQ(action_named("w"), w);
  Skill* out = skill_named("out");
  EXPECT_EQ(out->val, 0) << "a reload gives the skill its VAL again";
  vm_run_action(b);
  EXPECT_EQ(skill_named("other")->val, 7 << 10);
  // WAIT 3 has 2.0 left: w goes on after the WAIT of its new list, and not
  // from its top (which would set out to 1 and wait again).
  for (int tick = 0; tick < 4 && out->val == 0; ++tick) sched_run_frame();
  EXPECT_EQ(out->val, 5 << 10);
  EXPECT_EQ(sched_count_active() + sched_count_pending(), 0);
}

TEST_F(ActionLists, ALevelOfTheSameScriptRunsItsNewList) {
  for (int sets : {3, 4}) {
    write("GAME.QSC", script(2, sets));
    EXPECT_TRUE(level_load("GAME.QSC", nullptr, nullptr, LEVEL_LOAD_LEVEL) < 0);  // no palette, no window
    ASSERT_NE(sched_start_action, nullptr);
    vm_run_action(sched_start_action);
    Symbol* other = sym_lookup_typed("other", SYM_SKILL);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(static_cast<Skill*>(other->object)->val, sets << 10);
  }
}

}  // namespace
