/*
 * Feeds short texts to the lexer and checks the statements, tokens, line counts, reports and
 * numbers that come out. A test begins a source, calls qsc_scan_statement once per statement and
 * then reads tokens or fields of the global qsc_lexer, which a later scan overwrites. No parser
 * runs here, so tests that need a block body set block_mode and the handlers by hand between two
 * scans, where a header handler would do it. The last tests cover number conversion under a
 * foreign locale, joining tokens, sources without text and the position carried by reports.
 */
#include "script/base/lexer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/msg.h"
#include "script/base/defines.h"
#include "script/base/tests/lexer_text.h"

namespace {

class Lexer : public ::testing::Test {
 protected:
  QscConditionStack stack{};
  void SetUp() override {
    qsc_init_char_classes();
    reset_reports();
    qsc_free_defines(DEFINES_FREE_ALL);
    // The scanner reads the current level to know whether it is skipping; the zeroed stack means
    // that it is not.
    qsc_lexer.condition = stack.levels;
    // A scanned "{" inside an action leaves this at 1, which would otherwise carry over into the
    // next test.
    qsc_lexer.block_open = 0;
  }
  void TearDown() override {
    qsc_free_defines(DEFINES_FREE_ALL);
    qsc_begin_source(nullptr, 0);
    reset_reports();
  }

  // Every statement of the text, rendered and separated by " | ".
  std::string scan_all(const std::string& source, BlockMode mode = BLOCK_TOP) {
    ScriptText text(source);
    std::string out;
    // Keeps a refused source apart from a text that holds no complete statement, which gives an
    // empty string.
    if (qsc_begin_source(text.data(), text.length()) != 0) return "(no text)";
    qsc_lexer.block_mode = mode;
    // An empty result cannot stand for "first": ";;" holds two empty statements and must give " |
    // ".
    bool first = true;
    while (qsc_scan_statement() == 0) {
      if (!first) out += " | ";
      first = false;
      out += render_rest();
    }
    return out;
  }
};

struct ScanCase {
  const char* source;
  BlockMode mode;
  const char* statements;
};

TEST_F(Lexer, CutsTextIntoStatementsOfTokens) {
  // "SKILL s { VAL 1; }" is cut at "{", at ";" and at "}", which makes three statements, the last
  // one empty. In the case that begins with slash, star, slash, the second slash already closes
  // the comment. "a<b" comes out as two tokens without the sign, while "/" becomes a token of its
  // own. In "SET a:b" the colon follows the second token, so it stays inside the word.
  const ScanCase cases[] = {
      // A block header, a body statement and the empty statement the "}" leaves.
      {"SKILL s { VAL 1; }", BLOCK_TOP, "SKILL s | VAL 1 | "},
      // A line end does not end a statement.
      {"SET a,1\nSET b,2;", BLOCK_TOP, "SET a 1 SET b 2"},
      {"BMAP b, <wall.pcx>;", BLOCK_TOP, "BMAP b <wall.pcx>"},
      {"STRING s, \"a\\nb\";", BLOCK_TOP, "STRING s \"a\nb\""},
      {"S \"t\\tq\\\"x\\r\\\\y\";", BLOCK_TOP, "S \"t\tq\"x\r\\y\""},
      // A quote after an escaped backslash does not close the literal.
      {"S \"ab\\\\\" x\";", BLOCK_TOP, "S \"ab\\\" x\""},
      {"S \"two\nlines\" after;", BLOCK_TOP, "S \"two\nlines\" after"},
      {"/*/ SKILL s {VAL 1;}", BLOCK_TOP, "SKILL s | VAL 1 | "},
      {"A; // one\nB; /* two\n three */ C; # four\nD;", BLOCK_TOP, "A | B | C | D"},
      {"A;# comment at the very end", BLOCK_TOP, "A"},
      {"A; /* never closed; B;", BLOCK_TOP, "A"},
      {"x=y/2+(a<b);", BLOCK_TOP, "x=y / 2+(a b)"},
      {";;", BLOCK_TOP, " | "},
      // The statement after the last ";" is incomplete and dropped.
      {"A; B C", BLOCK_TOP, "A"},
      {"S \"never closed;", BLOCK_TOP, ""},
      // A colon ends a label only in an action, after exactly one token.
      {"lab: SET a, 1; }", BLOCK_ACTION, "lab: | SET a 1 | "},
      {"SET a, 1; x : y; }", BLOCK_ACTION, "SET a 1 | x: | y | "},
      {"SET a:b, 1; }", BLOCK_ACTION, "SET a:b 1 | "},
      {"lab: SET a, 1;", BLOCK_TOP, "lab: SET a 1"},
      {"IF (a<b) { SET c,1; }", BLOCK_ACTION, "IF (a b) | SET c 1 | "},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.source);
    EXPECT_EQ(scan_all(c.source, c.mode), c.statements);
  }
  // The count is not reset between the cases, so one report from any of them fails here.
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Lexer, ZeroAndHighBytesNeverEndTheText) {
  const char source[] = "A\0B;\xff\xfe;C;";
  // The explicit length keeps the zero byte in the string; "sizeof source - 1" leaves out just the
  // closing one. The zero then separates A from B like a blank. 0xff would be -1 as a signed char,
  // yet it passes as an ordinary word character.
  EXPECT_EQ(scan_all(std::string(source, sizeof source - 1)), "A B | \xff\xfe | C");
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Lexer, SlashSeparatesAndShowsInTheStatementText) {
  ScriptText text("x=y/2;");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_EQ(render_rest(), "x=y / 2");
  // The tokens are split around the slash, but the statement text stays as the source had it,
  // without added blanks.
  EXPECT_STREQ(qsc_lexer.statement_text, "x=y/2;");
}

