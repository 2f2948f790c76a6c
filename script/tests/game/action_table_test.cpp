// Statements of the instruction table compiled to instructions; action records.
#include <memory>
#include <string>
#include <vector>

#include "script/base/lexer.h"
#include "script/base/records.h"
#include "script/base/symbols.h"
#include "script/tests/game/compiler_fixture.h"

namespace {

// Makes an action named t current, so that compile can append instructions to it as if its body
// were being read. A null qsc_last_instruction means that the chain has not begun. Both globals
// are cleared before the base teardown runs.
class ActionCompile : public CompilerTest {
 protected:
  void SetUp() override {
    CompilerTest::SetUp();
    action_ = qsc_get_action("t");
    ASSERT_NE(action_, nullptr);
    qsc_compile_action = action_;
    qsc_last_instruction = nullptr;
  }
  void TearDown() override {
    qsc_compile_action = nullptr;
    qsc_last_instruction = nullptr;
    CompilerTest::TearDown();
  }

  // Compiles one statement as the action body's dispatch would: the result.
  int compile(const std::string& statement) {
    // The fixture owns the text, so the lexer's source stays alive after compile returns and a
    // test can still inspect the lexer.
    text_ = std::make_unique<ScriptText>(statement);
    qsc_begin_source(text_->data(), text_->length());
    qsc_lexer.block_mode = BLOCK_ACTION;
    // -100 and -101 are this helper's own codes for a failed scan and an unknown keyword, distinct
    // from the 1 and -1 the instruction compiler returns.
    if (qsc_scan_statement() != 0) return -100;
    // The keyword is taken off the token list first, so that the row's compiler starts reading at
    // the first operand.
    qsc_lexer.keyword = qsc_next_token_optional();
    qsc_lexer.block_mode = BLOCK_TOP;
    const InstructionDef* row = qsc_find_instruction_def(qsc_lexer.keyword);
    if (!row) return -101;
    return qsc_compile_table_instruction(row);
  }

  ScriptAction* action_ = nullptr;
  std::unique_ptr<ScriptText> text_;
};

// Reads a constant operand as the 64-bit value its base points to; -1 stands for a missing base.
int64_t constant(void* base) { return base ? *static_cast<int64_t*>(base) : -1; }

struct Shape {
  const char* statement;
  int32_t opcode;
  int64_t op1, op2, op3;  // constants (x 1024); -1 no operand
  uint8_t wide;
};

TEST_F(ActionCompile, OpcodesAndOperandsByRow) {
  const Shape shapes[] = {
      {"END;", OP_END, -1, -1, -1, 0},
      {"NOP;", OP_NOP, -1, -1, -1, 0},
      {"EXCLUSIVE;", OP_EXCLUSIVE, -1, -1, -1, 0},
      {"MIDI_COM 1;", OP_MIDI_COM, 1024, -1, -1, 0},
      {"MIDI_COM 1, 2;", OP_MIDI_COM, 1024, 2048, -1, 0},
      {"MIDI_COM 1, 2, 3;", OP_MIDI_COM, 1024, 2048, 3072, 0},
      {"SETMIDI 4, 0.5;", OP_SETMIDI, 4096, 512, -1, 0},
      {"OUTPORT 1, 2;", OP_OUTPORT, 1024, 2048, -1, 0},
      {"SHOOT;", OP_NATIVE_ADDR, -1, -1, -1, 0},             // the player form
      {"PUSH 2;", OP_NATIVE_VALUE, 2048, -1, -1, 0},
      {"GFX_LINETO 1, 2;", OP_NATIVE_2, 1024, 2048, -1, 0},
      {"INFLATE 7;", OP_NATIVE_2, 7168, 1024, -1, INSTR_OP1_WIDE},  // operand 2 from the default text
      {"LIFT 3, 4;", OP_NATIVE_2, 3072, 4096, -1, INSTR_OP1_WIDE},
  };
  for (const Shape& s : shapes) {
    // Each row needs an empty action: the old chain is freed, and first, resume and
    // qsc_last_instruction are cleared because they would still point into it. The next compile
    // then has to set first and resume itself.
    qsc_free_instructions(action_->first);
    action_->first = action_->resume = nullptr;
    qsc_last_instruction = nullptr;
    reset_reports();
    ASSERT_EQ(compile(s.statement), 1) << s.statement;
    EXPECT_EQ(msg_error_count, 0) << s.statement;
    Instruction* i = action_->first;
    ASSERT_NE(i, nullptr) << s.statement;
    EXPECT_EQ(i->next, nullptr) << s.statement;
    EXPECT_EQ(i->opcode, s.opcode) << s.statement;
    EXPECT_EQ(s.op1 < 0 ? -1 : constant(i->op1_base), s.op1) << s.statement;
    EXPECT_EQ(s.op2 < 0 ? -1 : constant(i->op2_base), s.op2) << s.statement;
    EXPECT_EQ(s.op3 < 0 ? -1 : constant(i->op3_base), s.op3) << s.statement;
    EXPECT_EQ(i->wide, s.wide) << s.statement;
    EXPECT_EQ(action_->resume, action_->first) << s.statement;
  }
}

// SAVE and LOAD share OP_FILE_REQUEST and differ in fn.value, 1 or 2. A name in quotes or in angle
// brackets ends up in the same kind of record, reached through op1_base or from the instruction by
// qsc_inline_name_of.
TEST_F(ActionCompile, FileRequestsKeepTheirNameInline) {
  ASSERT_EQ(compile("SAVE \"test_\", 3;"), 1);
  Instruction* i = qsc_last_instruction;
  EXPECT_EQ(i->opcode, OP_FILE_REQUEST);
  EXPECT_EQ(i->fn.value, 1);
  // Operand 1 holds the record's address, as for a named STRING.
  auto* name = *static_cast<QscInlineName**>(i->op1_base);
  ASSERT_EQ(name, qsc_inline_name_of(i));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(name) % alignof(QscInlineName), 0u);
  EXPECT_STREQ(name->string.text, "test_");
  EXPECT_EQ(constant(i->op2_base), 3072);

