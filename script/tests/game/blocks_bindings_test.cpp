// Binding statements and block headers.
#include <string>

#include "core/input/input.h"
#include "script/base/records.h"
#include "script/base/skill_cells.h"
#include "script/base/symbols.h"
#include "script/blocks.h"
#include "script/predefined.h"
#include "script/tests/game/compiler_fixture.h"
#include "world/records/world.h"

namespace {

using Bindings = CompilerTest;

// Scripts bind actions to events by word. The checks go through the global slot tables, where an
// unset slot is null. The words themselves resolve through qsc_find_event_slot, which gives null
// for a word that is no event, such as JUMP.
TEST_F(Bindings, EventWordsNameTheirSlots) {
  EXPECT_EQ(parse("IF_SPACE jump; IF_LEFT fire; IF_TAST any; IF_START begin; IF_LOAD loaded; "
                  "EACH_TICK t1, NULL, t3; EACH_SEC s1;"),
            0);
  EXPECT_EQ(msg_error_count, 0);
  // Key slots lie one past the scan code, so 57 lands in slot 58. That leaves slot 0 free, and
  // IF_LOAD uses it below.
  ASSERT_NE(sched_key_actions[58], nullptr);  // SPACE is scan code 57
  EXPECT_STREQ(sched_key_actions[58]->name, "jump");
  EXPECT_STREQ(sched_left_action->name, "fire");
  EXPECT_STREQ(sched_anykey_action->name, "any");
  // IF_TAST and if_anykey are two words for one slot, and the lower-case spelling is found too.
  EXPECT_EQ(qsc_find_event_slot("if_anykey"), &sched_anykey_action);
  EXPECT_STREQ(sched_start_action->name, "begin");
  EXPECT_STREQ(sched_key_actions[0]->name, "loaded");
  EXPECT_STREQ(sched_each_tick_actions[0]->name, "t1");
  // NULL takes up a place in the list, so t3 stays in the third slot instead of moving up.
  EXPECT_EQ(sched_each_tick_actions[1], nullptr);
  EXPECT_STREQ(sched_each_tick_actions[2]->name, "t3");
  EXPECT_STREQ(sched_each_sec_actions[0]->name, "s1");
  EXPECT_EQ(qsc_find_event_slot("JUMP"), nullptr);
  EXPECT_EQ(qsc_find_event_slot("IF_NOKEY"), nullptr);
}

TEST_F(Bindings, KeyWordsNameTheirCells) {
  EXPECT_EQ(qsc_find_key_cell("KEY_A"), &input_key_values[30]);
  EXPECT_EQ(qsc_find_key_cell("key_space"), &input_key_values[57]);
  EXPECT_EQ(qsc_find_key_cell("MOUSE_LEFT"), &input_mouse_values[0]);
  EXPECT_EQ(qsc_find_key_cell("KEY_ANY"), &input_any_input);
  EXPECT_EQ(qsc_find_key_cell("KEY_NOPE"), nullptr);
  EXPECT_EQ(qsc_find_key_cell("A"), nullptr);
}

TEST_F(Bindings, FlagsAndSenses) {
  EXPECT_EQ(parse("FLAGS FLAG1, CLIPPED; KEY_SENSE 2; MOUSE_SENSE 0.5;"), 0);
  EXPECT_EQ(qsc_global_flags, 0x00801000u);
  // Senses are stored at 1024 to the unit: 2 becomes 2048 and 0.5 becomes 512.
  EXPECT_EQ(qsc_key_sense, 2048);
  EXPECT_EQ(qsc_mouse_sense, 512);
  EXPECT_EQ(msg_error_count, 0);
  // Cleared so that the next value shows the bits of this statement alone.
  qsc_global_flags = 0;
  EXPECT_EQ(parse("FLAGS FLAG2, BOGUS;"), 0) << "the first other word ends the list";
  EXPECT_EQ(qsc_global_flags, 0x00002000u);
  EXPECT_EQ(msg_error_count, 0);
  // BOGUS ends the list as before, but now ", FLAG3;" remains unread. The parse fails with -2 and
  // FLAG3's bit is not set.
  EXPECT_EQ(parse("FLAGS FLAG2, BOGUS, FLAG3;"), -2) << "what follows it is left over";
  EXPECT_EQ(qsc_global_flags, 0x00002000u);
  EXPECT_EQ(msg_error_count, 1);
  qsc_global_flags = 0;
}

TEST_F(Bindings, AspectSetsThePredefinedSkill) {
  // ASPECT writes through vm_skill_aspect, so the predefined skills are registered before the
  // parse. 1.5 then reads back as 1.5 * 1024 = 1536.
  ASSERT_EQ(vm_register_predefined_skills(), 0);
  EXPECT_EQ(parse("ASPECT 1.5;"), 0);
  ASSERT_NE(vm_skill_aspect, nullptr);
  EXPECT_EQ(*vm_skill_aspect, 1536);
}

TEST_F(Bindings, EventBoundToNullEmptiesItsSlot) {
  EXPECT_EQ(parse("IF_F2 save; IF_F2 NULL;"), 0);
  // F2 has scan code 60, so its slot is 61. The second statement replaces the binding made by the
  // first.
  EXPECT_EQ(sched_key_actions[61], nullptr);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Bindings, ObjectHeadersCheckTheKind) {
  EXPECT_EQ(parse("TEXTURE t { BMAPS NULL; } ACTOR guard { TEXTURE t; }"
                  " THING box { TEXTURE t; } WALL door { TEXTURE t; }"),
            0);
  EXPECT_EQ(msg_error_count, 0);
  // An actor is filed under SYM_THING, so the lookup kind cannot tell it from a thing. The
  // OBJ_ACTOR flag does, and the mismatch below depends on it.
  auto* guard = static_cast<WorldObject*>(sym_get_object("guard", SYM_THING));
  ASSERT_NE(guard, nullptr);
  EXPECT_EQ(guard->flags & (OBJ_THING | OBJ_ACTOR | 0x4), OBJ_THING | OBJ_ACTOR | 0x4);
  EXPECT_EQ(parse("THING guard { TEXTURE t; }"), -2) << "a THING block for an actor";
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(Bindings, SecondSkillBlockCountsNoError) {
  EXPECT_EQ(parse("SKILL s { VAL 1; } SKILL s { VAL 2; }"), 0);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_NE(sym_get_object("s", SYM_SKILL), nullptr);
}

TEST_F(Bindings, ListsOfScreenSlotsRefuseUnknownNamesAndASeventeenth) {
  EXPECT_EQ(parse("PANELS NULL, NULL;"), 0);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(parse("MESSAGES nosuch;"), -2);
  EXPECT_EQ(msg_error_count, 1);
  // Without this the next count would start from the one error already reported.
  reset_reports();
  std::string many = "TEXTS";
  // Builds "TEXTS NULL, NULL, ... NULL;" with 17 entries: a comma follows the first 16 and the
  // semicolon ends the last.
  for (int i = 0; i < 17; ++i) many += std::string(" NULL") + (i < 16 ? "," : ";");
  EXPECT_EQ(parse(many), -2);
  EXPECT_EQ(msg_error_count, 1);
}

}  // namespace