TEST_F(Lexer, StatementTextShowsStringsAsWrittenWithoutComments) {
  // Escapes show as written; a line feed inside the literal shows as a blank,
  // so that a report's text stays on its line.
  ScriptText text("STRING s, \"he\\\"llo\\n\nx\" x; # gone\nSET a,\n 1 /* gone */;");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_STREQ(qsc_lexer.statement_text, "STRING s,\"he\\\"llo\\n x\"x;");
  // The decoded literal has two line feeds, one from the escape and one from the source, where the
  // statement text shows the escape and a blank.
  EXPECT_STREQ(qsc_lexer.last_string, "he\"llo\n\nx");
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_STREQ(qsc_lexer.statement_text, " SET a,1  ;");  // the "#" shows as a blank
  // Belongs to one statement: the second has no literal, so the pointer is cleared, not left on
  // the old string.
  EXPECT_EQ(qsc_lexer.last_string, nullptr);
}

TEST_F(Lexer, CountsLinesInCommentsAndStrings) {
  ScriptText text("A;\n# one\n\"two\nthree\"; /* four\nfive */ B\n;\nC;");
  qsc_begin_source(text.data(), text.length());
  const int lines_after[] = {1, 4, 6, 7};
  for (int expected : lines_after) {
    ASSERT_EQ(qsc_scan_statement(), 0);
    EXPECT_EQ(qsc_lexer.line, expected);
  }
  EXPECT_EQ(qsc_scan_statement(), -1);
  EXPECT_EQ(qsc_lexer.line, 7);
}

