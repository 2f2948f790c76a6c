/*
 * Runs short scripts through the lexer and the preprocessor and compares what is left for the
 * compiler with the expected text. The fixture's compile_view imitates the parse loop: scan a
 * statement, take its keyword, hand it to qsc_preprocess and render it if the result is 0. The
 * define list lasts from one compile_view call to the next, while the condition stack starts anew;
 * some tests build on that difference. Others call the define functions directly to check
 * replacing, freeing, saving and failed allocations.
 */
#include "script/base/defines.h"

#include <gtest/gtest.h>

#include <string>

#include "core/msg.h"
#include "script/base/lexer.h"
#include "script/base/symbols.h"
#include "script/base/tests/lexer_text.h"

namespace {

class Preprocessor : public ::testing::Test {
 protected:
  QscConditionStack stack{};
  // Result of the last statement that had a keyword; compile_view does not clear it first.
  int last_result = 0;

  void SetUp() override {
    qsc_init_char_classes();
    reset_reports();
    qsc_free_defines(DEFINES_FREE_ALL);
    db_building = 0;
  }
  void TearDown() override {
    // The null source makes the lexer let go of a text that died with the test body, and -1
    // switches a pending allocation failure off.
    qsc_free_defines(DEFINES_FREE_ALL);
    mem_fail_after(-1);
    db_building = 0;
    qsc_begin_source(nullptr, 0);
    reset_reports();
  }

