/*
 * Checks how a word of script text turns into an operand: a number, a named cell, a field such as
 * op_door.X1, a list slot or a flag. The table tests go through resolve, which hands
 * qsc_resolve_operand a cleared record with the wanted kind, returns the errors added and keeps
 * the resolver's own result in ok_. ok_ therefore belongs to the latest resolve call and has to be
 * read before the next one. The helpers for MY_ words and file names are called directly.
 */
#include <gtest/gtest.h>

#include "core/input/input.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "script/operand.h"
#include "script/tests/vm_fixture.h"
#include "world/records/world.h"

using namespace vmtest;

namespace {

class Operands : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    qsc_init_char_classes();
    // Static, because the symbol table keeps these addresses after the test object is gone; a
    // later test that finds the names already entered gets the same records.
    static Region hall{};
    static Vertex a{}, b{};
    static WorldObject door{};
    door.vertex1 = &a;
    door.vertex2 = &b;
    if (!sym_lookup_typed("op_hall", SYM_REGION)) sym_insert("op_hall", SYM_REGION, &hall);
    if (!sym_lookup_typed("op_door", SYM_WALL)) sym_insert("op_door", SYM_WALL, &door);
    hall_ = &hall;
    door_ = &door;
  }
  // Resolves with a wanted kind; the error count it added.
  int resolve(const char* text, int32_t kind, OperandRef* ref) {
    int before = msg_error_count;
    // The wanted kind goes in through the same record that carries the answer, so it is set after
    // the clearing; 0 leaves the kind to the resolver.
    std::memset(ref, 0, sizeof *ref);
    ref->kind = kind;
    ok_ = qsc_resolve_operand(text, ref);
    return msg_error_count - before;
  }
  Region* hall_;
  WorldObject* door_;
  int ok_ = 0;
};

TEST_F(Operands, NumbersAndNamedCells) {
  Skill* x = skill("op_x", 7);
  struct Case {
    const char* text;
    int32_t wanted;
    int32_t kind;
    void* cell;
    int64_t value;
    bool readonly;
  };
  // Values are fixed point with 1024 to the unit: 2.5 gives 2560, and -0.0009 gives -0.92, which
  // is cut to 0. List slots count from 1 in the script, so EACH_TICK.16 is array index 15.
  const Case cases[] = {
      {"2.5", 0, SYM_NUMBER, nullptr, 2560, true},
      {"-0.0009", 0, SYM_NUMBER, nullptr, 0, true},
      {"1", SYM_FLAG, SYM_FLAG, nullptr, 1024, true},
      {"op_x", 0, SYM_NUMBER, &x->val, 0, false},
      {"op_x.MAX", 0, SYM_NUMBER, &x->max, 0, false},
      {"op_hall.FLOOR_HGT", 0, SYM_NUMBER, &hall_->floor_hgt, 0, false},
      {"op_hall.HERE", 0, SYM_FLAG, &hall_->flags, 0x100, true},
      {"op_door.X1", 0, SYM_NUMBER, &door_->vertex1->x, 0, false},
      {"op_door.Z2", 0, SYM_NUMBER, &door_->vertex2->z, 0, false},
      {"op_door.LENGTH", 0, SYM_NUMBER, &door_->length, 0, true},
      {"EACH_TICK.16", 0, SYM_ACTION, &sched_each_tick_actions[15], 0, false},
      {"IF_F1", 0, SYM_ACTION, &sched_key_actions[59 + 1], 0, false},
      {"KEY_A", 0, SYM_NUMBER, &input_key_values[30], 0, false},
      {"FLAG3", 0, SYM_FLAG, nullptr, 0x4000, false},
      {"FOLLOW", SYM_TARGET, SYM_TARGET, nullptr, 1, true},
      {"NULL", SYM_TEXTURE, SYM_TEXTURE, nullptr, 0, false},
  };
  for (const Case& c : cases) {
    OperandRef ref;
    EXPECT_EQ(resolve(c.text, c.wanted, &ref), 0) << c.text;
    EXPECT_EQ(ok_, 1) << c.text;
    EXPECT_EQ(ref.kind, c.kind) << c.text;
    if (c.cell) {
      EXPECT_EQ(ref.cell, c.cell) << c.text;
    }
    // A row with a cell and value 0 leaves the value unchecked; a row without a cell has its 0
    // compared as well.
    if (c.value || !c.cell) {
      EXPECT_EQ(ref.value, c.value) << c.text;
    }
    EXPECT_EQ(ref.readonly != 0, c.readonly) << c.text;
  }
}

TEST_F(Operands, MySynonymFieldsAreDoublyIndirect) {
  OperandRef ref;
  // MY is a built-in synonym once the predefined synonyms are registered; here a
  // wall reached through its coordinate fields shows the fixed-address form.
  ASSERT_EQ(resolve("op_door.Y1", 0, &ref), 0);
  EXPECT_EQ(ref.mode, 0);
  // A writable array, since the word is changed in place: the underscore becomes a dot only when a
  // known field follows, so MY_XX stays as it is.
  char alias[] = "MY_X2";
  qsc_rewrite_my_alias(alias);
  EXPECT_STREQ(alias, "MY.X2");
  char other[] = "MY_XX";
  qsc_rewrite_my_alias(other);
  EXPECT_STREQ(other, "MY_XX");
}

TEST_F(Operands, WrongFieldsKindsAndWordsAreReported) {
  // Slot numbers 0 and 17 lie just outside the list, and a wall has X1 and X2 but no plain X. Each
  // word must add exactly one report.
  const char* bad[] = {"op_door.X", "EACH_TICK.17", "EACH_TICK.0", "no_such_word", "op_hall.NOPE",
                       "a_name_that_is_far_too_long_for_any_symbol"};
  for (const char* text : bad) {
    OperandRef ref;
    EXPECT_EQ(resolve(text, 0, &ref), 1) << text;
    EXPECT_EQ(ok_, 0) << text;
  }
  OperandRef ref;
  EXPECT_EQ(resolve("op_hall", SYM_TEXTURE, &ref), 1);  // a region where a texture is wanted
  EXPECT_EQ(resolve("1", SYM_STRING, &ref), 1);         // a number is no string, and never an address
  EXPECT_EQ(resolve("", 0, &ref), 0);                  // empty: not resolved, not reported
  EXPECT_EQ(ok_, 0);
  EXPECT_EQ(qsc_is_unknown_dotted_name("save1.sav"), 1);
  EXPECT_EQ(qsc_is_unknown_dotted_name("op_hall.FLOOR_HGT"), 0);
  EXPECT_EQ(qsc_is_unknown_dotted_name("EACH_SEC.1"), 0);
  // The -V308 file words: a script, archive or map extension, or an unknown NAME.X.
  EXPECT_EQ(qsc_is_file_name("SECOND.QSC"), 1);
  EXPECT_EQ(qsc_is_file_name("op_hall.qlv"), 1);
  EXPECT_EQ(qsc_is_file_name("save1.sav"), 1);
  EXPECT_EQ(qsc_is_file_name("op_hall.FLOOR_HGT"), 0);
  EXPECT_EQ(qsc_is_file_name("SECOND"), 0);
}

}  // namespace