TEST_F(Lexer, BracesDriveTheBlockModes) {
  int ends = 0;
  // The handler lambdas capture nothing, so they reach the local counter through this static
  // pointer, which is set anew on each run.
  static int* end_count;
  end_count = &ends;
  ScriptText text("SKILL s { VAL 1; } ACTION a { IF x { } }");
  qsc_begin_source(text.data(), text.length());

  ASSERT_EQ(qsc_scan_statement(), 0);
  // The "{" ends the header statement and leaves this mode for the header's handler to replace.
  EXPECT_EQ(qsc_lexer.block_mode, BLOCK_HEADER);
  qsc_lexer.block_mode = BLOCK_SKILL;  // as the SKILL header handler does
  qsc_lexer.end_handler = [] { ++*end_count; };
  ASSERT_EQ(qsc_scan_statement(), 0);  // VAL 1;
  ASSERT_EQ(qsc_scan_statement(), 0);  // }
  // The "}" comes as a statement without tokens. It runs the end handler once, clears it and
  // returns to the top mode.
  EXPECT_EQ(qsc_lexer.token_count, 0);
  EXPECT_EQ(qsc_lexer.block_mode, BLOCK_TOP);
  EXPECT_EQ(qsc_lexer.end_handler, nullptr);
  EXPECT_EQ(ends, 1);

  ASSERT_EQ(qsc_scan_statement(), 0);  // ACTION a {
  qsc_lexer.block_mode = BLOCK_ACTION;
  ASSERT_EQ(qsc_scan_statement(), 0);  // IF x {
  // Inside an action a "{" opens a nested block: the mode stays and this flag tells of the brace.
  EXPECT_EQ(qsc_lexer.block_open, 1);
  EXPECT_EQ(qsc_lexer.block_mode, BLOCK_ACTION);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Lexer, BraceErrorsAreReportedWithLineAndText) {
  msg_report_file = "test.qsc";
  int ends = 0;
  static int* end_count;
  end_count = &ends;
  ScriptText text("A;\n\nB C {\nD }");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  // Set after "A;" so that the "{" of the next statement arrives inside a body.
  qsc_lexer.block_mode = BLOCK_SKILL;
  qsc_lexer.body_handler = [] { return 1; };
  qsc_lexer.end_handler = [] { ++*end_count; };

  // A "{" inside a body that is no action.
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_EQ(msg_error_count, 1);
  // The lexer recovers by taking "B C {" for a new header. The old body's handlers are dropped
  // without a call, which the count of 1 further down confirms.
  EXPECT_EQ(qsc_lexer.block_mode, BLOCK_HEADER);
  EXPECT_EQ(qsc_lexer.body_handler, nullptr);
  EXPECT_EQ(qsc_lexer.end_handler, nullptr);
  const ErrorReport* report = msg_stored_report(0);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->line, 3);
  EXPECT_STREQ(report->file, "test.qsc");
  EXPECT_STREQ(report->text, "B C {");

  // A token left before "}": reported, and the block still closes.
  qsc_lexer.block_mode = BLOCK_SKILL;
  // The failed brace cleared the handler, so it is needed again to show that "D }" still ends the
  // block.
  qsc_lexer.end_handler = [] { ++*end_count; };
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_EQ(msg_error_count, 2);
  // D stays readable as a token, while a "}" on its own leaves a count of 0.
  EXPECT_EQ(qsc_lexer.token_count, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(qsc_lexer.block_mode, BLOCK_TOP);
  EXPECT_EQ(msg_stored_report(1)->line, 4);
  EXPECT_STREQ(msg_stored_report(1)->text, "D }");
}

// Only an action left open is reported (its jumps would stay unlinked), once.
TEST_F(Lexer, TextEndingInsideAnActionIsReported) {
  for (BlockMode mode : {BLOCK_SKILL, BLOCK_ACTION}) {
    reset_reports();
    ScriptText text("SKILL s { VAL 1;");
    qsc_begin_source(text.data(), text.length());
    ASSERT_EQ(qsc_scan_statement(), 0);
    // Both rounds scan the same text; the mode set here is the one difference between them.
    qsc_lexer.block_mode = mode;
    ASSERT_EQ(qsc_scan_statement(), 0);
    EXPECT_EQ(msg_error_count, 0);
    int reported = mode == BLOCK_ACTION ? 1 : 0;
    EXPECT_EQ(qsc_scan_statement(), -1);
    EXPECT_EQ(msg_error_count, reported) << mode;
    // A second scan at the end of the text must not repeat the report.
    EXPECT_EQ(qsc_scan_statement(), -1);
    EXPECT_EQ(msg_error_count, reported) << mode;
  }
}

TEST_F(Lexer, BracesWhileSkippingChangeNothing) {
  int ends = 0;
  static int* end_count;
  end_count = &ends;
  ScriptText text("SKILL s { VAL 1; }");
  qsc_begin_source(text.data(), text.length());
  qsc_lexer.end_handler = [] { ++*end_count; };
  // A level other than 0 makes the lexer skip. The statements are still cut, but braces then
  // neither change the mode nor call or clear the end handler.
  stack.levels[0] = 1;
  while (qsc_scan_statement() == 0) EXPECT_EQ(qsc_lexer.block_mode, BLOCK_TOP);
  EXPECT_EQ(ends, 0);
  EXPECT_NE(qsc_lexer.end_handler, nullptr);
}