  // The statements the compiler would see, as the parse loop hands them on.
  std::string compile_view(const std::string& source) {
    ScriptText text(source);
    stack = QscConditionStack{};
    // Must point into the fresh stack before the first scan, because the scanner itself looks at
    // the current level.
    qsc_lexer.condition = stack.levels;
    qsc_begin_source(text.data(), text.length());
    std::string out;
    bool first = true;
    while (qsc_scan_statement() == 0) {
      qsc_lexer.token_required = 1;
      qsc_lexer.keyword = qsc_next_token_optional();
      if (!qsc_lexer.keyword) continue;
      // Rendered before qsc_preprocess runs, since reading a directive's operands moves token_kind
      // on.
      std::string keyword = render_token(qsc_lexer.keyword, qsc_lexer.token_kind);
      last_result = qsc_preprocess(&qsc_lexer.condition, stack.levels);
      // Anything but 0 keeps the statement out of the result: a DEFINE carried out gives 1, an
      // UNDEF without a name -1.
      if (last_result != 0) continue;
      if (!first) out += " | ";
      first = false;
      out += keyword;
      std::string rest = render_rest();
      if (!rest.empty()) out += " " + rest;
    }
    return out;
  }
  // Number of open levels: 0 while the pointer stands on the base level.
  int depth() const { return static_cast<int>(qsc_lexer.condition - stack.levels); }
};

struct PreprocessCase {
  const char* source;
  // Statements joined by " | ", their tokens by blanks; separators such as commas are gone.
  const char* seen;
};

TEST_F(Preprocessor, TextInAndTextTheCompilerSees) {
  const PreprocessCase cases[] = {
      {"DEFINE N, 5; SET x, N;", "SET x 5"},
      {"DEFINE N 5; SET x, n;", "SET x 5"},
      {"DEFINE M; SET M;", "SET M"},
      {"DEFINE S, \"hi there\"; PRINT S, \"S\";", "PRINT \"hi there\" \"S\""},
      {"DEFINE F, <a.pcx>; BMAP b, F;", "BMAP b <a.pcx>"},
      // A define replaces keywords too, and only once.
      {"DEFINE SET, ADD; SET x, 1;", "ADD x 1"},
      {"DEFINE A, B; DEFINE B, C; X A, B;", "X B C"},
      {"DEFINE A, A; X A;", "X A"},
      {"DEFINE N, 5; UNDEF N; X N;", "X N"},
      {"ifdef X; A; endif; B;", "B"},
      {"DEFINE X; ifdef X; A; ifelse; B; endif; C;", "A | C"},
      {"ifndef X; A; ifelse; B; endif;", "A"},
      {"define n, 2; IFDEF n; A n; ENDIF;", "A 2"},
      // A name with a value is tested as written, not as its value.
      {"DEFINE N, 5; ifdef N; A; endif; ifndef N; B; endif;", "A"},
      // A skipped level keeps its inner levels off, ifelse included.
      {"ifdef X; ifdef Y; A; ifelse; B; endif; ifelse; C; endif; D;", "C | D"},
      // ifelse at the base level switches the rest off until the next one.
      {"A; ifelse; B; ifelse; C;", "A | C"},
      {"ifdef X; DEFINE Y; endif; ifdef Y; A; endif;", ""},
      {"ifdef X; SKILL s { VAL 1; } endif; B;", "B"},
  };
  for (const PreprocessCase& c : cases) {
    SCOPED_TRACE(c.source);
    // Without this an N defined by one case would still replace the N of a later one, such as "X
    // N".
    qsc_free_defines(DEFINES_FREE_ALL);
    EXPECT_EQ(compile_view(c.source), c.seen);
    EXPECT_EQ(msg_error_count, 0);
  }
}

TEST_F(Preprocessor, StringDefineHandsOutAStringToken) {
  ScriptText text("DEFINE S, \"v\"; X S;");
  qsc_lexer.condition = stack.levels;
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  qsc_lexer.keyword = qsc_next_token_optional();
  // 1 says that the DEFINE was used up and must not reach the compiler.
  ASSERT_EQ(qsc_preprocess(&qsc_lexer.condition, stack.levels), 1);
  ASSERT_EQ(qsc_scan_statement(), 0);
  qsc_next_token();
  EXPECT_EQ(qsc_lexer.token_kind, TOK_WORD);
  // S is replaced by its value without the quotes, and the kind changes with it from word to
  // string.
  qsc_next_token();
  EXPECT_STREQ(qsc_lexer.token, "v");
  EXPECT_EQ(qsc_lexer.token_kind, TOK_STRING);
}

TEST_F(Preprocessor, NestingLimitsAreReportedAndResetTheStack) {
  std::string nested;
  // X is not defined, so each ifndef opens an active level and the A behind 62 of them still gets
  // through.
  for (int i = 0; i < 62; ++i) nested += "ifndef X; ";
  EXPECT_EQ(compile_view(nested + "A;"), "A");
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(depth(), 62);

  // The 63rd level does not fit. The report comes with a reset to the base level, so A is compiled
  // there and last_result is the 0 of A, not the result of the failed ifndef.
  EXPECT_EQ(compile_view(nested + "ifndef X; A;"), "A");
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(last_result, 0);
  EXPECT_EQ(depth(), 0);

  reset_reports();
  EXPECT_EQ(compile_view("ifdef X; endif; endif; A;"), "A");
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(depth(), 0);

  // A missing name is reported and counts as not defined.
  reset_reports();
  EXPECT_EQ(compile_view("ifdef; A; endif; B;"), "B");
  EXPECT_EQ(msg_error_count, 1);
  reset_reports();
  EXPECT_EQ(compile_view("UNDEF;"), "");
  EXPECT_EQ(last_result, -1);
  EXPECT_EQ(msg_error_count, 1);
}

TEST_F(Preprocessor, LockedDefinesSurviveScriptDefinesButNotUndef) {
  ASSERT_EQ(qsc_add_define("FOO", "7", DEFINE_KIND_LOCKED), 0);
  EXPECT_EQ(compile_view("DEFINE FOO, 3; X FOO;"), "X 7");
  // FOO is still 7 from before this call. UNDEF finds it in spite of the other case and removes it
  // although it is locked.
  EXPECT_EQ(compile_view("UNDEF foo; X FOO;"), "X FOO");
  EXPECT_EQ(qsc_is_defined("FOO"), nullptr);
}

TEST_F(Preprocessor, AddDefineRefusesEmptyAndNullParts) {
  EXPECT_EQ(qsc_add_define(nullptr, "v", 0), -1);
  EXPECT_EQ(qsc_add_define("n", nullptr, 0), -1);
  EXPECT_EQ(msg_error_count, 2);
  // Empty parts are refused without a report, unlike null ones: the count stays at 2.
  EXPECT_EQ(qsc_add_define("", "v", 0), -1);
  EXPECT_EQ(qsc_add_define("n", "", 0), -1);
  EXPECT_EQ(msg_error_count, 2);
  EXPECT_EQ(qsc_define_list, nullptr);
  EXPECT_EQ(qsc_is_defined(""), nullptr);
  EXPECT_EQ(qsc_is_defined(nullptr), nullptr);
  EXPECT_STREQ(qsc_substitute_define(""), "");
}

TEST_F(Preprocessor, RedefiningReplacesTheValueAndKind) {
  qsc_add_define("N", "1", TOK_WORD);
  // Names match with case folded, so this changes the existing node. The list keeps one entry,
  // still spelled "N", with the new value and kind.
  qsc_add_define("n", "two", TOK_STRING);
  ASSERT_NE(qsc_define_list, nullptr);
  EXPECT_EQ(qsc_define_list->next, nullptr);
  EXPECT_STREQ(qsc_define_list->name, "N");
  EXPECT_STREQ(qsc_substitute_define("N"), "two");
  EXPECT_EQ(qsc_lexer.token_kind, TOK_STRING);
  EXPECT_STREQ(qsc_is_defined("n"), "N");
}

TEST_F(Preprocessor, FreeModesKeepTheirOrigins) {
  qsc_add_define("LOCK", "1", DEFINE_KIND_LOCKED);
  qsc_add_define("SCRIPT", "2", TOK_WORD);
  // A define added while this is 1 counts as made by the database, so the flag is raised around
  // ROW alone.
  db_building = 1;
  qsc_add_define("ROW", "3", TOK_WORD);
  db_building = 0;
  qsc_free_defines(DEFINES_FREE_DATABASE);
  EXPECT_EQ(qsc_is_defined("ROW"), nullptr);
  EXPECT_NE(qsc_is_defined("SCRIPT"), nullptr);
  // The modes run from narrow to wide, so that each of the first two leaves a define behind to
  // prove what it spares.
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  EXPECT_EQ(qsc_is_defined("SCRIPT"), nullptr);
  EXPECT_NE(qsc_is_defined("LOCK"), nullptr);
  qsc_free_defines(DEFINES_FREE_ALL);
  EXPECT_EQ(qsc_define_list, nullptr);
}

TEST_F(Preprocessor, SavedListIsUntouchedByTheWorkingCopy) {
  qsc_add_define("LOCK", "1", DEFINE_KIND_LOCKED);
  qsc_add_define("KEEP", "x", TOK_STRING);
  Define* saved = nullptr;
  // The list in force stays usable after the save, values and kinds included.
  qsc_save_defines(&saved);
  EXPECT_STREQ(qsc_substitute_define("KEEP"), "x");
  EXPECT_EQ(qsc_lexer.token_kind, TOK_STRING);
  EXPECT_EQ(compile_view("DEFINE NEW; UNDEF KEEP; DEFINE LOCK, 9; X LOCK;"), "X 1");
  // Drops NEW and brings KEEP back. The free that follows shows that LOCK still has its locked
  // kind after the round trip.
  qsc_restore_defines(saved);
  EXPECT_EQ(qsc_is_defined("NEW"), nullptr);
  EXPECT_NE(qsc_is_defined("KEEP"), nullptr);
  qsc_free_defines(DEFINES_FREE_UNLOCKED);
  EXPECT_NE(qsc_is_defined("LOCK"), nullptr);
}

TEST_F(Preprocessor, FailedAllocationsLoseNothingElse) {
  qsc_add_define("OLD", "1", TOK_WORD);
  // 0 lets the very next allocation fail; the define is then reported and not entered.
  mem_fail_after(0);
  EXPECT_EQ(qsc_add_define("NEW", "2", TOK_WORD), -1);
  EXPECT_EQ(msg_error_count, 1);
  mem_fail_after(1);  // the node, but not its value
  EXPECT_EQ(qsc_add_define("HALF", "3", TOK_WORD), 0);
  mem_fail_after(-1);
  // A define left without a value stands for its own name, as after a plain "DEFINE HALF;".
  EXPECT_STREQ(qsc_substitute_define("HALF"), "HALF");
  EXPECT_STREQ(qsc_substitute_define("OLD"), "1");
  EXPECT_EQ(qsc_is_defined("NEW"), nullptr);
}

}  // namespace
