// What an author reads for a script mistake: one counted report per fault, and
// under -QSCERR one line under the echoed statement that names the check that
// failed; the default console shows no such line.
#include <string>
#include <vector>

#include "script/base/lexer.h"
#include "script/parser.h"
#include "script/predefined.h"
#include "script/tests/game/resources_test_support.h"

namespace {

struct ParseRun {
  int reports = 0;
  std::string console;  // what the parse printed
  std::string list;     // the report list as the summary prints it
};

// The console split at its line breaks, without the empty piece before the first.
std::vector<std::string> console_lines(const std::string& console) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < console.size()) {
    size_t next = console.find("\r\n", pos);
    if (next == std::string::npos) next = console.size();
    if (next > pos) lines.push_back(console.substr(pos, next - pos));
    pos = next + 2;
  }
  return lines;
}

// The lines -QSCERR adds under an echoed statement.
std::vector<std::string> reason_lines(const std::string& console) {
  std::vector<std::string> out;
  for (const std::string& line : console_lines(console))
    if (line.compare(0, 2, "  ") == 0) out.push_back(line.substr(2));
  return out;
}

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) ++n;
  return n;
}

}  // namespace

class AuthorMistakes : public ScriptFolder {
 protected:
  void SetUp() override {
    ScriptFolder::SetUp();
    if (IsSkipped()) return;
    write("F.TX", tx_image(80, 8));
    write("W.TX", tx_image(4, 4));
  }

  // Parses the text as the game's script, with or without -QSCERR.
  ParseRun parse(const std::string& text, bool echo) {
    world_release(WORLD_RELEASE_ALL);
    reset_reports();
    qsc_lexer.block_mode = BLOCK_TOP;
    qsc_lexer.body_handler = nullptr;
    qsc_lexer.end_handler = nullptr;
    EXPECT_EQ(vm_register_predefined_skills(), 0);
    msg_echo_errors = echo ? 1 : 0;
    msg_report_file = "GAME.QSC";
    ScriptText script(text);
    testing::internal::CaptureStderr();
    qsc_parse_text(script.data(), script.length());
    ParseRun r;
    r.console = testing::internal::GetCapturedStderr();
    r.reports = msg_error_count;
    char buffer[4096];
    msg_list_reports(buffer, sizeof buffer);
    r.list = buffer;
    msg_echo_errors = 0;
    msg_report_file = nullptr;
    return r;
  }

  // The echo of a report is printed once per line, and the line last echoed
  // outlives a parse: every text starts on lines of its own.
  std::string on_fresh_lines(const std::string& text, int* first_line) {
    lines_used_ += 1000;
    *first_line = lines_used_;
    return std::string(static_cast<size_t>(lines_used_ - 1), '\n') + text;
  }

  int lines_used_ = 0;
};