  ASSERT_EQ(compile("LOAD <slot1.sav>, 0;"), 1);
  EXPECT_EQ(qsc_last_instruction->fn.value, 2);
  EXPECT_STREQ((*static_cast<QscInlineName**>(qsc_last_instruction->op1_base))->string.text, "slot1.sav");
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(ActionCompile, RefusedStatements) {
  const char* const statements[] = {
      "END 1;",                     // more tokens than any END row takes
      "SAVE \"thirteen_char\", 0;", // inline name over 12 characters
      "ADD 1, 2;",                  // rewritten: a number is no target
      "ACCEL 1, 2;",                // result row: operand 1 must be writable
      "MIDI_COM;",                  // operand missing
  };
  for (const char* statement : statements) {
    reset_reports();
    EXPECT_EQ(compile(statement), -1) << statement;
    EXPECT_GE(msg_error_count, 1) << statement;
  }
}

TEST_F(ActionCompile, LastOverloadLeavesExtraTokensToTheParseLoop) {
  // A row with a third operand takes any count; what it does not read is the
  // parse loop's leftover error.
  ASSERT_EQ(compile("MIDI_COM 1, 2, 3, 4;"), 1);
  EXPECT_LT(qsc_lexer.read_index, qsc_lexer.token_count);
}

TEST_F(ActionCompile, ConditionsAreMarkedForLinking) {
  ASSERT_EQ(compile("IF_ABOVE 2, 1;"), 1);
  Instruction* i = qsc_last_instruction;
  EXPECT_EQ(i->opcode, OP_IF_ABOVE);
  // The comparison is masked, so other bits of link_flags do not matter here. Only marked
  // instructions are visited by the link pass.
  EXPECT_EQ(i->link_flags & INSTR_NEEDS_LINK, INSTR_NEEDS_LINK);
  EXPECT_EQ(constant(i->op1_base), 2048);
  EXPECT_EQ(constant(i->op2_base), 1024);
  ASSERT_EQ(compile("IF_NEQUAL 1, 0;"), 1);
  EXPECT_EQ(qsc_last_instruction->opcode, OP_IF_NEQUAL);
  EXPECT_EQ(action_->first->next, qsc_last_instruction) << "appended in order";
}

TEST_F(ActionCompile, NativeOpcodeByOperandShape) {
  // Indices 0, 1, 3, 9 and 11 have an opcode; the others, and an index below the table, give 0.
  const int32_t expected[13] = {57, 58, 0, 61, 0, 0, 0, 0, 0, 59, 0, 60, 0};
  for (int index = 0; index < 13; ++index) EXPECT_EQ(vm_native_opcode(index), expected[index]) << index;
  EXPECT_EQ(vm_native_opcode(-1), 0);
}

TEST_F(ActionCompile, TableRowsOfOneKeywordAreConsecutive) {
  for (int i = 0; i < QSC_INSTRUCTION_ROWS; ++i) {
    // When rows i and j share a keyword, row j - 1 must share it too. For rows 5 and 8 that checks
    // 7, then the pair 5 and 7 checks 6, so no foreign row can sit between them. Neighbours have
    // nothing between them, hence the start at i + 2.
    for (int j = i + 2; j < QSC_INSTRUCTION_ROWS; ++j) {
      if (sym_compare_nocase(qsc_instruction_table[i].keyword, qsc_instruction_table[j].keyword) == 0) {
        EXPECT_EQ(sym_compare_nocase(qsc_instruction_table[j - 1].keyword, qsc_instruction_table[j].keyword), 0)
            << qsc_instruction_table[j].keyword;
      }
    }
  }
  // Lookup ignores case and must land on row 83; a row inserted above it shifts this index.
  EXPECT_EQ(qsc_find_instruction_def("midi_com"), &qsc_instruction_table[83]);
  EXPECT_EQ(qsc_find_instruction_def("NOSUCH"), nullptr);
}

// A negative second argument gives -1; having no current action gives -2.
TEST_F(ActionCompile, NewInstructionRefusals) {
  EXPECT_EQ(qsc_new_instruction(OP_NOP, -1), -1);
  qsc_compile_action = nullptr;
  EXPECT_EQ(qsc_new_instruction(OP_NOP, 0), -2);
}

using Actions = CompilerTest;

// NULL and the empty name create nothing. Indices follow creation order, while the list is headed
// by the newest action, so b comes first although its index is 1.
TEST_F(Actions, FoundOrCreatedByName) {
  EXPECT_EQ(qsc_get_action("NULL"), nullptr);
  EXPECT_EQ(qsc_get_action(""), nullptr);
  ScriptAction* a = qsc_get_action("first");
  ScriptAction* b = qsc_get_action("second");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(a->index, 0);
  EXPECT_EQ(b->index, 1);
  EXPECT_EQ(qsc_get_action("FIRST"), a);
  EXPECT_EQ(qsc_action_list, b);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Actions, ActionListsFillUpToSixteenSlots) {
  ScriptAction* slots[QSC_ACTION_LIST_SLOTS] = {};
  ScriptAction* keep = qsc_get_action("keep");
  slots[3] = keep;
  std::string names = "L a, NULL, c;";
  ScriptText text(names);
  qsc_begin_source(text.data(), text.length());
  qsc_scan_statement();
  // Steps over the leading L, which stands where a statement's keyword would.
  qsc_next_token_optional();
  EXPECT_EQ(qsc_read_action_list(slots), 1);
  EXPECT_STREQ(slots[0]->name, "a");
  EXPECT_EQ(slots[1], nullptr);
  EXPECT_STREQ(slots[2]->name, "c");
  EXPECT_EQ(slots[3], keep) << "slots after the last name keep their action";

  std::string many = "L";
  // Writes n0 to n16, 17 names for 16 slots; the last one ends in a semicolon instead of a comma.
  for (int i = 0; i < 17; ++i) many += " n" + std::to_string(i) + (i < 16 ? "," : ";");
  ScriptText long_text(many);
  qsc_begin_source(long_text.data(), long_text.length());
  qsc_scan_statement();
  qsc_next_token_optional();
  EXPECT_EQ(qsc_read_action_list(slots), -1);
  EXPECT_EQ(msg_error_count, 1);
}

// The action named empty has no instruction to go back to, so the rewind has to cope with that as
// well.
TEST_F(Actions, RewindStartsEveryActionAgain) {
  ScriptAction* a = qsc_get_action("a");
  qsc_get_action("empty");
  qsc_compile_action = a;
  qsc_last_instruction = nullptr;
  ASSERT_EQ(qsc_new_instruction(OP_NOP, 0), 0);
  ASSERT_EQ(qsc_new_instruction(OP_END, 16), 0);
  qsc_compile_action = nullptr;
  a->resume = a->first->next;
  // Rewinding must clear the wait bit but keep the operand bit; setting mode to 0 as a whole would
  // lose the latter.
  a->first->mode |= INSTR_WAIT_COUNTING | INSTR_OP1_INDIRECT;
  vm_rewind_actions();
  EXPECT_EQ(a->resume, a->first);
  EXPECT_EQ(a->first->mode, INSTR_OP1_INDIRECT);
}

// Every native row runs a function: its own, or the stand-in that the README
// lists as doing nothing yet.
TEST(InstructionTable, EveryNativeRowHasAFunction) {
  for (const InstructionDef& row : qsc_instruction_table)
    if (row.flags & INSTR_DEF_NATIVE) {
      EXPECT_NE(row.native, nullptr) << row.keyword;
    }
}

}  // namespace