TEST_F(Lexer, KeepsTheFirst511TokensAnd7999Characters) {
  // The 600 words go past the token limit. With their blanks they take 2,890 characters, so it is
  // the long word of 9,000 that goes past the text limit.
  std::string source;
  for (int i = 0; i < 600; ++i) source += "w" + std::to_string(i) + " ";
  source += std::string(9000, 'x') + ";";
  ScriptText text(source);
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_EQ(qsc_lexer.token_count, QSC_MAX_TOKENS);
  // The array has one cell more than the limit for this closing null.
  EXPECT_EQ(qsc_lexer.tokens[QSC_MAX_TOKENS], nullptr);
  int handed_out = 0;
  const char* last = nullptr;
  while (const char* t = qsc_next_token_optional()) {
    last = t;
    ++handed_out;
  }
  EXPECT_EQ(handed_out, QSC_MAX_TOKENS);
  // Counting starts at w0, so the 511th token is w510.
  EXPECT_STREQ(last, "w510");
  EXPECT_EQ(std::strlen(qsc_lexer.statement_text), static_cast<size_t>(QSC_STATEMENT_TEXT_SIZE - 1));
  // What did not fit was still read up to the ";", so no remainder turns up as another statement.
  EXPECT_EQ(qsc_scan_statement(), -1);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Lexer, MissingTokensAreReportedOnlyWhenRequired) {
  ScriptText text("A;");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_EQ(qsc_next_token(), 0);
  EXPECT_STREQ(qsc_lexer.token, "A");

  // Silences one missing token only: the failed read sets the flag back to 1, and the next one is
  // reported.
  qsc_lexer.token_required = 0;
  EXPECT_EQ(qsc_next_token(), -1);
  EXPECT_EQ(msg_error_count, 0);
  EXPECT_EQ(qsc_lexer.token_required, 1);
  EXPECT_EQ(qsc_lexer.token, nullptr);

  // A stale value shows that a failed read clears the number fields too.
  qsc_lexer.number_fixed = 7;
  EXPECT_EQ(qsc_next_token(), -1);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(qsc_lexer.number_fixed, 0);

  // The optional read does not report. The count of 2 below comes from qsc_read_number alone.
  EXPECT_EQ(qsc_next_token_optional(), nullptr);
  EXPECT_EQ(qsc_read_number(), -1);
  EXPECT_EQ(msg_error_count, 2);
  qsc_lexer.token_required = 0;
  EXPECT_EQ(qsc_read_integer(), -1);
  EXPECT_EQ(msg_error_count, 2);
}

TEST_F(Lexer, DiscardDropsTheRestOfTheStatement) {
  ScriptText text("A B C; D;");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  qsc_next_token();
  EXPECT_EQ(qsc_discard_rest_of_statement(), 1);
  EXPECT_EQ(qsc_next_token_optional(), nullptr);
  // The dropped B and C do not come back; scanning goes on behind the ";".
  ASSERT_EQ(qsc_scan_statement(), 0);
  EXPECT_EQ(render_rest(), "D");
}