TEST_F(AuthorMistakes, EachCommonMistakeCountsOnceAndSaysWhyUnderQscerr) {
  struct Mistake {
    const char* script;
    int line;     // the line of the text that the report names
    int reports;  // as the summary counts them
    std::vector<std::string> reasons;
  };
  const Mistake mistakes[] = {
      // Block ends.
      {"FONT f, <F.TX>, 8, 8;\nTEXT t {\n FONT f;\n}", 4, 1, {"a TEXT needs a STRING, STRINGS or DATAVIEW"}},
      {"TEXT t {\n STRING \"hi\";\n}", 3, 1, {"a TEXT needs a FONT"}},
      {"TEXT t {\n}", 2, 2, {"a TEXT needs a FONT", "a TEXT needs a STRING, STRINGS or DATAVIEW"}},
      {"WALL w {\n}", 2, 1, {"a WALL needs a TEXTURE"}},
      {"BMAP b, W.TX; TEXTURE t { BMAPS b; }\nREGION r {\n FLOOR_TEX t;\n}", 4, 1, {"a REGION needs a CEIL_TEX"}},
      {"SYNONYM s {\n}", 2, 1, {"a SYNONYM needs a TYPE"}},
      // Bodies.
      {"BMAP b, W.TX;\nPANEL p {\n BUTTON 1, 2, nob, NULL, NULL, NULL;\n}", 3, 1, {"nob names no BMAP"}},
      {"OVLY o, W.TX;\nOVERLAY v {\n SIDES 2;\n OVLYS o;\n}", 4, 1,
       {"OVLYS names 1 image, and SIDES times CYCLES asks for 2"}},
      {"PALETTE p {\n RANGE 1, 8;\n}", 2, 1,
       {"a RANGE starts at a colour of 2 to 254 and holds 2 colours or more, up to colour 255"}},
      {"VIEW v {\n POS_X 1.5;\n}", 2, 1, {"1.5 is not a whole number"}},
      {"BMAP b, W.TX; TEXTURE t { BMAPS b; }\nTHING lamp {\n TEXTURE t;\n SPEED 2;\n}", 4, 1,
       {"SPEED is not a statement of a THING block"}},
      {"BMAP b, W.TX; TEXTURE t { BMAPS b; }\nACTOR guard {\n TEXTURE t;\n ANGLE 7;\n}", 4, 1,
       {"an ANGLE lies in 0 to 6.28, one full turn, and not 7"}},
      {"DATABASE d {\n SEPARATOR x;\n}", 2, 1,
       {"SEPARATOR is a string literal of 1 to 7 characters, whose first is the separator"}},
      // Names.
      {"ACTION walk {\n NOP;\n}", 1, 1, {"WALK is a predefined skill and cannot name an action"}},
      {"SKILL door { VAL 1; }\nACTION door {\n NOP;\n}", 2, 1, {"door is a skill and cannot name an action"}},
      {"FONT f, <F.TX>, 8, 8;\nTEXT messages {\n FONT f;\n STRING \"hi\";\n}\n"
       "ACTION show {\n SET messages.INDEX, 1;\n}",
       7, 1,
       {"MESSAGES names the global array of that name: a field written MESSAGES.x is looked up there, never in "
        "this text",
        "MESSAGES names the global array of that name, whose slots are MESSAGES.1 to MESSAGES.16"}},
      // Operands.
      {"ACTION a {\n SET nosuch, 1;\n}", 2, 1, {"nosuch names nothing that is defined"}},
      {"ACTION a {\n PRINT_STRING nosuch;\n}", 2, 1, {"nosuch names nothing that is defined"}},
      {"ACTION a {\n PRINT_VALUE 1 + n;\n}", 2, 1, {"PRINT_VALUE takes 1 operand, not 3"}},
      {"SKILL s { VAL 1; }\nACTION a {\n PRINT_STRING s;\n}", 3, 1, {"s is a skill, and a string is wanted here"}},
      {"SKILL s { VAL 1; }\nTEXTURE t {\n BMAPS s;\n}", 3, 1, {"s is a skill, and a BMAP is wanted here"}},
      {"ACTION a {\n SET 2, 1;\n}", 2, 1, {"SET cannot store into 2"}},
      // Files, words and numbers.
      {"BMAP b, <NOFILE.PCX>;", 1, 1, {"NOFILE.PCX cannot be loaded: no such file, or it is empty or unreadable"}},
      {"REGION r {\n FLAGS BASE WOBBLY;\n}", 2, 1, {"WOBBLY is not a FLAGS word of a REGION"}},
      {"SKILL s {\n VAL one;\n}", 2, 1, {"one is not a number"}},
      {"SKILL s {\n COLOUR 3;\n}", 2, 1, {"COLOUR is not a statement of a SKILL block"}},
      {"VIDEO S1024x768;", 1, 1,
       {"S1024x768 is no VIDEO mode: the modes are 320x200, X320x240, X320x400, S640x480 and S800x600"}},
      {"IF_START a b;", 1, 1, {"\"b\" is more than IF_START takes"}},
      {"FROB 1;", 1, 1, {"claimed by nothing: no handler and no top-level keyword answers to \"FROB\""}},
      // Braces, blocks and labels.
      {"SKILL s {\n VAL 1 }", 2, 1, {"the statement before this } lacks its ;"}},
      {"ACTION a {\n GOTO nowhere;\n}", 3, 1, {"the label nowhere is never defined in this action"}},
      {"ACTION a {\n ELSE {\n  NOP;\n }\n}", 2, 1, {"ELSE follows no closed IF block"}},
  };
  for (const Mistake& m : mistakes) {
    int first = 0;
    std::string text = on_fresh_lines(m.script, &first);
    ParseRun echoed = parse(text, true);
    EXPECT_EQ(echoed.reports, m.reports) << m.script;
    EXPECT_EQ(reason_lines(echoed.console), m.reasons) << m.script << "\nconsole:" << echoed.console;
    std::string near = "QSC error near line " + std::to_string(first + m.line - 1) + ": ";
    EXPECT_EQ(count_of(echoed.console, "QSC error near line "), 1u) << m.script << "\nconsole:" << echoed.console;
    EXPECT_NE(echoed.console.find(near), std::string::npos) << m.script << "\nconsole:" << echoed.console;
    // The list names the check in place of the raiser's address.
    const std::string& last_reason = m.reasons.back();
    EXPECT_NE(echoed.list.find("\n      " + last_reason), std::string::npos) << m.script << echoed.list;
    EXPECT_EQ(count_of(echoed.list, "(raised in "), 0u) << m.script << echoed.list;

    // The default console: the same count, no echo and no reason, and every
    // report with its raiser.
    ParseRun plain = parse(on_fresh_lines(m.script, &first), false);
    EXPECT_EQ(plain.reports, m.reports) << m.script;
    // Loading a resource prints a progress dot, and nothing else is printed.
    EXPECT_EQ(plain.console.find_first_not_of('.'), std::string::npos) << m.script << plain.console;
    EXPECT_EQ(plain.list.find(last_reason), std::string::npos) << m.script << plain.list;
    EXPECT_EQ(count_of(plain.list, "(raised in "), static_cast<size_t>(m.reports)) << m.script << plain.list;
  }
}