TEST_F(Lexer, ChecksNumberSyntax) {
  // Digits are not required: an empty text, a lone sign and a lone point pass, the point as a real
  // only. One leading blank is accepted, but a trailing one, an exponent, hex and a second point
  // are not.
  struct Case {
    const char* text;
    bool real, integer;
  } cases[] = {
      {"12", true, true},   {"-0.5", true, false}, {"+3", true, true},   {" 7", true, true},
      {"", true, true},     {"+", true, true},     {".", true, false},   {"5.", true, false},
      {".25", true, false}, {"1e3", false, false}, {"0x10", false, false}, {"1.2.3", false, false},
      {"+-1", false, false}, {"1 ", false, false}, {"1,5", false, false}, {"\xb9", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(qsc_check_number(c.text, QSC_NUMBER_REAL), c.real);
    EXPECT_EQ(qsc_check_number(c.text, QSC_NUMBER_INTEGER), c.integer);
  }
  EXPECT_FALSE(qsc_check_number(nullptr, QSC_NUMBER_REAL));
}

TEST_F(Lexer, ReadsNumbersIntoFixedPoint) {
  struct Case {
    const char* text;
    int form;
    int result;
    // fixed holds the value times 1024, cut toward zero; integer is fixed shifted right by 10,
    // which rounds down. So -1.999 gives -2046.976, kept as -2046, and its integer is -2.
    int32_t fixed, integer;
    // Keeps the full value even where fixed stops at a limit.
    double real;
  } cases[] = {
      {"-0.5", QSC_NUMBER_REAL, 0, -512, -1, -0.5},
      {"0.0009", QSC_NUMBER_REAL, 0, 0, 0, 0.0009},
      {"1.5", QSC_NUMBER_REAL, 0, 1536, 1, 1.5},
      {"-1.999", QSC_NUMBER_REAL, 0, -2046, -2, -1.999},
      {"5.", QSC_NUMBER_REAL, 0, 5120, 5, 5.0},
      {"5.", QSC_NUMBER_INTEGER, -1, 0, 0, 0.0},
      {"+", QSC_NUMBER_INTEGER, 0, 0, 0, 0.0},
      {"1e3", QSC_NUMBER_REAL, -1, 0, 0, 0.0},
      {"2097151.999", QSC_NUMBER_REAL, 0, 2147483646, 2097151, 2097151.999},
      // Beyond the range of Fixed the value stops at its limits.
      {"99999999999", QSC_NUMBER_REAL, 0, INT32_MAX, INT32_MAX >> 10, 99999999999.0},
      {"-2097152", QSC_NUMBER_INTEGER, 0, INT32_MIN, -2097152, -2097152.0},
      {"-99999999999", QSC_NUMBER_INTEGER, 0, INT32_MIN, -2097152, -99999999999.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    reset_reports();
    std::string source = std::string("N ") + c.text + ";";
    ScriptText text(source);
    qsc_begin_source(text.data(), text.length());
    ASSERT_EQ(qsc_scan_statement(), 0);
    qsc_next_token();
    // A value that no case expects, so a read that leaves the field untouched is noticed.
    qsc_lexer.number_fixed = 99;
    int result = c.form == QSC_NUMBER_REAL ? qsc_read_number() : qsc_read_integer();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(msg_error_count, c.result == 0 ? 0 : 1);
    EXPECT_EQ(qsc_lexer.number_fixed, c.fixed);
    EXPECT_EQ(qsc_lexer.number_int, c.integer);
    EXPECT_DOUBLE_EQ(qsc_lexer.number_real, c.real);
    if (result != 0) {
      EXPECT_EQ(qsc_lexer.token, nullptr);
    }
  }
}

// Every decimal word a map or script holds comes out as the C library reads
// it, to the last bit: short and long, with leading and trailing zeros, up to
// and past 15 digits and 22 after the point.
TEST_F(Lexer, ReadsEveryDecimalToTheBitAsTheCLibrary) {
  std::vector<std::string> words = {"0",    "-0",    "5.",   ".5",    "-.5",   "007",  "0.000",
                                    "+3.25", "0.1",  "0.3",  "2.675", "1.0000000000000000000001",
                                    "123456789012345", "1234567890123456", "0.1234567890123456789012",
                                    "0.12345678901234567890123", "9007199254740993", "-999999.999999"};
  // The fixed seed yields the same words on each run, so a failure can be repeated.
  std::mt19937 random(80);
  for (int i = 0; i < 4000; ++i) {
    std::string w = random() % 4 == 0 ? "-" : "";
    // Up to 9 digits before the point and 23 after it, which crosses both the 15 digit and the 22
    // place border.
    int whole = static_cast<int>(random() % 10), fraction = static_cast<int>(random() % 24);
    for (int k = 0; k < whole; ++k) w += static_cast<char>('0' + random() % 10);
    if (fraction > 0 || whole == 0) w += '.';
    // With no digits drawn for either part, one is still added, so that the word is not a bare
    // point.
    for (int k = 0; k < fraction || (whole == 0 && k == 0); ++k) w += static_cast<char>('0' + random() % 10);
    words.push_back(w);
  }
  for (const std::string& w : words) {
    ScriptText text("N " + w + ";");
    qsc_begin_source(text.data(), text.length());
    ASSERT_EQ(qsc_scan_statement(), 0);
    qsc_next_token();
    ASSERT_EQ(qsc_read_number(), 0) << w;
    double expected = std::strtod(w.c_str(), nullptr);
    // Comparing bytes also tells -0 from 0, which == would take as equal.
    ASSERT_EQ(std::memcmp(&qsc_lexer.number_real, &expected, sizeof expected), 0)
        << w << ": " << qsc_lexer.number_real << " against " << expected;
  }
}

TEST_F(Lexer, NumbersIgnoreTheProcessLocale) {
  // Make a locale with a decimal comma, as a desktop toolkit may select.
  char folder[] = "/tmp/velmor-locale-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string target = std::string(folder) + "/de_DE.UTF-8";
  std::string command = "localedef -i de_DE -f UTF-8 " + target + " >/dev/null 2>&1";
  // A failure here, for example without the localedef tool, leads to a skip at the end and not to
  // a failed test.
  bool made = std::system(command.c_str()) == 0;  // NOLINT
  std::string saved_path = getenv("LOCPATH") ? getenv("LOCPATH") : "";
  // Makes setlocale look for the new locale in the temporary folder.
  setenv("LOCPATH", folder, 1);
  bool active = made && std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  // Proof that the comma is really in force; without it the checks below would pass for the wrong
  // reason.
  active = active && std::strcmp(probe, "1,5") == 0;

  if (active) {
    ScriptText text("N 1.5;");
    qsc_begin_source(text.data(), text.length());
    qsc_scan_statement();
    qsc_next_token();
    EXPECT_EQ(qsc_read_number(), 0);
    EXPECT_EQ(qsc_lexer.number_fixed, 1536);
    EXPECT_DOUBLE_EQ(qsc_strtod("-2.25x", nullptr), -2.25);
    char out[32];
    qsc_format_number(out, sizeof out, "%.3f", 1.5);
    EXPECT_STREQ(out, "1.500");
    // The caller's locale is left as it was.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
  }
  // The locale belongs to the whole process, so it must go back for the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  if (saved_path.empty())
    unsetenv("LOCPATH");
  else
    setenv("LOCPATH", saved_path.c_str(), 1);
  if (std::system(("rm -rf " + std::string(folder)).c_str()) != 0) ADD_FAILURE() << "could not remove " << folder;
  // Stands last because GTEST_SKIP returns at once and would leave out the restoring and the
  // clean-up above.
  if (!active) GTEST_SKIP() << "no comma-decimal locale could be made here";
}

TEST_F(Lexer, FormatsAndConvertsInTheCLocale) {
  char out[32];
  EXPECT_EQ(qsc_format_number(out, sizeof out, "%.3f", -0.5), 6);
  EXPECT_STREQ(out, "-0.500");
  char* end = nullptr;
  EXPECT_DOUBLE_EQ(qsc_strtod("  12.75rest", &end), 12.75);
  EXPECT_STREQ(end, "rest");
  // 0.1 times 1024 is 102.4 and loses its fraction toward zero, which gives the same amount for
  // either sign.
  EXPECT_EQ(qsc_real_to_fixed(0.1), 102);
  EXPECT_EQ(qsc_real_to_fixed(-0.1), -102);
  // The limits must be applied before the cast: converting a double outside the range of int32_t
  // is undefined in C++.
  EXPECT_EQ(qsc_real_to_fixed(1e300), INT32_MAX);
  EXPECT_EQ(qsc_real_to_fixed(-1e300), INT32_MIN);
}

TEST_F(Lexer, JoinsTheRemainingTokens) {
  ScriptText text("RULE x = y/2 + (a<b), c;");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  qsc_next_token();
  EXPECT_EQ(qsc_join_tokens(), 0);
  // The join overwrites the statement text with the tokens behind RULE. The "<" that render_rest
  // shows as a gap is back, while blanks and the comma are gone, so c follows the bracket
  // directly.
  EXPECT_STREQ(qsc_lexer.statement_text, "x=y/2+(a<b)c");
  EXPECT_EQ(qsc_next_token_optional(), nullptr);
}

TEST_F(Lexer, JoinTooLongForTheStatementTextIsCutAndReported) {
  std::string source = "RULE";
  // 300 words of 30 letters make 9,000 characters, more than the text can hold even without
  // blanks.
  for (int i = 0; i < 300; ++i) source += " " + std::string(30, 'a');
  source += ";";
  ScriptText text(source);
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  qsc_next_token();
  EXPECT_EQ(qsc_join_tokens(), -1);
  EXPECT_EQ(msg_error_count, 1);
  EXPECT_EQ(std::strlen(qsc_lexer.statement_text), static_cast<size_t>(QSC_STATEMENT_TEXT_SIZE - 1));
}

TEST_F(Lexer, NoTextMeansNoStatements) {
  char empty[2] = {0, 0};
  // A null text is refused whatever its length says, and so is a real buffer of length 0.
  EXPECT_EQ(qsc_begin_source(nullptr, 5), -1);
  EXPECT_EQ(qsc_lexer.end, nullptr);
  EXPECT_EQ(qsc_scan_statement(), -1);
  EXPECT_EQ(qsc_begin_source(empty, 0), -1);
  EXPECT_EQ(qsc_scan_statement(), -1);
  // Preset so that the 0 afterwards must come from the failed load, which returns null without a
  // report.
  int32_t length = 5;
  EXPECT_EQ(qsc_load_source_file("missing.qsc", &length), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(msg_error_count, 0);
}

TEST_F(Lexer, ReportsCarryTheLexerPositionThroughTheProbe) {
  msg_report_file = "game.qsc";
  ScriptText text("\n\n  SET a\n, 1;");
  qsc_begin_source(text.data(), text.length());
  ASSERT_EQ(qsc_scan_statement(), 0);
  msg_report_error(0);
  const ErrorReport* report = msg_stored_report(0);
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->line, 4);
  EXPECT_STREQ(report->text, "SET a");  // the report's text stops at the line feed
}

}  // namespace