TEST_F(AuthorMistakes, AnUnknownOperandIsOneReportInEveryStatementKind) {
  struct Statement {
    const char* text;
    const char* reason;
  };
  const Statement statements[] = {
      {"SET nosuch, 1;", "nosuch names nothing that is defined"},
      {"SET x, nosuch;", "nosuch names nothing that is defined"},
      {"SET_ALL nosuch, 1;", "nosuch names nothing that is defined"},
      {"SET a-b, 1;", "a-b is no name: a name holds letters, digits and _ only"},
      {"SET messages.INDEX, 1;",
       "MESSAGES names the global array of that name, whose slots are MESSAGES.1 to MESSAGES.16"},
      {"IF_EQUAL nosuch, 1;", "nosuch names nothing that is defined"},
      {"IF_EQUAL x, nosuch;", "nosuch names nothing that is defined"},
      {"IF_MIN nosuch;", "nosuch names nothing that is defined"},
      {"ADD nosuch, 1;", "nosuch names nothing that is defined"},
      {"ADD x, nosuch;", "nosuch names nothing that is defined"},
      {"RULE x = nosuch + 1;", "nosuch names nothing that is defined"},
      {"IF (nosuch > 1) {", "nosuch names nothing that is defined"},
      {"WHILE (x < nosuch) {", "nosuch names nothing that is defined"},
      {"WAIT nosuch;", "nosuch names nothing that is defined"},
      {"PRINT_STRING nosuch;", "nosuch names nothing that is defined"},
      {"PRINT_VALUE nosuch;", "nosuch names nothing that is defined"},
      {"PRINT_VALUE 1 + n;", "PRINT_VALUE takes 1 operand, not 3"},
      {"LEVEL nosuch;", "nosuch names nothing that is defined"},
      {"FREEZE nosuch, 1;", "nosuch names no BMAP"},
      {"EXIT nosuch;", "nosuch names no string"},
      {"SELECT nosuch, f, s;", "nosuch names nothing that is defined"},
  };
  for (const Statement& s : statements) {
    int first = 0;
    std::string text = on_fresh_lines(std::string("SKILL x { VAL 1; }\nACTION a {\n ") + s.text + "\n NOP;\n}", &first);
    ParseRun r = parse(text, true);
    EXPECT_EQ(r.reports, 1) << s.text << r.list;
    EXPECT_EQ(reason_lines(r.console), std::vector<std::string>{s.reason}) << s.text << "\nconsole:" << r.console;
    EXPECT_NE(r.console.find("QSC error near line " + std::to_string(first + 2) + ": "), std::string::npos)
        << s.text << "\nconsole:" << r.console;
  }
}

// Whatever stores into an operand refuses a read-only skill there, GETMIDI
// (into its second operand) and INPORT as much as SET and RULE.
TEST_F(AuthorMistakes, EveryStatementThatStoresRefusesAReadOnlySkill) {
  struct Statement {
    const char* text;
    const char* reason;
  };
  const Statement statements[] = {
      {"GETMIDI 1, PI;", "GETMIDI cannot store into PI"},
      {"INPORT TWO_PI, 1;", "INPORT cannot store into TWO_PI"},
      {"TO_MAP HALF_PI, x;", "TO_MAP cannot store into HALF_PI"},
      {"TO_MAP x, HALF_PI;", "TO_MAP cannot store into HALF_PI"},
      {"INPORT 0, 1;", "INPORT cannot store into 0"},
      {"ACCEL PI, 1;", "ACCEL cannot store into PI"},
      {"AND TIME_CORR, 1;", "AND cannot store into TIME_CORR"},
      {"SET_SKILL PI, s;", "SET_SKILL cannot store into PI"},
      {"ADD PI, 1;", "the left side of = cannot be stored into"},
      {"SET PI, 1;", "SET cannot store into PI"},
      {"RULE PI = 1;", "the left side of = cannot be stored into"},
  };
  for (const Statement& st : statements) {
    int first = 0;
    std::string text = on_fresh_lines(
        std::string("SKILL x { VAL 1; }\nSTRING s, \"2\";\nACTION a {\n ") + st.text + "\n NOP;\n}", &first);
    ParseRun r = parse(text, true);
    EXPECT_EQ(r.reports, 1) << st.text << r.list;
    EXPECT_EQ(reason_lines(r.console), std::vector<std::string>{st.reason}) << st.text << "\nconsole:" << r.console;
  }
  // A store that may stand there still compiles.
  int first = 0;
  std::string fine = on_fresh_lines("SKILL x { VAL 1; }\nSKILL y { VAL 1; }\nACTION a {\n GETMIDI 1, x;\n INPORT x, 1;\n TO_MAP x, y;\n}", &first);
  EXPECT_EQ(parse(fine, true).reports, 0);
}

// A } left out is shown at the statement it lets into the block, which says
// where the block's { stands, for an action as for any other block.
TEST_F(AuthorMistakes, AMissingCloseBraceNamesWhereItsBlockOpened) {
  struct Case {
    const char* script;
    int line;         // of the report
    int opened;       // the line of the block's {
    const char* before;  // the reason, up to the opening line
    const char* after;
  };
  const Case cases[] = {
      {"ACTION a {\n NOP;\n\nACTION b {\n NOP;\n}", 4, 1,
       "ACTION is no statement of an action: a } is missing before it, as the ACTION block opened at line ",
       " is still open"},
      {"ACTION a\n{\n NOP;\n\nIF_E use_key;\nACTION use_key {\n NOP;\n}", 5, 2,
       "IF_E is no statement of an action: a } is missing before it, as the ACTION block opened at line ",
       " is still open"},
      {"SKILL s {\n VAL 1;\n\nSKILL t { VAL 2; }", 4, 1,
       "a { inside this block opens nothing: a } is missing before it (the SKILL block opened at line ",
       " is still open), or the { is one too many"},
      {"ACTION a {\n IF (1 > 0) {\n  NOP;\n }\n", 5, 1,
       "a } is missing: the ACTION block opened at line ", " is still open where the text ends"},
  };
  for (const Case& c : cases) {
    int first = 0;
    ParseRun r = parse(on_fresh_lines(c.script, &first), true);
    EXPECT_EQ(r.reports, 1) << c.script << r.list;
    std::string reason = c.before + std::to_string(first + c.opened - 1) + c.after;
    EXPECT_EQ(reason_lines(r.console), std::vector<std::string>{reason}) << c.script << "\nconsole:" << r.console;
    EXPECT_NE(r.console.find("QSC error near line " + std::to_string(first + c.line - 1) + ": "), std::string::npos)
        << c.script << "\nconsole:" << r.console;
  }
  // A word that no statement has keeps its plain report.
  int first = 0;
  ParseRun r = parse(on_fresh_lines("ACTION a {\n FROB 1;\n}", &first), true);
  EXPECT_EQ(reason_lines(r.console), std::vector<std::string>{"FROB is no statement of an action"});
}
